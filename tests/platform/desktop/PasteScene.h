#pragma once

#include "platform/desktop/KeySender.h"

#include <QWindow>

#include <vector>

namespace tessaly::platform::testing {

struct ReceivedKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode = 0;
};

// A window that records the keys it gets; modifier keys pressed on their own are left out.
class KeyWindow : public QWindow {
public:
    std::vector<ReceivedKey> presses;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows the window and waits until it has the focus.
void showActive(QWindow& window, int x);

// The user works in `target`; our panel opens (and takes the focus) and the paste follows.
// Answers the first key that arrived in `target`.
ReceivedKey pasteInto(KeySender& sender, KeyWindow& target, KeyWindow& panel);

}  // namespace tessaly::platform::testing
