#pragma once

#include "platform/Queues.h"

#include <memory>

class QObject;

namespace tessaly::platform {

// The program's main queue: blocks run on the thread that made this queue (the Qt GUI thread)
// through its event loop. Make it on that thread once the QApplication exists, then install it.
// Blocks still queued when the queue is destroyed do not run.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void async(Block block) override;
    bool isCurrent() const override;

private:
    std::unique_ptr<QObject> receiver_;
};

}  // namespace tessaly::platform
