#pragma once

#include "store/db/StorageAlarm.h"

#include <string>

namespace tessaly {

struct StorageNoticeText {
    std::string title;
    std::string text;
};

// What the user is told when clips are not being stored, by reason.
StorageNoticeText storageNoticeText(StorageAlarm::Reason reason);

// Tells the user, through the program's user notices, the first time a run raises the alarm.
void installStorageNotice();

}  // namespace tessaly
