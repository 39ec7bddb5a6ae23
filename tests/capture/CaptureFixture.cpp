/*
 * Runs the capture tests against a temporary home that the whole process shares, and gives each
 * test an emptied clip store and a hand-driven monitor. A test offers content on the in-memory
 * clipboard, poll() has the controller examine it and then runs the queued main-queue work, and
 * rows() reads the outcome straight from the database. The environment must be set up before
 * anything asks for the home or the main queue.
 */
#include "CaptureFixture.h"

#include "store/index/IndexManager.h"

#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "store/db/DBFetcher.h"
#include "store/files/ClipFileManager.h"
#include "store/history/DBKeeper.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"
#include "store/settings/Config.h"
#include "tests/support/StoreTestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <fstream>

namespace tessaly::test {

namespace fs = std::filesystem;

namespace {
// Borrowed, as MainQueue::install takes ownership. Null until the environment is set up, so
// mainQueue() may be called only after that.
platform::ManualMainQueue* theMainQueue = nullptr;
fs::path theHome;
// Registered during static initialisation, before the tests run. googletest takes ownership and
// deletes the environment, hence the bare new.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CaptureEnvironment);
}  // namespace

void CaptureEnvironment::SetUp() {
    theHome = installTestPlatform();
    auto queue = std::make_unique<platform::ManualMainQueue>();
    theMainQueue = queue.get();
    platform::MainQueue::install(std::move(queue));
    ASSERT_TRUE(DBFetcher::sharedInstance().isOpen());
}

void CaptureEnvironment::TearDown() {
    // Indexing runs on its own thread, so it must finish before the database closes and the home
    // is deleted.
    IndexManager::sharedInstance().waitUntilIdle();
    DBFetcher::sharedInstance().close();
    fs::remove_all(theHome);
}

platform::ManualMainQueue& CaptureEnvironment::mainQueue() { return *theMainQueue; }
const fs::path& CaptureEnvironment::home() { return theHome; }

void CaptureTest::clearStore() {
    // removeAllData() returns the removed clips, and the file manager takes that list to delete
    // their files.
    ClipFileManager::sharedInstance().deleteFilesWithHistoryArray(DBKeeper::removeAllData());
    searchWrapper::cleanup();
    Config::shared().clearLastClipHash();
}

void CaptureTest::SetUp() {
    clearStore();
    scratch_ = CaptureEnvironment::home() / "scratch";
    fs::create_directories(scratch_);
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        kDataChangedNotification, [this](const platform::Notification&) { ++dataChanged_; });
}

void CaptureTest::TearDown() {
    // The controller goes first so that it starts no more work, then the queued notifications are
    // delivered. The observer's lambda holds this, so it must be removed before the fixture dies.
    controller_.reset();
    IndexManager::sharedInstance().waitUntilIdle();
    CaptureEnvironment::mainQueue().drain();
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    fs::remove_all(scratch_);
}

ClipController& CaptureTest::start() {
    // The assignment destroys an old controller only after the new one is built, so a test that
    // plays a relaunch resets controller_ first.
    controller_ = std::make_unique<ClipController>(pasteboard_, keys_, clock_);
    controller_->start();
    CaptureEnvironment::mainQueue().drain();
    return *controller_;
}

void CaptureTest::poll() {
    controller_->seekClipboard();
    CaptureEnvironment::mainQueue().drain();
}

void CaptureTest::copyText(const std::string& text) { pasteboard_.offer({{"text/plain", utf8(text)}}); }

void CaptureTest::copyFile(const fs::path& file, const std::optional<std::string>& text) {
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded() + "\r\n";
    std::vector<platform::PasteboardItem> items{{"text/uri-list", Bytes(uri.begin(), uri.end())}};
    if (text) items.push_back({"text/plain", utf8(*text)});
    pasteboard_.offer(std::move(items));
}

void CaptureTest::copyImage(const Bytes& encoded, const std::string& type, const std::optional<std::string>& hash) {
    std::vector<platform::PasteboardItem> items{{type, encoded}};
    if (hash) items.push_back({"com.tessaly.hash", utf8(*hash)});
    pasteboard_.offer(std::move(items));
}

std::vector<CaptureTest::Row> CaptureTest::rows() {
    std::vector<Row> found;
    DBFetcher::sharedInstance().inDatabase([&](Database& db) {
        // Newest first, so rows()[0] is the top clip. Times are whole seconds, so clips stored
        // within one second have no fixed order.
        auto result = db.executeQuery(
            "select file_hash, category, type, timeStamp, secert, content, file_name from History order by timeStamp "
            "desc");
        while (result.next()) {
            found.push_back({result.stringForColumn(0).value_or(""), result.stringForColumn(1).value_or(""),
                             result.stringForColumn(2).value_or(""), result.int64ForColumn(3), result.int64ForColumn(4),
                             result.stringForColumn(5).value_or(""), result.stringForColumn(6).value_or("")});
        }
    });
    return found;
}

std::optional<CaptureTest::Row> CaptureTest::rowOf(const std::string& hash) {
    for (const auto& row : rows()) {
        if (row.hash == hash) return row;
    }
    return std::nullopt;
}

void CaptureTest::setTimestamp(const std::string& hash, std::int64_t timestamp) {
    DBFetcher::sharedInstance().inDatabase([&](Database& db) {
        db.executeUpdate("update History set timeStamp = ? where file_hash = ?", {timestamp, hash});
    });
}

bool CaptureTest::hasContentFile(const std::string& hash) {
    const auto path = PathHelper::getBaseFilePath(hash);
    return path && fs::is_regular_file(*path);
}

fs::path CaptureTest::scratch(const std::string& name) const { return scratch_ / name; }

Bytes pngOf(int width, int height, unsigned seed) {
    // Equal arguments give equal pixels: with seed 100, pixel (1, 1) is (107, 113, 100). Only the
    // low eight bits of the seed count, so seeds 1 and 257 give the same image.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 13 + seed) & 255, seed & 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.begin(), bytes.end());
}

Bytes utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tessaly::test
