#pragma once

#include <QObject>

#include <memory>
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
/// The call never waits: without a bus or a service nothing is shown and
/// nothing is said.
class desktopNotifications final : public QObject, public notificationOutput {
    Q_OBJECT
public:
    desktopNotifications();
    ~desktopNotifications() override;

    void show(const std::string& text) override;

signals:
    /// The service answered a notification: shown, or refused (no service, say).
    void answered(bool shown);

private:
    bool connectOnce();

    std::unique_ptr<QDBusConnection> bus;
    bool triedConnecting = false;
    unsigned shownId = 0; // the service's number of the last one shown, to replace it
};

} // namespace quorba::window
