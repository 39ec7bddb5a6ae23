#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tessaly::platform::testing {

// Plays the desktop's notification server (org.freedesktop.Notifications) on a bus and keeps
// every notice it was sent, the "image-data" hint decoded.
class TestNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
        QImage image;  // from "image-data"; null when there was none
    };

    TestNotificationServer(QDBusConnection bus, QStringList capabilities);
    ~TestNotificationServer() override;
    bool isServing() const { return serving_; }

    std::vector<Notice> notices;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion);

private:
    QDBusConnection bus_;
    QStringList capabilities_;
    bool serving_ = false;
};

}  // namespace tessaly::platform::testing
