/*
 * Tests the system pasteboard against a real X clipboard, with the xclip program playing the other
 * application. In one direction xclip owns the clipboard and the snapshot from contents() is
 * checked; in the other the pasteboard writes and xclip reads the targets back. Clipboard changes
 * arrive as events, so the cases note the change count first, act, and then pump events until the
 * count has moved. The session lock is held for the life of the fixture, and teardown gives up
 * ownership before it goes.
 */
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/QtBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/X11TestSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <thread>

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;
using testing::decodeImage;
using testing::encodeImage;
using testing::patternImage;
using testing::pumpFor;
using testing::pumpUntil;
using testing::runProgram;

constexpr char kHash[] = "0123456789abcdef0123456789abcdef";

class SystemPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves pasteboard_ null and TearDown still runs, which is why it checks the
        // pointer.
        if (!testing::hasDisplay()) GTEST_SKIP() << "no X display";
        testing::ensureGuiApplication();
        pasteboard_ = makeSystemPasteboard();
        ASSERT_TRUE(pasteboard_);
    }

    void TearDown() override {
        // Waiting after the kill makes sure the process has ended, and with it its hold on the
        // clipboard, before ownership is examined.
        for (auto& owner : owners_) {
            owner.kill();
            owner.waitForFinished();
        }
        // Nobody may own the clipboard once the session lock goes: an ownership that this process
        // loses at its exit, after the lock, would reach the next case as a change of its own.
        if (!pasteboard_) return;
        if (QGuiApplication::clipboard()->ownsClipboard()) QGuiApplication::clipboard()->clear();
        EXPECT_TRUE(pumpUntil([&] { return !xclipOut("TARGETS"); })) << "the clipboard is still owned";
    }

    // xclip takes the clipboard with one target and serves it until it is killed; answers once a
    // change after it started holds what `shows` looks for (the count alone could also move for
    // a change another program made on the shared display).
    bool ownWithXclip(const QString& target, const QByteArray& data,
                      const std::function<bool(const PasteboardContents&)>& shows) {
        // Read before xclip starts, so a change that comes quickly is not mistaken for the
        // starting state.
        const auto before = pasteboard_->changeCount();
        // A list, because a QProcess can be neither copied nor moved, and earlier owners must stay
        // in place while more are added.
        auto& owner = owners_.emplace_back();
        // With -quiet xclip stays in the foreground. Otherwise it would fork into the background,
        // and killing this process would not release the clipboard.
        owner.start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i"});
        if (!owner.waitForStarted(5000)) return false;
        owner.write(data);
        // xclip reads its input to the end before it takes the clipboard, so without this it would
        // wait forever.
        owner.closeWriteChannel();
        return pumpUntil([&] {
            // Count and content come from one snapshot, so they describe the same moment.
            const auto contents = pasteboard_->contents();
            return contents->changeCount > before && shows(*contents);
        });
    }

    static bool showsText(const PasteboardContents& contents) { return contents.string.has_value(); }

    // No value means that xclip could not deliver the target, which is distinct from a target with
    // empty content.
    std::optional<QByteArray> xclipOut(const QString& target) {
        return runProgram("xclip", {"-selection", "clipboard", "-o", "-t", target});
    }

    QStringList offeredTargets() {
        const auto targets = xclipOut("TARGETS");
        return targets ? QString::fromUtf8(*targets).split('\n', Qt::SkipEmptyParts) : QStringList{};
    }

    // False means the count did not move within the wait. An empty list of items is a write too
    // and must move it.
    bool writeAndWait(const std::vector<PasteboardItem>& items, const std::optional<std::string>& hash) {
        const auto before = pasteboard_->changeCount();
        pasteboard_->write(items, hash);
        return pumpUntil([&] { return pasteboard_->changeCount() > before; });
    }

    // Declared first and so destroyed last: the pasteboard and the xclip processes are gone before
    // another session can take the lock.
    testing::X11SessionLock lock_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::list<QProcess> owners_;
};

TEST_F(SystemPasteboardTest, ACopyInAnotherProgramMovesTheCountAndFillsTheSnapshot) {
    ASSERT_TRUE(ownWithXclip("UTF8_STRING", "Grüße aus 北京", showsText));
    auto contents = pasteboard_->contents();
    EXPECT_TRUE(contents->hasItems);
    EXPECT_EQ(contents->string, "Grüße aus 北京");
    EXPECT_TRUE(contents->files.empty());
    EXPECT_EQ(contents->changeCount, pasteboard_->changeCount());

    const Bytes png = encodeImage(patternImage(), "PNG");
    ASSERT_TRUE(ownWithXclip("image/png", toQByteArray(png), [](const auto& c) { return c.image.has_value(); }));
    contents = pasteboard_->contents();
    ASSERT_TRUE(contents->image);
    EXPECT_EQ(contents->image->type, "image/png");
    EXPECT_EQ(contents->image->data, png);
    // The text of the earlier copy must not linger in a snapshot of the image.
    EXPECT_FALSE(contents->string);

    ASSERT_TRUE(ownWithXclip("text/uri-list", "file:///tmp/some%20file.txt\r\n",
                             [](const auto& c) { return !c.files.empty(); }));
    contents = pasteboard_->contents();
    // The URI arrives as a plain path: %20 has become a space and the line ending is gone.
    EXPECT_EQ(contents->files, std::vector<std::filesystem::path>{"/tmp/some file.txt"});
    EXPECT_FALSE(contents->image);
}

TEST_F(SystemPasteboardTest, TheOwnerGoingAwayLeavesNoItems) {
    ASSERT_TRUE(ownWithXclip("UTF8_STRING", "short-lived", showsText));
    const auto before = pasteboard_->changeCount();
    owners_.back().kill();
    // Losing the owner counts as a change in its own right, although nothing new was copied.
    ASSERT_TRUE(pumpUntil([&] { return pasteboard_->changeCount() > before; }));
    EXPECT_FALSE(pasteboard_->contents()->hasItems);
}

// One write and what other programs should then see of it. The hash is also expected back in our
// own snapshot, where no value must stay no value.
struct WriteCase {
    const char* name;
    std::vector<PasteboardItem> items;
    std::optional<std::string> hash;
    QStringList targets;    // must all be offered
    QString probe;          // one target read back with xclip
    QByteArray probeValue;  // what it must give (empty: checked by the case itself)
};

// Gives GoogleTest a readable name for a failing case in place of a dump of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SystemPasteboardWrite : public SystemPasteboardTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SystemPasteboardWrite, OtherProgramsSeeTheOfferedTypes) {
    const auto& param = GetParam();
    ASSERT_TRUE(writeAndWait(param.items, param.hash));
    const QStringList targets = offeredTargets();
    for (const auto& target : param.targets)
        EXPECT_TRUE(targets.contains(target)) << target.toStdString() << " not in " << targets.join(' ').toStdString();
    const auto value = xclipOut(param.probe);
    ASSERT_TRUE(value) << param.probe.toStdString();
    // Images are compared after decoding, because the same pixels can be encoded as different PNG
    // bytes.
    if (param.probe == "image/png") {
        EXPECT_EQ(decodeImage(fromQByteArray(*value)), patternImage());
    } else {
        EXPECT_EQ(*value, param.probeValue);
    }
    // Our own snapshot keeps the hash the capture checks.
    EXPECT_EQ(pasteboard_->contents()->hash, param.hash);
}

// The offered targets go beyond the type written: plain text also appears as UTF8_STRING and
// STRING, and a TIFF also as PNG. For files the probe expects the word copy, a newline and the URI
// without its line ending. The last argument turns the names into test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Writes, SystemPasteboardWrite,
    ::testing::Values(WriteCase{"Text",
                                {{"text/plain", toBytes("hello Tessaly ✓")}},
                                kHash,
                                {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "com.tessaly.hash"},
                                "text/plain",
                                "hello Tessaly ✓"},
                      WriteCase{"TextUtf8String",
                                {{"text/plain", toBytes("hello Tessaly ✓")}},
                                std::nullopt,
                                {"UTF8_STRING"},
                                "UTF8_STRING",
                                "hello Tessaly ✓"},
                      WriteCase{"Hash", {{"text/plain", toBytes("x")}}, kHash, {}, "com.tessaly.hash", kHash},
                      WriteCase{"TiffImage",
                                {{"image/tiff", encodeImage(patternImage(), "TIFF")}},
                                kHash,
                                {"image/tiff", "image/png", "com.tessaly.hash"},
                                "image/png",
                                {}},
                      WriteCase{"Files",
                                {{"text/uri-list", toBytes("file:///tmp/a%20b.txt\r\n")}},
                                kHash,
                                {"text/uri-list", "x-special/gnome-copied-files", "com.tessaly.hash"},
                                "x-special/gnome-copied-files",
                                "copy\nfile:///tmp/a%20b.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemPasteboardTest, AWriteFromAnotherThreadIsHandedToTheGuiThread) {
    const auto before = pasteboard_->changeCount();
    std::thread worker([&] { pasteboard_->write({{"text/plain", toBytes("from a worker")}}, std::nullopt); });
    // The GUI thread is blocked here and handles no events, so write() must return without waiting
    // for it. A write that waited would deadlock with this join.
    worker.join();
    // Pumping lets the GUI thread carry out the write that was handed to it.
    ASSERT_TRUE(pumpUntil([&] { return pasteboard_->changeCount() > before; }));
    EXPECT_EQ(pasteboard_->contents()->string, "from a worker");
    EXPECT_EQ(xclipOut("text/plain"), QByteArray("from a worker"));
}

TEST_F(SystemPasteboardTest, AWriteTakesTheClipboardFromAProgramThatCopiedLater) {
    ASSERT_TRUE(ownWithXclip("text/plain", "theirs", showsText));
    // As in the program, one of our windows shows between the other program's copy and our write
    // (the menu or the panel the clip is picked from): the X server's answers to it bring an event
    // time newer than the other program's ownership, which the write needs.
    QWindow picker;
    picker.resize(40, 20);
    picker.show();
    ASSERT_TRUE(pumpUntil([&] { return picker.isExposed(); }));
    pumpFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(writeAndWait({{"text/plain", toBytes("ours")}}, kHash));
    EXPECT_EQ(xclipOut("text/plain"), QByteArray("ours"));
}

TEST_F(SystemPasteboardTest, WritingNothingClearsTheClipboard) {
    ASSERT_TRUE(writeAndWait({{"text/plain", toBytes("soon gone")}}, kHash));
    // Starts from a clipboard we own with text on it, so the checks below show that the empty
    // write removed something.
    ASSERT_TRUE(writeAndWait({}, std::nullopt));
    EXPECT_FALSE(pasteboard_->contents()->hasItems);
    // Asks from outside as well: the text must be gone for other programs, not just from our
    // snapshot.
    EXPECT_FALSE(xclipOut("text/plain"));
}

}  // namespace
}  // namespace tessaly::platform
