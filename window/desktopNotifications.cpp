#include "window/desktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace quorba::window {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

/// The session bus's address: as the session says, else the per-user bus in
/// the runtime folder, else none (the bus library would start a bus of its
/// own for the display, which only a desktop session should do).
QString sessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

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
    // The address is read when first needed, not when the bus library first read it.
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return false;
    const QString name = QStringLiteral("quorba-notifications-%1").arg(quintptr(this));
    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name));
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
    // Never waited for: the window goes on at once, and a failure is no news.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        const QDBusPendingReply<uint> reply = *answer;
        const bool shown = !reply.isError();
        if (shown)
            shownId = reply.value();
        answer->deleteLater();
        emit answered(shown);
    });
}

} // namespace quorba::window
