#pragma once

#include "FakeWorld.h"

#include <httplib.h>

namespace fake {

// The answers of a hostile service, scripted as faults:
//   deep_json     `size` objects nested in each other ({"a":{"a":...}}), a valid JSON text
//   huge          `size` bytes of a JSON string, its length announced
//   huge_chunked  the same without a length (chunked), so only counting the bytes stops it
//   trickle       `size` bytes of a valid answer ({"code":0} behind blanks), one every
//                 `intervalMs` ms: never idle long enough to trip an idle time-out
// False, leaving the response alone, for every other kind.
bool serveHostileAnswer(const Fault& fault, httplib::Response& response);

// Reads the fields of the hostile faults from a /_fake/faults body.
void readHostileShape(const json& body, Fault& fault);

}  // namespace fake
