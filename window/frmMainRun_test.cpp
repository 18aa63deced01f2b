/*
 * Drives the window through whole syncs and compares the log shown, the report file, captions,
 * sounds, timing and the marks that shell commands leave. Definitions and settings are written to
 * the application folder before load(), and the window's syncs start after it. A click on cmdSync
 * returns when its run is over, so whatever has to happen during a run is set up beforehand with
 * duringRun or a timer. Begin and end commands may still be running when the call that started
 * them returns, so their marks are waited for.
 */
#include "window/frmMain.h"

#include "window/consoleWindow.h"
#include "window/logView.h"
#include "window/windowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <ctime>

#ifdef QUORBA_WITH_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#endif

using quorba::run::sound;
using quorba::window::consoleTitle;
using quorba::window::findTopLevelWindow;
using quorba::window::frmMain;
using quorba::window::testing::duringRun;
using quorba::window::testing::inkOfLine;
using quorba::window::testing::lineInk;
using quorba::window::testing::liveChildren;
using quorba::window::testing::paintCounter;
using quorba::window::testing::shownLog;
using quorba::window::testing::waitUntil;

namespace {

/// A run's face that shows nothing.
class silentFace : public quorba::run::frontEnd {
public:
    // The empty bodies leave just the driver's own work, which is what the headless side of the
    // CPU time comparison measures.
    void logCleared() override {}
    void logAppended(std::string_view) override {}
    void yield() override {}
    void showFailure(std::string_view) override {}
    void notice(quorba::run::noticeKind, std::string_view) override {}
};

#ifdef QUORBA_WITH_XCB
/// What a window manager sends when the user closes a window: WM_PROTOCOLS
/// with WM_DELETE_WINDOW, through the X server.
void askToCloseAsTheWindowManagerDoes(QWidget& window) {
    // The interface is null on a platform other than X11, so a caller has to check that
    // platformName() is xcb first.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    auto atom = [connection](const char* name) {
        // The 0 asks the server to create the atom if it does not exist yet, and the name's length
        // goes without its terminating zero. The reply is allocated by xcb and belongs to the
        // caller, so it is freed once the atom has been copied out.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the server treat the data as 32-bit words: the first carries the protocol's
    // atom, the second the time.
    message.format = 32;
    message.window = xcb_window_t(window.winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this process, so it arrives through Qt's X event handling as a real close
    // does. xcb keeps requests in a buffer, and without the flush this one might not leave until
    // some later request.
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}
#endif

/// The CPU time of this process's threads so far.
double cpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000,000 ns give 2000 +
    // 500 = 2500.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The report ends its lines with CR LF and has one such end more than the shown log: "a\nb"
// becomes "a\r\nb\r\n". A notice that belongs to the log alone has to be taken off before the
// call.
QString logAsReport(const QString& shown) {
    QString report = shown;
    report.replace(u'\n', QStringLiteral("\r\n"));
    return report + QStringLiteral("\r\n");
}

} // namespace

// The base class supplies app, the application folder; w, the window, which is there to use after
// load(); and recorded, which keeps the sounds, messages and notifications the window gave out, in
// order, for the test to compare.
class frmMainRunTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private:
    /// A tree of count files named f1.txt ... below the application folder.
    QString makeTree(const QString& name, int count) {
        // The name is relative to the application folder, while the path returned is what an
        // instruction takes as its tree. makeTree("slow", 2) writes slow/f1.txt with "page 1" and
        // slow/f2.txt with "page 2".
        const QString folder = app->makeFolder(name);
        for (int i = 1; i <= count; ++i)
            app->write(name + QStringLiteral("/f%1.txt").arg(i), QStringLiteral("page %1").arg(i));
        return folder;
    }

    /// One instruction over a tree of the application folder whose files are
    /// all stale (their targets never exist), each running command.
    QString instruction(const QString& tree, const QString& command) {
        // In the instruction $@ becomes the file's path relative to the application folder. For
        // f1.txt in the tree "why" the source is why/f1.txt and the target missing/why/f1.txt.
        // Commands such as true or sleep never create that target, so the file is stale again at
        // the next sync, and a test can run the same definition twice.
        return tree + QStringLiteral("{ *.txt : none ( ") + at("missing") + QStringLiteral("/$@ : ") + app->path() +
               QStringLiteral("/$@ ) ") + command + QStringLiteral(" ; }");
    }

    static QString header(const QString& tree) { return QStringLiteral("[ ") + tree + QStringLiteral(" ]"); }

    QString marker(const QString& word) const {
        // The word after the script is the shell's $0, which makes the value of the root parameter
        // $1. marker("end-a") with root=root-a thus appends "end-a:root-a", which tells both the
        // command that ran and the parameters it was given. Appending keeps the marks in the order
        // they were written.
        return QStringLiteral("sh -c 'echo %1:$1 >> %2' sh $(root)").arg(word, at("marks.txt"));
    }

    /// A marker that stays running a while: one that should not have
    /// started is still there to be seen when its starting call returns.
    QString heldMarker(const QString& word) const {
        return QStringLiteral("sh -c 'echo %1:$1 >> %2; sleep 5' sh $(root)").arg(word, at("marks.txt"));
    }

    // Echo ends its line with a newline, so "begin:r\n" would split into two parts, the second
    // empty, and an empty text into one. Skipping empty parts makes the size of the list the
    // number of marks.
    QStringList marks() const { return app->read("marks.txt").split(u'\n', Qt::SkipEmptyParts); }

private slots:
    void beginOnceEndOnceWithItsOwnParameters() {
        const QString tree = makeTree("tree", 1);
        // The three definitions share one tree and differ in their commands and in root, so a mark
        // with one definition's word and another's root would give away parameters mixed up
        // between them.
        for (const char* name : {"a", "b", "c"}) {
            // Only a's commands should run; the others' are held, so that one started shows at once.
            const bool runs = name == std::string_view("a");
            const QString begin = QStringLiteral("begin-") + name;
            const QString end = QStringLiteral("end-") + name;
            app->write(QStringLiteral("%1.quorba.ini").arg(name),
                       QStringLiteral("[command]\nbegin=%1\nend=%2\n[parameters]\nroot=%3\n[instructions]\n%4\n")
                           .arg(runs ? marker(begin) : heldMarker(begin), runs ? marker(end) : heldMarker(end),
                                QStringLiteral("root-") + name, instruction(tree, "true")));
        }
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QTest::mouseClick(w->cmdSync, Qt::LeftButton); // the same definition: no new beginning
        // Every command started is over once no child is left: its mark is written.
        QVERIFY(waitUntil([&] { return marks().size() == 1 && liveChildren() == 0; }, 5000));
        QCOMPARE(marks(), QStringList{"begin-a:root-a"});

        w->selectDefinition(1); // leaves a: its end command, with a's parameters
        QVERIFY(waitUntil([&] { return marks().size() == 2 && liveChildren() == 0; }, 5000));
        QCOMPARE(marks().last(), QStringLiteral("end-a:root-a"));
        // The index -1 stands for no definition begun. Leaving a has set it back, which is why
        // neither the next choice nor the close has an end command to run.
        QCOMPARE(w->driver().activeDefinitionIndex, -1);

        w->selectDefinition(2); // nothing begun: no end command
        w->close();
        QCOMPARE(liveChildren(), 0);
        QCOMPARE(marks(), (QStringList{"begin-a:root-a", "end-a:root-a"}));
    }

    void aRunBeginsTheChosenDefinitionAndClosingEndsIt() {
        const QString tree = makeTree("tree", 1);
        for (const char* name : {"a", "b"})
            app->write(QStringLiteral("%1.quorba.ini").arg(name),
                       QStringLiteral("[command]\nbegin=%1\nend=%2\n[parameters]\nroot=%3\n[instructions]\n%4\n")
                           .arg(marker(QStringLiteral("begin-") + name), marker(QStringLiteral("end-") + name),
                                QStringLiteral("root-") + name, instruction(tree, "true")));
        load();
        // Index 1 is b. Choosing it before any sync must begin nothing, so the first mark to
        // appear has to be b's, written by the click.
        w->selectDefinition(1);
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return marks().size() == 1; }, 5000));
        QCOMPARE(marks(), QStringList{"begin-b:root-b"});
        QCOMPARE(w->driver().activeDefinitionIndex, 1);
        QVERIFY(w->txtLog->toPlainText().startsWith(header(tree)));

        w->close();
        // close() can return before the end command has written its mark, so the mark is waited
        // for and not read at once.
        QVERIFY(waitUntil([&] { return marks().size() == 2; }, 5000));
        QCOMPARE(marks().last(), QStringLiteral("end-b:root-b"));
        // Ending the definition also empties the current parameters. The mark above shows that the
        // end command had been given root-b before that.
        QVERIFY(w->driver().currentParameters.parameterKeys.empty());
    }

    void closingAfterASyncRunsTheEndCommand() {
        const QString tree = makeTree("tree", 1);
        app->write("a.quorba.ini",
                   QStringLiteral("[command]\nbegin=%1\nend=%2\n[parameters]\nroot=r\n[instructions]\n%3\n")
                       .arg(marker("begin"), marker("end"), instruction(tree, "true")));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // The begin command is not waited for: its mark first, so the two never race.
        QVERIFY(waitUntil([&] { return marks().size() == 1; }, 5000));
        // The spy has to exist before close(): closeEvent runs Form_Unload, which emits unloaded
        // before the call returns.
        QSignalSpy unloaded(w, &frmMain::unloaded);
        QVERIFY(w->close());
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(!w->hooked());
        // Form_Unload destroys the console before it emits unloaded, so the console's window must
        // be gone as soon as close() is back, with no waiting.
        QVERIFY(!findTopLevelWindow(QString::fromUtf8(consoleTitle)));
        QVERIFY(waitUntil([&] { return marks().size() == 2; }, 5000));
        QCOMPARE(marks(), (QStringList{"begin:r", "end:r"}));
    }

    void consoleAtLoadThenHiddenOnceByActivation() {
        // Called with false, load() leaves the window unshown, which gives the test a moment in
        // which the console is visible and no activation has hidden it yet.
        load(false);
        QWidget* console = findTopLevelWindow(QString::fromUtf8(consoleTitle));
        QVERIFY(console);
        QVERIFY(console->isVisible()); // created visible, before the window shows
        QVERIFY(!w->isVisible());
        QVERIFY(w->hooked());
        w->show(); // as startApplication does after loading
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Tried again for a while, since the hiding need not be done at the very moment the window
        // counts as active.
        QTRY_VERIFY(!console->isVisible());

        // Later activations leave the console as the user left it.
        w->mnuConsole->trigger();
        QVERIFY(console->isVisible());
        // A second window takes the activation away, so that the one that follows is real. On a
        // window that is already active, activateWindow() would change nothing and the check would
        // prove nothing.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(console->isVisible());
    }

    void closingBeforeAnySyncRunsNoEndCommand() {
        app->write("a.quorba.ini", QStringLiteral("[command]\nend=%1\n[parameters]\nroot=r\n").arg(heldMarker("end")));
        load();
        QVERIFY(w->close());
        QCOMPARE(liveChildren(), 0); // an end command would be starting or running still
        QVERIFY(!app->exists("marks.txt"));
    }

    void aCancelTellsHowManyOfTheRunsFilesWereSelected_data() {
        QTest::addColumn<QString>("slowFile"); // the file whose command is under way at the Cancel
        QTest::addColumn<bool>("twice");       // a second Cancel ends the count
        QTest::addColumn<QString>("notice");
        QTest::newRow("the first file") << "one/a1.txt" << false << "cancelled after 1 of 5 files";
        QTest::newRow("a middle one, its instruction's last")
            << "one/a3.txt" << false << "cancelled after 3 of 5 files";
        QTest::newRow("the last file") << "two/b2.txt" << false << "cancelled after 5 of 5 files";
        // A count cut short knows a lower bound and no total, hence "at least", and a bound of 1
        // takes the singular "file".
        QTest::newRow("the count cancelled") << "one/a1.txt" << true << "cancelled after 1 of at least 1 file";
    }
    // The five files counted are a1 to a3 and b1 to b2. fresh.txt already has its target under
    // missing, written after it and so not older, and notes.log does not match *.txt.
    void aCancelTellsHowManyOfTheRunsFilesWereSelected() {
        QFETCH(QString, slowFile);
        QFETCH(bool, twice);
        QFETCH(QString, notice);
        // Two instructions, five stale files; an up-to-date file and an
        // unclaimed one are not counted.
        for (const char* name : {"one/a1.txt", "one/a2.txt", "one/a3.txt", "two/b1.txt", "two/b2.txt", "two/notes.log",
                                 "two/fresh.txt", "missing/two/fresh.txt"})
            app->write(QString::fromLatin1(name), QStringLiteral("x"));
        // The file follows the script, so it is the shell's $0. For the slow file the comparison
        // fails and the command sleeps for a second, which leaves time to press Cancel; for the
        // others it ends at once. The number of files selected at the Cancel is therefore the slow
        // file's place in the walk: one/a3.txt gives 3 of 5.
        const QString command = QStringLiteral("sh -c 'test $0 != %1 || sleep 1' $@").arg(slowFile);
        app->write("two.quorba.ini", QStringLiteral("[instructions]\n%1\n%2\n")
                                         .arg(instruction(at("one"), command), instruction(at("two"), command)));
        load();
        QString syncWhileCancelling;
        QString captionWhileCancelling;
        // The log puts a tab before a file's name, so one/a3.txt is looked for as a tab and
        // "a3.txt". Its line shows while its command is still running, which is the moment to
        // cancel.
        const QString line = u'\t' + slowFile.section(u'/', -1);
        // This has to stand before the click, which does not return until the run is over. The
        // first function is the condition looked at while the run goes on, the second is done once
        // when it holds, and happened() tells afterwards whether it came to that.
        duringRun cancel([&] { return shownLog(*w).contains(line); },
                         [&] {
                             w->cmdSync->click();
                             syncWhileCancelling = w->cmdSync->text();
                             captionWhileCancelling = w->windowTitle();
                             if (twice)
                                 w->cmdSync->click();
                         });
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(cancel.happened());
        QCOMPARE(syncWhileCancelling, QStringLiteral("Cancel")); // a second press ends the count
        QCOMPARE(captionWhileCancelling, QStringLiteral("Quorba - 2002.10.5 - cancelling"));
        const QString log = shownLog(*w);
        QVERIFY2(log.endsWith(u'\n' + notice + u'\n'), qPrintable(log));
        QVERIFY2(!app->read("processing.quorba.log").contains(QStringLiteral("cancelled")),
                 "the report is the run's own");
        QCOMPARE(w->cmdSync->text(), QStringLiteral("Sync"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5"));
    }

    void syncThenCancelDuringSlowCommands_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Sync reading Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void syncThenCancelDuringSlowCommands() {
        QFETCH(bool, byEscape);
        const QString slow = makeTree("slow", 5);
        const QString other = makeTree("other", 2);
        app->write("slow.quorba.ini", QStringLiteral("[instructions]\n%1\n%2\n")
                                          .arg(instruction(slow, "sleep 1"), instruction(other, "sleep 1")));
        load();
        if (byEscape) {
            w->activateWindow(); // a key goes to the active window
            QVERIFY(QTest::qWaitForWindowActive(w));
        }
        QStringList captionsDuringRun;
        bool listEnabledDuringRun = true;
        // The line for f1.txt appears while its command still sleeps, so the Cancel falls within
        // the first of the seven files.
        duringRun cancel([&] { return shownLog(*w).contains(QStringLiteral("f1.txt")); },
                         [&] {
                             captionsDuringRun << w->cmdSync->text();
                             listEnabledDuringRun = w->cmbfileProcessingDefinitions->isEnabled();
                             if (byEscape)
                                 QTest::keyClick(w->cmdSync, Qt::Key_Escape);
                             else
                                 w->cmdSync->click(); // the Cancel
                         });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(cancel.happened());
        // One after another the seven commands would take about 7 s. A stop after the first leaves
        // about 1 s, so a limit of 4 s tells the two apart with room for a slow machine.
        QVERIFY2(clock.elapsed() < 4000, "the run went on after the Cancel");
        QCOMPARE(captionsDuringRun, QStringList{"Cancel"});
        QVERIFY(!listEnabledDuringRun);

        const QString log = shownLog(*w);
        // The stop ends the walk; the remaining instruction still gets its header.
        QVERIFY2(log.contains(header(slow)), qPrintable(log));
        QVERIFY2(log.contains(header(other)), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("f2.txt")));
        // Both trees have an f1.txt, so just the part after the second header is searched:
        // section(..., 1) is the text that follows it.
        QVERIFY(!log.section(header(other), 1).contains(QStringLiteral("f1.txt")));
        QVERIFY2(log.contains(QStringLiteral("processing:1files")), qPrintable(log));
        // The log ends saying the run was cancelled; the report has no such line.
        const QString notice = QStringLiteral("\ncancelled after 1 of 7 files\n");
        QVERIFY2(log.endsWith(notice), qPrintable(log));
        // The notice is taken off together with the newline before it, which ends the summary
        // line. What is left has no line end, and logAsReport adds the one the report has.
        QCOMPARE(app->read("processing.quorba.log"), logAsReport(log.chopped(notice.size())));
        QCOMPARE(w->cmdSync->text(), QStringLiteral("Sync"));
        QVERIFY(w->cmbfileProcessingDefinitions->isEnabled());
        // The request stays set after the run it stopped. Whether a run is going is told by
        // running(), not by this flag.
        QVERIFY(w->driver().stopRequested);
        QVERIFY(!w->driver().running());
    }

    void closingDuringARunEndsItFirst() {
        const QString slow = makeTree("slow", 5);
        app->write("slow.quorba.ini",
                   QStringLiteral("[command]\nbegin=%1\nend=%2\n[parameters]\nroot=r\n[instructions]\n%3\n")
                       .arg(marker("begin"), marker("end"), instruction(slow, "sleep 1")));
        load();
        QSignalSpy unloaded(w, &frmMain::unloaded);
        bool closedAtOnce = true;
        QString captionWhileStopping;
        QString syncWhileStopping;
        bool syncEnabledWhileStopping = true;
        int syncWidthWhileStopping = 0;
        duringRun closeNow([&] { return shownLog(*w).contains(QStringLiteral("f1.txt")); },
                           [&] {
                               // While the run goes on closeEvent ignores the event, so close()
                               // returns false and the window stays. The second call must not add
                               // another " - stopping" to the caption.
                               closedAtOnce = w->close();
                               w->close(); // a second try says it once
                               captionWhileStopping = w->windowTitle();
                               syncWhileStopping = w->cmdSync->text();
                               syncEnabledWhileStopping = w->cmdSync->isEnabled();
                               syncWidthWhileStopping = w->cmdSync->width();
                           });
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // The click has returned, but afterRun has just queued the close. It is carried out when
        // the waiting further down lets the event loop run.
        QVERIFY(closeNow.happened());
        QVERIFY(!closedAtOnce);
        // Up to the end of the command being waited for, the caption says why the window stays.
        QCOMPARE(captionWhileStopping, QStringLiteral("Quorba - 2002.10.5 - stopping"));
        // Sync can do nothing more, and says so at once.
        QCOMPARE(syncWhileStopping, QString::fromUtf8("Stopping\u2026"));
        QVERIFY(!syncEnabledWhileStopping);
        // ... whole: Sync's place is too narrow for that caption, so the button grows.
        const int textWidth = w->cmdSync->fontMetrics().horizontalAdvance(QString::fromUtf8("Stopping\u2026"));
        QVERIFY2(syncWidthWhileStopping >= textWidth + 8,
                 qPrintable(QStringLiteral("%1 px for %2 px of text").arg(syncWidthWhileStopping).arg(textWidth)));
        // The run ended through its stopping state, with summary and report ...
        QVERIFY(app->read("processing.quorba.log").contains(QStringLiteral("processing:1files")));
        // ... and then the window closed, with its end command.
        QVERIFY(waitUntil([&] { return unloaded.count() == 1; }, 3000));
        QVERIFY(!w->isVisible());
        QVERIFY(waitUntil([&] { return marks().size() == 2; }, 5000));
        QCOMPARE(marks(), (QStringList{"begin:r", "end:r"}));
    }

    void waitingKeepsTheWindowPainting() {
        const QString slow = makeTree("slow", 1);
        app->write("slow.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(slow, "sleep 1")));
        load();
        bool shownWhileWaiting = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // Timers and painting go on inside the wait: the file line is shown already.
            if (w->txtLog->toPlainText().contains(QStringLiteral("f1.txt")) && !w->txtLog->hasPending())
                shownWhileWaiting = true;
        });
        // The probe can fire only where the run lets events through. A wait spends its first 10 ms
        // outside the event loop and the rest inside it, so a command of one second leaves room
        // for about nine ticks, and one that finds the line drawn is enough.
        probe.start(100);
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(shownWhileWaiting);
    }

    void jobsFromTheSettingsRunSideBySide() {
        app->write("quorba.ini", "[run]\njobs=3\n");
        const QString slow = makeTree("slow", 3);
        app->write("slow.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(slow, "sleep 1")));
        load();
        // The information items are taken by position: the jobs at 0, the time-out at 1 and the
        // launcher at 2.
        QCOMPARE(w->mnuInformation.at(0)->text(), QStringLiteral("Jobs: 3 (quorba.ini)"));
        QCOMPARE(w->driver().jobs, std::size_t(3));
        int ticksWhileWaiting = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // Timers and painting go on while the three commands run.
            if (w->txtLog->toPlainText().contains(QStringLiteral("f1.txt")))
                ++ticksWhileWaiting;
        });
        probe.start(100);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // Three commands of one second take about 1 s side by side and at least 3 s in a row, so
        // 2.5 s lies between the two. In that one second the 100 ms probe could tick about ten
        // times, of which three are asked for.
        QVERIFY2(clock.elapsed() < 2500, "the commands ran one after another");
        QVERIFY(ticksWhileWaiting >= 3);
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("processing:3files")), qPrintable(log));
        // The commands end at nearly the same time and in no certain order, yet their lines have
        // to stand in the order of the walk.
        QVERIFY2(log.indexOf(QStringLiteral("f1.txt")) < log.indexOf(QStringLiteral("f2.txt")), qPrintable(log));
        QCOMPARE(app->read("processing.quorba.log"), logAsReport(log));
    }

    void timeoutFromTheSettingsCountsAsAFailure() {
        app->write("quorba.ini", "[run]\ntimeout=1\n");
        const QString slow = makeTree("slow", 1);
        app->write("slow.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(slow, "sleep 2")));
        load();
        // The setting is in seconds and commandWait in milliseconds, so 1 becomes 1000. The
        // command sleeps for 2 s, which outlasts the wait: the file still counts as processed, and
        // as a failure.
        QCOMPARE(w->driver().commandWait, std::chrono::milliseconds(1000));
        QCOMPARE(w->mnuInformation.at(1)->text(), QStringLiteral("Time-out: 1 s"));
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("f1.txt - time out\n")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("processing:1files failure:1files")), qPrintable(log));
    }

    void closingEndsTheCommandsPastTheirTimeOut_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("ends at SIGTERM") << QStringLiteral("exec sleep 60");
        // A signal ignored through trap stays ignored across exec, so this sleep does not react to
        // SIGTERM. It takes SIGKILL, which cannot be ignored, to end it before its minute is over.
        QTest::newRow("deaf to SIGTERM") << QStringLiteral("trap '' TERM; exec sleep 60");
    }

    void closingEndsTheCommandsPastTheirTimeOut() {
        QFETCH(QString, command);
        app->write("quorba.ini", "[run]\ntimeout=1\n");
        // $$ is the shell's own process id, and the exec in the second line replaces the shell
        // without changing it. The pid file thus names the very process that sleeps.
        app->write("late.sh", QStringLiteral("echo $$ > %1\n%2\n").arg(at("pid"), command));
        const QString slow = makeTree("slow", 1);
        app->write("slow.quorba.ini",
                   QStringLiteral("[instructions]\n%1\n").arg(instruction(slow, "sh " + at("late.sh"))));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY2(shownLog(*w).contains(QStringLiteral("f1.txt - time out\n")), qPrintable(shownLog(*w)));
        const int pid = app->read("pid").trimmed().toInt();
        // A process that has ended but has not been waited for still has its entry here. The entry
        // being gone therefore shows that the process was reaped and not merely killed.
        const QString process = QStringLiteral("/proc/%1").arg(pid);
        QVERIFY(pid > 0 && QFileInfo::exists(process)); // still running past its wait
        QSignalSpy unloaded(w, &frmMain::unloaded);
        w->close();
        QCOMPARE(unloaded.size(), 1);
        // Ended and reaped: nothing of it is left.
        const bool left = QFileInfo::exists(process);
        // The result is kept in a variable first, and a process still there is killed before the
        // check fails, so that a failed test leaves no sleep of a minute behind.
        if (left)
            ::kill(pid, SIGKILL);
        QVERIFY2(!left, qPrintable(process));
    }

    // The colour numbers hold red in their lowest byte: 255 is 0x0000FF, pure red, and 16777215 is
    // 0xFFFFFF, white.
    void noticesAreDrawnInTheNoticeColour() {
        // Black text on white, notices red.
        app->write("quorba.ini", "[color]\nbk=16777215\nfr=0\nnotice=255\n");
        // The folder named does not exist, which gives the log a warning as its notice. The run
        // still writes its summary, so one log holds a line in each of the two colours.
        app->write("a.quorba.ini",
                   QStringLiteral("[instructions]\n%1\n").arg(instruction(at("no-such-folder"), "true")));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // The two lines are checked in opposite ways: the notice must have red pixels and no black
        // one, the summary black pixels and no red one. Asking for more than 20 keeps a few stray
        // pixels from passing as text.
        const lineInk notice = inkOfLine(*w, QStringLiteral(": warning: "));
        QVERIFY2(notice.red > 20 && notice.black == 0,
                 qPrintable(QStringLiteral("notice: %1 red, %2 black").arg(notice.red).arg(notice.black)));
        const lineInk summary = inkOfLine(*w, QStringLiteral("processing:"));
        QVERIFY2(summary.red == 0 && summary.black > 20,
                 qPrintable(QStringLiteral("summary: %1 red, %2 black").arg(summary.red).arg(summary.black)));
    }

    void explainFromTheSettingsTellsWhyInTheLogButNotTheReport() {
        app->write("quorba.ini", "[run]\nexplain=1\n");
        const QString tree = makeTree("why", 1);
        app->write("why.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("explain: why/f1.txt: target missing/why/f1.txt does not exist\n")),
                 qPrintable(log));
        QVERIFY2(!app->read("processing.quorba.log").contains(QStringLiteral("explain:")), "the report is the run's own");
    }

    void launcherFromTheSettingsRunsTheCommandsAndIsShownInTheMenu() {
        app->write("quorba.ini", "[run]\nlauncher=env QUORBA_VIA=launcher\n");
        const QString tree = makeTree("via", 1);
        app->write("via.quorba.ini",
                   QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "sh -c 'echo $QUORBA_VIA >&2'")));
        load();
        // The setting is "env QUORBA_VIA=launcher", of which the menu shows the program and leaves
        // out the argument.
        QCOMPARE(w->mnuInformation.at(2)->text(), QStringLiteral("Launcher: env"));
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        const QString log = shownLog(*w);
        // The word "launcher" can come only from the variable that env sets, so its presence shows
        // that the command ran through the launcher. The command itself exits with 0; the file is
        // a failure because of what was written on standard error, and that output stands below
        // its line.
        QVERIFY2(log.contains(QStringLiteral("f1.txt - failure\n   - launcher\n")), qPrintable(log));
    }

    // With three jobs the count of processed files reaches 3 while the three commands are still
    // running, so the Cancel comes when each job is taken. Those three are let finish and counted,
    // and f4.txt and f5.txt are left: 3 of 5.
    void cancelWithJobsWaitsForTheRunningOnesAndStartsNoMore() {
        app->write("quorba.ini", "[run]\njobs=3\n");
        const QString slow = makeTree("slow", 5);
        app->write("slow.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(slow, "sleep 1")));
        load();
        // The first line shows while the three commands run; the others follow its end.
        duringRun cancel(
            [&] { return w->driver().counts.processedCount() == 3 && shownLog(*w).contains(QStringLiteral("f1.txt")); },
            [&] { w->cmdSync->click(); });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(cancel.happened());
        QVERIFY2(clock.elapsed() < 2500, "the run went on after the Cancel");
        const QString log = shownLog(*w);
        // The three under way ended in walk order; no fourth started.
        QVERIFY2(log.indexOf(QStringLiteral("f1.txt")) < log.indexOf(QStringLiteral("f3.txt")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("f4.txt")), qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral("processing:3files\ncancelled after 3 of 5 files\n")), qPrintable(log));
        QCOMPARE(app->read("processing.quorba.log"),
                 logAsReport(log.chopped(QStringLiteral("\ncancelled after 3 of 5 files\n").size())));
        QVERIFY(!w->driver().running());
    }

    void logPaintsAFewTimesASecondNeverPerCommand() {
        const QString tree = makeTree("tree", 300);
        app->write("a.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        load();
        paintCounter paints;
        // The log is a scroll area, whose contents are painted through its viewport, so paint
        // events have to be counted there and not on txtLog itself.
        w->txtLog->viewport()->installEventFilter(&paints);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // Read before the log is looked at, so that the limit rests on the run's time alone. A run
        // of 1000 ms may paint 1000 / 250 + 3 = 7 times, far less than once for each of the 300
        // commands.
        const qint64 spent = clock.elapsed();
        QVERIFY2(shownLog(*w).contains(QStringLiteral("processing:300files")), qPrintable(shownLog(*w)));
        // Four times a second, and once more at the start and at the end.
        QVERIFY2(paints.count <= spent / 250 + 3,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.count).arg(spent)));
    }

    void listingInTheWindowCostsLittleMoreThanHeadless() {
        // A level-2 run yields once a file and runs nothing: what the window
        // adds is its yields and its painting.
        const QString tree = makeTree("tree", 3000);
        app->write("a.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        // Measured in this process's CPU time, which a loaded machine hardly
        // moves (the window benchmark compares the clock's times).
        silentFace face;
        quorba::run::runDriver headless(app->folder(), face);
        // The window is set to level 2 as well further down. At another level one side would run
        // 3000 commands and the two times could not be compared.
        headless.debugLevel = 2;
        quorba::run::runRequest request;
        request.definition = {0, "a.quorba.ini"};
        double begun = cpuMilliseconds();
        // The headless run is measured before load(), so that no timer or painting of a window can
        // add to its time.
        headless.cmdSync_Click(request);
        const double alone = cpuMilliseconds() - begun;

        load();
        w->mnuDebugLv_Click(2);
        begun = cpuMilliseconds();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // The limit is twice the headless time and 50 ms more: 100 ms alone allows 250 ms in the
        // window. The fixed part keeps a very short headless run from setting a limit that chance
        // alone would break.
        const double shown = cpuMilliseconds() - begun;
        QVERIFY(shownLog(*w).contains(QStringLiteral("processing:3000files")));
        qInfo("3000 files listed: headless %.0f ms, in the window %.0f ms of CPU", alone, shown);
        // A repaint at every yield took some 20 times the headless run.
        QVERIFY2(shown <= 2 * alone + 50, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(shown).arg(alone)));
    }

    void soundsAndCaretAtTheEnd() {
        const QString tree = makeTree("tree", 3);
        app->write("a.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QCOMPARE(recorded->sounds, std::vector<sound>{sound::standard});
        QVERIFY(shownLog(*w).endsWith(QStringLiteral("processing:3files")));

        // Listing only: nothing succeeds, the warning sounds and the log shows its first line.
        w->mnuDebugLv[2]->trigger();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // The recorder keeps adding to its list, so the first run's sound is still at its front.
        // At level 2 no command runs, which leaves none of the three files succeeded, and the
        // summary counts them as 3 failures.
        QCOMPARE(recorded->sounds, (std::vector<sound>{sound::standard, sound::warning}));
        QVERIFY(shownLog(*w).endsWith(QStringLiteral("processing:3files failure:3files")));
        QCOMPARE(w->txtLog->caretPosition(), 0);
    }

    void summaryLineHasTheWindowsUnderscores() {
        // Without an instruction the log holds no header or file line, so it can be compared as a
        // whole. The number of underscores comes from the log's width and the width of an
        // underscore in the window's font, so a change to either can move the expected 64.
        app->write("empty.quorba.ini", "[instructions]\n");
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        // 64 at the size at creation, as the command line writes it.
        const QString expected = QString(64, u'_') + QStringLiteral("\nprocessing:0files");
        QCOMPARE(shownLog(*w), expected);
        QCOMPARE(app->read("processing.quorba.log"), logAsReport(expected));
    }

    void bigListingShowsExactlyTheLog() {
        const QString tree = makeTree("tree", 400);
        app->write("a.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        load();
        w->mnuDebugLv[3]->trigger();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QString fromDriver = QString::fromStdString(w->driver().log());
        // The driver's text has CR LF line ends and the shown one has plain newlines, so the CRs
        // go before the two are compared. Any other difference would mean that a piece was lost,
        // doubled or put in the wrong place on its way to the window.
        fromDriver.remove(u'\r');
        QCOMPARE(shownLog(*w), fromDriver);
        QCOMPARE(w->txtLog->verticalScrollBar()->value(), 0); // failures: the caret went to the start
    }

    void anEditNotYetTakenCountsInTheRun() {
        const QString first = makeTree("first", 1);
        const QString second = makeTree("second", 1);
        app->write(
            "a.quorba.ini",
            QStringLiteral("[parameters]\nroot=%1\n[instructions]\n$(root){ *.txt : none ( %2/$@ : %3/$@ ) true ; }\n")
                .arg(first, at("missing"), app->path()));
        load();
        // setText() emits no editingFinished, which leaving the field after typing would. The run
        // has to use the new text all the same, so the header must name the second tree although
        // the definition file says the first, and the field must still hold the edit afterwards.
        w->txtParameter->setText(second);
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY2(shownLog(*w).startsWith(header(second)), qPrintable(shownLog(*w)));
        QCOMPARE(w->txtParameter->text(), second);
    }

    void commandsWriteToTheConsole() {
        const QString tree = makeTree("tree", 1);
        app->write("a.quorba.ini", QStringLiteral("[command]\nbegin=echo begun here\nend=no-such-program-here\n"
                                                  "[parameters]\nroot=r\n[instructions]\n%1\n")
                                       .arg(instruction(tree, "echo written to the console")));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        auto* console = w->console();
        QVERIFY(console);
        // The text comes from another process through the terminal and may arrive after the click
        // has returned, so it is waited for.
        QVERIFY(waitUntil([&] { return console->keptText().contains(QStringLiteral("begun here")); }, 5000));
        QVERIFY(
            waitUntil([&] { return console->keptText().contains(QStringLiteral("written to the console")); }, 5000));
        // At level 0 standard output is not captured: the file succeeded.
        QVERIFY(shownLog(*w).endsWith(QStringLiteral("processing:1files")));
        // An end command that cannot start is told on the console, and the choice goes on.
        w->selectDefinition(0);
        // The folder holds one definition, so choosing index 0 again is what ends it and tries its
        // end command. The program's name gets to the console through the message about the failed
        // start.
        QVERIFY(waitUntil([&] { return console->keptText().contains(QStringLiteral("no-such-program-here")); }, 5000));
    }

    // A run goes by the mark of the menu item and not by whether the console can be seen. Showing
    // the widget directly leaves the item unmarked, so the run hides it; triggering the item marks
    // it, and the next run leaves the console alone.
    void consoleIsHiddenAtARunUnlessChecked() {
        app->write("a.quorba.ini", "[instructions]\n");
        load();
        QWidget* console = findTopLevelWindow(QString::fromUtf8(consoleTitle));
        QVERIFY(console);
        console->show(); // shown some other way than by the item
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(!console->isVisible());
        w->mnuConsole->trigger();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(console->isVisible());
    }

    void syncWithoutADefinitionDoesNothing() {
        load();
        // A disabled button takes no click, so the method is called directly below to get past it
        // to the handler.
        QVERIFY(!w->cmdSync->isEnabled());
        const QString atStart = shownLog(*w); // why there is nothing to run
        w->cmdSync_Click();                   // as the hot key would
        QCOMPARE(shownLog(*w), atStart);
        QVERIFY(!app->exists("processing.quorba.log"));
        QVERIFY(recorded->sounds.empty());
    }

    void aCloseWhileTheFailureBoxIsOpenClosesAfterIt() {
#ifdef QUORBA_WITH_XCB
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("the window manager's close comes through an X server");
        const QString tree = makeTree("tree", 3);
        app->write("a.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        // A folder with something in it takes the file's name. It cannot be opened for writing,
        // nor removed as a plain file could.
        QDir().mkpath(at("quorba.log/inside")); // the command output file cannot be made anew: a failure
        load();
        // With no answer given for it, the box keeps the run inside its exec() until Return is
        // pressed below. The close must arrive during just that time.
        recorded->boxes.answering = false; // the box stays, modal, as a user sees it
        QSignalSpy unloaded(w, &frmMain::unloaded);
        bool openAfterTheClose = false;
        QString caption;
        // Calling w->close() would go straight to the window. The message through the X server
        // takes the way a real close takes while a modal box is open in front.
        duringRun closeBehindTheBox([] { return QApplication::activeModalWidget() != nullptr; },
                                    [&] { askToCloseAsTheWindowManagerDoes(*w); });
        // The caption tells when the close has been taken; what the close
        // set going comes before a call queued after it.
        const auto lookAndAnswer = [&] {
            QWidget* box = QApplication::activeModalWidget();
            // Looked at before the box is answered: the close has been taken by now, yet the box
            // and the window must both still be there and unloaded not yet emitted.
            openAfterTheClose = box && w->isVisible() && unloaded.isEmpty();
            caption = w->windowTitle();
            if (box)
                QTest::keyClick(box, Qt::Key_Return); // the box is answered
        };
        // The steps are chained by their conditions. This one waits until the close has been sent
        // and the caption shows that it was taken, and it then looks from a queued call, not from
        // within the check itself.
        duringRun afterTheClose(
            [&] { return closeBehindTheBox.happened() && w->windowTitle().endsWith(QStringLiteral(" - stopping")); },
            [&] { QMetaObject::invokeMethod(this, lookAndAnswer, Qt::QueuedConnection); });
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QVERIFY(closeBehindTheBox.happened());
        QVERIFY(afterTheClose.happened());
        QVERIFY(openAfterTheClose);
        QCOMPARE(caption, QStringLiteral("Quorba - 2002.10.5 - stopping"));
        QVERIFY(waitUntil([&] { return unloaded.count() == 1; }, 5000));
        QVERIFY(!w->isVisible());
        // The run came to its own end before the window went: the file that failed is counted and
        // the report is written.
        QVERIFY(app->read("processing.quorba.log").contains(QStringLiteral("failure:1files")));
#else
        QSKIP("built without X");
#endif
    }

    void problemsAreToldAtTheChoiceAndAfterEachSyncNeverInTheReport() {
        app->write("a.quorba.ini",
                   QStringLiteral("[instructions]\n%1\n").arg(instruction(at("no-such-folder"), "true")));
        load();
        const QString atLoad = shownLog(*w);
        // The 2 is the line of the instruction: "[instructions]" is the first line of the
        // definition and the one that names the folder the second.
        QVERIFY2(atLoad.contains(QStringLiteral("a.quorba.ini:2:")) && atLoad.contains(QStringLiteral(": warning: ")),
                 qPrintable(atLoad));
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        const QString log = shownLog(*w);
        // One warning and not two: the sync starts with a cleared log, so the line told at loading
        // is gone, and the one counted here was told after the run.
        QCOMPARE(log.count(QStringLiteral(": warning: ")), 1);
        const QString report = app->read("processing.quorba.log");
        QVERIFY2(report.contains(QStringLiteral("processing:0files")), qPrintable(report));
        QVERIFY2(!report.contains(QStringLiteral("warning")), qPrintable(report));
    }

    void aHotKeyHeldElsewhereIsToldOnce() {
#ifdef QUORBA_WITH_XCB
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("the hot key needs an X server");
        // Another client holds Alt+S, as another program or another Quorba would.
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        // xcb_connect() returns a connection object even when it fails, so the error has to be
        // asked for and a comparison with null would not find it.
        QVERIFY(!xcb_connection_has_error(other));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
        // 0x0073 is the key symbol of the small letter s, and the server's keyboard mapping tells
        // which key codes carry it. The list belongs to the caller and ends with XCB_NO_SYMBOL, so
        // a first entry of that value means no key has the letter.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x0073);
        QVERIFY(codes && codes[0] != XCB_NO_SYMBOL);
        const xcb_keycode_t s = codes[0];
        std::free(codes);
        xcb_key_symbols_free(symbols);
        // The checked form waits for the server's answer, so the grab is in force before load()
        // tries to register the same key. A null result means that it was granted.
        xcb_generic_error_t* refused =
            xcb_request_check(other, xcb_grab_key_checked(other, 1, screen->root, XCB_MOD_MASK_1, s,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        QVERIFY(!refused);
        app->write("a.quorba.ini", "[parameters]\nroot=r\n");
        load();
        const QString told =
            QStringLiteral("Alt+S is held by another program or another Quorba: Sync starts a run here");
        QCOMPARE(shownLog(*w).count(told), 1);
        // The server drops a client's grabs when its connection closes, so the connection has to
        // last until the message has been checked, and closing it gives the key back to later
        // tests.
        xcb_disconnect(other);
#else
        QSKIP("built without X");
#endif
    }

    void failureIsShownAndTheRunEndsThroughItsStop() {
        const QString tree = makeTree("tree", 3);
        app->write("a.quorba.ini", QStringLiteral("[instructions]\n%1\n").arg(instruction(tree, "true")));
        QDir().mkpath(at("quorba.log/inside")); // the command output file cannot be made anew
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QCOMPARE(recorded->messages.size(), std::size_t(1));
        QCOMPARE(recorded->messages[0].first, QMessageBox::Critical);
        QVERIFY2(recorded->messages[0].second.contains(QStringLiteral("quorba.log")),
                 qPrintable(recorded->messages[0].second));
        const QString log = shownLog(*w);
        // The failure ends the run at the first of the three files, and the summary counts that
        // one. No "cancelled after" line follows as it would after a Cancel, so the log and the
        // report can be compared whole.
        QVERIFY2(log.endsWith(QStringLiteral("processing:1files failure:1files")), qPrintable(log));
        QCOMPARE(app->read("processing.quorba.log"), logAsReport(log));
        QCOMPARE(w->cmdSync->text(), QStringLiteral("Sync"));
        QCOMPARE(recorded->sounds, std::vector<sound>{sound::warning});
    }

    void pictureAfterARunOfTheExample() {
        // The bundled example on a copy of its site; QUORBA_WINDOW_SCREENSHOT
        // names a file to keep the picture in.
        const QString site = app->makeFolder("site");
        const QString examples = QStringLiteral(QUORBA_SOURCE_DIR "/examples");
        QDirIterator pages(examples + QStringLiteral("/site"), QDir::Files, QDirIterator::Subdirectories);
        int pageCount = 0;
        while (pages.hasNext()) {
            const QString page = pages.next();
            if (page.endsWith(QStringLiteral(".gz")))
                continue; // copies left by ./scripts/demo are not pages
            // The 5 is the length of "/site", so what is left of the path begins with a slash:
            // examples/site/a/b.html becomes /a/b.html below the copy.
            const QString copy = site + page.mid(examples.size() + 5);
            // QFile::copy() creates no folders, so the one the copy goes into has to be made
            // first.
            QDir().mkpath(QFileInfo(copy).absolutePath());
            QVERIFY(QFile::copy(page, copy));
            ++pageCount;
        }
        // Guards against an example folder that is absent or nearly empty, with which the count
        // compared below would prove little.
        QVERIFY(pageCount > 5);
        QVERIFY(QFile::copy(examples + QStringLiteral("/app/gzip.quorba.ini"), at("gzip.quorba.ini")));
        load();
        // The definition's own root is replaced by the copy, so that the .gz files are written
        // there and not into the examples.
        w->txtParameter->setText(site);
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("processing:%1files").arg(pageCount)), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("failure")));
        QVERIFY(QFile::exists(site + QStringLiteral("/index.html.gz")));
        QCoreApplication::sendPostedEvents(); // what the run's end left to lay out
        const QPixmap picture = w->grab();
        // The picture is measured in device pixels, so the ratio is divided out: 850 by 498 pixels
        // at a ratio of 2 give 425 by 249.
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(425, 249));
        const QString keep = qEnvironmentVariable("QUORBA_WINDOW_SCREENSHOT");
        if (keep.isEmpty())
            return;
        QVERIFY(picture.save(keep, "PNG"));
        // Beside it, the same window maximised and at its smallest.
        // A display without a window manager keeps the size.
        const QString stem = keep.chopped(4);
        // Kept to tell when the maximising has taken effect. The result of the wait is not
        // checked, so an unchanged size costs up to 2 s and fails nothing.
        const QSize normal = w->size();
        w->showMaximized();
        waitUntil([&] { return w->size() != normal; }, 2000);
        QCoreApplication::sendPostedEvents();
        QVERIFY(w->grab().save(stem + QStringLiteral("-maximised.png"), "PNG"));
        w->showNormal();
        // A widget's resize() does not go below its minimum size, so asking for 20 by 10 gives the
        // smallest window there is.
        w->resize(20, 10);
        QCoreApplication::sendPostedEvents();
        QVERIFY(w->grab().save(stem + QStringLiteral("-tiny.png"), "PNG"));
    }

    void reportThatCannotBeWrittenIsTold() {
        app->write("a.quorba.ini", "[instructions]\n");
        // As with the command output file, a folder with something in it takes the report's name
        // and cannot be written as a file.
        QDir().mkpath(at("processing.quorba.log/inside"));
        load();
        QTest::mouseClick(w->cmdSync, Qt::LeftButton);
        QCOMPARE(recorded->messages.size(), std::size_t(1));
        // A warning, where a failure that stops the run is shown as critical. The window is back
        // at rest afterwards, with Sync ready for another run.
        QCOMPARE(recorded->messages[0].first, QMessageBox::Warning);
        QCOMPARE(w->cmdSync->text(), QStringLiteral("Sync"));
        QVERIFY(!w->driver().running());
    }
};

QUORBA_WINDOW_TEST(frmMainRunTest)

#include "frmMainRun_test.moc"
