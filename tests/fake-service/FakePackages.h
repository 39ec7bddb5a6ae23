#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// The plug-in store's package host: tests put packages on a shelf of their own (parallel tests
// never meet), hold a shelf's next answers, and read which packages were asked for.
//   POST /_fake/packages?shelf=S&name=N   (body: the package)   puts a package
//   POST /_fake/packages_hold?shelf=S&ms=N                      the shelf's answers wait N ms
//   GET  /_fake/packages_log?shelf=S                            the names asked for, as JSON
//   GET  /packages/S/N                                          the package, or 404
//   GET  /redirect?to=URL                                       302 to URL
class FakePackages {
public:
    void mount(httplib::Server& server);

private:
    struct Shelf {
        std::map<std::string, std::string> packages;
        std::vector<std::string> log;
        int holdMs = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Shelf> shelves_;
};

}  // namespace fake
