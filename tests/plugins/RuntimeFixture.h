/*
 * Gives each runtime test its own plug-in state over a fresh temporary folder, with helpers that
 * place plug-ins on disk or install them from packages. After placePlugin a test must call
 * load_plugins itself, while installPackage goes through install_plugin, which updates the state's
 * list.
 */
#pragma once

#include "PackageBuilder.h"
#include "plugins/runtime/ClipPluginRuntime.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace tessaly::test {

namespace fs = std::filesystem;

// A runtime over plugins/ and tmp/ of a fresh folder.
class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base());
        fs::create_directories(tmp());
        // A failed ASSERT in SetUp keeps the test body from running on a state that was not
        // initialised.
        ASSERT_EQ(plugins::init_with_path(base().string(), tmp().string(), *state), 1);
    }

    fs::path base() const { return home.path() / "plugins"; }
    fs::path tmp() const { return home.path() / "tmp"; }

    static void writeFile(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Writes a plug-in folder straight into the base folder.
    void placePlugin(const std::string& folder, const std::string& info, const std::string& main) {
        writeFile(base() / folder / "info.lua", info);
        writeFile(base() / folder / "main.lua", main);
    }

    plugins::install_result installPackage(const PackageBuilder& package,
                                           const std::optional<std::string>& expected = std::nullopt) {
        // The counter gives each package its own file, package1.cpk, then package2.cpk, so one
        // test can install several.
        const fs::path file = home.path() / ("package" + std::to_string(++packages_) + ".cpk");
        EXPECT_TRUE(package.write(file));
        return plugins::install_plugin(file.string(), *state, expected);
    }

    // Returns null when no record has the id. The record stays owned by plugin_list, so look it up
    // again after a load, an install or a removal.
    plugins::plugin* find(const std::string& bundleId) {
        for (auto& record : state->plugin_list)
            if (record->bundle_id == bundleId) return record.get();
        return nullptr;
    }

    std::set<std::string> everyPathUnder(const fs::path& root) const {
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().string());
        return paths;
    }

    TempFolder home;
    // Declared after home, so the state is released before the folder it works in.
    std::unique_ptr<plugins::clip_plugin_state> state = plugins::new_clip_state();

private:
    int packages_ = 0;
};

}  // namespace tessaly::test
