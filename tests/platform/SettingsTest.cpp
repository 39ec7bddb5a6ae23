/*
 * Exercises the settings stores through their public calls, chiefly by writing with one store
 * object and opening a second on the same path, so that what is compared has been through the file
 * and not just through memory. The file cases work in temporary folders and also look at the disk
 * directly, for the text, the permissions and the files left beside it. Two small helpers read and
 * write raw text, and one shared list supplies values whose kinds are easily confused. The cases
 * on locations steer the default path through environment variables, which belong to the whole
 * process.
 */
#include "platform/Settings.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tessaly;
using namespace tessaly::platform;

namespace {

// Binary mode keeps the bytes exact for comparison. A file that can't be opened gives an empty
// string, not an error.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the text is flushed and the file closed before the next statement
// runs. Existing content is replaced.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Holds neighbours that a careless encoding would merge: 2 and 2.0, the string "abc" and the bytes
// of "abc", an empty string and empty data. Names must stay unique, because the reload case
// compares the number of stored keys with the size of this list. NaN can't be listed, as it never
// equals itself.
const std::vector<std::pair<std::string, SettingValue>>& everyKind() {
    static const std::vector<std::pair<std::string, SettingValue>> values = {
        {"false", false},
        {"true", true},
        {"zero", 0},
        {"int two", std::int64_t{2}},
        {"double two", 2.0},
        {"int max", std::int64_t{INT64_MAX}},
        {"int min", std::int64_t{INT64_MIN}},
        {"fraction", 0.1},
        {"string abc", "abc"},
        {"data abc", toBytes("abc")},
        {"empty string", ""},
        {"empty data", Bytes{}},
        {"binary data", Bytes{0, 255, 10, 0, 128}},
        {"string that looks like base64", "YWJj"},
        {"unicode", "剪贴板 ✓"},
        {"infinity", HUGE_VAL},
        {"array", SettingArray{1, 1.0, "1", toBytes("1"), true, SettingArray{}, SettingDictionary{}}},
        {"dictionary", SettingDictionary{{"int", 7}, {"nested", SettingDictionary{{"list", SettingArray{2.5, "x"}}}}}},
    };
    return values;
}

}  // namespace

TEST(FileSettingsStore, KeepsEveryKindApartAcrossAReload) {
    TempFolder folder;
    // The Tessaly folder is not made here, so the store has to create the parent of its file.
    const auto file = folder.path() / "Tessaly" / "settings.json";
    {
        auto store = makeFileSettingsStore(file);
        for (const auto& [key, value] : everyKind()) store->setValue(key, value);
        store->setValue("nan", std::nan(""));
    }
    auto reloaded = makeFileSettingsStore(file);
    for (const auto& [key, value] : everyKind()) {
        const auto read = reloaded->value(key);
        ASSERT_TRUE(read.has_value()) << key;
        // Compares which kind is held before comparing the value, so an integer 2 that came back
        // as the double 2.0 is caught whatever equality says about the two.
        EXPECT_EQ(read->value.index(), value.value.index()) << key;
        EXPECT_EQ(*read, value) << key;
    }
    // NaN needs a check of its own: an equality test on it would fail even after a perfect round
    // trip.
    const auto nan = reloaded->value("nan");
    ASSERT_TRUE(nan && nan->is<double>());
    EXPECT_TRUE(std::isnan(*nan->get<double>()));
    // The extra one is "nan". With 18 listed values the reloaded store must have 19 keys.
    EXPECT_EQ(reloaded->keys().size(), everyKind().size() + 1);
}

TEST(FileSettingsStore, RemovedValuesStayRemovedAfterAReload) {
    TempFolder folder;
    const auto file = folder.path() / "settings.json";
    {
        auto store = makeFileSettingsStore(file);
        store->setValue("kept", 1);
        store->setValue("gone", 2);
        store->removeValue("gone");
        // Removing a key that was never set must do no harm to the others.
        store->removeValue("never there");
    }
    auto reloaded = makeFileSettingsStore(file);
    EXPECT_EQ(reloaded->keys(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(reloaded->value("gone"));
}

TEST(FileSettingsStore, ReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
    TempFolder folder;
    const auto file = folder.path() / "settings.json";
    auto store = makeFileSettingsStore(file);
    store->setValue("version", "old");
    const std::string before = readText(file);
    // The descriptor stays bound to the file opened here, even after another file takes over its
    // name. Had the store rewritten the file in place, the new text would show through it.
    const int oldFile = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(oldFile, 0);

    store->setValue("version", "new");

    // A reader that had the old file open still sees all of it: the new one was moved into place.
    std::string seen(before.size() + 16, '\0');
    // The buffer is 16 bytes longer than the old text, so content that had grown would show up as
    // extra bytes instead of being cut off to a match.
    const ssize_t got = ::pread(oldFile, seen.data(), seen.size(), 0);
    ::close(oldFile);
    ASSERT_GE(got, 0);
    seen.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(seen, before);
    EXPECT_NE(readText(file).find("new"), std::string::npos);
    // One entry means just settings.json itself: a temporary file left behind would make it two.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(FileSettingsStore, TheFileIsTheOwnersOnly) {
    TempFolder folder;
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const auto file = folder.path() / "settings.json";
    makeFileSettingsStore(file)->setValue("LastClipHash", "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(std::filesystem::status(file).permissions(), ownerOnly);

    const auto older = folder.path() / "older.json";
    writeText(older, R"({"LastClipHash": "0123456789abcdef0123456789abcdef"})");
    // Opens the file to group and others (0644), so that loading has something to take away.
    std::filesystem::permissions(older, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // Nothing is set on this store: creating it is enough to bring the permissions down to 0600.
    auto store = makeFileSettingsStore(older);
    EXPECT_EQ(std::filesystem::status(older).permissions(), ownerOnly) << "tightened when loaded";
}

TEST(FileSettingsStore, OurConfigFolderIsTheOwnersOnly) {
    TempFolder folder;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    // Afterwards the pointer serves just to tell unset from set.
    const std::string saved = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    for (const bool existedOpen : {false, true}) {
        // Deletes the whole config folder, so the variable must already point into the temporary
        // folder. It also makes both rounds start without a folder.
        std::filesystem::remove_all(configFolder());
        if (existedOpen) {
            std::filesystem::create_directories(configFolder());
            // Mode 0755, which the store must reduce to 0700 although it did not create the
            // folder.
            std::filesystem::permissions(configFolder(),
                                         std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
        }
        makeFileSettingsStore(defaultSettingsFile())->setValue("deviceToken", "token");
        EXPECT_EQ(std::filesystem::status(configFolder()).permissions(), std::filesystem::perms::owner_all)
            << (existedOpen ? "an open folder is tightened" : "a new folder");
    }
    // An unset variable is unset again, not set to an empty string, so later cases in this process
    // find the environment as it was.
    if (previous) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(FileSettingsStore, ACorruptFileReadsAsEmptyAndIsKeptUntilTheNextWrite) {
    // Each text breaks a different rule of the format, in which a value is an object tagged with
    // its kind, such as {"int": 1}.
    const std::vector<std::string> corrupt = {
        "{\"a\": {\"int\": 1}",            // cut short
        "[1, 2]",                          // not an object
        "{\"a\": 1}",                      // untagged value
        "{\"a\": {\"data\": \"!!!\"}}",    // bad base64
        "{\"a\": {\"colour\": \"red\"}}",  // unknown kind
        "{\"a\": {\"int\": 1.5}}",         // wrong kind inside the tag
        std::string("\xff\xfe\x00", 3),    // not text
    };
    for (const auto& text : corrupt) {
        // A new folder per text, so a damaged copy set aside in one round can't satisfy the checks
        // of the next.
        TempFolder folder;
        const auto file = folder.path() / "settings.json";
        writeText(file, text);
        auto store = makeFileSettingsStore(file);
        EXPECT_TRUE(store->keys().empty()) << text;
        // Loading alone must not touch the file, even though its content was unusable.
        EXPECT_EQ(readText(file), text);
        // The first write is what moves the damaged text to settings.json.damaged and starts a new
        // file.
        store->setValue("fresh", true);
        const auto aside = folder.path() / "settings.json.damaged";
        EXPECT_EQ(readText(aside), text) << "the damaged file is kept aside";
        EXPECT_EQ(std::filesystem::status(aside).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The new file holds the fresh key alone; nothing is salvaged from the damaged one.
        EXPECT_EQ(makeFileSettingsStore(file)->keys(), std::vector<std::string>{"fresh"}) << text;
    }
}

TEST(FileSettingsStore, AMissingFileIsEmptyAndNotCreatedByReading) {
    TempFolder folder;
    const auto file = folder.path() / "Tessaly" / "settings.json";
    auto store = makeFileSettingsStore(file);
    EXPECT_TRUE(store->keys().empty());
    EXPECT_FALSE(store->value("anything"));
    // Neither opening the store nor asking for keys and values may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(FileSettingsStore, ConcurrentWritersLoseNothing) {
    TempFolder folder;
    const auto file = folder.path() / "settings.json";
    auto store = makeFileSettingsStore(file);
    std::vector<std::thread> threads;
    // The threads share one store but never a key: 4 threads with 25 writes each give 100 names,
    // from k0.0 to k3.24. The counter t is captured by value, since the loop changes it while
    // earlier threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) store->setValue("k" + std::to_string(t) + "." + std::to_string(i), i);
        });
    for (auto& thread : threads) thread.join();
    // Counted by a new store, so an update missing from the file is noticed even if the first
    // store still has it in memory.
    EXPECT_EQ(makeFileSettingsStore(file)->keys().size(), 100u);
}

TEST(MemorySettingsStore, KeepsValuesByKindWithoutAFile) {
    auto store = makeMemorySettingsStore();
    store->setValue("n", 3);
    EXPECT_TRUE(store->value("n")->is<std::int64_t>());
    // Setting an existing key replaces its kind along with its value: 3 was an integer, 3.0 is a
    // double.
    store->setValue("n", 3.0);
    EXPECT_TRUE(store->value("n")->is<double>());
    store->removeValue("n");
    EXPECT_FALSE(store->value("n"));
}

TEST(SettingsLocation, FollowsXdgConfigHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::filesystem::path expected;
    };
    // Just an absolute XDG_CONFIG_HOME counts. Unset, empty and relative values all fall back to
    // .config under HOME.
    const std::vector<Case> cases = {
        {"/xdg/config", "/home/u", "/xdg/config/Tessaly/settings.json"},
        {nullptr, "/home/u", "/home/u/.config/Tessaly/settings.json"},
        {"", "/home/u", "/home/u/.config/Tessaly/settings.json"},
        {"relative/path", "/home/u", "/home/u/.config/Tessaly/settings.json"},
    };
    for (const auto& c : cases) {
        // A null entry stands for an unset variable, which is a different case from the empty
        // string.
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(defaultSettingsFile(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(configFolder(), c.expected.parent_path());
    }
}

TEST(SettingsStore, SharedIsTheFileStoreUnlessAnotherIsInstalled) {
    TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    // The variable has to be set before this call, as the next check expects the file under the
    // temporary folder.
    SettingsStore::shared().setValue("written", true);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Tessaly" / "settings.json"));

    // The installed memory store starts empty, so the key written through the file store is no
    // longer found.
    SettingsStore::install(makeMemorySettingsStore());
    EXPECT_FALSE(SettingsStore::shared().value("written"));
}
