#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QLineEdit;
class QWidget;

namespace tessaly::test {

// The build folder: TESSALY_BUILD_DIR, else the working folder (ctest runs the tests there).
QString buildDir();
// The program under test: TESSALY_PROGRAM (an installed one), else build/bin/tessaly.
QString programPath();

// Xvfb and openbox (and, when asked, trayer) for this process only, ended with it. DISPLAY and
// QT_QPA_PLATFORM then point this process and the programs it starts at that display.
class PrivateDesktop {
public:
    // `programs`: what the tests need besides Xvfb and openbox.
    PrivateDesktop(QSize screen, std::vector<const char*> programs);
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // False when a program is missing (see missing()) or the display did not come up.
    bool start();
    // The first program that is not installed, or none.
    const char* missing() const { return missing_; }
    QSize screen() const { return screen_; }

    // A tray host along the top edge, at the right: a light panel, or a dark one.
    void startTray(int height, bool dark = false);
    void stopTray();

private:
    QSize screen_;
    std::vector<const char*> programs_;
    const char* missing_ = nullptr;
    QProcess server_;
    QProcess manager_;
    QProcess tray_;
};

// Brings the private desktop and the process's QApplication up before the first test. Make one
// per test program, registered with ::testing::AddGlobalTestEnvironment.
class DesktopEnvironment : public ::testing::Environment {
public:
    DesktopEnvironment(QSize screen, std::vector<const char*> programs, const char* applicationName);
    void SetUp() override;
    // The one made last in this process.
    static DesktopEnvironment& current();

    PrivateDesktop desktop;
    // Lives until the process ends: Qt must not be torn down among the exit handlers.
    QApplication* application = nullptr;

private:
    QByteArray applicationName_;
};

// Where a window is on the screen.
struct WindowPlace {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The mapped client window with this name and wider than `minimumWidth`, anywhere under the
// window manager's frames.
std::optional<WindowPlace> findWindow(const QByteArray& name, int minimumWidth);
// The window that holds the keyboard focus.
unsigned long focusedWindow();

// Input as the user makes it, through XTest.
void moveAndClick(int x, int y, int clicks = 1);
void pressKeys(std::initializer_list<unsigned long> modifiers, unsigned long key);
void typeText(const char* letters);

// The whole screen, also saved as build/test-screens/<name>.png.
QImage screenshot(const QString& name);

// Activates the widget's window and waits until it has the keyboard focus.
bool takesFocus(QWidget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The program under test on the private desktop, in a temporary HOME, beside another program's
// line edit (this test's own). The program is ended after each test.
class ProgramOnDesktopTest : public ::testing::Test {
protected:
    ProgramOnDesktopTest();
    ~ProgramOnDesktopTest() override;
    void SetUp() override;
    void TearDown() override;

    // The system environment with HOME and the XDG folders in the temporary HOME.
    QProcessEnvironment homeEnvironment() const;
    // The program in a D-Bus session of its own.
    void startProgram();
    // The program (or what runs it) with this environment.
    void launch(QProcessEnvironment environment, const QString& program, const QStringList& arguments);
    // What the program has written since the last call.
    std::string log();
    // Whether the program logs within the timeout that it is running: its monitor, hot keys and
    // menu are up then (what it wrote stays for log()).
    ::testing::AssertionResult programRuns(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // A copy made with xclip, and time for the clipboard monitor to store it.
    void copy(const QByteArray& text);
    QLineEdit& edit() { return *edit_; }
    void focusEdit();
    // Whether the line edit comes to hold the text (its text and the program's log when not).
    ::testing::AssertionResult editReceives(const QString& text);

    // The search panel: a mapped window "Tessaly" over the line edit.
    static std::optional<WindowPlace> panelWindow();
    // The "search" hot key, and the panel once it has the focus.
    std::optional<WindowPlace> openPanel();
    ::testing::AssertionResult panelCloses(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // After a moment for the last paste, the panel opened afresh over the emptied line edit and a
    // double click on its first item.
    void doubleClickFirstItem();

    DesktopEnvironment& environment_;
    QTemporaryDir home_;
    QProcess program_;

private:
    std::unique_ptr<QLineEdit> edit_;
    std::string unread_;  // read by programRuns(), not yet by log()
};

}  // namespace tessaly::test
