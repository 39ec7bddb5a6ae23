/*
 * Posts each block as a queued call to a QObject born on the constructing thread, so that thread's
 * event loop runs it, never async() itself.
 */
#include "platform/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace tessaly::platform {

QtMainQueue::QtMainQueue() : receiver_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(Block block) {
    QMetaObject::invokeMethod(receiver_.get(), std::move(block), Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == receiver_->thread(); }

}  // namespace tessaly::platform
