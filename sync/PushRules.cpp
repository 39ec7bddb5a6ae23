/*
 * Maps the outcome of a push to what its loop does next with the row and its mark.
 */
#include "sync/PushRules.h"

namespace tessaly::sync {
namespace {

using service::PushOutcome;
using service::PushRefusal;

bool wantsVaultOrLogin(PushRefusal refusal) {
    return refusal == PushRefusal::Gate || refusal == PushRefusal::NotEncryptable;
}

}  // namespace

AfterPush afterPost(const PushOutcome& outcome) {
    // Other refusals clear the mark; kept, it would make the loop pick the same row again.
    if (outcome.refused()) return wantsVaultOrLogin(outcome.refusal) ? AfterPush::Stop : AfterPush::ClearAndGoOn;
    return outcome.succeeded() ? AfterPush::ClearAndGoOn : AfterPush::Stop;
}

AfterPush afterPut(const PushOutcome& outcome) {
    if (outcome.refused()) return wantsVaultOrLogin(outcome.refusal) ? AfterPush::Stop : AfterPush::ClearAndGoOn;
    // Without a usable answer the mark stays for a later trigger.
    if (outcome.kind != PushOutcome::Kind::Answered) return AfterPush::Stop;
    return outcome.code == -10 ? AfterPush::KeepAndGoOn : AfterPush::ClearAndGoOn;
}

}  // namespace tessaly::sync
