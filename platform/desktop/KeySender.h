#pragma once

#include <memory>

namespace tessaly::platform {

// Posts the synthetic paste keystroke to the window the user worked in: Ctrl+V, or Shift+Insert
// in a terminal (there Ctrl+V inserts the next character literally).
// Call it on the GUI thread.
class KeySender {
public:
    virtual ~KeySender() = default;

    // Notes the window that is active now; call it just before one of our panels opens. The next
    // paste gives the focus back to it first (once: a paste forgets the window).
    virtual void rememberActiveWindow() = 0;

    // Gives the focus back to the remembered window without pasting, and forgets the window (a
    // panel closed without a choice). Leaves the focus where it is when the user has put it into
    // another program meanwhile. False when none was remembered or it did not get it.
    virtual bool returnFocus() = 0;

    // Ctrl+V with the key that types "v" in the current keyboard layout, or Shift+Insert when the
    // focused window is a terminal (which then finds the clipboard's text in the primary selection
    // too). Modifier keys the user still holds are lifted for the keystroke and pressed again after
    // it. True when the key events were posted.
    virtual bool postPasteKeystroke() = 0;

    // The process's sender: the installed one, else the XTest one.
    static KeySender& shared();
    static void install(std::unique_ptr<KeySender> sender);
};

// XTest on the X display named by DISPLAY. Without a display or the XTest extension every
// paste logs "No event source" and posts nothing.
std::unique_ptr<KeySender> makeXTestKeySender();

}  // namespace tessaly::platform
