#pragma once

#include <functional>

#include <cstddef>
#include <string>

namespace tessaly {

// The General panel's rules, without widgets.

// The clipboard polling interval in seconds: CLIP_MONITOR_SPEED, 0.6 when absent (or not a
// positive number).
double storedPollingInterval();
// A slider value in seconds as stored: cut toward zero to tenths (0.97 -> 0.9), never below 0.1.
double pollingIntervalFromSlider(double seconds);
// Stores the interval under CLIP_MONITOR_SPEED as a double.
void storePollingInterval(double seconds);
// The number's usual decimal text: 0.6, 1, 1.5.
std::string intervalText(double seconds);

// The buttons of the clear question, in the order they may be shown.
enum class ClearButton { Local, Online, Cancel };
enum class ClearAct { Nothing, ClearLocal, ClearOnline };

// What the pressed button does. The online clear runs only when its button was shown and the
// user is still logged in when the answer arrives; anything else than the two clear buttons
// (Cancel, closing the question) does nothing.
ClearAct clearActFor(ClearButton pressed, bool onlineButtonShown, bool loggedInNow);

// Deletes every clip that is not a favourite, then the content files no remaining clip needs, on
// a queue of its own (the windows stay live however many clips there are); then, on the main
// queue, posts DATA_CHANGED and calls `done` with the number of clips deleted.
void clearLocalHistory(std::function<void(std::size_t)> done = {});

}  // namespace tessaly
