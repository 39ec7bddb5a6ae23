#include "CaptureFixture.h"

#include "capture/PluginTextProcessor.h"
#include "capture/SyncCalls.h"
#include "core/Hash.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "plugins/PluginObject.h"
#include "store/paths/PathHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace tessaly {

namespace test {
namespace {

namespace fs = std::filesystem;

// Gives one fixed answer whatever the text. The installed object is handed away in a unique_ptr,
// so the run count and the last input are static, where a test can still read them.
class ScriptedPlugins final : public PluginTextProcessor {
public:
    explicit ScriptedPlugins(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> processText(const std::string& text, const PluginObject& plugin) override {
        ++runs;
        lastInput = text + " by " + plugin.plugin_name.value_or("");
        return answer_;
    }
    static inline std::atomic<int> runs{0};
    static inline std::string lastInput;

private:
    std::optional<std::string> answer_;
};

// Answers the data of the first item with this type. nullopt means the type is not offered at all,
// which differs from a type offered with empty data.
std::optional<std::string> offered(const platform::MemoryPasteboard& pasteboard, const std::string& type) {
    for (const auto& item : pasteboard.offeredItems()) {
        if (item.type == type) return std::string(item.data.begin(), item.data.end());
    }
    return std::nullopt;
}

class WriteBackTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The counter is static and would otherwise carry runs over from an earlier test;
        // lastInput is not reset, so it only means something after a run.
        ScriptedPlugins::runs = 0;
        start();
    }
    // Captures a text as the user would copy it; answers its stored record.
    HistoryModel captured(const std::string& text) {
        // A text clip is stored under the MD5 of its text, so the test can find the record without
        // asking the controller. The poll must come before the fetch, since it is what stores the
        // copy.
        copyText(text);
        poll();
        HistoryModel record;
        record.set_file_hash(md5String(text));
        record.fetch();
        return record;
    }
    const PluginObject plugin_{.plugin_name = "upper"};
};

TEST_F(WriteBackTest, PickingAnOlderTextMovesItToTheTopAndTheNewestIsOnlyRecognised) {
    const HistoryModel older = captured("older pick");
    const HistoryModel newer = captured("newer pick");
    // Pushes the older clip far back in time, so that finding it in row 0 later can only come from
    // the pick, not from two captures made at nearly the same moment.
    setTimestamp(*older.file_hash(), 1000);

    int announced = dataChanged_;
    controller_->sendToClipboard(newer, nullptr);
    EXPECT_EQ(offered(pasteboard_, "text/plain"), "newer pick");
    EXPECT_EQ(offered(pasteboard_, "com.tessaly.hash"), *newer.file_hash());
    // The poll meets our own write of the clip that is already newest: the current hash is set,
    // but no change is announced.
    poll();
    EXPECT_EQ(dataChanged_, announced);
    EXPECT_EQ(controller_->currentClipHash(), *newer.file_hash());

    announced = dataChanged_;
    controller_->sendToClipboard(older, nullptr);
    poll();
    // Picking the older clip does change the order, so exactly one announcement follows, and the
    // row count of 2 shows it was moved rather than stored twice.
    EXPECT_EQ(dataChanged_, announced + 1);
    EXPECT_EQ(rows()[0].hash, *older.file_hash());
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(WriteBackTest, AWriteWithoutRecordingIsSkippedOnceByTheNextCapture) {
    const HistoryModel clip = captured("not again");
    pasteboard_.clear();
    poll();
    // With recording off the written text is kept in skiped(), and the next poll uses that mark
    // up.
    controller_->sendToClipboard(clip, nullptr, false);
    EXPECT_EQ(controller_->skiped(), "not again");
    poll();
    EXPECT_FALSE(controller_->skiped());
    EXPECT_FALSE(controller_->currentClipHash());  // skipped: not even recognised

    controller_->sendToClipboard(std::string("joined texts"), false);
    EXPECT_EQ(offered(pasteboard_, "text/plain"), "joined texts");
    // A bare string belongs to no stored clip, so there is no hash to offer with it.
    EXPECT_FALSE(offered(pasteboard_, "com.tessaly.hash"));
    poll();
    EXPECT_FALSE(rowOf(md5String("joined texts")));
    // The same text copied by the user is stored now, because the mark was spent by the poll
    // before; a lasting mark would lose this copy.
    copyText("joined texts");
    poll();
    EXPECT_TRUE(rowOf(md5String("joined texts")));
}

TEST_F(WriteBackTest, AnEmptyStringWritesNothing) {
    copyText("stays");
    const auto count = pasteboard_.changeCount();
    controller_->sendToClipboard(std::string(), false);
    EXPECT_EQ(pasteboard_.changeCount(), count);
    // No write took place, so no mark may remain to be held against a later copy.
    EXPECT_FALSE(controller_->skiped());
}

// Both no answer and an empty answer must leave the clipboard alone. For {"", false} the text
// stays "what the user had" and no mark is set; for {"PLUGGED", false} the text and the mark are
// both "PLUGGED"; for {"PLUG ME", true} only the text changes.
TEST_F(WriteBackTest, APluginResultReplacesTheClipboardOnlyWhenItHasText) {
    const HistoryModel clip = captured("plug me");
    struct Case {
        std::optional<std::string> answer;
        bool record;
        std::optional<std::string> written;
    };
    for (const Case& c : {Case{std::nullopt, true, std::nullopt}, Case{"", false, std::nullopt},
                          Case{"PLUG ME", true, "PLUG ME"}, Case{"PLUGGED", false, "PLUGGED"}}) {
        SCOPED_TRACE(c.answer.value_or("(none)"));
        copyText("what the user had");
        poll();
        // Starts each case without a mark, so the last check of the loop sees only what this
        // case's write left.
        controller_->setSkiped(std::nullopt);
        PluginTextProcessor::install(std::make_unique<ScriptedPlugins>(c.answer));
        controller_->sendToClipboard(clip, &plugin_, c.record);
        EXPECT_EQ(ScriptedPlugins::lastInput, "plug me by upper");
        EXPECT_EQ(offered(pasteboard_, "text/plain"), c.written.value_or("what the user had"));
        // The plugin's text is no longer the stored clip's content, so offering that clip's hash
        // with it would be wrong.
        EXPECT_FALSE(offered(pasteboard_, "com.tessaly.hash"));
        EXPECT_EQ(controller_->skiped(), c.record ? std::nullopt : c.written);
    }
    poll();
    EXPECT_FALSE(rowOf(md5String("PLUGGED")));  // written without recording: skipped
}

TEST_F(WriteBackTest, ARecordedPluginResultIsCapturedAsANewClip) {
    const HistoryModel clip = captured("lower");
    PluginTextProcessor::install(std::make_unique<ScriptedPlugins>("LOWER"));
    controller_->sendToClipboard(clip, &plugin_);
    poll();
    EXPECT_TRUE(rowOf(md5String("LOWER")));
}

TEST_F(WriteBackTest, AMissingStoredTextRunsNoPlugin) {
    const HistoryModel clip = captured("file goes missing");
    // The record stays and only its content file goes, so there is no text to hand to the plugin.
    fs::remove(*PathHelper::getBaseFilePath(*clip.file_hash()));
    copyText("kept");
    PluginTextProcessor::install(std::make_unique<ScriptedPlugins>("anything"));
    controller_->sendToClipboard(clip, &plugin_);
    EXPECT_EQ(ScriptedPlugins::runs, 0);
    EXPECT_EQ(offered(pasteboard_, "text/plain"), "kept");
}

TEST_F(WriteBackTest, ImageAndFileClipsAreWrittenAsThemselvesAndIgnoreThePlugin) {
    copyImage(pngOf(10, 10, 6));
    poll();
    HistoryModel image;
    // The test does not work out the image's hash itself, but takes it from the controller after
    // the capture.
    image.set_file_hash(*controller_->currentClipHash());
    image.fetch();
    PluginTextProcessor::install(std::make_unique<ScriptedPlugins>("never"));
    controller_->sendToClipboard(image, &plugin_, false);
    EXPECT_EQ(ScriptedPlugins::runs, 0);
    EXPECT_TRUE(offered(pasteboard_, "image/tiff"));
    EXPECT_TRUE(offered(pasteboard_, "image/png"));
    EXPECT_EQ(offered(pasteboard_, "com.tessaly.hash"), *image.file_hash());
    // Recording is off here as well, yet a write of an image leaves no mark.
    EXPECT_FALSE(controller_->skiped());

    const fs::path source = scratch("photo.jpeg");
    std::ofstream(source, std::ios::binary) << "jpeg bytes";
    copyFile(source);
    poll();
    HistoryModel file;
    file.set_file_hash(*md5File(source.string()));
    file.fetch();
    controller_->sendToClipboard(file, &plugin_);
    const auto uris = offered(pasteboard_, "text/uri-list");
    ASSERT_TRUE(uris);
    EXPECT_NE(uris->find("photo.jpeg"), std::string::npos);
    ASSERT_EQ(pasteboard_.contents()->files.size(), 1u);
    // Compares contents rather than paths: the offered file may lie elsewhere, as long as its
    // bytes give the clip's hash.
    EXPECT_EQ(*md5File(pasteboard_.contents()->files[0].string()), *file.file_hash());
    const int announced = dataChanged_;
    poll();  // our own copy of the newest clip is only recognised
    EXPECT_EQ(dataChanged_, announced);
}

TEST_F(WriteBackTest, PasteIsQueuedOnTheMainQueue) {
    controller_->paste();
    // The key press waits until the main queue runs, so a caller sees no paste on return.
    EXPECT_EQ(keys_.pastes, 0);
    CaptureEnvironment::mainQueue().drain();
    EXPECT_EQ(keys_.pastes, 1);
}

// Another device's clip listed from its record, its content file not here yet: choosing it starts
// the download and says so, and writes nothing (a paste would put the old clipboard back).
class FetchingSync final : public SyncCalls {
public:
    explicit FetchingSync(bool onItsWay) : onItsWay_(onItsWay) {}
    // Notes which clip was asked for and answers whether its download is under way.
    bool fetchContentFile(const HistoryModel& clip) override {
        asked.push_back(clip.file_hash().value_or(""));
        return onItsWay_;
    }
    static inline std::vector<std::string> asked;

private:
    bool onItsWay_;
};

TEST_F(WriteBackTest, AClipWhoseFileIsNotHereYetIsFetchedInsteadOfPasted) {
    const HistoryModel here = captured("already here");
    const HistoryModel elsewhere = captured("still on the service");
    fs::remove(*PathHelper::getBaseFilePath(*elsewhere.file_hash()));
    // The raw pointer is kept to read the notices after ownership has passed to install(); it must
    // not be used once another notifier is installed.
    auto* notifier = new platform::RecordingUserNotifier;
    platform::UserNotifier::install(std::unique_ptr<platform::UserNotifier>(notifier));
    for (const bool onItsWay : {true, false}) {
        SCOPED_TRACE(onItsWay);
        FetchingSync::asked.clear();
        SyncCalls::install(std::make_unique<FetchingSync>(onItsWay));
        // Puts a known clip on the clipboard first, so that an unwanted write of the other one
        // would show as a changed hash.
        controller_->sendToClipboard(here, nullptr);
        const auto before = offered(pasteboard_, "com.tessaly.hash");
        const std::size_t notices = notifier->notices().size();

        // The result tells the caller whether to go on to paste: false while the download is under
        // way, true when none could be started. Only the first case adds a notice.
        EXPECT_EQ(controller_->sendToClipboard(elsewhere, nullptr), !onItsWay);
        EXPECT_EQ(FetchingSync::asked, std::vector<std::string>{*elsewhere.file_hash()});
        EXPECT_EQ(notifier->notices().size(), notices + (onItsWay ? 1 : 0));
        if (onItsWay) {
            EXPECT_EQ(offered(pasteboard_, "com.tessaly.hash"), before) << "the clipboard is left alone";
            EXPECT_EQ(notifier->notices().back().title, "文件下载中");
        }
        FetchingSync::asked.clear();
        EXPECT_TRUE(controller_->sendToClipboard(here, nullptr));
        EXPECT_TRUE(FetchingSync::asked.empty()) << "a clip whose file is here is not fetched";
    }
    SyncCalls::install(std::make_unique<SyncCalls>());
    platform::UserNotifier::install(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace tessaly
