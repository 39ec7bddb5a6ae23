// What the status menu's items do, against a real clip store, the in-memory clipboard and
// recorders of the service, the sync, the plug-ins, the windows and the notices.
#include "CaptureFixture.h"
#include "ShellFixture.h"
#include "ShellRecorders.h"

#include "app/MenuActions.h"
#include "app/MenuModel.h"
#include "core/Clock.h"
#include "core/Notifications.h"
#include "platform/NotificationCenter.h"
#include "platform/memory/RecordingUserNotifier.h"
#include "store/desktop/ClipReminderHelper.h"
#include "store/settings/Utils.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <ctime>

namespace tessaly::test {
namespace {

using Strings = std::vector<std::string>;

// Gives the first plain-text item on offer. No value means that no text is offered at all, which
// the tests use to show that an action left the clipboard alone; an offered empty text would still
// give a value.
std::optional<std::string> offeredText(const platform::MemoryPasteboard& pasteboard) {
    for (const auto& item : pasteboard.offeredItems()) {
        if (item.type == "text/plain") return std::string(item.data.begin(), item.data.end());
    }
    return std::nullopt;
}

// Reads the row afresh from the store. The key is the hash of the text together with the category,
// so one text can have a history row and a favourite row that differ. The result is a snapshot:
// after an action, call this again to see what changed.
std::optional<HistoryModel> rowIn(const std::string& text, const char* category) {
    HistoryModel record;
    record.set_file_hash(hashOf(text));
    record.set_category(std::string(category));
    if (!record.isExist()) return std::nullopt;
    record.fetch();
    return record;
}

class MenuActionsTest : public CaptureTest {
protected:
    // The collaborators take a reference to the controller, so the capture fixture has to be set
    // up and started before the actions are built.
    void SetUp() override {
        CaptureTest::SetUp();
        start();
        // The callbacks capture the fixture and read its members when they are called, so a test
        // can change the login, the key or the time between two actions without building the
        // actions again.
        actions_ = std::make_unique<MenuActions>(MenuActions::Collaborators{
            *controller_, service_, sync_, plugins_, windows_, notifier_, [this] { ++builds_; }, [this] { ++quits_; },
            [this] { return logined_; }, [this] { return vaultReady_; }, [this] { return now_; }});
        // Keeps the text of each announced clip. The pointer form of any_cast gives null for a
        // note that carries something else, and such a note is passed over.
        downloads_ = platform::NotificationCenter::defaultCenter().addObserver(
            kFileDownloadDoneNotification, [this](const platform::Notification& note) {
                if (const auto* record = std::any_cast<HistoryModel>(&note.object))
                    announced_.push_back(*record->content());
            });
    }
    // The notification centre, the paste option and the clock belong to the process and outlive
    // the fixture. The observer captures this fixture, so leaving it registered would let a later
    // note reach a destroyed object; the option and the clock would carry over into the next test.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(downloads_);
        Utils::setAutoSetPasteboard(false);
        Clock::reset();
        CaptureTest::TearDown();
    }
    // Runs the work waiting on the main queue. The tests that expect a paste or an announcement
    // call this before they look for it.
    void drain() { CaptureEnvironment::mainQueue().drain(); }

    RecordingService service_;
    RecordingSync sync_;
    ListedPlugins plugins_;
    RecordingWindows windows_;
    platform::RecordingUserNotifier notifier_;
    std::unique_ptr<MenuActions> actions_;
    int builds_ = 0;
    int quits_ = 0;
    bool logined_ = false;
    bool vaultReady_ = false;
    // What the actions take as the present time. Favourite marks are made from it: at 5000 a new
    // favourite is marked 5000, and a removal at 7000 leaves -7000.
    std::int64_t now_ = 5000;
    std::vector<std::string> announced_;
    std::uint64_t downloads_ = 0;
};

TEST_F(MenuActionsTest, FavouriteTogglesThroughTheStoreOrTheService) {
    addClip({.text = "keep me", .timestamp = 100});

    // Make it a favourite: both rows carry the time, the favourite row is marked for pushing.
    actions_->favourite(*rowIn("keep me", kCategoryHistory));
    auto favourite = rowIn("keep me", kCategoryFavourite);
    ASSERT_TRUE(favourite);
    EXPECT_EQ(favourite->favourite(), 5000);
    EXPECT_GT(favourite->change_timestamp().value_or(0), 0);
    EXPECT_EQ(rowIn("keep me", kCategoryHistory)->favourite(), 5000);
    EXPECT_EQ(builds_, 1);
    EXPECT_EQ(sync_.favouriteRuns, 1);

    // Logged in: the service is told minus now; the rows stay until it answers.
    logined_ = true;
    now_ = 6000;
    actions_->favourite(*rowIn("keep me", kCategoryHistory));
    // The sign carries the direction. The row holds 5000 and so is a favourite, which makes this
    // toggle a removal: now is 6000, so the service gets -6000.
    EXPECT_EQ(service_.favouriteValues, (std::vector<std::int64_t>{-6000}));
    EXPECT_TRUE(rowIn("keep me", kCategoryFavourite));
    EXPECT_EQ(rowIn("keep me", kCategoryHistory)->favourite(), 5000);
    service_.answer({});
    EXPECT_EQ(builds_, 3);  // the toggle's own rebuild, then the completion's

    // Logged out: removed here; the history row says so and offers "收藏" again.
    logined_ = false;
    now_ = 7000;
    actions_->favourite(*rowIn("keep me", kCategoryHistory));
    EXPECT_FALSE(rowIn("keep me", kCategoryFavourite));
    const auto history = rowIn("keep me", kCategoryHistory);
    // Minus now also shows that the row still counted as a favourite after the service's answer;
    // had it not, this toggle would have set 7000.
    EXPECT_EQ(history->favourite(), -7000);
    // The mark is -7000, not zero, so the menu has to go by its sign: a test for a non-zero mark
    // would still offer the removal.
    const auto submenu = MenuModel::subMenu(*history, {}, {}, {});
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(itemTitled(*submenu, "收藏"));
    EXPECT_FALSE(itemTitled(*submenu, "取消收藏"));
}

TEST_F(MenuActionsTest, ChoosingAFavouriteWhoseHistoryRowWasTrimmedMakesOneAndPastes) {
    // The favourite time, 250, differs from the clip's own time, 300, so the check on the new
    // history row can tell which of the two was carried over.
    addClip({.text = "only a favourite", .timestamp = 300, .category = kCategoryFavourite, .favourite = 250});
    ASSERT_FALSE(rowIn("only a favourite", kCategoryHistory));
    actions_->clickItem(*rowIn("only a favourite", kCategoryFavourite));
    drain();
    const auto history = rowIn("only a favourite", kCategoryHistory);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->favourite(), 250);
    EXPECT_EQ(offeredText(pasteboard_), "only a favourite");
    EXPECT_EQ(keys_.pastes, 1);
}

TEST_F(MenuActionsTest, ShiftClickJoinsTheReadableTextsFromThatClipOnWithOneLineBreak) {
    addClip({.text = "older", .timestamp = 50});
    addClip({.text = "first", .timestamp = 100});
    // This text ends in a line break of its own. The joined text must have one break before
    // "third", not two.
    addClip({.text = "second\n", .timestamp = 200});
    // A row without its content file has nothing to read. It lies inside the range, at 250, and
    // must drop out without leaving an empty line.
    addClip({.text = "no file", .timestamp = 250, .withFile = false});
    addClip({.text = "third", .timestamp = 300});
    // The range runs from the clicked clip at 100, itself included, towards newer ones, oldest
    // first; the clip at 50 stays out.
    actions_->shiftClickItem(*rowIn("first", kCategoryHistory));
    drain();
    EXPECT_EQ(offeredText(pasteboard_), "first\nsecond\nthird");
    EXPECT_EQ(keys_.pastes, 1);
    EXPECT_EQ(controller_->skiped(), "first\nsecond\nthird");  // written, not recorded
}

TEST_F(MenuActionsTest, QuickSyncRunsOneAtATimeAndOnlyWithAKeyAndALogin) {
    actions_->push();
    logined_ = true;
    actions_->push();
    // Neither push got through: the first had no login and no key, the second a login but no key.
    EXPECT_TRUE(service_.calls.empty());
    vaultReady_ = true;
    actions_->push();
    // The pull from the line before is still unanswered, so this push is dropped, not queued: one
    // call is recorded.
    actions_->push();
    EXPECT_EQ(service_.calls, (Strings{"pull"}));
    EXPECT_TRUE(actions_->isRefresh());
    // The answer is a failure. The running mark has to be cleared on this path too, or every later
    // quick sync would be turned away.
    service_.answer({std::nullopt, kStatusNotSent, std::nullopt});
    EXPECT_FALSE(actions_->isRefresh());
    EXPECT_EQ(builds_, 1);
    actions_->push();
    EXPECT_EQ(service_.calls, (Strings{"pull", "pull"}));
}

TEST_F(MenuActionsTest, AQuickSyncAnnouncesOnlyANewestClipThePullBrought) {
    logined_ = vaultReady_ = true;
    addClip({.text = "on this machine", .timestamp = 100});
    // The clipboard holds something else (a password manager emptied it, say).
    actions_->push();
    // The newest clip is the same before and after this pull, so nothing is announced, although
    // the clipboard does not hold it.
    service_.answer({});
    drain();
    EXPECT_TRUE(announced_.empty());

    // The new clip has to be added between the push and its answer: the newest clip then changes
    // from the one at 100 to the one at 200 while the pull is running.
    actions_->push();
    addClip({.text = "from another device", .timestamp = 200});  // merged by the pull
    service_.answer({});
    drain();
    EXPECT_EQ(announced_, (Strings{"from another device"}));
}

TEST_F(MenuActionsTest, ANewClipFromElsewhereGoesToTheClipboardOnlyWhenAskedAndNewest) {
    const auto older = addClip({.text = "older one", .timestamp = 100});
    const auto newest = addClip({.text = "newest one", .timestamp = 200});
    actions_->fileDownloadDone(newest);
    EXPECT_FALSE(offeredText(pasteboard_));  // the option is off

    Utils::setAutoSetPasteboard(true);
    // The option is on now, but this clip's time is 100 and the store has one at 200, so it is
    // refused without a notice.
    actions_->fileDownloadDone(older);
    EXPECT_FALSE(offeredText(pasteboard_));
    EXPECT_TRUE(notifier_.notices().empty());

    actions_->fileDownloadDone(newest);
    EXPECT_EQ(offeredText(pasteboard_), "newest one");
    ASSERT_EQ(notifier_.notices().size(), 1u);
    EXPECT_EQ(notifier_.notices()[0].title, "已设置剪贴板");
    EXPECT_EQ(notifier_.notices()[0].text, "newest one");
    // The clip is only put on the clipboard; no paste key is sent, since the user chose nothing.
    EXPECT_EQ(keys_.pastes, 0);
}

TEST_F(MenuActionsTest, TheNoticeOfAClipPutOnTheClipboardByKind) {
    QImage thumbnail(30, 20, QImage::Format_RGB32);
    thumbnail.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "JPEG");
    // A text reaches the notice unchanged, angle brackets included. An image's content is its
    // thumbnail in base64, shown as a picture with no text. A file gets a fixed text in place of
    // its name.
    const struct {
        const char* type;
        std::string content;
        std::string text;
        bool image;
    } cases[] = {
        {"text_txt+enc", "<b>not markup</b>", "<b>not markup</b>", false},
        {"image_data+zip+enc", jpeg.toBase64().toStdString(), "", true},
        {"file_pdf+zip+enc", "report.pdf", "文件内容", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        HistoryModel record;
        record.set_type(std::string(c.type));
        record.set_content(c.content);
        actions_->showNotif(record);
        // Notices from earlier turns stay in the recorder, so the last one belongs to this case.
        const auto notice = notifier_.notices().back();
        EXPECT_EQ(notice.title, "已设置剪贴板");
        EXPECT_EQ(notice.text, c.text);
        EXPECT_EQ(notice.image.isNull(), !c.image);
        if (c.image) {
            EXPECT_EQ(notice.image.size(), QSize(30, 20));
        }
    }
}

TEST_F(MenuActionsTest, SubmenuShapes) {
    // Listed with the less used plug-in first, so the menu below proves that it sorts by use
    // count, highest first.
    plugins_.listing = {{"x.five", "Five", "used five times", 5, nullptr},
                        {"x.twelve", "Twelve", "used twelve times", 12, nullptr}};
    const auto text = addClip({.text = "a text", .timestamp = 100, .secert = 1});
    // 20:00 local time: only "later" and "tomorrow" are offered.
    std::tm evening{};
    // std::tm counts years from 1900 and months from 0, so month 5 is June. A tm_isdst of -1 lets
    // mktime work out daylight saving time, which keeps the hour at 20 in any time zone.
    evening.tm_year = 2026 - 1900;
    evening.tm_mon = 5;
    evening.tm_mday = 10;
    evening.tm_hour = 20;
    evening.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&evening));
    // The clock has to be fixed before the reminder types are asked for, because they depend on
    // the hour.
    Clock::install([at] { return at; });
    const auto textMenu =
        MenuModel::subMenu(text, {.logined = true}, plugins_.listPlugins(), ClipReminderHelper::avalilabeTypes());
    ASSERT_TRUE(textMenu);
    // The section title heads the plug-ins it names.
    EXPECT_EQ(titlesOf(*textMenu), (Strings{"插件列表", "Twelve", "Five", "-", "插件管理", "-", "稍后提醒", "明天提醒",
                                            "-", "收藏", "-", "分享", "-", "解除隐私并同步", "-", "删除"}));
    EXPECT_EQ((*textMenu)[1].pluginBundleId, "x.twelve");
    EXPECT_EQ((*textMenu)[1].toolTip, "used twelve times");
    EXPECT_FALSE(itemTitled(*textMenu, "分享")->enabled);

    const auto image = addClip({.text = "aW1hZ2U=", .timestamp = 100, .type = "image_data+zip+enc", .favourite = 9});
    // Plug-ins and reminder types are both passed in, yet the menu of an image shows neither. The
    // favourite mark of 9 turns the item into "取消收藏".
    const auto imageMenu = MenuModel::subMenu(image, {}, plugins_.listPlugins(), {0, 3});
    EXPECT_EQ(titlesOf(*imageMenu), (Strings{"保存到下载文件夹", "-", "取消收藏", "-", "分享", "-", "删除"}));
    const auto privateFile = addClip({.text = "f.txt", .type = "file_txt+zip+enc", .secert = 1});
    EXPECT_EQ(titlesOf(*MenuModel::subMenu(privateFile, {}, {}, {})),
              (Strings{"保存到下载文件夹", "-", "收藏", "-", "分享", "-", "解除隐私", "-", "删除"}));
    // A clip of a type the menu does not know gets no submenu at all.
    EXPECT_FALSE(MenuModel::subMenu(addClip({.text = "odd", .type = "video_mp4"}), {}, {}, {}));
    EXPECT_EQ(titlesOf(*MenuModel::subMenu(addClip({.text = "plain"}), {}, {}, {}))[0], "插件列表");
}

TEST_F(MenuActionsTest, APluginIsLookedUpAfreshAndOneThatWentAwayDoesNothing) {
    // The write-back runs plug-ins through the process's runtime: the same one lists them here.
    auto owned = std::make_unique<ListedPlugins>();
    // The reference is taken before ownership moves to the processor. Moving the unique_ptr leaves
    // the object where it is, so the test can go on changing the listing the processor uses.
    ListedPlugins& runtime = *owned;
    PluginTextProcessor::install(std::move(owned));
    MenuActions actions(MenuActions::Collaborators{*controller_, service_, sync_, runtime, windows_, notifier_, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr});
    const auto plugin = std::make_shared<const PluginObject>(PluginObject{.plugin_name = "upper"});
    runtime.listing = {{"x.upper", "Upper", "", 1, plugin}};
    const auto clip = addClip({.text = "run me"});
    actions.plugin(clip, "x.upper");
    drain();
    EXPECT_EQ(offeredText(pasteboard_), "run me (upper)");
    EXPECT_EQ(keys_.pastes, 1);

    runtime.listing.clear();  // removed while its item was on screen
    // The change count is compared, not the text: writing the same result a second time would
    // leave the text equal but raise the count.
    const auto count = pasteboard_.changeCount();
    actions.plugin(clip, "x.upper");
    drain();
    EXPECT_EQ(pasteboard_.changeCount(), count);
    EXPECT_EQ(keys_.pastes, 1);
}

TEST_F(MenuActionsTest, UnlockingClearsThePrivateMarkInBothCategoriesAndDeletingRemovesTheClip) {
    addClip({.text = "hush", .secert = 1});
    addClip({.text = "hush", .category = kCategoryFavourite, .secert = 1, .favourite = 3});
    // Only the history row is handed over; the favourite row with the same hash has to be cleared
    // along with it.
    actions_->unlockSecert(*rowIn("hush", kCategoryHistory));
    drain();
    EXPECT_EQ(rowIn("hush", kCategoryHistory)->secert(), 0);
    EXPECT_EQ(rowIn("hush", kCategoryFavourite)->secert(), 0);
    EXPECT_EQ(builds_, 1);

    // The plain service calls stand in for the recorder here, because the recorder holds its
    // completions until a test answers them.
    ServiceCalls localOnly;
    MenuActions local(MenuActions::Collaborators{*controller_, localOnly, sync_, plugins_, windows_, notifier_,
                                                 [this] { ++builds_; }, nullptr, nullptr, nullptr, nullptr});
    local.deleteClip(*rowIn("hush", kCategoryHistory));
    drain();
    EXPECT_FALSE(rowIn("hush", kCategoryHistory));
    EXPECT_FALSE(rowIn("hush", kCategoryFavourite));
    EXPECT_FALSE(hasContentFile(hashOf("hush")));
    EXPECT_EQ(builds_, 2);
}

TEST_F(MenuActionsTest, FixedItemsOpenTheirWindowsAndQuit) {
    actions_->login();
    actions_->setting();
    actions_->encrypt();
    actions_->plugins();
    actions_->traffic();
    actions_->search();
    actions_->syncAll();
    actions_->syncFavourite();  // logged out: nothing
    logined_ = true;
    actions_->syncFavourite();
    actions_->quit();
    drain();
    // The entries are in order of opening, and one action can leave several: login opens the
    // settings window and then goes to its panel 1.
    EXPECT_EQ(windows_.shown, (Strings{"settings", "panel 1", "settings", "settings", "panel 1", "encrypt", "plugins",
                                       "traffic", "search"}));
    EXPECT_EQ(sync_.syncs, (Strings{"non_fav", "fav"}));
    EXPECT_EQ(quits_, 1);
}

}  // namespace
}  // namespace tessaly::test
