#include "window/desktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace quorba::window {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");
const QString connectionName = QStringLiteral("quorba-notifications");

} // namespace

desktopNotifications::desktopNotifications() = default;

desktopNotifications::~desktopNotifications() {
    if (bus)
        QDBusConnection::disconnectFromBus(bus->name());
}

bool desktopNotifications::connectOnce() {
    if (triedConnecting)
        return bus && bus->isConnected();
    triedConnecting = true;
    // The address as the session gives it now, not as the bus library first
    // read it; without one, the session bus where the library finds it.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    bus = std::make_unique<QDBusConnection>(address.isEmpty() ? QDBusConnection::sessionBus()
                                                              : QDBusConnection::connectToBus(address, connectionName));
    return bus->isConnected();
}

void desktopNotifications::show(const std::string& text) {
    if (!connectOnce())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, servicePath, serviceName, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorba"));
    call << QStringLiteral("Quorba") << uint(shownId) << QStringLiteral("quorba") << QString::fromStdString(text)
         << QString() << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        const QDBusPendingReply<uint> reply = *answered;
        if (!reply.isError())
            shownId = reply.value();
        answered->deleteLater();
    });
}

} // namespace quorba::window
