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
#include <QTest>

#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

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

} // namespace

/// The window's notifications reaching a notification service through a
/// session bus of the test's own.
class desktopNotificationsTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private:
    QTemporaryDir busFolder;
    pid_t busDaemon = 0;
    QString busAddress;
    recordingService service;
    std::unique_ptr<QDBusConnection> serviceBus;

    /// Starts offering the service on the test's bus.
    void offerService() {
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, QStringLiteral("recording-service")));
        QVERIFY(serviceBus->isConnected());
        QVERIFY(serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                           QDBusConnection::ExportAllSlots));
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
};

QUORBA_WINDOW_TEST(desktopNotificationsTest)

#include "desktopNotifications_test.moc"
