#pragma once

#include "search/ControlState.h"
#include "search/KeyMan.h"

#include <optional>

namespace tessaly::search {

// Where a key press in the panel's window goes.
enum class KeyRoute {
    Normal,        // the widget with the focus gets it
    TypeToSearch,  // switch to typing, then the press reaches the search field
    Table,         // the topmost key-handling controller's key table
};

struct KeyRoutingInput {
    bool focusIsEditable = false;   // an editable text has the focus
    bool hasKeyController = false;  // the topmost view (overlay or the panel's content) has a key table
    bool topIsSearchView = false;   // that view is the panel's content itself, no overlay over it
    ControlState state = ControlState::none;
    KeyPress press;
};

KeyRoute routeKey(const KeyRoutingInput& input);

// A Qt key press as a panel key: the X keycode through the key table, else (synthetic events
// without one) the Qt key on a US layout; Ctrl = Command, Alt = Option, Meta = Control, the
// keypad bit for keypad keys; Backtab is Shift+Tab. Nothing for keys outside the table.
std::optional<KeyPress> keyPressFor(unsigned nativeScanCode, int qtKey, unsigned qtModifiers);

}  // namespace tessaly::search
