#pragma once

#include <memory>

namespace tessaly::platform {

// Posts the synthetic paste keystroke (Ctrl+V) to the window the user worked in.
// Call it on the GUI thread.
class KeySender {
public:
    virtual ~KeySender() = default;

    // Notes the window that is active now; call it just before one of our panels opens. The next
    // paste gives the focus back to it first (once: a paste forgets the window).
    virtual void rememberActiveWindow() = 0;

    // Ctrl+V with the key that types "v" in the current keyboard layout. True when the key
    // events were posted.
    virtual bool postPasteKeystroke() = 0;

    // The process's sender: the installed one, else the XTest one.
    static KeySender& shared();
    static void install(std::unique_ptr<KeySender> sender);
};

// XTest on the X display named by DISPLAY. Without a display or the XTest extension every
// paste logs "No event source" and posts nothing.
std::unique_ptr<KeySender> makeXTestKeySender();

}  // namespace tessaly::platform
