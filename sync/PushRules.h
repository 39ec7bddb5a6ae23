#pragma once

#include "service/push/PushClipsManager.h"

namespace tessaly::sync {

// What a push loop does with a row once its push has ended.
enum class AfterPush {
    ClearAndGoOn,  // the row's mark is cleared (unless it changed meanwhile); the next step follows
    KeepAndGoOn,   // the row keeps its mark and the next step follows (the service detached it)
    Stop,          // the row keeps its mark; the loop waits for the next trigger
};

// A creation (history or favourite loop). A refusal for want of a vault key or a login stops
// the loop with the mark kept: an unlock re-marks only favourites and the newest clips, so a
// cleared mark would be a change never sent.
AfterPush afterPost(const service::PushOutcome& outcome);
// An update: an answer that is not a JSON object fails; -10 keeps the mark for a creation.
AfterPush afterPut(const service::PushOutcome& outcome);

}  // namespace tessaly::sync
