/*
 * Passes a notice to the installed deliverer on the caller's thread, or logs its title when there
 * is none.
 */
#include "store/desktop/UserNotice.h"

#include "core/Slot.h"

#include <spdlog/spdlog.h>

namespace tessaly {
namespace {

Slot<UserNotice::Deliverer>& installed() {
    static Slot<UserNotice::Deliverer> slot;
    return slot;
}

}  // namespace

void UserNotice::deliver(const std::string& title, const std::string& informativeText) {
    const auto deliverer = installed().get();
    // Both tests are needed: the slot may hold nothing, and calling an empty std::function throws.
    if (deliverer && *deliverer) {
        (*deliverer)(title, informativeText);
    } else {
        spdlog::info("user notice: {}", title);
    }
}

void UserNotice::install(Deliverer deliverer) {
    if (deliverer) {
        installed().install(std::move(deliverer));
    } else {
        installed().reset();
    }
}

}  // namespace tessaly
