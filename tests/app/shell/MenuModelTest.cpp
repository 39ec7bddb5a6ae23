// The status menu as the model builds it from a real clip store.
#include "CaptureFixture.h"
#include "ShellFixture.h"

#include "app/MenuModel.h"
#include "store/history/DBKeeper.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

using Strings = std::vector<std::string>;

class MenuModelTest : public CaptureTest {
protected:
    MenuModel::Context loggedOut() const {
        MenuModel::Context context;
        // 15 × 1024 × 1024 bytes, the limit behind the "(大于15MB)" mark. The 20000000-byte image
        // below lies above it.
        context.maxFileSize = 15728640;
        return context;
    }
};

TEST_F(MenuModelTest, AnEmptyStoreShowsTheTitleTheFavouritesAndTheFixedItems) {
    const auto menu = MenuModel::buildMenu(loggedOut());
    // With no clips the favourites entry sits at index 2 and the fixed items begin at index 4, an
    // offset that a later test relies on.
    EXPECT_EQ(titlesOf(menu), (Strings{"历史记录", "-", "收藏", "-", "登录/注册", "搜索", "设置", "退出"}));
    const auto* favourites = itemTitled(menu, "收藏");
    ASSERT_NE(favourites, nullptr);
    // The favourites submenu keeps its count heading and separator even when it has nothing to
    // list.
    EXPECT_EQ(titlesOf(favourites->children), (Strings{"收藏 (0个)", "-"}));
    EXPECT_EQ(itemTitled(menu, "搜索")->keyEquivalent, "/");
}

TEST_F(MenuModelTest, ARecordWithoutContentGetsNoItemButKeepsItsKey) {
    // Falling timestamps make the newest-first history run in the order of i, so history[i] is
    // "clip i" and would get the key for position i + 1.
    for (int i = 0; i < 30; ++i) addClip({.text = "clip " + std::to_string(i), .timestamp = 2000 - i});
    auto history = DBKeeper::getAllHistory();
    ASSERT_EQ(history.size(), 30u);
    history[2].set_content(std::nullopt);  // a stored row always has one; a record from elsewhere may not
    // The history is passed in because the store still holds the content that was just removed
    // from this copy.
    const auto clips = clipItemsOf(MenuModel::buildMenu(loggedOut(), history, {}));
    ASSERT_EQ(clips.size(), 29u);
    EXPECT_EQ(clips[1].keyEquivalent, "2");
    // "clip 2" is dropped and its key "3" goes unused: "clip 2" would have been third, so "clip 3"
    // moves up to index 2 but keeps "4". Keys follow the place in the history, not the place in
    // the menu. The last clip, thirtieth in the history, still has ";".
    EXPECT_EQ(clips[2].title, "clip 3");
    EXPECT_EQ(clips[2].keyEquivalent, "4");
    EXPECT_EQ(clips[28].keyEquivalent, ";");
}

// Each row is stored alone and checked for title, image, tooltip, action and alternate. The first
// three rows pin the cut: 25 UTF-16 units, counted with the outer blanks, stay whole apart from
// trimming, while 26 units are cut to the first 20 plus " …". In the emoji row the twentieth unit
// is the first half of a surrogate pair, so the cut falls back to 19 units instead of splitting
// the character.
TEST_F(MenuModelTest, TitlesAndMarksByKindAndPrivacy) {
    const std::string emojiAtCut =
        std::string(19, 'e') + "\xF0\x9F\x98\x80" + "tail of the text";  // U+1F600 at units 19-20
    const struct {
        ClipRow row;
        std::string title;
        std::string image;
        bool alternate;
    } cases[] = {
        {{.text = "  twenty-five units long "}, "twenty-five units long", "", true},
        {{.text = "twenty-six units long text"}, "twenty-six units lon …", "", true},
        {{.text = emojiAtCut}, std::string(19, 'e') + " …", "", true},
        {{.text = "a secret", .secert = 1}, "[*隐私*] a secret", "important", true},
        {{.text = "report.pdf", .type = "file_pdf+zip+enc"}, "[文件] report.pdf", "file_icon", false},
        {{.text = "hidden.pdf", .type = "file_pdf+zip+enc", .secert = 1},
         "[文件][隐私] hidden.pdf",
         "file_icon",
         false},
        {{.text = "aW1hZ2U=", .type = "image_data+zip+enc"}, "", "", false},
        {{.text = "cHJpdmF0ZQ==", .type = "image_data+zip+enc", .secert = 1}, "[隐私](仅本地)", "", false},
        {{.text = "YmlnIGltYWdl", .type = "image_data+zip+enc", .fileSize = 20000000}, "(大于15MB)(仅本地)", "", false},
        {{.text = "from the future", .type = "video_mp4"}, "未知类型，请更新客户端", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.text);
        // Leaves the row's clip as the sole one in the store, which is why each case expects one
        // item with the key "1".
        clearStore();
        addClip(c.row);
        const auto menu = MenuModel::buildMenu(loggedOut());
        const auto clips = clipItemsOf(menu);
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].title, c.title);
        EXPECT_EQ(clips[0].image, c.image);
        EXPECT_EQ(clips[0].keyEquivalent, "1");
        // An image's content goes to the thumbnail and gives no tooltip. The other kinds show
        // their full content as the tooltip, even where the title is shortened or replaced.
        if (c.row.type.starts_with("image")) {
            EXPECT_EQ(clips[0].thumbnail, c.row.text);
            EXPECT_FALSE(clips[0].toolTip);
        } else {
            EXPECT_EQ(clips[0].toolTip, c.row.text);
        }
        // Compares two booleans, so it checks both ways: the unknown type has no action, and the
        // known types must have one.
        EXPECT_EQ(clips[0].action == MenuAction::None, c.row.type == "video_mp4");
        // A text's alternate follows it: "↑" and its title, chosen with Meta.
        const bool hasAlternate = menu[2].alternate;
        // The heading is at index 0 and the single clip at index 1, so an alternate, if there is
        // one, has to be at index 2.
        EXPECT_EQ(hasAlternate, c.alternate);
        if (hasAlternate) {
            EXPECT_EQ(menu[2].title, "↑" + c.title);
            EXPECT_EQ(menu[2].action, MenuAction::ShiftClickItem);
            EXPECT_EQ(menu[2].keyModifiers, MenuEntry::kControl);
        }
    }
}

TEST_F(MenuModelTest, FixedItemsFollowLoginVaultKeyNewVersionAndQuota) {
    const struct {
        const char* name;
        MenuModel::Context context;
        Strings tail;  // the titles after the favourites
        Strings favouritesTail;
    } cases[] = {
        {"logged out", {}, {"登录/注册", "搜索", "设置", "退出"}, {"-"}},
        {"logged in without a vault key",
         {.logined = true},
         {"同步历史记录", "激活数据保险箱", "搜索", "用量", "设置", "退出"},
         {"-", "同步收藏"}},
        {"with a key, over quota, new version",
         {.logined = true,
          .hasVaultKey = true,
          .needShowUpdate = true,
          .newVersion = "7.1",
          .lightColor = "#ff0808",
          .isExceed = true},
         {"同步历史记录", "搜索", "用量(今日已超量)", "设置 (!新版本 7.1)", "退出"},
         {"-", "同步收藏"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto menu = MenuModel::buildMenu(c.context);
        const auto titles = titlesOf(menu);
        // The store is empty here, so the heading, the favourites entry and their two separators
        // take the first four places.
        EXPECT_EQ(Strings(titles.begin() + 4, titles.end()), c.tail);
        const auto favourites = titlesOf(itemTitled(menu, "收藏")->children);
        // Skips the heading with the count and compares what follows it.
        EXPECT_EQ(Strings(favourites.begin() + 1, favourites.end()), c.favouritesTail);
        // The entry is missing in two of the three cases. The tail compared above already settles
        // when it must be there, so this checks just its colour.
        if (const auto* encrypt = itemTitled(menu, "激活数据保险箱")) {
            EXPECT_TRUE(encrypt->red);
        }
        // The title changes with the quota, so the lookup has to use the one that fits the case.
        // Logged out, there is no such entry and the check is skipped.
        if (const auto* traffic = itemTitled(menu, c.context.isExceed ? "用量(今日已超量)" : "用量")) {
            EXPECT_EQ(traffic->tint, c.context.lightColor);
        }
        // Found by position because its title changes with a new version. The quit item is last,
        // so settings is second from the end.
        const auto* settings = &menu[menu.size() - 2];
        EXPECT_EQ(settings->image, c.context.needShowUpdate ? "new-version" : "ic_settings_applications_18pt");
    }
}

TEST_F(MenuModelTest, TheSyncSubmenuShowsARunningFullSync) {
    for (const bool syncing : {false, true}) {
        const auto sync = MenuModel::syncMenu({.logined = true, .syncingNonFavourite = syncing});
        EXPECT_EQ(titlesOf(sync), (Strings{"快速同步", "同步收藏", syncing ? "同步中..." : "全量同步云端非收藏记录"}));
        // While the full sync runs, its entry stays in place with a new title but can't be chosen,
        // so a second run can't be started from it.
        EXPECT_EQ(sync[2].enabled, !syncing);
        EXPECT_EQ(sync[2].image, "cloud_download_cloud_download_symbol");
    }
}

TEST_F(MenuModelTest, TwoHundredFavouritesOnlyTheFirstThirtyHaveKeys) {
    // Five more than the menu shows, so both the heading and the item count have to stop at 200.
    for (int i = 0; i < 205; ++i) {
        addClip({.text = "favourite " + std::to_string(i),
                 .timestamp = 10000 - i,
                 .category = kCategoryFavourite,
                 .favourite = 5});
    }
    addClip({.text = "history one", .timestamp = 20000});
    const auto menu = MenuModel::buildMenu(loggedOut());
    const auto favourites = itemTitled(menu, "收藏")->children;
    EXPECT_EQ(favourites[0].title, "收藏 (200个)");
    // The submenu also holds its heading and separator, so the clips are filtered out before they
    // are indexed.
    const auto clips = clipItemsOf(favourites);
    ASSERT_EQ(clips.size(), 200u);
    EXPECT_EQ(clips[0].keyEquivalent, "1");  // the same keys as the history items
    EXPECT_EQ(clips[29].keyEquivalent, ";");
    // Keys run out after the thirtieth clip, and the rest get an empty string.
    EXPECT_EQ(clips[30].keyEquivalent, "");
    for (const auto& clip : favourites) EXPECT_FALSE(clip.alternate);
    // History and favourites number their keys separately: the one history clip still gets "1"
    // beside 200 favourites.
    EXPECT_EQ(clipItemsOf(menu)[0].keyEquivalent, "1");
}

}  // namespace
}  // namespace tessaly::test
