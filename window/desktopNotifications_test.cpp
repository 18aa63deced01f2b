#include "window/desktopNotifications.h"

#include "window/frmMain.h"
#include "window/windowTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using quorba::window::desktopNotifications;
using quorba::window::frmMain;
using quorba::window::testing::waitUntil;
using quorba::window::testing::writeGzipDefinition;

namespace {

/// One Notify call as the service took it.
struct notifyCall {
    QString application;
    uint replaces = 0;
    QString summary;
    QString body;
};

/// A notification service on the bus that records each Notify and answers
/// with a number of its own.
class recordingService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<notifyCall> calls;

public slots:
    uint Notify(const QString& application, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        calls.push_back({application, replaces, summary, body});
        return uint(100 + calls.size());
    }
};

/// A notification service that takes each Notify and never answers it.
class silentService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    int calls = 0;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int, const QDBusMessage& message) {
        message.setDelayedReply(true); // and no reply ever comes
        ++calls;
        return 0;
    }
};

/// Never destroyed: Qt's bus thread lets go of an object registered on a
/// connection after disconnectFromBus has returned, as late as the process's
/// end (ThreadSanitizer saw it still at the object as the test class went).
template <class service_t>
service_t& lastingService() {
    static service_t* const service = new service_t;
    return *service;
}

} // namespace

/// The window's notifications reaching a notification service through a
/// session bus of the test's own.
class desktopNotificationsTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private:
    QTemporaryDir busFolder;
    pid_t busDaemon = 0;
    QString busAddress;
    recordingService& service = lastingService<recordingService>();
    silentService& silent = lastingService<silentService>();
    std::unique_ptr<QDBusConnection> serviceBus;

    /// Starts offering the service on the test's bus.
    void offerService(QObject* offered = nullptr) {
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, QStringLiteral("recording-service")));
        QVERIFY(serviceBus->isConnected());
        QVERIFY(serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                           offered ? offered : &service, QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    /// A window over the folder whose notifications go through notifier, with
    /// another window active.
    struct windowElsewhere {
        windowElsewhere(quorba::window::testing::appFolder& app, desktopNotifications& notifier)
            : window(app.folder(), speaker, notifier) {
            window.Form_Load();
        }
        /// Shown and active first, so that no late activation of it follows the other's.
        bool showWithTheOtherActive() {
            window.show();
            window.activateWindow();
            if (!QTest::qWaitForWindowActive(&window))
                return false;
            other.show();
            other.activateWindow();
            return QTest::qWaitForWindowActive(&other);
        }
        quorba::window::testing::recordedSounds speaker;
        quorba::window::testing::boxAnswerer boxes;
        frmMain window;
        QWidget other;
    };

private slots:
    void initTestCase() {
        // No service files: a name nobody owns is not started from anywhere.
        const QString config = busFolder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(busFolder.path())
                       .toUtf8());
        file.close();
        // Gone with the test, also when the test is killed (setpriv sets that, then
        // runs the bus); spawned, not forked, so that no thread of the test is copied.
        const QByteArray configOption = (QStringLiteral("--config-file=") + config).toLocal8Bit();
        std::vector<const char*> words{"setpriv", "--pdeathsig", "TERM", "dbus-daemon",
                                       configOption.constData(), "--nofork", nullptr};
        QCOMPARE(::posix_spawnp(&busDaemon, words[0], nullptr, nullptr, const_cast<char* const*>(words.data()), environ),
                 0);
        const QString socket = busFolder.filePath(QStringLiteral("bus"));
        QVERIFY2(waitUntil([&] { return QFileInfo::exists(socket); }, 10000),
                 "dbus-daemon does not start: scripts/setup installs it");
        busAddress = QStringLiteral("unix:path=") + socket;
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    }

    void cleanupTestCase() {
        if (serviceBus)
            QDBusConnection::disconnectFromBus(serviceBus->name());
        if (busDaemon > 0) {
            ::kill(busDaemon, SIGTERM);
            ::waitpid(busDaemon, nullptr, 0);
        }
    }

    void cleanup() {
        if (serviceBus) {
            // Let go here, not by the bus's own thread as the connection ends.
            serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            serviceBus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            QDBusConnection::disconnectFromBus(serviceBus->name());
            serviceBus.reset();
        }
        service.calls.clear();
        silent.calls = 0;
        endTest();
    }

    void onlyTheHotKeysSyncReachesTheServiceReplacingTheLastOne_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("hot key") << "hotKey" << "" << QStringList{QStringLiteral("Quorba: gzip \u2013 3 files, 1 failure")};
        QTest::newRow("button") << "button" << "" << QStringList();
        QTest::newRow("hot key, notify=0") << "hotKey" << "[window]\nnotify=0\n" << QStringList();
    }

    void onlyTheHotKeysSyncReachesTheServiceReplacingTheLastOne() {
        QFETCH(QString, start);
        QFETCH(QString, settings);
        QFETCH(QStringList, told);
        writeGzipDefinition(*app, 3);
        if (!settings.isEmpty())
            app->write(QStringLiteral("quorba.ini"), settings);
        offerService();
        desktopNotifications notifier;
        QSignalSpy answers(&notifier, &desktopNotifications::answered);
        windowElsewhere shown(*app, notifier);
        QVERIFY(shown.showWithTheOtherActive());
        if (start == QStringLiteral("hotKey"))
            shown.window.hotKey_Press();
        else
            shown.window.cmdSync->click();
        QVERIFY(!shown.window.driver().running());
        if (!told.isEmpty()) {
            QVERIFY(waitUntil([&] { return !answers.empty(); }, 10000)); // the number it is to replace
            QCOMPARE(answers.front().front().toBool(), true);
        }
        // The calls of one connection arrive in their order: once this one is
        // in, any the sync made are in too.
        notifier.show("last");
        QVERIFY(waitUntil([&] { return !service.calls.empty() && service.calls.back().summary == "last"; }, 10000));
        QStringList summaries;
        for (const notifyCall& call : service.calls)
            summaries << call.summary;
        QCOMPARE(summaries, told << QStringLiteral("last"));
        QCOMPARE(service.calls.front().application, QStringLiteral("Quorba"));
        QCOMPARE(service.calls.front().replaces, 0u);
        // Each one replaces the one before, by the number the service gave it.
        if (service.calls.size() == 2)
            QCOMPARE(service.calls.back().replaces, 101u);
        QVERIFY(shown.boxes.messages.empty());
    }

    void withoutAServiceOrABusTheSyncEndsAsEver_data() {
        QTest::addColumn<bool>("bus");
        QTest::newRow("no service on the bus") << true;
        QTest::newRow("no bus") << false;
    }

    void withoutAServiceOrABusTheSyncEndsAsEver() {
        QFETCH(bool, bus);
        // Not a word on standard error either.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        writeGzipDefinition(*app, 3);
        if (!bus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busFolder.filePath("no-such-bus").toUtf8());
        desktopNotifications notifier;
        QSignalSpy answers(&notifier, &desktopNotifications::answered);
        windowElsewhere shown(*app, notifier);
        QVERIFY(shown.showWithTheOtherActive());
        shown.window.hotKey_Press();
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        QVERIFY(!shown.window.driver().running());
        QVERIFY(shown.window.driver().log().find("processing:3files") != std::string::npos);
        QVERIFY(app->read(QStringLiteral("processing.quorba.log")).contains(QStringLiteral("processing:3files")));
        if (bus) {
            // The bus says no at once; nothing waits for a service.
            QVERIFY(waitUntil([&] { return !answers.empty(); }, 10000));
            QCOMPARE(answers.front().front().toBool(), false);
        } else {
            QCOMPARE(answers.size(), 0); // no call was made: nothing to answer
        }
        QVERIFY(shown.boxes.messages.empty());
    }

    void aServiceThatNeverAnswersHoldsNothingUp() {
        writeGzipDefinition(*app, 3);
        offerService(&silent);
        // The first call is never answered while the second goes out.
        desktopNotifications notifier(std::chrono::minutes(1));
        QSignalSpy answers(&notifier, &desktopNotifications::answered);
        windowElsewhere shown(*app, notifier);
        QVERIFY(shown.showWithTheOtherActive());
        shown.window.hotKey_Press();
        QVERIFY(waitUntil([&] { return silent.calls == 1; }, 10000));
        bool eventsRan = false;
        QTimer::singleShot(0, this, [&] { eventsRan = true; });
        QVERIFY(waitUntil([&] { return eventsRan; }, 10000));
        shown.window.hotKey_Press();
        QVERIFY(!shown.window.driver().running());
        QVERIFY(shown.window.driver().log().find("processing:3files") != std::string::npos);
        // Not queued behind the unanswered one.
        QVERIFY(waitUntil([&] { return silent.calls == 2; }, 10000));
        QCOMPARE(answers.size(), 0);

        // One waited for a short while is given up as not shown.
        desktopNotifications shortWait(std::chrono::milliseconds(200));
        QSignalSpy given(&shortWait, &desktopNotifications::answered);
        shortWait.show("unanswered");
        QVERIFY(given.wait(10000));
        QCOMPARE(given.front().front().toBool(), false);
        QVERIFY(waitUntil([&] { return silent.calls == 3; }, 10000));
        QVERIFY(shown.boxes.messages.empty());
    }

    void aBusThatNeverAnswersHoldsNothingUp() {
        // A socket that takes connections (into its backlog) and never says a word.
        const QByteArray path = busFolder.filePath(QStringLiteral("silent-bus")).toLocal8Bit();
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        struct closer {
            int fd;
            ~closer() { ::close(fd); }
        } closeLater{listener};
        sockaddr_un place{};
        place.sun_family = AF_UNIX;
        std::strncpy(place.sun_path, path.constData(), sizeof place.sun_path - 1);
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&place), sizeof place), 0);
        QCOMPARE(::listen(listener, 16), 0);
        // Only the notifier is to meet it (Qt's own use of the session bus under
        // X would wait for it): it reads the address as a notification goes.
        const auto hotKeyPressWithTheSilentBus = [&](frmMain& window) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
            window.hotKey_Press();
            qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        };
        writeGzipDefinition(*app, 3);
        desktopNotifications notifier(std::chrono::milliseconds(500));
        QSignalSpy answers(&notifier, &desktopNotifications::answered);
        windowElsewhere shown(*app, notifier);
        QVERIFY(shown.showWithTheOtherActive());
        QElapsedTimer clock;
        clock.start();
        hotKeyPressWithTheSilentBus(shown.window);
        // Qt's own greeting would have held the window 25 s here.
        QVERIFY2(clock.elapsed() < 10000, "the sync waited on the bus");
        QVERIFY(!shown.window.driver().running());
        QVERIFY(shown.window.driver().log().find("processing:3files") != std::string::npos);
        bool eventsRan = false;
        QTimer::singleShot(0, this, [&] { eventsRan = true; });
        QVERIFY(waitUntil([&] { return eventsRan; }, 10000));
        // Given up: told as not shown, and the next one asks again.
        QVERIFY(waitUntil([&] { return answers.size() == 1; }, 10000));
        QCOMPARE(answers.front().front().toBool(), false);
        hotKeyPressWithTheSilentBus(shown.window);
        QVERIFY(waitUntil([&] { return answers.size() == 2; }, 10000));
        QVERIFY(shown.boxes.messages.empty());
    }
};

QUORBA_WINDOW_TEST(desktopNotificationsTest)

#include "desktopNotifications_test.moc"
