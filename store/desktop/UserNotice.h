#pragma once

#include <functional>
#include <string>

namespace tessaly {

// A user notification from the clip store (with the default sound). The program installs a
// deliverer that goes through its notification layer; until then a notice only writes its title
// to the log (never its text, which may be clip content). Thread-safe.
class UserNotice {
public:
    using Deliverer = std::function<void(const std::string& title, const std::string& informativeText)>;

    static void deliver(const std::string& title, const std::string& informativeText);
    // An empty deliverer puts back the default.
    static void install(Deliverer deliverer);
};

}  // namespace tessaly
