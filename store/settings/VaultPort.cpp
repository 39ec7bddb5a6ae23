#include "store/VaultKeyCleaner.h"

#include <memory>
#include <mutex>

namespace tessaly {
namespace {

std::mutex cleanerMutex;
std::shared_ptr<const VaultKeyCleaner::Cleaner> installedCleaner;

}  // namespace

void VaultKeyCleaner::install(Cleaner cleaner) {
    auto next = cleaner ? std::make_shared<const Cleaner>(std::move(cleaner)) : nullptr;
    std::lock_guard lock(cleanerMutex);
    installedCleaner = std::move(next);
}

void VaultKeyCleaner::cleanKeyInfo() {
    std::shared_ptr<const Cleaner> cleaner;
    {
        std::lock_guard lock(cleanerMutex);
        cleaner = installedCleaner;
    }
    if (cleaner) (*cleaner)();  // outside the lock: the cleaner may install another one
}

}  // namespace tessaly
