#pragma once

#include "window/busProbe.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QDBusConnection;

namespace quorba::window {

/// Where the window's desktop notifications go.
class notificationOutput {
public:
    virtual ~notificationOutput() = default;
    virtual void show(const std::string& text) = 0;
};

/// Notifications through the desktop's notification service on the session
/// bus (org.freedesktop.Notifications), each one replacing the previous one.
/// Nothing here waits on the bus: it is asked first whether it answers at
/// all (busProbe), each call is asynchronous and given up after answerWait,
/// and none waits behind another. Without a bus or a service nothing is
/// shown and nothing is said.
class desktopNotifications final : public QObject, public notificationOutput {
    Q_OBJECT
public:
    explicit desktopNotifications(std::chrono::milliseconds answerWait = std::chrono::seconds(5));
    ~desktopNotifications() override;

    /// While the bus is still being asked, only the newest text waits to be sent.
    void show(const std::string& text) override;

signals:
    /// A notification was answered: shown, or not (no service on the bus, no
    /// answer in time, a bus that does not answer). Where there is no bus at
    /// all, nothing is sent and nothing answers.
    void answered(bool shown);

private:
    void send(const std::string& text);
    void probed(busAnswer answer);

    std::chrono::milliseconds wait;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<busProbe> probe; // while the bus is asked
    QString address;
    std::optional<std::string> waiting;
    unsigned shownId = 0; // the service's number of the last one shown, to replace it
};

} // namespace quorba::window
