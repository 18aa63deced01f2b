#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace quorba::window {

/// How a session bus took a first greeting.
enum class busAnswer {
    answers, // it authenticated us and answered Hello
    none,    // nothing listens there (no such socket, refused)
    silent,  // it took the connection but did not answer in time, or refused us
};

/// Asks a D-Bus bus whether it answers, without waiting: the greeting a
/// connection begins with (authentication, then Hello) on a socket of its
/// own, the answer read as it comes in the event loop. Qt's own connection
/// waits for that greeting up to 25 s, so it is opened only once the bus has
/// shown it answers. Addresses other than unix paths and abstract names are
/// taken as answering: nothing here can ask them.
class busProbe final : public QObject {
    Q_OBJECT
public:
    busProbe(const QString& address, std::chrono::milliseconds limit, QObject* parent = nullptr);
    ~busProbe() override;

signals:
    /// Once, from the event loop.
    void finished(quorba::window::busAnswer answer);

private:
    void readAnswer();
    void finish(busAnswer answer);

    int socket = -1;
    std::unique_ptr<QSocketNotifier> readable;
    QTimer timeLimit;
    QByteArray received;
    bool done = false;
};

} // namespace quorba::window
