/*
 * Exercises the on-disk side of the clip store: content files named by a hash, their zip copies,
 * preview links, exports to the downloads folder and deletion. A test builds a HistoryModel with
 * record(), lets the ClipFileManager singleton write the files, then checks the disk itself
 * through PathHelper paths, inode numbers and libzip. Rows enter the picture only for deletion,
 * which looks in the database before it removes anything. The singleton, the folders and the
 * database are shared by the whole process, so the fixture resets them before each test. The
 * concurrency tests run captures and deletions of one hash against each other under
 * ContentFileLock.
 */
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/paths/DownloadsFolder.h"
#include "store/paths/PathHelper.h"
#include "tests/support/ClipRows.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <QBuffer>
#include <QImage>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::hashOf;

// Registered during static initialisation, because GoogleTest accepts environments only before
// RUN_ALL_TESTS() starts. GoogleTest owns the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Encodes a small image in memory, so that tests have genuine image bytes whose format can be told
// from the content alone. `format` is a Qt format name such as "PNG" or "TIFF".
Bytes imageBytes(const char* format) {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

Bytes readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Equal numbers mean that both paths end at one file, since stat() follows symbolic links; a file
// that was replaced by another is noticed even when the bytes are the same. A path that cannot be
// read gives 0, so a comparison says something only while one of the files is known to exist.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The hash is derived from `name`, so two records with the same name share their content file and
// zip copy. The record exists in memory only: a test that needs a row has to insert it separately.
HistoryModel record(const std::string& name, const std::string& type, std::optional<std::string> fileName = {}) {
    HistoryModel clip;
    clip.set_file_hash(hashOf(name));
    clip.set_content(name);
    clip.set_type(type);
    clip.set_file_name(std::move(fileName));
    return clip;
}

// The defaults double as the answer for an archive that cannot be opened: 0 entries and no
// content.
struct ZipEntry {
    std::int64_t entries = 0;
    std::string name;
    std::uint16_t method = 0;
    Bytes content;
};

// Reads the archive with libzip directly, so the manager's own reading code cannot hide a mistake
// in what it wrote. Only the entry at index 0 is read; `entries` tells whether there are others.
ZipEntry readZip(const std::string& path) {
    ZipEntry entry;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return entry;
    entry.entries = zip_get_num_entries(archive, 0);
    zip_stat_t info;
    if (zip_stat_index(archive, 0, 0, &info) == 0) {
        // The name belongs to the archive, so it is copied before zip_discard() frees it.
        entry.name = info.name;
        entry.method = info.comp_method;
        // `size` is the uncompressed length, which is what zip_fread() delivers for a deflated
        // entry.
        entry.content.resize(info.size);
        zip_file_t* file = zip_fopen_index(archive, 0, 0);
        if (file) {
            zip_fread(file, entry.content.data(), info.size);
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return entry;
}

class ClipFilesTest : public ::testing::Test {
protected:
    // Cleaning before a test rather than after it keeps the leftovers of a failed test away from
    // the next one. The temporary folder is not cleared, so tests that put files there need names
    // of their own. The PathHelper getters give the folder without an argument and a path inside
    // it with one.
    void SetUp() override {
        test::clearHistory();
        for (const auto& folder : {PathHelper::getBaseFilePath(), PathHelper::getZipsFilePath(),
                                   PathHelper::getPreviewsFilePath(), PathHelper::getEncFilePath()}) {
            fs::remove_all(folder);
        }
        fs::remove_all(downloadsFolder());
    }

    ClipFileManager& files = ClipFileManager::sharedInstance();
};

// The first save under a hash wins, whichever of the two save methods comes later. The unchanged
// inode also rules out a replacement file put in place of the old one.
TEST_F(ClipFilesTest, ContentIsWrittenOnceAndReadBack) {
    const std::string hash = hashOf("once");
    files.saveString("first", hash);
    const fs::path path = *PathHelper::getBaseFilePath(hash);
    const ino_t inode = inodeOf(path);
    files.saveString("second", hash);
    files.saveData(bytesOf("third"), hash);
    EXPECT_EQ(inodeOf(path), inode) << "an existing content file is left as it is";
    EXPECT_EQ(files.getStringWithMd5(hash), "first");
    EXPECT_EQ(files.getDataWithMd5(hash), bytesOf("first"));

    const std::string binary = hashOf("binary");
    // 0xC3 opens a two-byte UTF-8 sequence and must be followed by a byte from 0x80 to 0xBF. 0x28
    // is not one, so the bytes can be read back as data but not as a string.
    files.saveData(Bytes{0xC3, 0x28}, binary);
    EXPECT_TRUE(files.getDataWithMd5(binary));
    EXPECT_FALSE(files.getStringWithMd5(binary)) << "not valid UTF-8";
    EXPECT_FALSE(files.getDataWithMd5(hashOf("missing")));
    // 5 is the length of "first". A missing file counts as size 0 instead of raising an error.
    EXPECT_EQ(files.fileSize(path.string()), 5);
    EXPECT_EQ(files.fileSize("/nonexistent/file"), 0);
}

TEST_F(ClipFilesTest, ZipCopyHoldsOneDeflatedEntryNamedByTheHash) {
    Bytes content = imageBytes("TIFF");
    HistoryModel image = record("image", "image_data+zip+enc");
    files.saveClipContent(content, image);
    const std::string zipPath = *PathHelper::getZipsFilePath(*image.file_hash());
    const ZipEntry entry = readZip(zipPath);
    EXPECT_EQ(entry.entries, 1);
    EXPECT_EQ(entry.name, *image.file_hash());
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entry.content, content);
    // The recorded size is that of the zip file, not of the content, and it has passed through a
    // float. The expectation rounds the same way; whole numbers up to 16777216 come through
    // unchanged.
    EXPECT_EQ(image.file_size(), static_cast<double>(static_cast<float>(fs::file_size(zipPath))));
    EXPECT_EQ(files.getDataWithMd5(*image.file_hash()), content);
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(*PathHelper::getBaseFilePath(*image.file_hash())).permissions(), ownerOnly);
    EXPECT_EQ(fs::status(zipPath).permissions(), ownerOnly) << "the copy is as private as the content";

    HistoryModel text = record("text", "text_txt+enc");
    files.saveClipContent(bytesOf("hello"), text);
    EXPECT_FALSE(fs::exists(*PathHelper::getZipsFilePath(*text.file_hash()))) << "only \"zip\" types get a copy";
    // Without a zip copy the size is that of the content, 5 bytes for "hello".
    EXPECT_EQ(text.file_size(), 5.0);
}

TEST_F(ClipFilesTest, CopiedFileIsRefusedWhenTheContentIsAlreadyThere) {
    const fs::path source = fs::path(PathHelper::getTmpDir()) / "report.pdf";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the manager reads it. The same holds for the other one-line writes in these
    // tests.
    std::ofstream(source) << "%PDF-1.4 report";
    HistoryModel file = record("report", "file_pdf+zip+enc", "report.pdf");
    ASSERT_TRUE(files.saveClipFile(source.string(), file));
    EXPECT_EQ(readZip(*PathHelper::getZipsFilePath(*file.file_hash())).content, bytesOf("%PDF-1.4 report"));
    EXPECT_GT(*file.file_size(), 0.0);

    // Only the zip goes and the content file stays. The second save must therefore fail on the
    // existing content, and must not bring the zip back on its way out.
    fs::remove(*PathHelper::getZipsFilePath(*file.file_hash()));
    EXPECT_FALSE(files.saveClipFile(source.string(), file));
    EXPECT_FALSE(fs::exists(*PathHelper::getZipsFilePath(*file.file_hash()))) << "no zip after a failed copy";

    HistoryModel plain = record("plain", "file_txt");
    // The failed copy must leave nothing under the hash, or the save of the same record on the
    // next line would be refused as already there.
    EXPECT_FALSE(files.saveClipFile("/nonexistent/source", plain));
    ASSERT_TRUE(files.saveClipFile(source.string(), plain));
    // "%PDF-1.4 report" is 15 bytes long.
    EXPECT_EQ(plain.file_size(), 15.0) << "without \"zip\" the source's size";
}

TEST_F(ClipFilesTest, AnExistingZipCopyIsNeverRewritten) {
    HistoryModel first = record("zipped", "image_data+zip+enc");
    files.saveClipContent(bytesOf("the first bytes"), first);
    const std::string zipPath = *PathHelper::getZipsFilePath(*first.file_hash());
    const Bytes zip = readAll(zipPath);
    const ino_t inode = inodeOf(zipPath);

    // The same name gives the same hash and so the same zip path, although the bytes differ. The
    // second record still has to receive a size, that of the zip already on disk.
    HistoryModel again = record("zipped", "image_data+zip+enc");
    files.saveClipContent(bytesOf("other bytes under the same hash"), again);
    EXPECT_EQ(readAll(zipPath), zip);
    EXPECT_EQ(inodeOf(zipPath), inode);
    EXPECT_EQ(again.file_size(), first.file_size());
}

TEST_F(ClipFilesTest, CopiedFileLargerThanTheLimitIsRefusedByWhatIsRead) {
    const fs::path source = fs::path(PathHelper::getTmpDir()) / "limit.bin";
    std::ofstream(source) << std::string(16, 'x');
    HistoryModel fits = record("fits", "file_bin+zip+enc", "limit.bin");
    // The limit is inclusive: 16 bytes pass a limit of 16.
    EXPECT_TRUE(files.saveClipFile(source.string(), fits, 16));
    EXPECT_EQ(readZip(*PathHelper::getZipsFilePath(*fits.file_hash())).content, Bytes(16, 'x'));

    // Its size reads 0, its content is longer.
    HistoryModel environ = record("environ", "file_unknow+zip+enc", "environ");
    // A check of the size before copying would compare 0 with 16 and let this file through, so the
    // bytes have to be counted as they are read. The case needs an environment of more than 16
    // bytes.
    EXPECT_FALSE(files.saveClipFile("/proc/self/environ", environ, 16));
    EXPECT_FALSE(fs::exists(*PathHelper::getBaseFilePath(*environ.file_hash())));
    EXPECT_FALSE(fs::exists(*PathHelper::getZipsFilePath(*environ.file_hash())));
}

// Without `content` no content file is written for the case, and without `expectedName` no link
// may be made.
struct LinkCase {
    const char* what;
    HistoryModel clip;
    std::optional<Bytes> content;
    std::optional<std::string> expectedName;
};

TEST_F(ClipFilesTest, PreviewLinkNamesByKind) {
    // Texts get ".txt", images an extension found from their bytes, and files their own name. The
    // record says only "image_data", so bytes of no known format leave an image without a name and
    // without a link. A file whose name is absent, or would lead out of the folder as "../x" does,
    // falls back to the bare hash.
    const std::vector<LinkCase> cases = {
        {"text", record("t", "text_txt+enc"), bytesOf("text"), hashOf("t") + ".txt"},
        {"png image", record("p", "image_data+zip+enc"), imageBytes("PNG"), hashOf("p") + ".png"},
        {"unknown image", record("u", "image_data+zip+enc"), Bytes{0x00, 0x01}, std::nullopt},
        {"file with a name", record("f", "file_pdf+zip+enc", "report.pdf"), bytesOf("pdf"), "report.pdf"},
        {"file without a name", record("n", "file_unknow+zip+enc"), bytesOf("x"), hashOf("n")},
        {"file whose name leaves the folder", record("x", "file_pdf+zip+enc", "../x"), bytesOf("x"), hashOf("x")},
        {"content file missing", record("m", "text_txt+enc"), std::nullopt, std::nullopt},
        {"unknown kind", record("k", "other_kind"), bytesOf("k"), std::nullopt},
    };
    for (const LinkCase& c : cases) {
        if (c.content) files.saveData(*c.content, *c.clip.file_hash());
        const auto link = files.makePreviewLink(c.clip);
        if (!c.expectedName) {
            EXPECT_FALSE(link) << c.what;
            continue;
        }
        ASSERT_TRUE(link) << c.what;
        EXPECT_EQ(*link, *PathHelper::getPreviewsFilePath(*c.expectedName)) << c.what;
        // The same inode shows that the link leads to the content file and is not a copy of it.
        EXPECT_EQ(inodeOf(*link), inodeOf(*PathHelper::getBaseFilePath(*c.clip.file_hash()))) << c.what;
    }
}

TEST_F(ClipFilesTest, PreviewLinkFollowsARewrittenContentFile) {
    const HistoryModel text = record("rewrite", "text_txt+enc");
    files.saveString("old", *text.file_hash());
    const auto first = files.makePreviewLink(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(files.makePreviewLink(text), first) << "an up-to-date link is kept";

    const fs::path content = *PathHelper::getBaseFilePath(*text.file_hash());
    // Saving never replaces existing content, so the file has to go before new text can be stored.
    // The preview path from the first call is left in place, and the next makePreviewLink() must
    // make it lead to the new file.
    fs::remove(content);
    files.saveString("new text", *text.file_hash());
    const auto second = files.makePreviewLink(text);
    EXPECT_EQ(second, first);
    EXPECT_EQ(inodeOf(*second), inodeOf(content));
    EXPECT_EQ(readAll(*second), bytesOf("new text"));
}

TEST_F(ClipFilesTest, DeletionRemovesFilesOnlyOnceNoRowCarriesTheHash) {
    HistoryModel text = record("gone", "text_txt+enc");
    // Set before encryptFileName() is called below, because the name of the encrypted copy depends
    // on it.
    text.set_key_hash(std::string("key"));
    files.saveString("gone", *text.file_hash());
    const auto link = files.makePreviewLink(text);
    const fs::path encrypted = *PathHelper::getEncFilePath(*text.encryptFileName());
    std::ofstream(encrypted) << "sealed";
    test::insertRow({.name = "gone", .time = 1, .keyHash = std::string("key")});
    test::insertRow(
        {.name = "gone", .time = 1, .category = kCategoryFavourite, .favourite = 1, .keyHash = std::string("key")});

    // The record passed in only names the files. Whether they go is decided by the rows still in
    // the database, here one in the history and one among the favourites.
    files.deleteFilesWithHistoryArray({text});
    EXPECT_TRUE(fs::exists(*PathHelper::getBaseFilePath(*text.file_hash()))) << "both rows remain";

    ASSERT_TRUE(DBKeeper::deleteClipItem(*text.file_hash(), kCategoryHistory));
    files.deleteFilesWithHistoryArray({text});
    EXPECT_TRUE(fs::exists(*PathHelper::getBaseFilePath(*text.file_hash()))) << "the favourite row remains";
    EXPECT_TRUE(fs::exists(*link));

    // removeAllData() hands back the records it removed, so the rows are gone before their files
    // are considered.
    files.deleteFilesWithHistoryArray(DBKeeper::removeAllData());
    EXPECT_FALSE(fs::exists(*PathHelper::getBaseFilePath(*text.file_hash())));
    EXPECT_FALSE(fs::exists(*link));
    EXPECT_FALSE(fs::exists(encrypted)) << "the record's key hash names its encrypted copy";

    HistoryModel image = record("img", "image_data+zip+enc");
    files.saveClipContent(imageBytes("PNG"), image);
    const auto imageLink = files.makePreviewLink(image);
    // No row was ever inserted for this hash, so the files go at once. The preview's name ends in
    // an extension taken from the image bytes, so it has to be worked out while the content file
    // still exists.
    files.deleteFilesWithHistoryArray({image});
    EXPECT_FALSE(fs::exists(*PathHelper::getZipsFilePath(*image.file_hash())));
    EXPECT_FALSE(fs::exists(*imageLink)) << "the image was sniffed before its file went";
}

TEST_F(ClipFilesTest, WithoutTheClipDatabaseNoFileIsRemoved) {
    // A child of its own: the clip database stays closed once closed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A closed database cannot say whether rows remain, and no answer must not be taken for
    // "none": the favourite row is still stored. The child reports through its exit code, 0 when
    // the content file survived.
    EXPECT_EXIT(
        {
            const HistoryModel text = record("kept", "text_txt+enc");
            files.saveString("kept", *text.file_hash());
            test::insertRow({.name = "kept", .category = kCategoryFavourite});
            DBFetcher::sharedInstance().close();  // as at exit, while a deletion still runs
            files.deleteFilesWithHistoryArray({text});
            std::exit(files.isHistoryFileExist(text) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ClipFilesTest, ExportToDownloadsNeverOverwrites) {
    HistoryModel tiff = record("tiff", "image_data+zip+enc");
    files.saveClipContent(imageBytes("TIFF"), tiff);
    files.save(tiff);
    const fs::path exported = fs::path(downloadsFolder()) / (*tiff.file_hash() + ".jpg");
    ASSERT_TRUE(fs::exists(exported));
    const Bytes jpeg = readAll(exported);
    ASSERT_GE(jpeg.size(), 2u);
    // FF D8 opens every JPEG stream, which shows that the TIFF content was converted and not
    // merely renamed.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    std::ofstream(exported, std::ios::trunc) << "the user's own";
    // The date is set back a day so that a refresh can be seen. Being later than `old` plus 23
    // hours means a date within roughly the last hour.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(exported, old);
    files.save(tiff);
    EXPECT_EQ(readAll(exported), bytesOf("the user's own"));
    EXPECT_GT(fs::last_write_time(exported), old + std::chrono::hours(23)) << "only the date is refreshed";

    HistoryModel text = record("note", "text_txt+enc");
    files.saveString("a note", *text.file_hash());
    files.save(text);
    EXPECT_EQ(readAll(fs::path(downloadsFolder()) / (*text.file_hash() + ".txt")), bytesOf("a note"));

    HistoryModel escaping = record("escape", "file_pdf+zip+enc", "../x");
    files.saveString("pdf", *escaping.file_hash());
    files.save(escaping);
    EXPECT_FALSE(fs::exists(fs::path(downloadsFolder()) / ".." / "x"));
    // The two files are the ".jpg" and the ".txt". Unlike a preview link, an export with a name
    // that leaves the folder does not fall back to the hash.
    EXPECT_EQ(std::distance(fs::directory_iterator(downloadsFolder()), {}), 2) << "nothing else was exported";
}

TEST(DownloadsFolderTest, UserDirsLine) {
    // A leading $HOME is replaced by the given home folder. A value that is relative or not in
    // quotes gives an empty string, as does a text without the line.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n", "/home/u/Telechargements"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", ""},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(downloadFolderFromUserDirs(c.text, "/home/u"), c.expected) << c.text;
}

TEST_F(ClipFilesTest, HashesAndNamesFromOutsideAreRefused) {
    const fs::path victim = fs::path(PathHelper::getBaseAppLibraryPath()) / "victim";
    std::ofstream(victim) << "keep";
    // The second value has the length of an MD5 hash but upper-case digits, which are refused too.
    // The third would climb out of a folder if it were joined to a path unchecked.
    for (const std::string bad : {"ABC", "0123456789ABCDEF0123456789ABCDEF", "../victim", ""}) {
        files.saveString("x", bad);
        EXPECT_FALSE(files.getDataWithMd5(bad)) << bad;
        files.deleteZipfileWithName(bad);
        HistoryModel clip = record("x", "text_txt+enc");
        clip.set_file_hash(bad);
        EXPECT_FALSE(files.makePreviewLink(clip)) << bad;
        EXPECT_FALSE(files.saveClipFile(victim.string(), clip)) << bad;
        files.deleteFilesWithHistoryArray({clip});
    }
    EXPECT_TRUE(fs::exists(victim));
    // None of the saves above may have created a file, under the bad name or any other.
    EXPECT_TRUE(fs::is_empty(PathHelper::getBaseFilePath()));
}

TEST_F(ClipFilesTest, RemoveLeavesFoldersAndLinkTargets) {
    const fs::path folder = fs::path(PathHelper::getTmpDir()) / "folder";
    fs::create_directories(folder);
    ClipFileManager::remove(folder.string());
    EXPECT_TRUE(fs::is_directory(folder));
    // A missing file and an empty path are accepted quietly; these two calls pass by not throwing.
    ClipFileManager::remove((folder / "missing").string());
    ClipFileManager::remove("");

    const fs::path target = folder / "target";
    std::ofstream(target) << "t";
    const fs::path symlink = fs::path(PathHelper::getTmpDir()) / "symlink";
    fs::create_symlink(target, symlink);
    ClipFileManager::remove(symlink.string());
    // symlink_status() looks at the link itself. A plain exists() would follow it, and would also
    // report false for a link left dangling after its target was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(symlink)));
    EXPECT_TRUE(fs::exists(target));
}

// A capture writes a hash's file and saves its row under the lock; a deletion holds it while it
// tests for rows and removes the files. A row must never be left without its file.
void capture(const std::string& hash) {
    // Taken before the file is written and held until the row is saved. Between those two steps a
    // deletion would find no row and remove the new file.
    ContentFileLock lock(hash);
    ClipFileManager::sharedInstance().saveString("race", hash);
    HistoryModel clip;
    clip.set_file_hash(hash);
    clip.set_content("race");
    clip.save();
}

TEST_F(ClipFilesTest, DeletionWaitsForACaptureHoldingTheLock) {
    const std::string hash = hashOf("race");
    files.saveString("race", hash);
    std::atomic<bool> deletionDone = false;
    // Declared outside the block so that it can be joined after the lock is released; a join
    // inside would wait for ever on a deletion that waits for the lock.
    std::thread deletion;
    {
        ContentFileLock lock(hash);
        deletion = std::thread([&] {
            files.deleteFilesWithHistoryArray({record("race", "text_txt+enc")});
            deletionDone = true;
        });
        // Gives a deletion that ignores the lock time to finish. A slow machine can make this
        // check weaker but cannot make it fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(deletionDone) << "the deletion must wait for the capture";
        // This thread already holds the lock and capture() takes it again, so the lock has to be
        // re-entrant within a thread. Once it is released, the deletion finds the new row and
        // keeps the file.
        capture(hash);
    }
    deletion.join();
    EXPECT_TRUE(fs::exists(*PathHelper::getBaseFilePath(hash))) << "the new row keeps its file";
}

TEST_F(ClipFilesTest, CaptureAndDeletionNeverLeaveARowWithoutItsFile) {
    const std::string hash = hashOf("race");
    std::atomic<bool> stop = false;
    std::thread capturing([&] {
        while (!stop) {
            capture(hash);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 100; ++round) {
        files.deleteFilesWithHistoryArray(DBKeeper::removeAllData());
        // Row and file are compared under the lock, because a capture in progress has already
        // written one and not yet the other.
        ContentFileLock lock(hash);
        if (DBKeeper::historyExist(hash)) {
            ASSERT_TRUE(fs::exists(*PathHelper::getBaseFilePath(hash))) << "round " << round;
        }
    }
    stop = true;
    capturing.join();
}

}  // namespace
}  // namespace tessaly
