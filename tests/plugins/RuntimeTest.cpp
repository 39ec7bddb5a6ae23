/*
 * Tests the plug-in runtime on real files: installing packages, loading folders, running main and
 * removing plug-ins. Install tests build an archive, install it, then look at the result code, the
 * state's list and what is left in the base and tmp folders. Load tests place folders by hand,
 * call load_plugins and fetch records through find. Each test starts from the empty state and
 * folders of RuntimeFixture, which is why exact counts can be expected.
 */
#include "RuntimeFixture.h"

#include <lua.hpp>

#include <unistd.h>

namespace tessaly::test {
namespace {

const std::string kIdentity = "function main(text) return text end";

TEST_F(RuntimeFixture, InstallResultsFollowThePackage) {
    const fs::path notZip = home.path() / "not-a-zip.cpk";
    writeFile(notZip, "plain text, no archive");
    // A missing file and a file that is no archive have separate results. Both bypass
    // installPackage, which would write a proper package first.
    EXPECT_EQ(plugins::install_plugin((home.path() / "missing.cpk").string(), *state), plugins::INSTALL_NO_PACKAGE);
    EXPECT_EQ(plugins::install_plugin(notZip.string(), *state), plugins::INSTALL_UNZIP_FAILED);

    struct Case {
        const char* what;
        PackageBuilder package;
        plugins::install_result expected;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"no Payload folder", PackageBuilder().folder("Other/").file("Other/a.txt", "x"), plugins::INSTALL_NO_PAYLOAD});
    // A file's path does not stand in for its folders: without an entry for Payload/ itself, the
    // package counts as having no Payload.
    cases.push_back({"no folder entries", PackageBuilder().file("Payload/x.cplugin/info.lua", manifest("a")),
                     plugins::INSTALL_NO_PAYLOAD});
    // x.cplugin is a plain file here; the suffix alone does not make it a plug-in folder.
    cases.push_back({"Payload holds files only", PackageBuilder().folder("Payload/").file("Payload/x.cplugin", "file"),
                     plugins::INSTALL_NO_PLUGIN_FOLDER});
    cases.push_back({"no bundle id", PackageBuilder().plugin("x.cplugin", "plugin_name = 'n'", kIdentity),
                     plugins::INSTALL_BAD_MANIFEST});
    // Both folders exist in the end, so the layout is accepted, but info.lua was listed before its
    // folder and the manifest cannot be read.
    cases.push_back({"folders listed after their files",
                     PackageBuilder()
                         .file("Payload/x.cplugin/info.lua", manifest("a"))
                         .folder("Payload/")
                         .folder("Payload/x.cplugin/"),
                     plugins::INSTALL_BAD_MANIFEST});
    // The manifest is run as Lua, so an error raised in it counts as a bad manifest.
    cases.push_back({"manifest raises", PackageBuilder().plugin("x.cplugin", "error('no')", kIdentity),
                     plugins::INSTALL_BAD_MANIFEST});
    for (const auto& c : cases) {
        EXPECT_EQ(installPackage(c.package), c.expected) << c.what;
        EXPECT_TRUE(fs::is_empty(base())) << c.what;
        EXPECT_TRUE(fs::is_empty(tmp())) << c.what << ": the unpack folder is removed after every outcome";
    }
}

TEST_F(RuntimeFixture, InstallsUnderTheDigestOfTheBundleIdAndUpgradesInPlace) {
    ASSERT_EQ(installPackage(PackageBuilder().plugin("x.cplugin", manifest("com.example.x", "1.0"), kIdentity)),
              plugins::INSTALL_OK);
    // The folder name is derived from the bundle id and not from the name inside the package.
    // x.cplugin and, later, other-name.cplugin therefore land in the same place, and the second
    // replaces the first.
    const fs::path target = base() / (plugins::md5_hex_string("com.example.x") + ".cplugin");
    EXPECT_TRUE(fs::is_directory(target));
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->version, "1.0");
    // The recorded path ends in a slash; code that compares or removes by path has to expect it.
    EXPECT_EQ(state->plugin_list[0]->path, base().string() + "/" + target.filename().string() + "/");

    ASSERT_EQ(installPackage(PackageBuilder().plugin("other-name.cplugin", manifest("com.example.x", "1.1"),
                                                     "function main(t) return 'v1.1' end")),
              plugins::INSTALL_OK);
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->version, "1.1");
    // Running the script proves that the new code is live and not just that the version field
    // changed.
    EXPECT_EQ(plugins::plugin_execute_text(*state->plugin_list[0], "x"), "v1.1");
    // Counts the entries in the base folder; a second one would mean the old version was left
    // beside the new.
    EXPECT_EQ(std::distance(fs::directory_iterator(base()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(RuntimeFixture, ADownloadNamingAnotherBundleIdReplacesNothing) {
    ASSERT_EQ(installPackage(PackageBuilder().plugin("x.cplugin", manifest("com.example.x", "1.0"), kIdentity)),
              plugins::INSTALL_OK);
    // When an expected id is passed, the manifest must name the same one. The package is otherwise
    // well formed and has a higher version, 9.0 against 1.0, and is still refused.
    EXPECT_EQ(
        installPackage(PackageBuilder().plugin("x.cplugin", manifest("com.evil.y", "9.0"), kIdentity), "com.example.x"),
        plugins::INSTALL_BAD_MANIFEST);
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->bundle_id, "com.example.x");
}

TEST_F(RuntimeFixture, HostileEntryNamesWriteNothingOutsideTheUnpackFolder) {
    // The snapshot covers the whole home folder, because a name that climbs out of the unpack
    // folder would first land somewhere in there. The two checks at the end look at places outside
    // home.
    const auto before = everyPathUnder(home.path());
    // Four names that must not be written: one absolute, two that climb with "..", and one more
    // than 2100 characters long. There is no Payload/ entry, hence the result below.
    PackageBuilder package;
    package.file("/abs-escape.txt", "x")
        .file("a/../../escape.txt", "x")
        .file("../escape2.txt", "x")
        .file("Payload/" + std::string(2100, 'n'), "x");
    EXPECT_EQ(installPackage(package), plugins::INSTALL_NO_PAYLOAD);
    auto after = everyPathUnder(home.path());
    for (const auto& path : before) after.erase(path);
    // Only the package file itself is new.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(fs::path(*after.begin()).extension(), ".cpk");
    EXPECT_FALSE(fs::exists(home.path().parent_path() / "escape.txt"));
    EXPECT_FALSE(fs::exists("/abs-escape.txt"));
}

TEST_F(RuntimeFixture, AFailedPackageNeverLeaksIntoTheNextInstall) {
    // The first package unpacks a complete plug-in beside a broken Payload layout...
    EXPECT_EQ(installPackage(PackageBuilder().plugin("stale.cplugin", "plugin_name = 'x'", kIdentity)),
              plugins::INSTALL_BAD_MANIFEST);
    // ...the next has no plug-in folder of its own and must not find the stale one.
    EXPECT_EQ(installPackage(PackageBuilder().folder("Payload/")), plugins::INSTALL_NO_PLUGIN_FOLDER);
    EXPECT_EQ(state->count(), 0);
}

TEST_F(RuntimeFixture, ManifestValuesAreReadAsTextAndCut) {
    // One manifest covers three conversions: the name of 1500 characters is cut to 1023, the
    // number 1.5 becomes the text "1.5", and the table, which has no text form, becomes an empty
    // string.
    placePlugin("a.cplugin",
                "plugin_name = '" + std::string(1500, 'n') +
                    "'\nplugin_version = 1.5\nplugin_desc = {}\nplugin_bundle_id = 'a'",
                kIdentity);
    // Without a bundle id the folder is skipped, and the others still load.
    placePlugin("no-id.cplugin", "plugin_name = 'x'", kIdentity);
    placePlugin("no-main.cplugin", manifest("b"), "x = 1");
    // main.lua is run while loading, so an error at its top level keeps the plug-in out of the
    // list.
    placePlugin("bad-main.cplugin", manifest("c"), "error('at load')");
    // The content is in order, but the folder name lacks .cplugin, so it is passed over.
    placePlugin("not-a-plugin", manifest("d"), kIdentity);
    plugins::load_plugins(state.get());
    ASSERT_EQ(state->count(), 2);  // a, and b (whose missing main only fails when run)
    plugins::plugin* a = find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name.size(), 1023u);
    EXPECT_EQ(a->version, "1.5");
    EXPECT_EQ(a->desc, "");
    EXPECT_EQ(plugins::plugin_execute_text(*find("b"), "x"), std::nullopt);
}

TEST_F(RuntimeFixture, MainResultsAndTheStackStaysFlat) {
    placePlugin("m.cplugin", manifest("m"), R"(
        function main(text)
          if text == "nil" then return nil end
          if text == "table" then return {} end
          if text == "error" then error("boom") end
          if text == "number" then return 42 end
          if text == "bad-utf8" then return "\255\254" end
          return "[" .. text .. "]"
        end)");
    plugins::load_plugins(state.get());
    plugins::plugin* p = find("m");
    ASSERT_NE(p, nullptr);
    // Nil, a table and a raised error all give no result, while a number is turned into text.
    // "ab\0cd" needs its explicit length of 5, or the std::string itself would stop at the zero
    // byte; the script still sees only "ab", because the runtime ends the text there.
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"nil", std::nullopt},
        {"table", std::nullopt},
        {"error", std::nullopt},
        {"number", "42"},
        {std::string("ab\0cd", 5), "[ab]"},
        {"bad-utf8", "\xff\xfe"},  // the runtime passes bytes; the manager refuses them
    };
    for (const auto& c : cases) EXPECT_EQ(plugins::plugin_execute_text(*p, c.in), c.out) << c.in;
    // Odd rounds raise an error and even rounds succeed, 5000 of each. A value left on the Lua
    // stack by either path would pile up and show in lua_gettop.
    for (int i = 0; i < 10000; ++i) plugins::plugin_execute_text(*p, i % 2 ? "error" : "x");
    EXPECT_EQ(lua_gettop(p->L), 0);
    EXPECT_EQ(plugins::plugin_execute_text(*p, "still"), "[still]");
}

TEST_F(RuntimeFixture, RemovalDeletesLinksNotWhatTheyPointAt) {
    const fs::path elsewhere = home.path() / "elsewhere";
    writeFile(elsewhere / "keep.txt", "keep");
    placePlugin("linked-inside.cplugin", manifest("inside"), kIdentity);
    // Deleting the plug-in's tree must unlink this entry; following it would delete keep.txt.
    fs::create_directory_symlink(elsewhere, base() / "linked-inside.cplugin" / "link");
    const fs::path real = home.path() / "real.cplugin";
    writeFile(real / "info.lua", manifest("outside"));
    writeFile(real / "main.lua", kIdentity);
    // Here the plug-in folder itself is a link. It loads like a real folder, hence the count of 2.
    fs::create_directory_symlink(real, base() / "link.cplugin");
    plugins::load_plugins(state.get());
    ASSERT_EQ(state->count(), 2);

    plugins::remove_plugin(find("inside")->path, *state);
    EXPECT_FALSE(fs::exists(base() / "linked-inside.cplugin"));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    // On POSIX a link named with a trailing slash resolves to its target, so removal has to act on
    // the link's own name, or the real folder would be lost.
    plugins::remove_plugin(find("outside")->path, *state);
    // is_symlink looks at the link itself, while exists would follow it and also report false for
    // a link whose target was gone.
    EXPECT_FALSE(fs::is_symlink(base() / "link.cplugin"));
    EXPECT_TRUE(fs::exists(real / "main.lua"));
    EXPECT_EQ(state->count(), 0);
}

}  // namespace
}  // namespace tessaly::test
