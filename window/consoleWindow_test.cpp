/*
 * Runs a consoleWindow with its real pseudo-terminal and threads, and checks the text it keeps,
 * what its view holds and how it behaves as a window. Bytes written to the terminal pass through
 * two threads before they become lines, so those tests poll keptText() until the last expected
 * text is in. Text given to write() is taken in by the caller, so it can be compared at once. The
 * speed test feeds the terminal from a further thread while the test's own thread runs events for
 * the view.
 */
#include "window/consoleWindow.h"

#include "platform/system.h"
#include "window/windowTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include <unistd.h>

using quorba::window::consoleTitle;
using quorba::window::consoleWindow;
using quorba::window::findTopLevelWindow;
using quorba::window::testing::waitUntil;

namespace {

/// Writes 32 MB of lines as seq writes them, then "last line", to a
/// terminal while events run; how fast the terminal took them.
double megabytesPerSecond(int terminal) {
    // Each line is seven digits and a line feed, 8 bytes, so 7500 lines make a chunk of exactly
    // 60000 bytes.
    std::string chunk;
    for (int i = 0; chunk.size() < 60000; ++i)
        chunk += std::to_string(1000000 + i) + "\n";
    const std::size_t total = std::size_t(32) << 20;
    std::atomic<bool> written{false};
    std::atomic<qint64> writingMs{0};
    std::thread writer([&] {
        QElapsedTimer clock;
        clock.start();
        for (std::size_t done = 0; done < total;) {
            // A write may take only part of the chunk; the next starts at the chunk's beginning
            // again, since only the byte count matters here.
            const ssize_t put = ::write(terminal, chunk.data(), chunk.size());
            if (put > 0)
                done += std::size_t(put);
            else if (errno != EINTR)
                break;
        }
        while (::write(terminal, "last line\n", 10) < 0 && errno == EINTR) {
        }
        writingMs = clock.elapsed();
        written = true;
    });
    waitUntil([&] { return written.load(); }, 120000);
    writer.join();
    // Decimal megabytes: 33554432 bytes in 1000 ms give about 33.6. The floor of 1 ms avoids a
    // division by zero.
    return double(total) / 1e6 / (double(std::max<qint64>(1, writingMs)) / 1000);
}

} // namespace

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

    // The inner scope destroys the console before the search, which must then find no other window
    // of that title.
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
        // The size less one leaves out the literal's closing NUL. The carriage return makes "work
        // 100%" overwrite the shorter "work 10%", so one line remains.
        QCOMPARE(::write(terminal, text, sizeof text - 1), ssize_t(sizeof text - 1));
        QVERIFY(waitUntil([&] { return console.keptText().contains(QStringLiteral("work 100%")); }, 5000));
        QCOMPARE(console.keptText(), QStringLiteral("green line\nwork 100%\n"));
    }

    void showsTheOutputOfARealCommand() {
        consoleWindow console;
        QVERIFY(console.open());
        quorba::platform::processRequest request;
        request.words = {"sh", "-c", "printf 'from a command\\n'; printf 'tty:'; test -t 1 && echo yes"};
        request.output = quorba::platform::streamTarget::to(console.terminalDescriptor());
        request.error = request.output;
        auto started = quorba::platform::realSystem().start(request);
        QVERIFY2(started.ok(), started.reason().c_str());
        // "tty:yes" is the command's last output, and "yes" comes only if its standard output is a
        // terminal.
        QVERIFY(waitUntil([&] { return console.keptText().contains(QStringLiteral("tty:yes")); }, 10000));
        QVERIFY(console.keptText().startsWith(QStringLiteral("from a command\n")));
    }

    void writtenNoticesShowAsLines() {
        // Works without open(): no terminal or thread is involved. "second" has no line end, so
        // keptText() adds it as the current line.
        consoleWindow console;
        console.write("cannot start nothere: No such file or directory\r\n");
        console.write("second");
        QCOMPARE(console.keptText(), QStringLiteral("cannot start nothere: No such file or directory\nsecond"));
    }

    void takesPlainTextFarFasterThanItCanBePainted_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown, the view following") << true;
    }
    void takesPlainTextFarFasterThanItCanBePainted() {
        QFETCH(bool, shown);
        // A console that painted what came as it came took 0.4 MB/s; the
        // terminal itself gives some 50 MB/s (the window benchmark measures
        // both). 10 MB/s keeps this test sure on a busy machine.
        consoleWindow console;
        QVERIFY(console.open());
        if (shown)
            console.showWithoutActivating();
        const double taken = megabytesPerSecond(console.terminalDescriptor());
        qInfo("console %s: %.0f MB/s", shown ? "shown" : "hidden", taken);
        QVERIFY2(taken >= 10, qPrintable(QStringLiteral("%1 MB/s").arg(taken)));
        // The writer is done once the terminal has taken its bytes; up to about 16 MB may still
        // wait to be made into lines.
        QVERIFY(waitUntil([&] { return console.keptText().endsWith(QStringLiteral("last line\n")); }, 20000));
        console.showPending();
        // The text ends in a line feed, so the last block is the empty current line and "last
        // line" is the one before.
        if (shown)
            QCOMPARE(console.document()->lastBlock().previous().text(), QStringLiteral("last line"));
        // 10000 ended lines plus the current one; some 4.2 million were written.
        QVERIFY(console.document()->blockCount() <= 10001);
        QCOMPARE(console.keptText().count(u'\n'), 10000); // the most it keeps
    }

    void closeBoxOnlyHides() {
        consoleWindow console;
        QSignalSpy closed(&console, &consoleWindow::closedByUser);
        console.showWithoutActivating();
        // close() returns false because closeEvent() ignores the event, though it hides the window
        // itself.
        QVERIFY(!console.close());
        QVERIFY(!console.isVisible());
        QCOMPARE(closed.count(), 1);
    }
};

QUORBA_WINDOW_TEST(consoleWindowTest)

#include "consoleWindow_test.moc"
