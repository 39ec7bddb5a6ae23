/*
 * Takes plug-in packages through install, inspection, loading, running and removal, and checks
 * both the result code and what is left on disk. Tests either build an archive with PackageBuilder
 * or lay out a plug-in folder with placePlugin, then look at the fixture's shared state and its
 * base() and tmp() folders. An install shows up in state at once, while folders placed by hand
 * appear there after load_plugins. The byte helpers patch a package that has already been written,
 * so that one entry can no longer be read whole.
 */
#include "RuntimeFixture.h"
#include "plugins/runtime/PackageUnzip.h"

#include <lua.hpp>

#include <unistd.h>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace tessaly::test {
namespace {

const std::string kIdentity = "function main(text) return text end";

TEST_F(RuntimeFixture, InstallResultsFollowThePackage) {
    // A path with no file and a file that is no archive have different result codes, so both are
    // tried before the readable archives below.
    const fs::path notZip = home.path() / "not-a-zip.cpk";
    writeFile(notZip, "plain text, no archive");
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
    // The file's path runs through Payload/, but the archive has no entry for the folder itself,
    // and the path alone does not count as one.
    cases.push_back({"no folder entries", PackageBuilder().file("Payload/x.cplugin/info.lua", manifest("a")),
                     plugins::INSTALL_NO_PAYLOAD});
    // x.cplugin has the right ending but is a file, so Payload is found and the search for a
    // plug-in folder inside it comes up empty.
    cases.push_back({"Payload holds files only", PackageBuilder().folder("Payload/").file("Payload/x.cplugin", "file"),
                     plugins::INSTALL_NO_PLUGIN_FOLDER});
    // This manifest runs without error; it is refused because it sets a name and no
    // plugin_bundle_id.
    cases.push_back({"no bundle id", PackageBuilder().plugin("x.cplugin", "plugin_name = 'n'", kIdentity),
                     plugins::INSTALL_BAD_MANIFEST});
    // Entry order matters to the unpacker. Both folders are found here, so the result is neither
    // of the two folder errors, but the manifest listed ahead of them does not count.
    cases.push_back({"folders listed after their files",
                     PackageBuilder()
                         .file("Payload/x.cplugin/info.lua", manifest("a"))
                         .folder("Payload/")
                         .folder("Payload/x.cplugin/"),
                     plugins::INSTALL_BAD_MANIFEST});
    cases.push_back({"manifest raises", PackageBuilder().plugin("x.cplugin", "error('no')", kIdentity),
                     plugins::INSTALL_BAD_MANIFEST});
    // The cases share one state and one pair of folders, so the emptiness checks also show that a
    // case starts with nothing left by the one before it.
    for (const auto& c : cases) {
        EXPECT_EQ(installPackage(c.package), c.expected) << c.what;
        EXPECT_TRUE(fs::is_empty(base())) << c.what;
        EXPECT_TRUE(fs::is_empty(tmp())) << c.what << ": the unpack folder is removed after every outcome";
    }
}

// Binary mode keeps the bytes exactly as stored, because offsets into this string are patched and
// the string is written back as the package.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads from the highest byte down, so the archive's little-endian fields come out the same on any
// host: bytes 78 56 34 12 give 0x12345678. The cast to unsigned char keeps a byte of 0x80 or more
// from being sign-extended over the bits above it. The four bytes from `at` must lie inside the
// string.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The inverse of le32, lowest byte first. It overwrites four existing bytes and never changes the
// length, so offsets found earlier stay valid.
void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Same byte order as le32: bytes 0B 01 give 0x010B, which is 267. The result is a size_t so that
// it can be added straight to an offset.
std::size_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// Where the local header of `name` starts in an archive, and where its data starts.
struct Located {
    // Both fields stay npos when no header carries the name; callers must test for that before
    // they index with them.
    std::size_t header = std::string::npos;
    std::size_t data = std::string::npos;
};
// Goes from one local header signature to the next and compares the name stored at offset 30.
// Offsets 26 and 28 hold the lengths of the name and of the extra field, and the data follows
// both. With a header at 0, the 26-byte name Payload/x.cplugin/main.lua and no extra field, the
// data starts at 56. A signature that turns up by chance inside some entry's data is passed over,
// as the name does not match there.
Located locate(const std::string& bytes, const std::string& name) {
    for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
        const std::size_t nameLength = le16(bytes, at + 26);
        if (bytes.compare(at + 30, nameLength, name) == 0) return {at, at + 30 + nameLength + le16(bytes, at + 28)};
    }
    return {};
}

// A main.lua of the size the testers saw, that compresses.
std::string longMain(const std::string& answer) {
    // The answer sits in the first line and the rest is Lua comments, so the size can grow without
    // changing what main returns.
    std::string main = "function main(t) return '" + answer + "' end\n";
    // The numbers run 0, 919, 838 and so on, which keeps the filler from being one repeated line
    // that would deflate to very little. The deflate damage below needs at least 32 compressed
    // bytes to stay inside the entry.
    for (int line = 0; main.size() < 3265; ++line)
        main += "-- filler line " + std::to_string(line * 7919 % 1000) + "\n";
    return main;
}

// An entry that libzip cannot read whole fails the install; the version before it stays.
TEST_F(RuntimeFixture, APackageWithADamagedEntryInstallsNothing) {
    const std::string mainName = "Payload/x.cplugin/main.lua";
    struct Case {
        const char* what;
        bool stored;
        // Must edit the bytes without changing their count, since `entry` holds offsets found
        // before the call.
        void (*damage)(std::string& bytes, Located entry, const std::string& mainName);
    };
    // The first case relies on stored data being the script's own bytes: one changed bit, 100
    // bytes in, leaves the archive's structure readable and makes only the checksum disagree.
    const Case cases[] = {
        {"a stored entry fails its CRC", true,
         [](std::string& bytes, Located entry, const std::string&) { bytes[entry.data + 100] ^= 0x20; }},
        {"damaged deflate data", false,
         [](std::string& bytes, Located entry, const std::string&) {
             // Offset 18 of the local header is the compressed size. The 16 changed bytes begin
             // halfway through the deflate data, so the entry starts out readable and goes wrong
             // on the way.
             const std::uint32_t compressed = le32(bytes, entry.header + 18);
             for (std::size_t i = 0; i < 16; ++i) bytes[entry.data + compressed / 2 + i] ^= 0x5a;
         }},
        {"more data than the central directory declares", false,
         [](std::string& bytes, Located, const std::string& name) {
             // Searching from the first central directory record skips the copy of the name in the
             // local header. The name begins 46 bytes into its record, so stepping back 46 gives
             // the record's start.
             const std::size_t central = bytes.find(name, bytes.find("PK\x01\x02")) - 46;
             // Offset 24 of the record is the uncompressed size. Declaring 100 bytes fewer leaves
             // the deflate data itself intact but makes it yield more than announced.
             putLe32(bytes, central + 24, le32(bytes, central + 24) - 100);
         }},
    };
    // The version that has to survive. It answers "one" and the damaged packages answer "two", so
    // a half-replaced script would show.
    ASSERT_EQ(installPackage(PackageBuilder().plugin("x.cplugin", manifest("x", "1.0"), longMain("one"))),
              plugins::INSTALL_OK);
    for (const auto& c : cases) {
        PackageBuilder package;
        if (c.stored) package.stored();
        package.plugin("x.cplugin", manifest("x", "2.0"), longMain("two"));
        const fs::path file = home.path() / "damaged.cpk";
        ASSERT_TRUE(package.write(file));
        std::string bytes = readAll(file);
        const Located entry = locate(bytes, mainName);
        // Stops the test before a damage function could index the string with npos.
        ASSERT_NE(entry.data, std::string::npos) << c.what;
        c.damage(bytes, entry, mainName);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the install opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

        // installPackage takes a builder, so the patched file is handed to install_plugin
        // directly.
        EXPECT_EQ(plugins::install_plugin(file.string(), *state), plugins::INSTALL_UNZIP_FAILED) << c.what;
        plugins::plugin* kept = find("x");
        ASSERT_NE(kept, nullptr) << c.what;
        // The version shows that the entry in state was kept, and running it shows that its script
        // still works.
        EXPECT_EQ(kept->version, "1.0") << c.what;
        EXPECT_EQ(plugins::plugin_execute_text(*kept, "t"), "one") << c.what;
        EXPECT_TRUE(fs::is_empty(tmp())) << c.what;
    }
}

TEST_F(RuntimeFixture, APackageOfMoreThanTenThousandEntriesIsRefused) {
    // Builds a package with exactly `entries` entries, for any count from four up, because
    // plugin() already adds four. With 10 the loop adds m4 to m9, six more files.
    const auto packageOf = [](std::size_t entries) {
        PackageBuilder package;
        package.plugin("x.cplugin", manifest("x"), kIdentity);  // four entries
        for (std::size_t i = 4; i < entries; ++i) package.file("Payload/x.cplugin/m" + std::to_string(i) + ".lua", "");
        return package;
    };
    // The limit is inclusive: kMaxEntries passes and one more is refused. The refusal comes first
    // because base() can be checked for emptiness only before the other package is installed.
    EXPECT_EQ(installPackage(packageOf(plugins::kMaxEntries + 1)), plugins::INSTALL_UNZIP_FAILED);
    EXPECT_TRUE(fs::is_empty(base()));
    EXPECT_EQ(installPackage(packageOf(plugins::kMaxEntries)), plugins::INSTALL_OK);
}

// A built-in plug-in is never replaced; an installed one only when the install may replace it; a
// package can be read without installing it.
TEST_F(RuntimeFixture, AnInstallReplacesOnlyWhatItMay) {
    ASSERT_EQ(
        installPackage(PackageBuilder().plugin("x.cplugin", manifest("x", "1.0"), "function main() return 'one' end")),
        plugins::INSTALL_OK);
    // Writes the package into home, outside base() and tmp(), so that it doesn't disturb the
    // checks on those. The id "x" and version "2.0" give x2.0.cpk. The non-ASCII name lets the
    // summary show that UTF-8 text comes through unchanged.
    const auto write = [&](const std::string& bundleId, const std::string& version) {
        const fs::path file = home.path() / (bundleId + version + ".cpk");
        EXPECT_TRUE(PackageBuilder().plugin("p.cplugin", manifest(bundleId, version, "名字"), kIdentity).write(file));
        return file.string();
    };
    plugins::package_summary summary;
    EXPECT_EQ(plugins::inspect_package(write("x", "2.0"), *state, summary), plugins::INSTALL_OK);
    EXPECT_EQ(summary.bundle_id, "x");
    EXPECT_EQ(summary.version, "2.0");
    EXPECT_EQ(summary.name, "名字");
    // An empty version does not keep a package from being read.
    EXPECT_EQ(plugins::inspect_package(write("y", ""), *state, summary), plugins::INSTALL_OK);
    EXPECT_TRUE(fs::is_empty(tmp()));
    EXPECT_FALSE(plugins::is_installed(*state, "y"));

    plugins::install_options builtIn;
    // No plug-in with this id is installed, so the refusal comes from the list and not from a
    // clash with an installed one.
    builtIn.builtInBundleIds = {"upper"};
    EXPECT_EQ(plugins::install_plugin(write("upper", "9.0"), *state, builtIn), plugins::INSTALL_REPLACES_BUILT_IN);
    EXPECT_FALSE(plugins::is_installed(*state, "upper"));

    plugins::install_options keep;
    // Matters only when the bundle id is already there: "x" is refused and keeps 1.0, while "z"
    // installs under the same options.
    keep.replaceInstalled = false;
    EXPECT_EQ(plugins::install_plugin(write("x", "2.0"), *state, keep), plugins::INSTALL_REPLACES_INSTALLED);
    ASSERT_NE(find("x"), nullptr);
    EXPECT_EQ(find("x")->version, "1.0");
    EXPECT_EQ(plugins::install_plugin(write("z", "1.0"), *state, keep), plugins::INSTALL_OK) << "nothing to replace";
    EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(RuntimeFixture, InstallsUnderTheDigestOfTheBundleIdAndUpgradesInPlace) {
    ASSERT_EQ(installPackage(PackageBuilder().plugin("x.cplugin", manifest("com.example.x", "1.0"), kIdentity)),
              plugins::INSTALL_OK);
    // The folder is named after the digest of the id, not after the x.cplugin folder in the
    // archive, so a later package finds the same place whatever its own folder is called.
    const fs::path target = base() / (plugins::md5_hex_string("com.example.x") + ".cplugin");
    EXPECT_TRUE(fs::is_directory(target));
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->version, "1.0");
    // The stored path ends in a slash.
    EXPECT_EQ(state->plugin_list[0]->path, base().string() + "/" + target.filename().string() + "/");

    // Folder name, version and script all differ from the first package and only the bundle id is
    // the same, so the id alone must make this an upgrade.
    ASSERT_EQ(installPackage(PackageBuilder().plugin("other-name.cplugin", manifest("com.example.x", "1.1"),
                                                     "function main(t) return 'v1.1' end")),
              plugins::INSTALL_OK);
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->version, "1.1");
    // The first version would return "x" here, so this shows that the new script is the one that
    // runs, not just that the version text changed.
    EXPECT_EQ(plugins::plugin_execute_text(*state->plugin_list[0], "x"), "v1.1");
    EXPECT_EQ(std::distance(fs::directory_iterator(base()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(RuntimeFixture, ADownloadNamingAnotherBundleIdReplacesNothing) {
    ASSERT_EQ(installPackage(PackageBuilder().plugin("x.cplugin", manifest("com.example.x", "1.0"), kIdentity)),
              plugins::INSTALL_OK);
    // The second argument is the bundle id the caller expects. The same package layout installs
    // above; here the mismatch between the two ids is what refuses it.
    EXPECT_EQ(
        installPackage(PackageBuilder().plugin("x.cplugin", manifest("com.evil.y", "9.0"), kIdentity), "com.example.x"),
        plugins::INSTALL_BAD_MANIFEST);
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(state->plugin_list[0]->bundle_id, "com.example.x");
}

TEST_F(RuntimeFixture, HostileEntryNamesWriteNothingOutsideTheUnpackFolder) {
    // Taken before the package is written. Removing these paths from the later listing leaves what
    // the install and its package file added under home.
    const auto before = everyPathUnder(home.path());
    // An absolute name, two that climb out through "..", and one of 2108 bytes. None of them is an
    // entry for the Payload folder, hence the expected result.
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
    // These two places lie outside home, where the comparison of listings cannot see them.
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
    // Shows three conversions at once: a name of 1500 bytes is cut to 1023, the Lua number 1.5
    // becomes the text "1.5", and a table, which has no text form here, becomes an empty string.
    placePlugin("a.cplugin",
                "plugin_name = '" + std::string(1500, 'n') +
                    "'\nplugin_version = 1.5\nplugin_desc = {}\nplugin_bundle_id = 'a'",
                kIdentity);
    // Of these four only no-main loads, as its script runs without error. The others lack a bundle
    // id, raise while loading, or have a folder name without the .cplugin ending.
    placePlugin("no-id.cplugin", "plugin_name = 'x'", kIdentity);
    placePlugin("no-main.cplugin", manifest("b"), "x = 1");
    placePlugin("bad-main.cplugin", manifest("c"), "error('at load')");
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
    // Only text and numbers count as results; nil, a table and a raised error all give nullopt.
    // The explicit length of 5 keeps the NUL byte in the C++ string, and the expected "[ab]" shows
    // that the script sees the text up to that byte.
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
    // Odd rounds raise and even rounds return, 5000 of each, so a single value left behind on
    // either path would show in the stack height below.
    for (int i = 0; i < 10000; ++i) plugins::plugin_execute_text(*p, i % 2 ? "error" : "x");
    EXPECT_EQ(lua_gettop(p->L), 0);
    EXPECT_EQ(plugins::plugin_execute_text(*p, "still"), "[still]");
}

TEST_F(RuntimeFixture, RemovalDeletesLinksNotWhatTheyPointAt) {
    const fs::path elsewhere = home.path() / "elsewhere";
    writeFile(elsewhere / "keep.txt", "keep");
    placePlugin("linked-inside.cplugin", manifest("inside"), kIdentity);
    // Deleting the plug-in's folder has to remove this link without walking through it into
    // elsewhere.
    fs::create_directory_symlink(elsewhere, base() / "linked-inside.cplugin" / "link");
    const fs::path real = home.path() / "real.cplugin";
    writeFile(real / "info.lua", manifest("outside"));
    writeFile(real / "main.lua", kIdentity);
    // Here the entry in the plug-ins folder is itself the link, so removal must take away the link
    // and leave the real folder whole.
    fs::create_directory_symlink(real, base() / "link.cplugin");
    plugins::load_plugins(state.get());
    ASSERT_EQ(state->count(), 2);

    plugins::remove_plugin(find("inside")->path, *state);
    EXPECT_FALSE(fs::exists(base() / "linked-inside.cplugin"));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    plugins::remove_plugin(find("outside")->path, *state);
    // is_symlink looks at the link itself, where exists would follow it.
    EXPECT_FALSE(fs::is_symlink(base() / "link.cplugin"));
    EXPECT_TRUE(fs::exists(real / "main.lua"));
    EXPECT_EQ(state->count(), 0);
}

}  // namespace
}  // namespace tessaly::test
