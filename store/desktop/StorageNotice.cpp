/*
 * Gives each StorageAlarm reason a title and text, and installs the teller that shows them through
 * UserNotice.
 */
#include "store/desktop/StorageNotice.h"

#include "store/desktop/UserNotice.h"

namespace tessaly {

StorageNoticeText storageNoticeText(StorageAlarm::Reason reason) {
    const std::string title = "剪贴板记录没有保存";
    switch (reason) {
    case StorageAlarm::Reason::NoKey:
        return {title, "读取不到数据库密钥（钥匙串已锁定或没有响应）。解锁后，下次复制时会再试一次。"};
    case StorageAlarm::Reason::WrongKey:
        return {title, "数据库密钥与剪贴板数据库不符，数据库保持原样。放回正确的密钥后重新启动即可。"};
    case StorageAlarm::Reason::ReadOnly:
        return {title, "数据文件夹 ~/Library/Tessaly 不可写（只读，或属于其他用户）。"};
    case StorageAlarm::Reason::Unreadable: return {title, "剪贴板数据库无法打开或读取，文件保持原样。详情见日志。"};
    case StorageAlarm::Reason::DiskFull: return {title, "磁盘已满，新的剪贴板记录无法写入。"};
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new Reason has no case.
    return {title, "详情见日志。"};
}

void installStorageNotice() {
    // An earlier raise is told on installation, so install the UserNotice deliverer first.
    StorageAlarm::install([](StorageAlarm::Reason reason) {
        const StorageNoticeText notice = storageNoticeText(reason);
        UserNotice::deliver(notice.title, notice.text);
    });
}

}  // namespace tessaly
