#include "RuntimeFixture.h"

#include <cstdlib>

namespace tessaly::test {
namespace {

// The plug-ins shipped with the program, loaded from the build's copy of the bundle.
class BuiltInPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("TESSALY_BUILD_DIR");
        const std::string bundle =
            build ? std::string(build) + "/share/tessaly/plugins.bundle" : TESSALY_BUILT_IN_PLUGINS;
        ASSERT_EQ(plugins::init_with_path(bundle, home.path().string(), *state), 1);
        plugins::load_plugins(state.get());
    }
    plugins::plugin& plugin(const std::string& bundleId) {
        for (auto& record : state->plugin_list)
            if (record->bundle_id == bundleId) return *record;
        throw std::runtime_error("no built-in plug-in " + bundleId);
    }
    TempFolder home;
    std::unique_ptr<plugins::clip_plugin_state> state = plugins::new_clip_state();
};

TEST_F(BuiltInPlugins, TrimRemovesTheBlanksAtBothEndsOfEveryLine) {
    plugins::plugin& trim = plugin("app.tessaly.plugin.trim-lines");
    const std::pair<std::string, std::string> cases[] = {
        {"  a  ", "a"}, {"\t a b \t\n  c", "a b\nc"}, {"a\r\n b \r\n", "a\nb\n"}, {"   \n\n", "\n\n"},
        {"", ""},       {"中文  ", "中文"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(plugins::plugin_execute_text(trim, text), trimmed) << text;
}

// Long runs of blanks inside a line made the pattern-based trim quadratic: at 100 KB it overran
// its budget and gave nothing. The trim is linear and answers.
TEST_F(BuiltInPlugins, TrimOfALongLineOfBlanksAnswers) {
    plugins::plugin& trim = plugin("app.tessaly.plugin.trim-lines");
    const std::string blanks(100 * 1024, ' ');
    EXPECT_EQ(plugins::plugin_execute_text(trim, blanks), "");
    EXPECT_EQ(plugins::plugin_execute_text(trim, " x" + blanks + "y "), "x" + blanks + "y");
}

}  // namespace
}  // namespace tessaly::test
