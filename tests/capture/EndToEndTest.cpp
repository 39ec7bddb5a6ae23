// The clipboard monitor against real programs on an X display of this test's own, with a window
// manager for the focus: xclip copies, the clip store fills, our write-back and paste reach a
// focused line edit.
#include "capture/ClipController.h"
#include "core/Hash.h"
#include "platform/QtMainQueue.h"
#include "platform/desktop/KeySender.h"
#include "platform/desktop/Pasteboard.h"
#include "store/db/DBFetcher.h"
#include "store/files/ClipFileManager.h"
#include "store/history/HistoryModel.h"
#include "store/index/IndexManager.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/StoreTestEnvironment.h"
#include "tests/support/SwappingFileAndFifo.h"
#include "tests/support/X11TestSession.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::testing::pumpUntil;
using platform::testing::runProgram;

// The longest that a capture may take before a test counts it as failed.
constexpr std::chrono::seconds kCaptureWait{3};

// One desktop, application, clip store and monitor per process.
class CaptureEnvironment : public test::DesktopEnvironment {
public:
    CaptureEnvironment() : DesktopEnvironment({1280, 800}, {"xclip", "setxkbmap"}, "tessaly-capture-test") {}
    void SetUp() override {
        DesktopEnvironment::SetUp();
        // Without an application nothing is set up: home stays empty and controller null, which
        // TearDown and the tests' own SetUp check for.
        if (!application) return;
        // The order matters. The test platform comes before the settings and the database are
        // touched, the pasteboard is installed before general() hands it to the controller, and
        // the poll speed is set before start().
        home = test::installTestPlatform();
        platform::MainQueue::install(std::make_unique<platform::QtMainQueue>());
        ClipUserDefaults::setDouble("CLIP_MONITOR_SPEED", 0.1);
        ASSERT_TRUE(DBFetcher::sharedInstance().isOpen());
        platform::Pasteboard::install(platform::makeSystemPasteboard());
        keys = platform::makeXTestKeySender();
        controller = std::make_unique<ClipController>(platform::Pasteboard::general(), *keys);
        controller->start();
    }
    void TearDown() override {
        // The monitor goes first, so that no capture can write into the store while it is taken
        // down. The index is then left to finish its work before its directory is removed.
        controller.reset();
        if (!home.empty()) IndexManager::sharedInstance().waitUntilIdle();
        if (!home.empty()) fs::remove_all(home);
    }

    fs::path home;
    // Declared before the controller, which is built on *keys, so that it is also destroyed after
    // it.
    std::unique_ptr<platform::KeySender> keys;
    std::unique_ptr<ClipController> controller;
};

// GoogleTest owns the environment and deletes it; this pointer only gives the tests access.
// Registration happens during static initialisation, before the tests run.
CaptureEnvironment* const environment =
    static_cast<CaptureEnvironment*>(::testing::AddGlobalTestEnvironment(new CaptureEnvironment));

std::optional<HistoryModel> storedClip(const std::string& hash) {
    HistoryModel record;
    record.set_file_hash(hash);
    // Asks for existence first, so that an unknown hash gives nullopt instead of a record holding
    // nothing but the hash.
    if (!record.isExist()) return std::nullopt;
    record.fetch();
    return record;
}

// Waits (turning the event loop) until the hash is a stored clip with its content file.
std::optional<HistoryModel> waitForClip(const std::string& hash) {
    std::optional<HistoryModel> clip;
    // The record can be there before its content file is, so finding the hash is not enough. After
    // a timeout clip may still hold such a half-finished record, which is why the return tests
    // local_file_ok again.
    pumpUntil([&] { return (clip = storedClip(hash)) && clip->local_file_ok() == 1; }, kCaptureWait);
    return clip && clip->local_file_ok() == 1 ? clip : std::nullopt;
}

bool xclipCopies(const QStringList& arguments, const QByteArray& input = {}) {
    return runProgram("xclip", QStringList{"-selection", "clipboard"} + arguments, input).has_value();
}

// TARGETS is the X11 request for the list of types the clipboard's owner offers; xclip prints one
// per line. A failed query gives an empty list, so the checks for a type then fail.
QStringList offeredTargets() {
    const auto targets = runProgram("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    return targets ? QString::fromUtf8(*targets).split('\n', Qt::SkipEmptyParts) : QStringList{};
}

fs::path scratchFile(const std::string& name, const QByteArray& bytes) {
    const fs::path path = environment->home / name;
    // Binary mode keeps the bytes exactly as given, which the tests rely on when they compare
    // hashes of the contents.
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    return path;
}

// The user presses and releases Shift in our window, as when picking a clip from our menu: our
// process then holds a recent X event time, which taking the clipboard over needs (the X server
// ignores an owner change dated before the current owner's).
void userTouchesOurWindow() {
    // Shift alone types nothing, so the line edit's text is not disturbed. The pause afterwards
    // lets the key events reach our process.
    test::pressKeys({}, XK_Shift_L);
    platform::testing::pumpFor(std::chrono::milliseconds(100));
}

// Our window with the keyboard focus: where the user picks clips, and where the paste lands.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A program that is not installed skips the test, while a display that did not come up
        // fails it.
        if (environment->desktop.missing()) GTEST_SKIP() << environment->desktop.missing() << " is not installed";
        ASSERT_TRUE(environment->controller) << "no private X display came up";
        edit_ = std::make_unique<QLineEdit>();  // made once the application is there
        edit_->setGeometry(40, 40, 300, 40);
        edit_->show();
        ASSERT_TRUE(test::takesFocus(*edit_)) << "the line edit never got the focus";
    }
    ClipController& controller() { return *environment->controller; }

    std::unique_ptr<QLineEdit> edit_;
};

TEST_F(EndToEndTest, TextImageAndFileCopiedByAnotherProgramBecomeStoredClips) {
    const QByteArray text = "copied by xclip 拼音";
    ASSERT_TRUE(xclipCopies({"-i"}, text));
    const auto textClip = waitForClip(md5String(text.toStdString()));
    ASSERT_TRUE(textClip) << "the text never became a clip";
    EXPECT_EQ(textClip->type(), "text_txt+enc");
    // Indexing may finish after the clip is stored, so the first search is repeated until it finds
    // something. The second then looks for the same clip through "pinyin", the romanised form of
    // 拼音, and needs no wait of its own.
    ASSERT_TRUE(pumpUntil([] { return !searchWrapper::searchHistories("xclip", 0, false).empty(); }, kCaptureWait));
    EXPECT_EQ(searchWrapper::searchHistories("pinyin", 0, false).size(), 1u);

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const fs::path picture = scratchFile("picture.png", png);
    ASSERT_TRUE(xclipCopies({"-t", "image/png", "-i", QString::fromStdString(picture.string())}));
    // The image's hash is not known beforehand, so the test waits for the current hash to move
    // away from that of the text, then uses it to wait for the stored clip.
    ASSERT_TRUE(pumpUntil([&] { return controller().currentClipHash() != textClip->file_hash(); }, kCaptureWait));
    const auto imageClip = waitForClip(*controller().currentClipHash());
    ASSERT_TRUE(imageClip) << "the image never became a clip";
    EXPECT_EQ(imageClip->type(), "image_data+zip+enc");

    const fs::path document = scratchFile("notes.txt", "file contents");
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(document.string())).toEncoded() + "\r\n";
    ASSERT_TRUE(xclipCopies({"-t", "text/uri-list", "-i"}, uri));
    // The file clip is found by the hash of the file's contents, not by that of the URI that was
    // copied.
    const auto fileClip = waitForClip(*md5File(document.string()));
    ASSERT_TRUE(fileClip) << "the file never became a clip";
    EXPECT_EQ(fileClip->type(), "file_txt+zip+enc");
    EXPECT_EQ(fileClip->file_name(), "notes.txt");
}

TEST_F(EndToEndTest, ACopyIsCapturedWhenTheClipboardAnnouncesItNotAtTheNextPoll) {
    // An interval this long takes the timer out of play, so a clip stored within kCaptureWait can
    // only come from the clipboard's announcement. The observer is started again to take up the
    // new speed.
    ClipUserDefaults::setDouble("CLIP_MONITOR_SPEED", 3600);  // no poll in this test but the first
    controller().startClipObserver();
    const QByteArray text = "announced by the X server";
    ASSERT_TRUE(xclipCopies({"-i"}, text));
    // EXPECT rather than ASSERT, so that a failed wait still reaches the lines below; the
    // controller is shared, and later tests need the short interval back.
    EXPECT_TRUE(waitForClip(md5String(text.toStdString()))) << "the copy waited for the timer";
    ClipUserDefaults::setDouble("CLIP_MONITOR_SPEED", 0.1);
    controller().startClipObserver();
}

TEST_F(EndToEndTest, AWrittenBackClipIsOfferedUnderTheTypesLinuxProgramsRead) {
    const QByteArray text = "offered back";
    ASSERT_TRUE(xclipCopies({"-i"}, text));
    const auto clip = waitForClip(md5String(text.toStdString()));
    ASSERT_TRUE(clip);
    // Has to come before the write: xclip owns the clipboard at this point, and our takeover needs
    // a newer event time than its own.
    userTouchesOurWindow();
    controller().sendToClipboard(*clip, nullptr);
    const QStringList targets = offeredTargets();
    for (const char* type : {"text/plain", "text/plain;charset=utf-8", "com.tessaly.hash"}) {
        EXPECT_TRUE(targets.contains(type)) << type << " is not offered; offered: " << targets.join(' ').toStdString();
    }
    // Reads the hash back through another program, which shows that the type carries the right
    // data and is not merely listed.
    EXPECT_EQ(runProgram("xclip", {"-selection", "clipboard", "-o", "-t", "com.tessaly.hash"}),
              QByteArray::fromStdString(*clip->file_hash()));

    const fs::path document = scratchFile("offered.pdf", "%PDF offered");
    ASSERT_TRUE(xclipCopies({"-t", "text/uri-list", "-i"},
                            QUrl::fromLocalFile(QString::fromStdString(document.string())).toEncoded()));
    const auto fileClip = waitForClip(*md5File(document.string()));
    ASSERT_TRUE(fileClip);
    userTouchesOurWindow();
    controller().sendToClipboard(*fileClip, nullptr);
    const QStringList fileTargets = offeredTargets();
    // Besides the standard URI list, GNOME file managers look for their own type when pasting
    // files.
    for (const char* type : {"text/uri-list", "x-special/gnome-copied-files", "com.tessaly.hash"}) {
        EXPECT_TRUE(fileTargets.contains(type)) << type << " is not offered";
    }
}

// Opening a FIFO for reading blocks until a writer opens it, so a capture that takes the path for
// a regular file could hang there. Each round copies the path while it is being swapped, then
// copies a text; if that text is stored, the monitor is still running.
TEST_F(EndToEndTest, AFileWhosePathTurnsIntoAFifoNeverStopsTheCapture) {
    const fs::path folder = environment->home / "swapping";
    fs::create_directories(folder);
    const fs::path path = folder / "report.txt";
    std::ofstream(path) << "the regular file";
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded() + "\r\n";
    test::SwappingFileAndFifo swapping(folder, path, "the regular file");
    bool stored = true;
    for (int round = 0; round < 10 && stored; ++round) {
        ASSERT_TRUE(xclipCopies({"-t", "text/uri-list", "-i"}, uri));
        // Gives the monitor time to go after the file before the canary replaces it on the
        // clipboard.
        platform::testing::pumpFor(std::chrono::milliseconds(300));
        // The round number makes each text new, so a canary stored in an earlier round cannot pass
        // for this one. The loop ends at the first one that is not stored.
        const std::string canary = "the canary of round " + std::to_string(round);
        ASSERT_TRUE(xclipCopies({"-i"}, QByteArray::fromStdString(canary)));
        stored = waitForClip(md5String(canary)).has_value();
        EXPECT_TRUE(stored) << "a copy after the file was never stored, round " << round;
    }
    swapping.stop();
    if (!stored) {
        // Lets a capture caught in the open of a FIFO go on, so that the monitor can stop.
        for (int i = 0; i < 3; ++i) swapping.releaseReaders();
    }
}

// A paste shortcut depends on the layout: the key that types v under "us" types k under "dvorak",
// so a fixed key position would work in the first round and fail in the second.
TEST_F(EndToEndTest, PasteTypesAClipIntoTheFocusedLineEditAlsoUnderDvorak) {
    QLineEdit& edit = *edit_;
    for (const char* layout : {"us", "dvorak"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(runProgram("setxkbmap", {"-layout", layout}).has_value());
        const QByteArray text = QByteArray("pasted under ") + layout;
        ASSERT_TRUE(xclipCopies({"-i"}, text));
        const auto clip = waitForClip(md5String(text.toStdString()));
        ASSERT_TRUE(clip);
        // Puts another text on the clipboard, so that the expected one can only reach the line
        // edit through our write-back.
        ASSERT_TRUE(xclipCopies({"-i"}, "something copied later"));
        ASSERT_TRUE(waitForClip(md5String("something copied later")));

        // Both rounds use the same line edit, and the comparison below is with its whole text.
        edit.clear();
        userTouchesOurWindow();
        // The write must precede the paste, which makes the line edit read whatever the clipboard
        // holds by then.
        controller().sendToClipboard(*clip, nullptr);
        controller().paste();
        // Waiting here also turns the event loop, which the queued paste, the key events and the
        // line edit need to do their part.
        EXPECT_TRUE(pumpUntil([&] { return edit.text() == QString::fromUtf8(text); }, std::chrono::seconds(5)))
            << "the line edit holds \"" << edit.text().toStdString() << "\"";
    }
}

}  // namespace
}  // namespace tessaly
