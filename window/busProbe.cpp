#include "window/busProbe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorba::window {

namespace {

struct unixPlace {
    sockaddr_un address{};
    socklen_t length = 0;
};

/// The socket of the first unix entry of a bus address ("unix:path=/run/user/1000/bus",
/// "unix:abstract=/tmp/dbus-x,guid=..."); none where it names none.
std::optional<unixPlace> unixPlaceOf(const QString& address) {
    for (const QString& entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QStringLiteral("unix:")))
            continue;
        for (const QString& pair : entry.mid(5).split(u',')) {
            const bool abstract = pair.startsWith(QStringLiteral("abstract="));
            if (!abstract && !pair.startsWith(QStringLiteral("path=")))
                continue;
            // Values escape bytes as %XX; an abstract name begins with a NUL.
            const QByteArray name = QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
            const std::size_t offset = abstract ? 1 : 0;
            unixPlace place;
            if (name.isEmpty() || offset + std::size_t(name.size()) >= sizeof place.address.sun_path)
                return std::nullopt;
            place.address.sun_family = AF_UNIX;
            std::memcpy(place.address.sun_path + offset, name.constData(), std::size_t(name.size()));
            place.length =
                socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(name.size()) + (abstract ? 0 : 1));
            return place;
        }
    }
    return std::nullopt;
}

void appendUint32(QByteArray& bytes, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((value >> shift) & 0xFF);
}

void padTo8(QByteArray& bytes) {
    while (bytes.size() % 8 != 0)
        bytes += '\0';
}

/// org.freedesktop.DBus.Hello, the first call of every connection: a
/// little-endian method call with serial 1 and no body.
QByteArray helloMessage() {
    QByteArray fields;
    const auto field = [&fields](char code, char type, const QByteArray& value) {
        padTo8(fields); // each header field is a struct
        fields += code;
        fields += char(1); // the variant's signature: one type
        fields += type;
        fields += '\0';
        appendUint32(fields, quint32(value.size()));
        fields += value;
        fields += '\0';
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    QByteArray message("l\x01\x00\x01", 4);
    appendUint32(message, 0); // body length
    appendUint32(message, 1); // serial
    appendUint32(message, quint32(fields.size()));
    message += fields;
    padTo8(message);
    return message;
}

/// The client's half of the greeting: EXTERNAL authentication as this user, then Hello.
QByteArray greeting() {
    QByteArray text("\0AUTH EXTERNAL ", 15);
    text += QByteArray::number(qulonglong(::getuid())).toHex();
    text += "\r\nBEGIN\r\n";
    return text + helloMessage();
}

} // namespace

busProbe::busProbe(const QString& address, std::chrono::milliseconds limit, QObject* parent) : QObject(parent) {
    const auto later = [this](busAnswer answer) {
        QMetaObject::invokeMethod(
            this, [this, answer] { finish(answer); }, Qt::QueuedConnection);
    };
    const std::optional<unixPlace> place = unixPlaceOf(address);
    if (!place) {
        later(busAnswer::answers); // not ours to ask: Qt's connection tells
        return;
    }
    socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&place->address), place->length) != 0) {
        // A full backlog (EAGAIN) is a bus that does not take connections in time.
        later(socket >= 0 && errno == EAGAIN ? busAnswer::silent : busAnswer::none);
        return;
    }
    const QByteArray hello = greeting();
    if (::send(socket, hello.constData(), std::size_t(hello.size()), MSG_NOSIGNAL) != hello.size()) {
        later(busAnswer::silent);
        return;
    }
    readable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(readable.get(), &QSocketNotifier::activated, this, &busProbe::readAnswer);
    timeLimit.setSingleShot(true);
    connect(&timeLimit, &QTimer::timeout, this, [this] { finish(busAnswer::silent); });
    timeLimit.start(limit);
}

busProbe::~busProbe() {
    readable.reset();
    if (socket >= 0)
        ::close(socket);
}

void busProbe::readAnswer() {
    char buffer[512];
    const ssize_t got = ::read(socket, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0 || received.size() > 4096) {
        finish(busAnswer::silent); // it hung up, or says more than a greeting
        return;
    }
    received.append(buffer, got);
    const qsizetype lineEnd = received.indexOf("\r\n");
    if (lineEnd < 0)
        return;
    if (!received.startsWith("OK ")) {
        finish(busAnswer::none); // it does not let us in: Qt's connection would fail too
        return;
    }
    // The reply to Hello follows the authentication's line.
    if (received.size() > lineEnd + 2)
        finish(busAnswer::answers);
}

void busProbe::finish(busAnswer answer) {
    if (done)
        return;
    done = true;
    timeLimit.stop();
    readable.reset();
    if (socket >= 0) {
        ::close(socket);
        socket = -1;
    }
    emit finished(answer);
}

} // namespace quorba::window
