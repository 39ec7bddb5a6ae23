// Content files through the fake's object storage: uploaded encrypted, fetched back into a store
// that lacks them, and the failures that must leave files/ and the rows as they were.
#include "SyncTestSupport.h"
#include "store/files/ClipZip.h"
#include "store/history/HistoryLimits.h"
#include "store/index/searchWrapper.h"
#include "store/settings/Utils.h"
#include "sync/FileLoop.h"
#include "sync/FileTransfer.h"
#include "sync/ProgressManager.h"

namespace tessaly::test {
namespace {

// Packs three bytes into 24 bits and writes them as four digits of six bits each. A lone "M" (77)
// gives digits 19 and 16, hence "TQ==".
std::string base64Of(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to uint8_t comes first: a signed char such as 0x89 would otherwise widen with
        // all its upper bits set and spoil the neighbouring digits.
        const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                       (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += digits[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        // Two bytes left over give three digits and one '=', a single byte gives two digits and
        // "==".
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Collects six bits for each digit and writes a byte as soon as eight are there. "TQ==" brings 19
// and 16, twelve bits holding 1232; shifted right by the four spare bits that is 77, "M". The
// spare bits are dropped at the end.
std::string unbase64Of(const std::string& text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        if (c >= '0' && c <= '9') value = c - '0' + 52;
        if (c == '+') value = 62;
        if (c == '/') value = 63;
        // Padding, line breaks and other characters outside the alphabet are skipped, not
        // reported, so damaged text yields wrong bytes and no error.
        if (value < 0) continue;
        // Bits pushed off the top of the buffer were written out long before; at most twelve low
        // bits are still wanted.
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// Replaces what the file held. The unnamed stream is closed when the statement ends, so the next
// line may read the file back.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Bytes that look like a PNG image, large enough to travel in several pieces.
std::string imageBytes(const std::string& seed, std::size_t size = 300'000) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The name of the clip seeds the generator, which gives each clip content of its own. A test
    // can call this again with the same seed and size to get the expected bytes instead of keeping
    // them.
    std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(seed));
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

// Counts the posts of one notification for as long as it lives. The observer captures this, so a
// Counter has to stay where it was built: a copy would not be the one that is updated, and its
// destructor would remove the observer of the first.
struct Counter {
    explicit Counter(const char* name) {
        token =
            platform::NotificationCenter::defaultCenter().addObserver(name, [this](const platform::Notification& n) {
                ++count;
                // The pointer form of any_cast gives null for another type instead of throwing, so
                // a notification without a record is counted but adds no hash.
                if (const auto* record = std::any_cast<HistoryModel>(&n.object))
                    hashes.push_back(record->file_hash().value_or(""));
            });
    }
    ~Counter() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    platform::NotificationCenter::Token token;
    int count = 0;
    std::vector<std::string> hashes;
};

// A content file is named by the MD5 of its bytes: the clips of these tests are named by a
// short name, which stands for that hash once the clip is stored.
std::map<std::string, std::string>& clipHashes() {
    static std::map<std::string, std::string> hashes;
    return hashes;
}
std::string hashFor(const std::string& name) {
    const auto it = clipHashes().find(name);
    return it == clipHashes().end() ? hashOf(name) : it->second;
}
// The row inserted under the name's hash takes the hash of its content.
std::string md5Of(const std::string& bytes) { return md5Data(bytes.data(), bytes.size()); }
void nameByContent(const std::string& name, const std::string& bytes) {
    clipHashes()[name] = md5Of(bytes);
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate("update History set file_hash = ? where file_hash = ?", {md5Of(bytes), hashOf(name)});
    });
}

class FileTransferTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (IsSkipped()) return;
        sync::FileService::install([] { sync::FileLoop::sharedInstance().process(); });
        keyHash_ = *ZeroManager::sharedInstance().currentKeyHash();
        clearHistory();
        requestsAtStart_ = objects()["requests"];
        if (!requestsAtStart_.is_object()) requestsAtStart_ = json::object();
    }

    // A clip whose content file is here and not yet on the service.
    void storeLocal(const std::string& name, const std::string& type, const std::string& bytes, std::int64_t time,
                    std::optional<std::string> keyHash = std::nullopt, double size = 0) {
        insertRow({.name = name,
                   .time = time,
                   .type = type,
                   .local = 1,
                   .ready = 0,
                   .size = size > 0 ? size : double(bytes.size()),
                   .keyHash = keyHash ? keyHash : keyHash_});
        nameByContent(name, bytes);
        const std::string hash = hashFor(name);
        ClipFileManager::sharedInstance().saveData(toBytes(bytes), hash);
        if (Utils::hasExternType(type, "zip")) {
            ASSERT_TRUE(clip_zip::writeSingleEntry(*PathHelper::getZipsFilePath(hash), hash, toBytes(bytes)));
        }
    }
    // A clip the service holds and this store lacks; its object is what the type's flags make of
    // the bytes (zip first, then encryption with the vault key).
    void storeRemote(const std::string& name, const std::string& type, const std::string& bytes, std::int64_t time,
                     std::optional<std::string> object = std::nullopt) {
        insertRow({.name = name,
                   .time = time,
                   .type = type,
                   .local = 0,
                   .ready = 1,
                   .fileId = 5000 + time,
                   .size = double(bytes.size()),
                   .keyHash = keyHash_});
        nameByContent(name, bytes);
        const std::string hash = hashFor(name);
        if (!object) object = packed(hash, type, bytes);
        fake_->post("/_fake/objects/put", {{"file_hash", hash}, {"base64", base64Of(*object)}});
    }
    std::string packed(const std::string& hash, const std::string& type, std::string bytes) {
        const std::string scratch = std::string(std::getenv("HOME")) + "/scratch";
        if (Utils::hasExternType(type, "zip")) {
            std::filesystem::remove(scratch + ".zip");
            EXPECT_TRUE(clip_zip::writeSingleEntry(scratch + ".zip", hash, toBytes(bytes)));
            bytes = readFile(scratch + ".zip");
        }
        if (Utils::hasExternType(type, "enc")) {
            writeFile(scratch, bytes);
            EXPECT_TRUE(ZeroManager::sharedInstance().encryptFileFrom(scratch, scratch + ".enc"));
            bytes = readFile(scratch + ".enc");
        }
        return bytes;
    }
    std::string decrypted(const std::string& cipher) {
        const std::string scratch = std::string(std::getenv("HOME")) + "/scratch";
        writeFile(scratch + ".enc", cipher);
        std::filesystem::remove(scratch);
        if (!ZeroManager::sharedInstance().decryptFileFrom(scratch + ".enc", scratch)) return "<does not decrypt>";
        return readFile(scratch);
    }

    // One trigger of the loop, run until it has gone idle for good.
    void runLoop() {
        sync::FileService::process();
        for (int settled = 0; settled < 3;) {
            ASSERT_TRUE(waitUntil([] { return !sync::FileLoop::sharedInstance().isRunning(); }, 10s));
            pumpFor(60ms);
            settled = sync::FileLoop::sharedInstance().isRunning() ? 0 : settled + 1;
        }
    }
    static std::optional<HistoryModel> rowOf(const std::string& name) {
        HistoryModel record;
        record.set_file_hash(hashFor(name));
        record.set_category(kCategoryHistory);
        if (!record.isExist()) return std::nullopt;
        record.fetch();
        return record;
    }
    json objects() { return fake_->get("/_fake/objects"); }
    // Since the test began: the fake counts for the whole program.
    int objectRequests(const std::string& route) {
        return objects()["requests"].value(route, 0) - requestsAtStart_.value(route, 0);
    }
    void objectFault(const std::string& route, const std::string& kind, int status = 500, int delayMs = 0) {
        fake_->post("/_fake/objects/fault",
                    {{"route", route}, {"kind", kind}, {"status", status}, {"count", 1}, {"delay_ms", delayMs}});
    }
    static std::string contentOf(const std::string& name) {
        const auto path = PathHelper::getBaseFilePath(hashFor(name));
        return path && std::filesystem::exists(*path) ? readFile(*path) : std::string("<missing>");
    }
    static bool tmpLeft(const std::string& name) {
        return std::filesystem::exists(*PathHelper::getTmpDir(hashFor(name)));
    }
    static void forgetLocalFiles(const std::string& name, const std::string& keyHash) {
        const std::string hash = hashFor(name);
        std::filesystem::remove(*PathHelper::getBaseFilePath(hash));
        std::filesystem::remove(*PathHelper::getZipsFilePath(hash));
        std::filesystem::remove(*PathHelper::getEncFilePath(md5String(hash + "+" + keyHash)));
    }

    std::string keyHash_;
    json requestsAtStart_;
};

// The two booleans state what the flags in the type must lead to, written out by hand so that the
// expectation does not depend on the parsing under test.
struct TypeCase {
    std::string name;
    std::string type;
    bool zip;
    bool enc;
};

const std::vector<TypeCase> kTypes = {
    {"an image, zipped and encrypted", "image_data+zip+enc", true, true},
    {"a text, encrypted", "text_txt+enc", false, true},
    {"a file, zipped only", "file_pdf+zip", true, false},
    {"an image without flags", "image_data", false, false},
    {"an image with an unknown flag", "image_data+shiny", false, false},
};

TEST_F(FileTransferTest, UploadsEachTypeAsItsFlagsSayAndAFreshStoreGetsTheSameBytesBack) {
    std::map<std::string, std::string> content;
    std::int64_t time = 100;
    for (const auto& c : kTypes) {
        content[c.name] = c.type.rfind("text", 0) == 0 ? "the travelling text of " + c.name : imageBytes(c.name);
        storeLocal(c.name, c.type, content[c.name], time++);
    }
    runLoop();

    const json seen = objects();
    ASSERT_EQ(seen["uploads"].size(), kTypes.size());
    // Newest first.
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        EXPECT_TRUE(
            seen["uploads"][i]["values"].value("key", "").ends_with(hashFor(kTypes[kTypes.size() - 1 - i].name)))
            << "upload " << i;
    for (const auto& c : kTypes) {
        SCOPED_TRACE(c.name);
        const std::string hash = hashFor(c.name);
        json form;
        for (const auto& upload : seen["uploads"])
            if (upload["values"].value("key", "").ends_with(hash)) form = upload;
        EXPECT_EQ(form["fields"],
                  json({"OSSAccessKeyID", "callback", "key", "policy", "signature", "success_action_status", "file"}));
        EXPECT_EQ(form["values"].value("success_action_status", ""), "200");
        EXPECT_EQ(form.value("file_name", ""), c.enc ? md5String(hash + "+" + keyHash_) : hash);
        EXPECT_EQ(form.value("content_type", ""), "application/octet-stream");

        const std::string source = c.zip ? readFile(*PathHelper::getZipsFilePath(hash)) : content[c.name];
        const std::string stored = unbase64Of(seen["objects"].value(hash, ""));
        if (c.enc) {
            EXPECT_EQ(stored.find(source.substr(0, 16)), std::string::npos) << "the storage can read the clip";
            EXPECT_EQ(decrypted(stored), source);
        } else {
            EXPECT_EQ(stored, source);
        }
        const auto row = rowOf(c.name);
        EXPECT_EQ(row->file_ready().value_or(0), 1);
        EXPECT_EQ(row->key_hash().value_or(""), keyHash_);
    }

    // The same rows in a store that lacks the files: every one comes back, byte for byte.
    Counter done(kFileDownloadDoneNotification);
    Counter allDone(kAllFileDownloadDoneNotification);
    DBObject::inDatabase([](Database& db) { db.executeUpdate("update History set local_file_ok = 0"); });
    for (const auto& c : kTypes) forgetLocalFiles(c.name, keyHash_);
    runLoop();
    for (const auto& c : kTypes) {
        SCOPED_TRACE(c.name);
        const std::string hash = hashFor(c.name);
        EXPECT_EQ(contentOf(c.name), content[c.name]);
        EXPECT_EQ(rowOf(c.name)->local_file_ok(), 1);
        EXPECT_FALSE(tmpLeft(c.name));
        EXPECT_EQ(std::filesystem::exists(*PathHelper::getZipsFilePath(hash)), c.zip);
        EXPECT_EQ(std::filesystem::exists(*PathHelper::getEncFilePath(md5String(hash + "+" + keyHash_))), c.enc);
    }
    EXPECT_EQ(done.count, int(kTypes.size()));
    ASSERT_EQ(done.hashes.size(), kTypes.size());
    EXPECT_EQ(done.hashes.front(), hashFor(kTypes.back().name));
    EXPECT_EQ(allDone.count, 1);
    EXPECT_TRUE(waitUntil([] { return searchWrapper::searchCount("travelling", false) > 0; }, 10s));
}

// The loop takes newer rows first, so the three refused ones, at 300 to 320, stand before the two
// good ones at 100 and 110. If a refused row ended the run, the older clips would stay where they
// are.
TEST_F(FileTransferTest, RowsTheTransferWouldRefuseNeverHoldBackOlderOnes) {
    storeLocal("older image", "image_data+zip+enc", imageBytes("older"), 100);
    storeRemote("older download", "image_data+enc", imageBytes("older download"), 110);
    // Newer rows that cannot travel: a private image (no key hash), one above the size limit,
    // an encrypted download without a key hash.
    storeLocal("private image", "image_data+zip+enc", imageBytes("private"), 300, std::string());
    storeLocal("huge image", "image_data+zip+enc", imageBytes("huge"), 310, std::nullopt, 20'000'000);
    insertRow({.name = "keyless download", .time = 320, .type = "image_data+enc", .local = 0, .ready = 1, .fileId = 7});
    runLoop();

    EXPECT_EQ(rowOf("older image")->file_ready().value_or(0), 1);
    EXPECT_EQ(contentOf("older download"), imageBytes("older download"));
    // One request on each route, for the older clips: the refused rows must not cost a request.
    EXPECT_EQ(objectRequests("/_storage/upload"), 1);
    EXPECT_EQ(objectRequests("/download_file/"), 1);
    EXPECT_EQ(rowOf("private image")->file_ready().value_or(0), 0);
}

// One clip, one fault: what the row and the files look like after it, and whether the next
// trigger completes the transfer.
struct FaultCase {
    std::string what;
    bool upload;
    std::string route;
    std::string kind;
    // Stays 0 in the cases whose kind is not "status".
    int status;
    int delayMs;
    bool detached;   // the row left the service (404)
    bool retryWins;  // the next trigger completes the transfer
    // Placed last with a default, so a case names its type only when it differs.
    std::string type = "image_data+zip+enc";
};

TEST_F(FileTransferTest, FailuresLeaveFilesAndRowsForTheNextTrigger) {
    const std::vector<FaultCase> cases = {
        {"upload token 402", true, "/get_upload_token/", "status", 402, 0, false, true},
        {"upload token 404", true, "/get_upload_token/", "status", 404, 0, true, false},
        {"storage refuses with 403", true, "/_storage/upload", "status", 403, 0, false, true},
        {"storage cuts the connection", true, "/_storage/upload", "cut", 0, 0, false, true},
        {"download 404", false, "/download_file/", "status", 404, 0, true, false},
        // Without flags an empty body would pass for the content.
        {"download answered 204", false, "/download_file/", "status", 204, 0, false, true, "image_data"},
        {"download cut half-way", false, "/download_file/", "cut", 0, 0, false, true},
        {"download idle past the limit", false, "/download_file/", "hold", 0, 2500, false, true},
    };
    std::int64_t time = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows of the case before would otherwise still be candidates, and one of them could use
        // up the single fault.
        clearHistory();
        // The case's text is part of the name, which gives every case its own hash and with it its
        // own files and object.
        const std::string name = "fault clip " + c.what;
        const std::string bytes = imageBytes(name);
        if (c.upload)
            storeLocal(name, c.type, bytes, ++time);
        else
            storeRemote(name, c.type, bytes, ++time);
        Counter refresh(kRefreshTrafficNotification);
        Counter done(kFileDownloadDoneNotification);
        const int before = objectRequests(c.route);
        objectFault(c.route, c.kind, c.status, c.delayMs);
        runLoop();

        EXPECT_EQ(objectRequests(c.route), before + 1) << "one request, then the loop stops";
        EXPECT_EQ(refresh.count, c.status == 402 ? 1 : 0);
        EXPECT_EQ(done.count, 0);
        const auto row = rowOf(name);
        // A detached row goes to 0. Otherwise the value is the one the clip started with: 0 for an
        // upload, 1 for a download, as after "download cut half-way".
        EXPECT_EQ(row->file_ready().value_or(0), c.detached ? 0 : (c.upload ? 0 : 1));
        // For an upload file_ready is 0 either way, so the key hash is what tells a detached row
        // from one that is still waiting.
        EXPECT_EQ(row->key_hash().has_value(), !c.detached);
        EXPECT_FALSE(tmpLeft(name));
        if (c.upload) {
            EXPECT_EQ(contentOf(name), bytes);
        } else {
            EXPECT_EQ(contentOf(name), "<missing>");
            EXPECT_EQ(row->local_file_ok(), 0);
        }
        if (!c.retryWins) continue;
        // The fault was spent on the first run, so this trigger needs nothing but the row and
        // files as the failure left them.
        runLoop();
        if (c.upload)
            EXPECT_EQ(rowOf(name)->file_ready().value_or(0), 1);
        else
            EXPECT_EQ(contentOf(name), bytes);
    }
}

TEST_F(FileTransferTest, DownloadsThatDoNotRestoreAreDiscarded) {
    const std::string bytes = imageBytes("restore");
    const std::string good = packed(hashFor("x"), "image_data+enc", bytes);
    struct Case {
        std::string what;
        std::string type;
        std::string object;
    };
    const std::vector<Case> cases = {
        {"garbage for an encrypted type", "image_data+enc", imageBytes("garbage")},
        {"a truncated ciphertext", "image_data+enc", good.substr(0, good.size() - 100)},
        {"no archive for a zip type", "file_pdf+zip", "this is not a zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearHistory();
        const std::string name = "restore " + c.what;
        storeRemote(name, c.type, bytes, 100, c.object);
        Counter done(kFileDownloadDoneNotification);
        runLoop();
        EXPECT_EQ(contentOf(name), "<missing>");
        EXPECT_FALSE(tmpLeft(name));
        EXPECT_EQ(done.count, 0);
        const auto row = rowOf(name);
        EXPECT_EQ(row->file_ready().value_or(0), 1) << "still selected for the next trigger";
        EXPECT_EQ(row->local_file_ok(), 0);
        EXPECT_EQ(sync::FileLoop::sharedInstance().isRunning(), false);
    }
}

// What the service sends is capped at the size limit and must be the clip's content (its MD5 is
// the clip's hash): a body past the limit, an archive that expands past it, and another clip's
// bytes are discarded, and nothing reaches files/.
TEST_F(FileTransferTest, DownloadsPastTheSizeLimitOrOfOtherContentAreRefused) {
    constexpr std::int64_t kLimit = 1'000'000;
    HistoryLimits::install({}, [] { return kLimit; });
    const std::string other = imageBytes("someone else's image");
    struct Case {
        std::string what;
        std::string type;
        std::string bytes;  // the content the clip's hash names
        std::function<std::string(const std::string& hash)> object;
    };
    const std::vector<Case> cases = {
        {"a body past the limit", "image_data", imageBytes("too big", 3 * kLimit / 2), {}},
        {"an archive that expands past the limit", "file_pdf+zip", std::string(20 * kLimit, '\0'), {}},
        {"another clip's bytes", "image_data", imageBytes("claimed"), [&](const std::string&) { return other; }},
        {"another clip's bytes, zipped and encrypted", "image_data+zip+enc", imageBytes("claimed too"),
         [&](const std::string& hash) { return packed(hash, "image_data+zip+enc", other); }},
    };
    std::int64_t time = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearHistory();
        const std::string name = "refused " + c.what;
        const std::string hash = md5Of(c.bytes);
        storeRemote(name, c.type, c.bytes, ++time, c.object ? std::optional(c.object(hash)) : std::nullopt);
        DBObject::inDatabase([&](Database& db) {  // what the row says of the size is the service's word too
            db.executeUpdate("update History set file_size = 1000 where file_hash = ?", {hash});
        });
        Counter done(kFileDownloadDoneNotification);
        const int before = objectRequests("/download_file/");
        runLoop();
        EXPECT_EQ(objectRequests("/download_file/"), before + 1);
        EXPECT_EQ(contentOf(name), "<missing>");
        EXPECT_FALSE(tmpLeft(name));
        EXPECT_EQ(done.count, 0);
        EXPECT_EQ(rowOf(name)->local_file_ok(), 0);
    }
    HistoryLimits::install({}, {});
}

TEST_F(FileTransferTest, ContentAlreadyHereIsMarkedWithoutARequest) {
    storeRemote("already here", "text_txt+enc", "already here", 100);
    ClipFileManager::sharedInstance().saveString("already here", hashFor("already here"));
    runLoop();
    EXPECT_EQ(objectRequests("/download_file/"), 0);
    EXPECT_EQ(rowOf("already here")->local_file_ok(), 1);
}

TEST_F(FileTransferTest, AnUploadUnderAnotherVaultKeyDetachesTheClip) {
    // The row names a key hash other than the vault's current one. The loop has to notice this
    // before it asks for an upload token.
    storeLocal("other key", "image_data+zip+enc", imageBytes("other key"), 100, std::string(64, 'a'));
    runLoop();
    EXPECT_EQ(objectRequests("/get_upload_token/"), 0);
    const auto row = rowOf("other key");
    EXPECT_FALSE(row->key_hash().has_value());
    // The fallback of -1 separates a file id that was set to 0 from one that is null.
    EXPECT_EQ(row->file_id().value_or(-1), 0);
}

// Keeps the reported fractions in the order they arrive; animatedSeen stays true once any call
// asked for animation.
class RecordingDisplay : public ProgressObserver {
public:
    void setProgress(float progress, bool animated) override {
        values.push_back(progress);
        animatedSeen = animatedSeen || animated;
    }
    std::vector<float> values;
    bool animatedSeen = false;
};

TEST_F(FileTransferTest, DownloadProgressReachesTheDisplayWhileItLasts) {
    auto& progress = sync::ProgressManager::sharedInstance();
    auto display = std::make_shared<RecordingDisplay>();
    progress.registerGlobalProgress(display);
    progress.progress(512, 2048, hashFor("p"));
    progress.progress(10, 0, hashFor("p"));  // size not known yet: nothing
    drainMainQueue();
    EXPECT_EQ(display->values, std::vector<float>({0.25f}));

    // A real download in pieces: rising fractions, the last one 1.0 (the spinner stops).
    display->values.clear();
    const std::string bytes = imageBytes("progress", 2'000'000);
    storeRemote("progress", "image_data", bytes, 100);
    objectFault("/download_file/", "trickle", 0, 100);
    runLoop();
    EXPECT_EQ(contentOf("progress"), bytes);
    ASSERT_GE(display->values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(display->values.begin(), display->values.end()));
    EXPECT_EQ(display->values.back(), 1.0f);
    EXPECT_FALSE(display->animatedSeen);

    // A display that has gone is not called.
    std::weak_ptr<RecordingDisplay> gone = display;
    display.reset();
    progress.progress(1, 2, hashFor("p"));
    drainMainQueue();
    EXPECT_TRUE(gone.expired());
}

// The storage credentials and the file go to the token's host only over https, unless the
// service itself is plain http (as in these tests).
TEST(StorageHostTest, AnHttpsServiceSendsFilesOnlyToHttpsHosts) {
    struct Case {
        const char* host;
        const char* base;
        bool allowed;
    };
    const Case cases[] = {
        {"https://storage.example.org/upload", "https://service.example.org", true},
        {"HTTPS://storage.example.org/upload", "https://service.example.org", true},
        {"http://127.0.0.2:18082/steal", "https://service.example.org", false},
        {"http://127.0.0.2:18082/upload", "http://127.0.0.1:18080", true},
        {"https://storage.example.org/upload", "http://127.0.0.1:18080", true},
        {"ftp://storage.example.org/upload", "http://127.0.0.1:18080", false},
        {"file:///etc/passwd", "http://127.0.0.1:18080", false},
        {"storage.example.org/upload", "http://127.0.0.1:18080", false},
        {"https://", "https://service.example.org", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync::storageHostAllowed(c.host, c.base), c.allowed) << c.host << " " << c.base;
}

// A download cut half-way, or refused, ends the progress it started: the spinner stops.
TEST_F(FileTransferTest, AFailedDownloadEndsItsProgress) {
    auto& progress = sync::ProgressManager::sharedInstance();
    auto display = std::make_shared<RecordingDisplay>();
    progress.registerGlobalProgress(display);
    const std::string bytes = imageBytes("cut progress", 2'000'000);
    storeRemote("cut progress", "image_data", bytes, 100);
    for (int attempt = 0; attempt < 2; ++attempt) {  // again: a repeated failure too
        SCOPED_TRACE(attempt);
        display->values.clear();
        objectFault("/download_file/", "cut");
        runLoop();
        drainMainQueue();
        EXPECT_EQ(contentOf("cut progress"), "<missing>");
        ASSERT_FALSE(display->values.empty());
        EXPECT_LT(display->values.front(), 1.0f);
        EXPECT_EQ(display->values.back(), 1.0f);
    }
    progress.registerGlobalProgress({});
}

// The login token travels form-encoded in the file routes' queries, as in every other one.
TEST_F(FileTransferTest, ALoginTokenWithQueryCharactersReachesTheFileRoutes) {
    const std::string token = "tok+en&user_token=x%41 y";
    fake_->post("/_fake/accounts",
                {{"email", email_}, {"password", "pw"}, {"user_id", 777}, {"token", token}, {"key_dict", keyDict_}});
    signIn(token, "777");
    ZeroManager::install(std::make_unique<ZeroManager>());
    ZeroManager::sharedInstance().generateKey("2468");
    ZeroManager::sharedInstance().makeKeyAvailable();
    drainMainQueue();
    keyHash_ = *ZeroManager::sharedInstance().currentKeyHash();
    storeLocal("sent with the odd token", "image_data+zip+enc", imageBytes("odd token up"), 100);
    storeRemote("fetched with the odd token", "image_data", imageBytes("odd token down"), 90);
    runLoop();
    EXPECT_EQ(rowOf("sent with the odd token")->file_ready().value_or(0), 1);
    EXPECT_TRUE(contentOf("fetched with the odd token") == imageBytes("odd token down"));
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
}

}  // namespace
}  // namespace tessaly::test
