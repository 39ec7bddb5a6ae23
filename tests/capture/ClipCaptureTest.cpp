/*
 * Checks the clip monitor from the clipboard to the stored row, its content file, the search index
 * and the change notification. Most tests start the fixture's controller, offer content, poll by
 * hand and compare the row found under the expected MD5 hash. The tests of timers, announced
 * changes and concurrent captures bring their own controller and a special clipboard that counts,
 * delays or alters the reads. Settings, limits and notifiers are shared by the whole process, so
 * tests that replace them with a guard object put the defaults back when they end.
 */
#include "CaptureFixture.h"

#include "capture/CapturedImage.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/UserNotifier.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "store/history/HistoryLimits.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Config.h"
#include "store/settings/Utils.h"
#include "tests/support/SwappingFileAndFifo.h"
#include "tests/support/Waits.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The index queue works on its own thread: wait until the query finds the clips.
std::size_t foundAfterIndexing(const std::string& query, std::size_t expected) {
    // Keeps the last count seen, so after the five-second limit the caller's assertion shows how
    // many clips were found. The expected number is a lower bound for the wait, and a surplus is
    // returned as it is.
    std::size_t found = 0;
    test::pollUntil(
        [&] {
            found = searchWrapper::searchHistories(query, 0, false).size();
            return found >= expected;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(20));
    return found;
}

TEST_F(CaptureTest, ACountOfZeroAtTheFirstPollCapturesNothingUntilTheCountMoves) {
    // A fresh in-memory clipboard has change count 0, and the monitor also reports 0 as the last
    // count it saw. Neither the poll of the start nor the one after it captures, and the first
    // offer then moves the count to 1.
    start();
    EXPECT_EQ(controller_->lastChangedCount(), 0);
    poll();
    EXPECT_EQ(controller_->lastChangedCount(), 0);
    EXPECT_TRUE(rows().empty());

    copyText("first copy");
    poll();
    EXPECT_EQ(controller_->lastChangedCount(), 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].hash, md5String("first copy"));
    EXPECT_EQ(dataChanged_, 1);
}

// A clipboard that counts the polls that read its change count.
class CountingPasteboard final : public platform::MemoryPasteboard {
public:
    std::int64_t changeCount() const override {
        ++reads;
        return MemoryPasteboard::changeCount();
    }
    // Mutable because changeCount() is const, and atomic because polls may come from another
    // thread.
    mutable std::atomic<int> reads{0};
};

TEST_F(CaptureTest, AMadeMonitorNeitherPollsNorObservesUntilItStarts) {
    CountingPasteboard pasteboard;
    pasteboard.announceChanges(true);
    pasteboard.offer({{"text/plain", utf8("copied before the start")}});
    ClipController controller(pasteboard, keys_, clock_);
    controller.startClipObserver();  // a restart before the start does nothing
    pasteboard.offer({{"text/plain", utf8("announced before the start")}});
    // This copy goes to the fixture's clipboard, not the local one. The fixture's monitor stores
    // it and is destroyed before the log-out is posted, so only the unstarted monitor is left to
    // react to it.
    copyText("kept through a log-out that nobody observes");
    const auto kept = md5String("kept through a log-out that nobody observes");
    start();
    controller_.reset();
    EXPECT_TRUE(rowOf(kept));
    const int dataChanged = dataChanged_;
    platform::NotificationCenter::defaultCenter().post(kUserLogoutedNotification);
    EXPECT_TRUE(rowOf(kept)) << "the unstarted monitor observes no log-out";
    EXPECT_EQ(dataChanged_, dataChanged);
    EXPECT_FALSE(controller.isStarted());
    // Neither the restart nor the two announced offers made the monitor look at the clipboard.
    EXPECT_EQ(pasteboard.reads, 0);
    EXPECT_EQ(rows().size(), 1u);

    controller.start();  // polls at once, here
    EXPECT_TRUE(controller.isStarted());
    EXPECT_EQ(pasteboard.reads, 1);
    CaptureEnvironment::mainQueue().drain();
    EXPECT_TRUE(rowOf(md5String("announced before the start")));
    controller.start();  // once only
    EXPECT_EQ(pasteboard.reads, 1);
    platform::NotificationCenter::defaultCenter().post(kUserLogoutedNotification);
    // The clip was captured by another controller, but the store is shared, so the log-out
    // handling of this one deletes it as well.
    EXPECT_FALSE(rowOf(kept)) << "the started monitor observes the log-out";
}

TEST_F(CaptureTest, ANewTextBecomesAStoredSearchableClip) {
    start();
    copyText("Pinyin 拼音 clip");
    poll();
    const auto row = rowOf(md5String("Pinyin 拼音 clip"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "text_txt+enc");
    EXPECT_EQ(row->category, "history");
    EXPECT_EQ(row->content, "Pinyin 拼音 clip");
    EXPECT_GE(row->timestamp, now() - 5);
    EXPECT_TRUE(hasContentFile(row->hash));
    EXPECT_EQ(controller_->currentClipHash(), row->hash);
    // The hash is held twice: by the controller for the running session and by Config, which
    // outlives the controller and serves the next start.
    EXPECT_EQ(Config::shared().getLastClipHash().getHashValue(), row->hash);
    EXPECT_EQ(Config::shared().getLastClipHash().timestamp(), 0);
    EXPECT_EQ(foundAfterIndexing("pinyin", 1), 1u);
}

TEST_F(CaptureTest, TheSameTextTwiceIsStoredOnceAndAnnouncedOnce) {
    start();
    copyText("twice");
    poll();
    // Offering the same text still moves the change count, so this poll does examine the
    // clipboard. It is the equal hash that prevents a second row and a second notification.
    copyText("twice");
    poll();
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(dataChanged_, 1);
}

TEST_F(CaptureTest, AnOlderClipCopiedAgainMovesToTheTopWithoutANewRow) {
    start();
    copyText("older");
    poll();
    copyText("newer");
    poll();
    const std::string older = md5String("older");
    // Both clips may have been stored within the same second and would then tie in the ordering.
    // The old time puts this clip clearly last, so its rise to the top can be seen.
    setTimestamp(older, 1000);
    const int announced = dataChanged_;

    copyText("older");
    poll();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].hash, older);
    EXPECT_GE(rows()[0].timestamp, now() - 5);
    EXPECT_EQ(dataChanged_, announced + 1);
    EXPECT_EQ(foundAfterIndexing("older", 1), 1u);
}

TEST_F(CaptureTest, TheNewestClipAfterARelaunchIsOnlyRecognised) {
    // The first pass leaves the last captured hash in Config. The second removes it, so the clip
    // can be recognised only by what the store holds.
    for (const bool keepLastClip : {true, false}) {
        SCOPED_TRACE(keepLastClip ? "last captured clip kept" : "last captured clip forgotten");
        copyText("survives relaunch");
        start();
        ASSERT_EQ(rows().size(), 1u);
        const std::int64_t stored = 1000;
        setTimestamp(rows()[0].hash, stored);
        // Destroying the controller loses its current clip hash, as a real exit would. The
        // clipboard, the rows and Config stay as they are.
        controller_.reset();
        if (!keepLastClip) Config::shared().clearLastClipHash();
        const int announced = dataChanged_;

        start();  // the relaunch polls at once
        EXPECT_EQ(controller_->currentClipHash(), md5String("survives relaunch"));
        EXPECT_EQ(rows().size(), 1u);
        // The time stays at 1000, so a recognised clip is neither stored again nor moved up.
        EXPECT_EQ(rows()[0].timestamp, stored);
        EXPECT_EQ(dataChanged_, announced);
        controller_.reset();
        clearStore();
    }
}

TEST_F(CaptureTest, ASkippedTextIsSkippedOnce) {
    start();
    controller_->setSkiped("written by us");
    copyText("something else");
    poll();
    EXPECT_EQ(controller_->skiped(), "written by us");  // another text leaves it set
    copyText("written by us");
    poll();
    // The matching text uses up the mark, which is why the same text copied once more below
    // becomes a clip.
    EXPECT_FALSE(rowOf(md5String("written by us")));
    EXPECT_FALSE(controller_->skiped());
    copyText("written by us");
    poll();
    EXPECT_TRUE(rowOf(md5String("written by us")));
}

TEST_F(CaptureTest, TextsThatDifferOnlyAfterANulByteAreTwoClips) {
    start();
    using namespace std::string_literals;
    // The s suffix builds the string with its full length. From a plain literal both texts would
    // end at the NUL byte and become the same "shared prefix".
    const std::string first = "shared prefix\0first"s;
    const std::string second = "shared prefix\0second"s;
    copyText(first);
    poll();
    copyText(second);
    poll();
    ASSERT_EQ(rows().size(), 2u);
    for (const std::string& text : {first, second}) {
        SCOPED_TRACE(text.substr(text.find('\0') + 1));
        // The length is passed along, so the bytes after the NUL count in the hash.
        const std::string hash = md5Data(text.data(), text.size());
        ASSERT_TRUE(rowOf(hash));
        std::ifstream content(*PathHelper::getBaseFilePath(hash), std::ios::binary);
        // The whole file is compared, since a text cut at the NUL byte would still begin
        // correctly.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(content), {}), text);
    }
    EXPECT_EQ(dataChanged_, 2);
}

// Installs a recording notifier for the test, and puts back the one before.
class RecordedNotices {
public:
    RecordedNotices() {
        auto notifier = std::make_unique<platform::RecordingUserNotifier>();
        // Taken before the move. The installed notifier owns the object, so recorder_ is valid
        // only until the destructor installs something else.
        recorder_ = notifier.get();
        platform::UserNotifier::install(std::move(notifier));
    }
    ~RecordedNotices() { platform::UserNotifier::install(nullptr); }  // the default again
    std::vector<platform::UserNotification> notices() const { return recorder_->notices(); }

private:
    platform::RecordingUserNotifier* recorder_;
};

TEST_F(CaptureTest, ATextOverTheFileLimitIsNotStoredAndTheUserIsToldOnce) {
    // Declared before the start, so that the recorder is in place for the first poll.
    const RecordedNotices told;
    start();
    // One byte over the limit: with the usual 15728640 bytes this text has 15728641.
    const std::string tooLarge(static_cast<std::size_t>(HistoryLimits::maxFileSize()) + 1, 'a');
    copyText(tooLarge);
    poll();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(hasContentFile(md5Data(tooLarge.data(), tooLarge.size())));
    // A refused text does not become the current clip, and it leaves no row, no file and no
    // notification.
    EXPECT_FALSE(controller_->currentClipHash());
    EXPECT_EQ(dataChanged_, 0);
    ASSERT_EQ(told.notices().size(), 1u);
    EXPECT_NE(told.notices()[0].text.find("15 MB"), std::string::npos) << told.notices()[0].text;
    // The change count was taken as seen although nothing was stored. Otherwise each timer tick
    // would examine the text again and repeat the notice.
    poll();  // nothing changed: not told again
    EXPECT_EQ(told.notices().size(), 1u);

    copyText("a text after it");
    poll();
    EXPECT_TRUE(rowOf(md5String("a text after it")));
    EXPECT_EQ(told.notices().size(), 1u);
}

TEST_F(CaptureTest, ATextOfTheLimitIsStoredAndOneByteMoreIsNot) {
    // The second function supplies the largest file size, so 16 bytes replace the usual limit and
    // the texts can stay short.
    HistoryLimits::install({}, [] { return std::int64_t{16}; });
    struct PutBackTheLimit {
        // As a destructor this also runs when a test is left early, so the 16-byte limit does not
        // reach the tests that follow.
        ~PutBackTheLimit() { HistoryLimits::install({}, {}); }
    } putBack;
    const RecordedNotices told;
    start();
    // The limit is inclusive: 16 bytes are stored, 17 are refused. The refused text alone causes
    // the one notice counted below.
    for (const auto& [text, stored] : {std::pair{std::string(16, 'x'), true}, std::pair{std::string(17, 'y'), false}}) {
        copyText(text);
        poll();
        EXPECT_EQ(rowOf(md5String(text)).has_value(), stored) << text.size();
    }
    EXPECT_EQ(told.notices().size(), 1u);
}

TEST_F(CaptureTest, AFileWinsOverTextAndAFolderCapturesNothing) {
    start();
    const fs::path report = scratch("report.pdf");
    writeFile(report, "%PDF file bytes");
    copyFile(report, "the text beside it");
    poll();
    ASSERT_EQ(rows().size(), 1u);
    // A file clip is identified by the MD5 of the file's bytes, not of its path or of the text
    // offered with it.
    EXPECT_EQ(rows()[0].hash, *md5File(report.string()));
    EXPECT_EQ(rows()[0].type, "file_pdf+zip+enc");
    EXPECT_EQ(rows()[0].content, "report.pdf");
    EXPECT_EQ(rows()[0].fileName, "report.pdf");
    EXPECT_TRUE(hasContentFile(rows()[0].hash));

    const fs::path folder = scratch("a folder");
    fs::create_directories(folder);
    // The text beside a folder is not used as a substitute, so the report stays the only row.
    copyFile(folder, "text beside a folder");
    poll();
    EXPECT_EQ(rows().size(), 1u);
}

// Opening a FIFO for reading normally blocks until a writer opens it. The path keeps changing
// between a regular file and a FIFO, so a check made before the open may no longer hold when the
// open happens. The many rounds are there to hit that moment.
TEST_F(CaptureTest, AFileThatTurnsIntoAFifoNeverHoldsTheCapture) {
    start();
    const fs::path folder = scratch("swapping");
    fs::create_directories(folder);
    const fs::path path = folder / "report.txt";
    writeFile(path, "the regular file");
    bool hung = false;
    {
        // Lives in its own block so that the swapping has ended before the canary is copied and
        // the stored files are checked.
        SwappingFileAndFifo swapping(folder, path, "the regular file");
        for (int round = 0; round < 1000 && !hung; ++round) {
            copyFile(path);
            // The poll runs on a thread of its own, so a blocked open shows as a timeout. Without
            // the explicit launch policy the call could be deferred, and wait_for would then never
            // report a timeout.
            auto polled = std::async(std::launch::async, [this] { controller_->seekClipboard(); });
            if (polled.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
                hung = true;
                // Frees a reader that is stuck in the open. Otherwise get() below would wait for
                // ever and the test would hang instead of failing.
                swapping.releaseReaders();
            }
            polled.get();
            // Puts another clip between two copies of the file, so that the next round does not
            // just offer the current clip again.
            copyText("between two copies of the file");
            poll();
        }
    }
    EXPECT_FALSE(hung) << "a capture waited in the open of a FIFO";
    copyText("the canary");
    poll();
    EXPECT_TRUE(rowOf(md5String("the canary")));
    for (const auto& row : rows()) {
        // The texts copied in between are rows too, and only the file clips are checked here.
        if (row.type != "file_txt+zip+enc") continue;
        std::ifstream file(*PathHelper::getBaseFilePath(row.hash), std::ios::binary);
        const std::string content(std::istreambuf_iterator<char>(file), {});
        EXPECT_TRUE(content.starts_with("the regular file")) << content;
        EXPECT_EQ(md5String(content), row.hash) << "the content file holds what its name says";
    }
}

TEST_F(CaptureTest, AFileWithoutExtensionIsOfTypeUnknow) {
    start();
    const fs::path file = scratch("README");
    writeFile(file, "no extension");
    copyFile(file);
    poll();
    ASSERT_EQ(rows().size(), 1u);
    // The spelling is part of the stored type, and the privacy rule is given the same word as the
    // extension, so both would have to change together.
    EXPECT_EQ(rows()[0].type, "file_unknow+zip+enc");
}

TEST_F(CaptureTest, AFileOfTheLargestSizeIsCapturedAndOneByteMoreIsNot) {
    start();
    struct Case {
        std::uintmax_t size;
        bool captured;
    };
    for (const Case& c : {Case{15728640, true}, Case{15728641, false}}) {
        SCOPED_TRACE(c.size);
        const fs::path file = scratch("sparse-" + std::to_string(c.size) + ".bin");
        { std::ofstream create(file); }
        // Extends the empty file to its size without writing the bytes, so 15 MB cost little. Both
        // files hold zeros only, but their lengths differ and so do their hashes.
        fs::resize_file(file, c.size);
        copyFile(file);
        poll();
        // The limit of 15 * 1024 * 1024 = 15728640 bytes is itself still captured.
        EXPECT_EQ(rowOf(*md5File(file.string())).has_value(), c.captured);
    }
}

TEST_F(CaptureTest, AnImageKeepsOnlyAWellFormedHashOfAStoredImage) {
    start();
    // The copy we wrote back of a stored image carries its hash.
    const Bytes storedPng = pngOf(16, 8, 100);
    copyImage(storedPng);
    poll();
    // An image clip is identified by the MD5 of the TIFF made from it, not of the PNG bytes that
    // were offered.
    const std::string good = md5Data(*capturedImageTiff({"image/png", storedPng}));
    ASSERT_TRUE(rowOf(good));
    // Makes a text the current clip, so the first case below has to find the image in the store.
    copyText("something else in between");
    poll();
    struct Case {
        std::string offered;
        bool kept;
    };
    unsigned seed = 1;
    // Only the first hash belongs to a stored image. The others are a well-formed hash that no
    // clip has, the same in capitals, one of 31 characters and a path. For these four the offered
    // value is ignored and the hash is computed from the image.
    for (const Case& c : {Case{good, true}, Case{"0123456789abcdef0123456789abcdef", false},
                          Case{"0123456789ABCDEF0123456789ABCDEF", false}, Case{good.substr(1), false},
                          Case{"../../etc/passwd", false}}) {
        SCOPED_TRACE(c.offered);
        // Seeds 1 to 5 give new pixels each time, none equal to the stored image of seed 100. In
        // the first case the row is therefore found under the offered hash although these pixels
        // have another one.
        const Bytes png = pngOf(16, 8, seed++);
        copyImage(png, "image/png", c.offered);
        poll();
        const std::string expected = c.kept ? c.offered : md5Data(*capturedImageTiff({"image/png", png}));
        const auto row = rowOf(expected);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->type, "image_data+zip+enc");
        EXPECT_FALSE(row->content.empty());  // the thumbnail
        EXPECT_TRUE(hasContentFile(expected));
    }
}

TEST_F(CaptureTest, AnImageOfferingTheHashOfATextClipIsAClipOfItsOwn) {
    start();
    copyText("an older text clip");
    poll();
    const std::string textHash = md5String("an older text clip");
    // With the old time any touch of the text clip would show, as a clip that is copied again gets
    // the present time.
    setTimestamp(textHash, 1000);
    copyText("the newest clip");
    poll();

    const Bytes png = pngOf(16, 8, 42);
    // The offered hash is well formed and stored, but it belongs to a text. Using it would mix the
    // image into that clip, so the image must get its own computed hash.
    copyImage(png, "image/png", textHash);
    poll();

    const std::string imageHash = md5Data(*capturedImageTiff({"image/png", png}));
    const auto image = rowOf(imageHash);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type, "image_data+zip+enc");
    const auto text = rowOf(textHash);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->timestamp, 1000) << "the text clip did not move";
    EXPECT_EQ(text->type, "text_txt+enc");
    // An image is stored with a zip and a plain text is not, so a zip under the text's hash would
    // mean that the image had been written there.
    EXPECT_FALSE(fs::exists(*PathHelper::getZipsFilePath(textHash)));
    std::ifstream content(*PathHelper::getBaseFilePath(textHash));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(content), {}), "an older text clip");
}

TEST_F(CaptureTest, AFileIsRefusedByTheBytesItHoldsNotTheSizeItReports) {
    HistoryLimits::install({}, [] { return std::int64_t{16}; });
    struct PutBackTheLimit {
        ~PutBackTheLimit() { HistoryLimits::install({}, {}); }
    } putBack;
    start();
    const fs::path fits = scratch("sixteen.bin");
    writeFile(fits, std::string(16, 'y'));
    copyFile(fits);
    poll();
    EXPECT_TRUE(rowOf(*md5File(fits.string())));

    // A regular file whose size reads 0: the test's own environment, longer than 16 bytes.
    const std::string environHash = *md5File("/proc/self/environ");
    copyFile("/proc/self/environ");
    poll();
    EXPECT_FALSE(rowOf(environHash));
    EXPECT_FALSE(hasContentFile(environHash));
}

TEST_F(CaptureTest, FilesOfPseudoFileSystemsAreRefusedUnderTheRealLimit) {
    start();
    for (const char* path : {"/proc/self/environ", "/proc/self/maps", "/sys/kernel/uevent_seqnum"}) {
        SCOPED_TRACE(path);
        // Some systems lack one of these paths, for example in a container, so a missing one is
        // passed over.
        if (!fs::exists(path)) continue;
        copyFile(path, "the text beside it");
        poll();
        // The files are refused although the usual 15 MB limit applies here, and the text offered
        // beside them is not captured in their place.
        EXPECT_TRUE(rows().empty());
    }
    EXPECT_EQ(dataChanged_, 0);
}

TEST_F(CaptureTest, ThePrivacySwitchesMarkEachKindPrivate) {
    // The first switch judges a text by its content, so only the one with the password is marked
    // below. The other two mark files and images whatever they hold.
    Utils::setAnalySecert(true);
    Utils::setFileAsSecert(true);
    Utils::setImageAsSecert(true);
    start();
    copyText("my password is swordfish");
    poll();
    copyText("an ordinary text");
    poll();
    const fs::path file = scratch("notes.txt");
    writeFile(file, "file body");
    copyFile(file);
    poll();
    const Bytes png = pngOf(8, 8, 3);
    copyImage(png);
    poll();
    EXPECT_EQ(rowOf(md5String("my password is swordfish"))->secert, 1);
    EXPECT_EQ(rowOf(md5String("an ordinary text"))->secert, 0);
    EXPECT_EQ(rowOf(*md5File(file.string()))->secert, 1);
    EXPECT_EQ(rowOf(md5Data(*capturedImageTiff({"image/png", png})))->secert, 1);
}

class AdvancedPrivacyTest : public CaptureTest {
protected:
    void SetUp() override {
        // The base class empties the store first, and the switch is on before the test starts a
        // monitor.
        CaptureTest::SetUp();
        Utils::setAdvancePrivacy(true);
    }
    void TearDown() override {
        Utils::setAdvancePrivacy(false);
        // The manager is shared by the process, so the rule is removed here or it would stay set
        // for later tests.
        AdvancePrivacyManager::sharedInstance().setScriptContent(std::nullopt);
        CaptureTest::TearDown();
    }
    static void useRule(const std::string& text) { AdvancePrivacyManager::sharedInstance().setScriptContent(text); }
};

TEST_F(AdvancedPrivacyTest, TheRuleSeesEachKindAndDecides) {
    const fs::path file = scratch("data");
    writeFile(file, "file without extension");
    // The rule gets the kind, the extension and the content, and returns -1 to drop the clip, 1 to
    // mark it private and 0 to keep it as usual. A text has an empty extension, a file passes its
    // full path as content, and an image passes the fixed words "image data". So "hide me" is
    // stored with secert 1, while "drop me" leaves no row.
    useRule(
        "function main(t, e, c)\n"
        "  if t == 'text' and e == '' and c == 'drop me' then return -1 end\n"
        "  if t == 'text' and e == '' and c == 'hide me' then return 1 end\n"
        "  if t == 'file' and e == 'unknow' and c == '" +
        file.string() +
        "' then return 1 end\n"
        "  if t == 'image' and e == 'data' and c == 'image data' then return 1 end\n"
        "  return 0\n"
        "end");
    start();
    copyText("drop me");
    poll();
    copyText("hide me");
    poll();
    copyText("keep me");
    poll();
    copyFile(file);
    poll();
    const Bytes png = pngOf(8, 8, 9);
    copyImage(png);
    poll();
    EXPECT_FALSE(rowOf(md5String("drop me")));
    EXPECT_EQ(rowOf(md5String("hide me"))->secert, 1);
    EXPECT_EQ(rowOf(md5String("keep me"))->secert, 0);
    EXPECT_EQ(rowOf(*md5File(file.string()))->secert, 1);
    EXPECT_EQ(rowOf(md5Data(*capturedImageTiff({"image/png", png})))->secert, 1);
}

TEST_F(AdvancedPrivacyTest, ADroppedImageLeavesTheCurrentClipWhileAKnownImageIsStillRecognised) {
    // Off for the first image, so that it is stored before a rule that drops images applies.
    Utils::setAdvancePrivacy(false);
    start();
    const Bytes known = pngOf(12, 12, 4);
    copyImage(known);
    poll();
    ASSERT_EQ(rows().size(), 1u);
    const std::string knownHash = rows()[0].hash;

    Utils::setAdvancePrivacy(true);
    useRule("function main(t, e, c) if t == 'image' then return -1 end return 0 end");
    // Emptying the clipboard forgets the current clip, so the hash checked after the next copy
    // must come from a new recognition.
    pasteboard_.clear();
    poll();
    EXPECT_FALSE(controller_->currentClipHash());
    copyImage(known);
    poll();
    EXPECT_EQ(controller_->currentClipHash(), knownHash);  // duplicates are checked before the rule

    // Seed 5 gives an image the store does not know, so the rule is asked and drops it. The
    // current clip stays the known image although the clipboard now holds another.
    copyImage(pngOf(12, 12, 5));
    poll();
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(controller_->currentClipHash(), knownHash);
}

TEST_F(CaptureTest, AnEmptyClipboardForgetsTheCurrentAndTheLastCapturedClip) {
    start();
    copyText("soon gone");
    poll();
    ASSERT_TRUE(Config::shared().getLastClipHash().getHashValue());
    pasteboard_.clear();
    poll();
    EXPECT_FALSE(controller_->currentClipHash());
    EXPECT_FALSE(Config::shared().getLastClipHash().getHashValue());

    copyText("soon gone");  // now the newest stored clip: only recognised
    // Read just before the poll, so the comparison below covers only this one capture.
    const int announced = dataChanged_;
    poll();
    EXPECT_EQ(controller_->currentClipHash(), md5String("soon gone"));
    EXPECT_EQ(dataChanged_, announced);
}

TEST_F(CaptureTest, AContentFileThatCannotBeWrittenStoresNothing) {
    start();
    const fs::path files = PathHelper::getBaseFilePath();
    // With a plain file in place of the folder no content file can be created below it. Unlike
    // removed permissions, this also works when the tests run as root.
    fs::remove_all(files);
    writeFile(files, "a file where the folder belongs");
    copyText("nowhere to go");
    poll();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(controller_->currentClipHash());
    EXPECT_EQ(dataChanged_, 0);
    // The home is shared by all tests of the process, so the obstacle must not stay behind.
    fs::remove(files);
}

TEST_F(CaptureTest, TheSameImageEncodedTwiceGivesOneHash) {
    const Bytes png = pngOf(32, 20, 7);
    const auto first = capturedImageTiff({"image/png", png});
    const auto again = capturedImageTiff({"image/png", png});
    ASSERT_TRUE(first);
    // The clip's hash is taken from these bytes, so the encoding must be repeatable. Otherwise
    // copying one image twice would give two clips.
    EXPECT_EQ(*first, *again);
    // The same pixels with other metadata (resolution) and in another format give the same bytes.
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size())));
    image.setDotsPerMeterX(5000);
    image.setText("Comment", "copied from somewhere");
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    EXPECT_EQ(*capturedImageTiff({"image/bmp", Bytes(bmp.begin(), bmp.end())}), *first);
    // Bytes that cannot be decoded give no value, so callers dereference the result only for
    // images they know to be valid.
    EXPECT_FALSE(capturedImageTiff({"image/png", utf8("not an image")}));
}

// The TIFF compression tag (259) of the first image directory.
std::optional<int> tiffCompression(const Bytes& tiff) {
    if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I') return std::nullopt;  // little-endian as written
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(tiff[at] | (tiff[at + 1] << 8)); };
    // Joins two 16-bit halves with the low one first, so the bytes 08 00 00 00 read as 8. Offsets
    // are not checked against the size, so pass only a complete TIFF.
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    // Bytes 4 to 7 of the header hold the offset of the first directory, which begins with a
    // 16-bit number of entries.
    const std::size_t directory = u32(4);
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the count: with the directory at 8 they start at 10, 22, 34
        // and so on. Each has a tag, a type, a count and, at offset 8, the value. A 16-bit value
        // fills the first two bytes of that field.
        const std::size_t entry = directory + 2 + 12 * i;
        if (u16(entry) == 259) return static_cast<int>(u16(entry + 8));
    }
    return std::nullopt;
}

TEST_F(CaptureTest, CapturedImagesAreLzwCompressedTiff) {
    const auto tiff = capturedImageTiff({"image/png", pngOf(40, 30, 2)});
    ASSERT_TRUE(tiff);
    // In TIFF, compression 5 stands for LZW.
    EXPECT_EQ(tiffCompression(*tiff), 5);
    EXPECT_EQ(Utils::typeFromImageData(*tiff), "tiff");
}

TEST_F(CaptureTest, TheLogOutDeletesEveryClipAndAnnouncesItAtOnce) {
    start();
    copyText("before the log-out");
    poll();
    const std::string hash = md5String("before the log-out");
    ASSERT_TRUE(hasContentFile(hash));
    // Waits until the clip is indexed. Without this the empty search at the end could pass just
    // because the clip had not been indexed yet.
    ASSERT_EQ(foundAfterIndexing("before", 1), 1u);
    const int announced = dataChanged_;
    // The handler runs inside post(). A capture is different: its notification waits in the main
    // queue until that is drained.
    platform::NotificationCenter::defaultCenter().post(kUserLogoutedNotification);
    EXPECT_EQ(dataChanged_, announced + 1);  // synchronously, before the main queue runs
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(hasContentFile(hash));
    EXPECT_TRUE(searchWrapper::searchHistories("before", 0, false).empty());
}

TEST_F(CaptureTest, ThePollingIntervalComesFromTheSettingAndIsNeverBelowATenth) {
    struct Case {
        std::optional<platform::SettingValue> setting;
        double seconds;
    };
    // A missing setting and one that is not a number both give 0.6 seconds. Whole and fractional
    // numbers are accepted, and 0.01, 0 and -3 are all raised to 0.1.
    for (const Case& c : {Case{std::nullopt, 0.6}, Case{platform::SettingValue(1.5), 1.5},
                          Case{platform::SettingValue(std::int64_t{2}), 2.0}, Case{platform::SettingValue(0.01), 0.1},
                          Case{platform::SettingValue(0.0), 0.1}, Case{platform::SettingValue(-3.0), 0.1},
                          Case{platform::SettingValue(std::nan("")), 0.6}}) {
        if (c.setting) {
            ClipUserDefaults::setObject("CLIP_MONITOR_SPEED", *c.setting);
        } else {
            ClipUserDefaults::removeObjectForKey("CLIP_MONITOR_SPEED");
        }
        start();
        const double seconds = std::chrono::duration<double>(controller_->pollingInterval()).count();
        EXPECT_NEAR(seconds, c.seconds, 1e-6) << c.seconds;
        // Each case needs a fresh controller, started after the setting was written.
        controller_.reset();
    }
    ClipUserDefaults::removeObjectForKey("CLIP_MONITOR_SPEED");
}

TEST_F(CaptureTest, TheTimerPollsOnItsOwn) {
    ClipUserDefaults::setObject("CLIP_MONITOR_SPEED", platform::SettingValue(0.1));
    ClipController controller(pasteboard_, keys_);  // the steady clock
    controller.start();
    // Copied after the start, whose own poll therefore cannot have seen it. Nothing here polls by
    // hand, so only the timer can capture the text.
    copyText("seen by the timer");
    // The capture saves the row first and posts DATA_CHANGED at its end: wait for both.
    test::pollUntil([] { return CaptureEnvironment::mainQueue().pending() != 0; }, std::chrono::seconds(5),
                    std::chrono::milliseconds(20));
    controller.stopClipObserver();  // no further poll runs while the results are read
    ClipUserDefaults::removeObjectForKey("CLIP_MONITOR_SPEED");
    EXPECT_TRUE(rowOf(md5String("seen by the timer")));
    // Exactly one entry may be queued. The observer runs only during this drain, so the count
    // checked below comes after it.
    EXPECT_EQ(CaptureEnvironment::mainQueue().drain(), 1u);  // DATA_CHANGED, queued for the main queue
    EXPECT_EQ(dataChanged_, 1);
}

// A clipboard that announces its changes and tells when a poll off the test thread reads it.
class AnnouncingPasteboard final : public platform::MemoryPasteboard {
public:
    AnnouncingPasteboard() { announceChanges(true); }
    std::shared_ptr<const platform::PasteboardContents> contents() const override {
        // The poll of start() runs on the test thread and is not counted, so the number of reads
        // covers only polls caused by an announced change.
        if (std::this_thread::get_id() != testThread_) {
            std::lock_guard lock(mutex_);
            ++reads_;
            read_.notify_all();
        }
        return MemoryPasteboard::contents();
    }
    bool waitForRead(int reads) const {
        std::unique_lock lock(mutex_);
        // The number is a running total: 2 waits for the second read since the clipboard was made,
        // not for two more. The result is false when ten seconds pass first.
        return read_.wait_for(lock, std::chrono::seconds(10), [&] { return reads_ >= reads; });
    }

private:
    const std::thread::id testThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    mutable std::condition_variable read_;
    mutable int reads_ = 0;
};

TEST_F(CaptureTest, AnAnnouncedChangeIsCheckedAtOnceAsAPollChecksIt) {
    AnnouncingPasteboard pasteboard;
    ClipController controller(pasteboard, keys_, clock_);  // the virtual clock never ticks here
    controller.start();
    // A poll that read the clipboard holds the capture context until it ends.
    auto afterPoll = [&](int reads) {
        ASSERT_TRUE(pasteboard.waitForRead(reads)) << "no poll followed the announced change";
        EXPECT_FALSE(controller.isStopped());
        CaptureEnvironment::mainQueue().drain();
    };

    pasteboard.offer({{"text/plain", utf8("announced copy")}});
    afterPoll(1);
    EXPECT_TRUE(rowOf(md5String("announced copy")));
    EXPECT_EQ(dataChanged_, 1);
    EXPECT_EQ(controller.lastChangedCount(), pasteboard.changeCount());

    controller.setSkiped("written back");
    pasteboard.offer({{"text/plain", utf8("written back")}});
    afterPoll(2);
    EXPECT_FALSE(rowOf(md5String("written back"))) << "skipped once";
    EXPECT_FALSE(controller.skiped());

    pasteboard.offer({{"text/plain", utf8("announced copy")}});
    afterPoll(3);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(dataChanged_, 1) << "the current clip again is no new clip";
    // Virtual time never moved, so no timer tick can have caused the captures seen above.
    EXPECT_EQ(clock_.now(), platform::TimerClock::Duration(0));
}

// Counts how many captures read the clipboard at the same time; every poll sees a new count.
class OverlapProbe final : public platform::Pasteboard {
public:
    // Each read gives a higher count, so no poll can skip the contents for lack of a change.
    std::int64_t changeCount() const override { return ++count_; }
    std::shared_ptr<const platform::PasteboardContents> contents() const override {
        const int now = ++inside_;
        int seen = most_.load();
        // Raises the maximum without a lock. A failed exchange loads the present value into seen,
        // and the loop ends once that is at least as large. If two captures are inside, the second
        // has now = 2 and lifts most_ from 1 to 2.
        while (now > seen && !most_.compare_exchange_weak(seen, now)) {}
        // Keeps each capture inside for a while, so that captures which are able to overlap very
        // probably do.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside_;
        return std::make_shared<platform::PasteboardContents>();
    }
    void write(const std::vector<platform::PasteboardItem>&, const std::optional<std::string>&) override {}

    mutable std::atomic<std::int64_t> count_{0};
    mutable std::atomic<int> inside_{0};
    mutable std::atomic<int> most_{0};
};

TEST_F(CaptureTest, RestartPollsTimerPollsAndLogOutCapturesNeverOverlap) {
    ClipUserDefaults::setObject("CLIP_MONITOR_SPEED", platform::SettingValue(0.1));
    OverlapProbe probe;
    {
        // The block destroys the controller before the counters are read, and the probe, declared
        // outside, outlives it.
        ClipController controller(probe, keys_);  // the steady clock: the timer really fires
        controller.start();
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) controller.startClipObserver();
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) controller.seekClipboard();
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) controller.catchClipboard();
        });
        for (auto& thread : threads) thread.join();
        // At 0.1 seconds per tick this leaves room for about two polls by the timer alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ClipUserDefaults::removeObjectForKey("CLIP_MONITOR_SPEED");
    // The 20 restarts and the 40 direct polls each read the count at least once, which makes 60.
    // Direct captures are not relied on for this number.
    EXPECT_GE(probe.count_.load(), 60);
    // One, not zero, shows that captures did take place and that no two were inside at the same
    // time.
    EXPECT_EQ(probe.most_.load(), 1);
}

// A capture that reads the clipboard only once the test lets it.
class HeldPasteboard final : public platform::Pasteboard {
public:
    std::int64_t changeCount() const override { return 1; }
    std::shared_ptr<const platform::PasteboardContents> contents() const override {
        std::unique_lock lock(mutex_);
        reading_ = true;
        changed_.notify_all();
        // Gives false if five seconds pass without a release. Should a field access wait for the
        // capture, the test then fails on this value instead of blocking for ever.
        releasedByTest_ = changed_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
        return std::make_shared<platform::PasteboardContents>();
    }
    void write(const std::vector<platform::PasteboardItem>&, const std::optional<std::string>&) override {}

    void waitUntilReading() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reading_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        // One condition variable serves both directions, the capture telling that it reads and the
        // test letting it go, hence notify_all.
        changed_.notify_all();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        // Clears reading_ too, or waitUntilReading() would return at once because of an earlier
        // read. Call it only while no capture is inside.
        released_ = reading_ = false;
    }
    bool releasedByTest() const {
        std::lock_guard lock(mutex_);
        return releasedByTest_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool reading_ = false;
    bool released_ = true;  // the constructor's poll goes through
    mutable bool releasedByTest_ = false;
};

TEST_F(CaptureTest, TheFieldsAreReadAndSetWithoutWaitingForACapture) {
    HeldPasteboard held;
    ClipController controller(held, keys_, clock_);
    controller.start();
    // Must come after start(), which polls on this thread: a held clipboard would keep it waiting
    // for the full five seconds.
    held.hold();
    std::thread capture([&] { controller.catchClipboard(); });
    // From here until the release the capture is certainly in the middle of its read, so the field
    // accesses below really meet a running one.
    held.waitUntilReading();
    controller.setSkiped("set during a capture");
    EXPECT_EQ(controller.skiped(), "set during a capture");
    EXPECT_FALSE(controller.currentClipHash());
    held.release();
    capture.join();
    EXPECT_TRUE(held.releasedByTest());
}

// The clipboard changes once more between a poll's read of the count and its read of the contents.
class ChangedAfterCountPasteboard final : public platform::MemoryPasteboard {
public:
    std::int64_t changeCount() const override {
        const std::int64_t count = MemoryPasteboard::changeCount();
        // The old count is read first and still returned, so the caller believes in a state that
        // has just passed. The function is taken out before it runs, so that a read of the count
        // during the change does not start it again.
        if (auto change = std::exchange(afterCount, nullptr)) change();
        return count;
    }
    mutable std::function<void()> afterCount;
};

TEST_F(CaptureTest, AWriteBackJustAfterThePollReadTheCountIsStillSkipped) {
    ChangedAfterCountPasteboard racing;
    ClipController controller(racing, keys_, clock_);
    controller.start();
    racing.offer({{"text/plain", utf8("copied by the user")}});
    // Set only now, because the poll of start() reads the count as well and would have used it up.
    racing.afterCount = [&controller] { controller.sendToClipboard(std::string("written by us"), false); };
    controller.seekClipboard();  // examines what the write-back put there, and skips it
    controller.seekClipboard();  // nothing has changed since
    // The first poll read the count of the user's copy but found the written-back text, which the
    // skip mark covers. Had it then kept only the older count, the second poll would see a change
    // and store the text, its mark being used up.
    EXPECT_FALSE(rowOf(md5String("written by us")));
    EXPECT_EQ(controller.lastChangedCount(), racing.changeCount());
}

}  // namespace
}  // namespace tessaly::test
