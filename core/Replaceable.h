#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaly {

// The slot behind a process-wide instance that tests may replace (shared()/install()).
// The default is made on first use. A replaced instance is kept alive until exit, so a
// reference someone took from shared() earlier never dangles.
template <class T>
class Replaceable {
public:
    explicit Replaceable(std::function<std::unique_ptr<T>()> makeDefault) : makeDefault_(std::move(makeDefault)) {}

    T& get() {
        std::lock_guard lock(mutex_);
        if (!current_) current_ = makeDefault_();
        return *current_;
    }

    void install(std::unique_ptr<T> instance) {
        std::lock_guard lock(mutex_);
        if (current_) retired_.push_back(std::move(current_));
        current_ = std::move(instance);
        installed_ = true;
    }

    // True once something was installed; a seam that wraps this one checks it first.
    bool isInstalled() {
        std::lock_guard lock(mutex_);
        return installed_;
    }

private:
    std::mutex mutex_;
    std::function<std::unique_ptr<T>()> makeDefault_;
    std::unique_ptr<T> current_;
    std::vector<std::unique_ptr<T>> retired_;
    bool installed_ = false;
};

}  // namespace tessaly
