#include "PasteScene.h"

#include "X11TestSession.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace tessaly::platform::testing {

void KeyWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) return;
    presses.push_back({event->key(), event->modifiers(), event->nativeScanCode()});
}

void showActive(QWindow& window, int x) {
    window.setGeometry(x, 40, 200, 120);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(pumpUntil([&] { return window.isActive(); })) << "the test window never got the focus";
}

ReceivedKey pasteInto(KeySender& sender, KeyWindow& target, KeyWindow& panel) {
    target.presses.clear();
    panel.presses.clear();
    showActive(target, 20);
    sender.rememberActiveWindow();
    showActive(panel, 400);
    EXPECT_TRUE(sender.postPasteKeystroke());
    EXPECT_TRUE(pumpUntil([&] { return !target.presses.empty(); })) << "no key arrived in the window of the paste";
    EXPECT_TRUE(panel.presses.empty()) << "the key went to our panel";
    return target.presses.empty() ? ReceivedKey{} : target.presses.front();
}

}  // namespace tessaly::platform::testing
