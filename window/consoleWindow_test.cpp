#include "window/consoleWindow.h"

#include "platform/system.h"
#include "window/windowTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using quorba::window::consoleTitle;
using quorba::window::consoleWindow;
using quorba::window::findTopLevelWindow;
using quorba::window::testing::waitUntil;

class consoleWindowTest : public QObject {
    Q_OBJECT
private slots:
    void titledAndFoundWhileHidden() {
        consoleWindow console;
        QCOMPARE(console.windowTitle(), QStringLiteral("console - Quorba"));
        QVERIFY(console.isWindow());
        QCOMPARE(findTopLevelWindow(QString::fromUtf8(consoleTitle)), &console);
        console.showWithoutActivating();
        QVERIFY(console.isVisible());
        console.hide();
        QCOMPARE(findTopLevelWindow(QString::fromUtf8(consoleTitle)), &console);
    }

    void notFoundOnceGone() {
        { consoleWindow console; }
        QCOMPARE(findTopLevelWindow(QString::fromUtf8(consoleTitle)), nullptr);
    }

    void showsWhatIsWrittenToTheTerminal() {
        consoleWindow console;
        QVERIFY(console.open());
        const int terminal = console.terminalDescriptor();
        QVERIFY(terminal >= 0);
        const char text[] = "\x1b[32mgreen\x1b[0m line\nwork 10%\rwork 100%\n";
        QCOMPARE(::write(terminal, text, sizeof text - 1), ssize_t(sizeof text - 1));
        QVERIFY(waitUntil([&] { return console.toPlainText().contains(QStringLiteral("work 100%")); }, 5000));
        QCOMPARE(console.toPlainText(), QStringLiteral("green line\nwork 100%\n"));
    }

    void showsTheOutputOfARealCommand() {
        consoleWindow console;
        QVERIFY(console.open());
        quorba::platform::processRequest request;
        request.words = {"sh", "-c", "printf 'from a command\\n'; printf 'tty:'; test -t 1 && echo yes"};
        request.output = quorba::platform::streamTarget::to(console.terminalDescriptor());
        request.error = request.output;
        auto started = quorba::platform::realSystem().start(request);
        QVERIFY2(started.started, started.error.c_str());
        QVERIFY(waitUntil([&] { return console.toPlainText().contains(QStringLiteral("tty:yes")); }, 10000));
        QVERIFY(console.toPlainText().startsWith(QStringLiteral("from a command\n")));
    }

    void writtenNoticesShowAsLines() {
        consoleWindow console;
        console.write("cannot start nothere: No such file or directory\r\n");
        console.write("second");
        QCOMPARE(console.toPlainText(), QStringLiteral("cannot start nothere: No such file or directory\nsecond"));
    }

    void closeBoxOnlyHides() {
        consoleWindow console;
        QSignalSpy closed(&console, &consoleWindow::closedByUser);
        console.showWithoutActivating();
        QVERIFY(!console.close());
        QVERIFY(!console.isVisible());
        QCOMPARE(closed.count(), 1);
    }
};

QUORBA_WINDOW_TEST(consoleWindowTest)

#include "consoleWindow_test.moc"
