/*
 * Registers an object and a bus name so that notification calls from the code under test land in
 * Notify, which appends each one to a vector and answers the new count as its id. Calls from
 * another connection arrive through the Qt event loop, so a test has to keep that loop turning
 * before it reads the notices.
 */
#include "tests/support/TestNotificationServer.h"

#include <QDBusArgument>

namespace tessaly::platform::testing {

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// (iiibiiay): width, height, row stride, alpha, bits per sample, channels, RGB(A) bytes.
QImage decodeImageData(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
    argument.endStructure();
    // The byte count covers full rows, the last row's padding included: 3 x 2 RGB pixels with
    // stride 12 need 24 bytes, and 23 give a null image.
    if (bits != 8 || width <= 0 || height <= 0 || bytes.size() < stride * height) return {};
    const QImage::Format format = channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // A QImage built on a foreign buffer does not own it, so copy() takes the pixels before
    // `bytes` is destroyed.
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), width, height, stride, format).copy();
}

}  // namespace

TestNotificationServer::TestNotificationServer(QDBusConnection bus, QStringList capabilities)
    : bus_(std::move(bus)), capabilities_(std::move(capabilities)) {
    // The object goes up before the name, so a client that sees the name already finds the object.
    serving_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && bus_.registerService(kName);
}

TestNotificationServer::~TestNotificationServer() {
    bus_.unregisterService(kName);
    bus_.unregisterObject(kPath);
}

QStringList TestNotificationServer::GetCapabilities() { return capabilities_; }

uint TestNotificationServer::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                    const QString& body, const QStringList&, const QVariantMap& hints, int) {
    notices.push_back({appName, summary, body, hints, decodeImageData(hints.value(QStringLiteral("image-data")))});
    // Ids start at 1, as the protocol does not allow 0. The replaced id is ignored, so an update
    // adds a second notice.
    return static_cast<uint>(notices.size());
}

void TestNotificationServer::CloseNotification(uint) {}

QString TestNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("test notifications");
}

}  // namespace tessaly::platform::testing
