/*
 * Holds one process-wide hook through which other code triggers a file step without depending on
 * the transfer code.
 */
#include "sync/FileService.h"

#include "core/Slot.h"

namespace tessaly::sync {
namespace {
Hook& hook() {
    static Hook instance;
    return instance;
}
}  // namespace

void FileService::install(std::function<void()> process) { hook().install(std::move(process)); }
void FileService::reset() { hook().reset(); }
void FileService::process() { hook().run(); }

}  // namespace tessaly::sync
