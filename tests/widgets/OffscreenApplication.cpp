#include <QApplication>

#include <gtest/gtest.h>

namespace {

// One application for the test process, made before any test and never destroyed.
class OffscreenApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tessaly-widgets-test";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static auto* application = new QApplication(argc, argv);
        (void)application;
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

}  // namespace
