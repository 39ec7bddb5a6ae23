/*
 * Sends each notice over D-Bus in two asynchronous steps: it first asks the server what it can
 * display, then sends the notice with its body shaped by that answer. notify() only queues the
 * work, so both calls start on the thread the notifier lives on. Both go through whenAnswered(),
 * which either runs the next step or falls back to showBalloon(). A notice carries its own copy
 * through the callbacks, so several can be under way at once without sharing state.
 */
#include "platform/desktop/dbus/DBusUserNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <spdlog/spdlog.h>

namespace tessaly::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Applies to each of the two calls separately: a slow GetCapabilities answer followed by a Notify
// that times out brings the balloon only after nearly 6 seconds.
constexpr int kAnswerTimeoutMs = 3000;
// Notification images are small on every desktop; a full screenshot would only fill the bus.
constexpr int kLargestImageSide = 256;

// Packs the image as the structure the "image-data" hint expects: width, height, bytes per row,
// has alpha, bits per sample, channels, pixels. A 1024x512 image is scaled to 256x128, giving rows
// of 1024 bytes and 131072 bytes of pixels; one with both sides at most 256 keeps its size.
QDBusArgument imageData(const QImage& source) {
    QImage image = source;
    if (image.width() > kLargestImageSide || image.height() > kLargestImageSide)
        image = image.scaled(kLargestImageSide, kLargestImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The constants written below (alpha, 8 bits, 4 channels) hold only for this format, so change
    // them together.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4 << bytes;
    argument.endStructure();
    return argument;
}

class DBusUserNotifier final : public QObject, public UserNotifier {
public:
    DBusUserNotifier(QDBusConnection bus, NotificationBalloon balloon)
        : bus_(std::move(bus)), balloon_(std::move(balloon)) {}

    // The lambda owns a copy of the notification, since the caller's reference may be gone when
    // the event loop runs it.
    void notify(const UserNotification& notification) override {
        QMetaObject::invokeMethod(
            this, [this, notification] { askCapabilities(notification); }, Qt::QueuedConnection);
    }

private:
    // The capabilities are asked afresh for every notice: the desktop's server may change.
    void askCapabilities(const UserNotification& notification) {
        if (!bus_.isConnected()) {
            showBalloon(notification, QStringLiteral("no session bus"));
            return;
        }
        auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        whenAnswered(
            message,
            [this, notification](const QDBusMessage& reply) {
                // A reply without arguments yields an empty list, so the body is then sent
                // unescaped as plain text.
                const QStringList capabilities = reply.arguments().value(0).toStringList();
                sendNotify(notification, capabilities.contains(QStringLiteral("body-markup")));
            },
            notification);
    }

    void sendNotify(const UserNotification& notification, bool bodyIsMarkup) {
        QString body = QString::fromStdString(notification.text);
        // With markup, "a < b" must travel as "a &lt; b"; a server without it would show the
        // entity literally.
        if (bodyIsMarkup) body = body.toHtmlEscaped();
        QVariantMap hints;
        if (!notification.image.isNull())
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(notification.image)));
        auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The arguments follow Notify's fixed signature, hence the unsigned 0u: it replaces no
        // earlier notice. The empty strings and list mean no icon and no actions, and -1 leaves
        // the display time to the server.
        message << QStringLiteral("Tessaly") << 0u << QString() << QString::fromStdString(notification.title) << body
                << QStringList() << hints << -1;
        whenAnswered(
            message, [](const QDBusMessage&) {}, notification);
    }

    template <class OnReply>
    void whenAnswered(const QDBusMessage& message, OnReply onReply, const UserNotification& notification) {
        // The watcher is a child of the notifier, so destroying the notifier also drops the
        // answers still awaited.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kAnswerTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, watcher, onReply, notification](QDBusPendingCallWatcher*) {
                             // The watcher is still emitting its signal here, so it is deleted
                             // later, from the event loop; reading its reply below stays valid.
                             watcher->deleteLater();
                             const QDBusMessage reply = watcher->reply();
                             // A timeout arrives as an error message too, so it needs no separate
                             // case.
                             if (reply.type() == QDBusMessage::ErrorMessage) {
                                 showBalloon(notification, reply.errorName());
                             } else {
                                 onReply(reply);
                             }
                         });
    }

    void showBalloon(const UserNotification& notification, const QString& why) {
        spdlog::info("Notice: no notification server answered ({}); shown in the tray", why.toStdString());
        // Without a balloon function the log line above is the only trace of the notice.
        if (balloon_) balloon_(notification);
    }

    QDBusConnection bus_;
    NotificationBalloon balloon_;
};

}  // namespace

std::unique_ptr<UserNotifier> makeDBusUserNotifier(QDBusConnection bus, NotificationBalloon balloon) {
    return std::make_unique<DBusUserNotifier>(std::move(bus), std::move(balloon));
}

}  // namespace tessaly::platform
