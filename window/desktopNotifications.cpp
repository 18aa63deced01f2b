#include "window/desktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include <utility>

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

desktopNotifications::desktopNotifications(std::chrono::milliseconds answerWait) : wait(answerWait) {}

desktopNotifications::~desktopNotifications() {
    if (bus)
        QDBusConnection::disconnectFromBus(bus->name());
}

void desktopNotifications::show(const std::string& text) {
    if (bus) {
        send(text);
        return;
    }
    waiting = text;
    if (probe)
        return;
    // The address is read when needed, not when the bus library first read it.
    address = sessionBusAddress();
    if (address.isEmpty())
        return;
    probe = std::make_unique<busProbe>(address, wait);
    connect(probe.get(), &busProbe::finished, this, &desktopNotifications::probed);
}

void desktopNotifications::probed(busAnswer answer) {
    probe.release()->deleteLater(); // its signal is still being delivered
    const std::optional<std::string> text = std::exchange(waiting, std::nullopt);
    if (answer == busAnswer::answers) {
        // It answers: Qt's own greeting, which waits for the answer, is short now.
        const QString name = QStringLiteral("quorba-notifications-%1").arg(quintptr(this));
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name));
        if (!bus->isConnected()) {
            QDBusConnection::disconnectFromBus(name);
            bus.reset();
        }
    }
    // A later notification asks again.
    if (!bus) {
        if (answer == busAnswer::silent && text)
            emit answered(false);
        return;
    }
    if (text)
        send(*text);
}

void desktopNotifications::send(const std::string& text) {
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, servicePath, serviceName, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorba"));
    call << QStringLiteral("Quorba") << uint(shownId) << QStringLiteral("quorba") << QString::fromStdString(text)
         << QString() << QStringList() << hints << int(-1);
    // Never waited for: the window goes on at once, and a failure is no news.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call, int(wait.count())), this);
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
