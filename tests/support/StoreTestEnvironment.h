#pragma once

#include "tests/support/TempHome.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"

namespace tessaly::test {

// A temporary HOME, the in-memory keychain and settings store.
inline std::filesystem::path installTestPlatform() {
    const auto home = makeTempHome();
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    return home;
}

}  // namespace tessaly::test
