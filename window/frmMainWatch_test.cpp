#include "window/frmMain.h"

#include "window/syncOnChange.h"
#include "window/windowTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using quorba::window::frmMain;
using quorba::window::testing::duringRun;
using quorba::window::testing::inkOfLine;
using quorba::window::testing::lineInk;
using quorba::window::testing::liveChildren;
using quorba::window::testing::shownLog;
using quorba::window::testing::waitUntil;

class frmMainWatchTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private:
    /// Each .c file of src is copied to out/, and named in ran.log; a source
    /// whose text begins with "slow" takes a second.
    void writeDefinition(const QString& name) {
        app->write(
            QStringLiteral("build.sh"),
            QStringLiteral(
                "mkdir -p \"$(dirname \"%1/out/$1\")\"\ncp \"%1/src/$1\" \"%1/out/$1\"\necho \"$1\" >> \"%1/ran.log\"\n"
                "case $(cat \"%1/src/$1\") in slow*) sleep 1;; esac\n")
                .arg(app->path()));
        app->write(name, QStringLiteral("[instructions]\n%1/src//* {\n  *.c : old none ( %1/out/$@ : %1/src/$@ ) "
                                        "sh %1/build.sh $@ ;\n}\n")
                             .arg(app->path()));
    }

    void load() {
        app->makeFolder(QStringLiteral("out"));
        windowTest::load();
    }

    QStringList ran() const { return app->read("ran.log").split(u'\n', Qt::SkipEmptyParts); }
    QString built(const QString& name) const { return app->read(QStringLiteral("out/") + name); }

    /// Gives a watch the time to act on every change made so far. A change is
    /// in the system's queue once written; the watch takes it at the next turn
    /// of the event loop and syncs once its settle time has run out after
    /// that. A timer of the same time started afterwards runs out later, and a
    /// sync it started runs within this wait.
    void letTheWatchAct() {
        QCoreApplication::processEvents();
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy ranOut(&later, &QTimer::timeout);
        later.start(quorba::window::syncOnChange::settle);
        QVERIFY(ranOut.wait(10000));
    }

    /// Waits until the watch is idle again: no run under way, and none came
    /// of what the last one wrote.
    void settle() {
        for (QStringList last;;) {
            QVERIFY(waitUntil([&] { return !w->driver().running(); }, 10000));
            last = ran();
            letTheWatchAct();
            if (ran() == last && !w->driver().running())
                return;
        }
    }

    /// Turns the watch on and waits for its first sync to build everything stale.
    void followChanges(int stale) {
        w->mnuSyncOnChange->trigger();
        QVERIFY(w->mnuSyncOnChange->isChecked());
        QVERIFY(waitUntil([&] { return ran().size() == stale; }, 10000));
        settle();
        QCOMPARE(ran().size(), stale); // the targets it wrote made nothing stale
    }

    /// Does what once a run is under way; the run lets events through, so a timer sees it.
    bool duringTheRun(
        const std::function<void()>& what, const std::function<bool()>& also = [] { return true; }) {
        const duringRun once([&] { return w->driver().running() && also(); }, what);
        return waitUntil([&] { return once.happened(); }, 10000);
    }

    void rewrite(const QString& name, const QString& text) {
        QTest::qWait(20); // a newer time than the target's, whatever the clock's grain
        app->write(QStringLiteral("src/") + name, text);
    }

private slots:
    void aChangedSourceIsBuiltAgainAndTheLogShowsIt() {
        writeDefinition("a.quorba.ini");
        app->write("src/a.c", "one");
        app->write("src/sub/b.c", "one");
        load();
        followChanges(2);
        QCOMPARE(built("a.c"), QStringLiteral("one"));
        QCOMPARE(built("sub/b.c"), QStringLiteral("one"));

        rewrite("sub/b.c", "two");
        QVERIFY(waitUntil([&] { return built("sub/b.c") == QStringLiteral("two"); }, 10000));
        settle();
        // Only what the change made stale ran, once; the sync its own target
        // brought found nothing and left the log showing the one that built.
        QCOMPARE(ran(), (QStringList{"a.c", "sub/b.c", "sub/b.c"}));
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("\tb.c")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("\ta.c")), qPrintable(log));

        // A new source is built as well.
        rewrite("c.c", "new");
        QVERIFY(waitUntil([&] { return built("c.c") == QStringLiteral("new"); }, 10000));
    }

    void aSyncThatFindsNothingPutsTheEarlierLogBackWithItsNoticesColoured() {
        // Black text on white, notices red; each selected file says why in a notice.
        app->write("quorba.ini", "[color]\nbk=16777215\nfr=0\nnotice=255\n[run]\nexplain=1\n");
        writeDefinition("a.quorba.ini");
        app->write("src/a.c", "one");
        load();
        followChanges(1);
        // A change that makes nothing stale: its sync selects nothing and
        // shows the earlier log again.
        app->write("src/notes.txt", "x");
        QVERIFY(waitUntil(
            [&] { return app->read("processing.quorba.log").contains(QStringLiteral("processing:0files")); }, 10000));
        QVERIFY(waitUntil([&] { return !w->driver().running(); }, 10000));
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("processing:1files")), qPrintable(log));
        const lineInk why = inkOfLine(*w, QStringLiteral("explain: a.c"));
        QVERIFY2(why.red > 20 && why.black == 0,
                 qPrintable(QStringLiteral("notice: %1 red, %2 black\n%3").arg(why.red).arg(why.black).arg(log)));
        const lineInk summary = inkOfLine(*w, QStringLiteral("processing:"));
        QVERIFY2(summary.red == 0 && summary.black > 20,
                 qPrintable(QStringLiteral("summary: %1 red, %2 black").arg(summary.red).arg(summary.black)));
    }

    void aChangeDuringARunIsSyncedAfterIt() {
        writeDefinition("a.quorba.ini");
        app->write("src/a.c", "slow one");
        load();
        // The first sync's command is under way: the source changes beneath it.
        QTimer during;
        bool changedDuringRun = false;
        connect(&during, &QTimer::timeout, this, [&] {
            if (!changedDuringRun && w->driver().running() && ran().size() == 1) {
                changedDuringRun = true;
                app->write("src/a.c", "slow two");
            }
        });
        during.start(10);
        w->mnuSyncOnChange->trigger();
        QVERIFY(waitUntil([&] { return changedDuringRun; }, 10000));
        QVERIFY(waitUntil([&] { return built("a.c") == QStringLiteral("slow two"); }, 10000));
        settle();
        QCOMPARE(ran(), (QStringList{"a.c", "a.c"}));
    }

    void choosingAnotherDefinitionStopsTheWatch() {
        writeDefinition("a.quorba.ini");
        writeDefinition("b.quorba.ini");
        app->write("src/a.c", "one");
        load();
        followChanges(1);
        // While it follows, the caption says so, at any level.
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5 - watching"));
        w->mnuDebugLv[1]->trigger();
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5 with details - watching"));
        w->selectDefinition(1);
        QVERIFY(!w->mnuSyncOnChange->isChecked());
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5 with details"));
        const QString log = shownLog(*w);
        QVERIFY2(log.contains(QStringLiteral("Sync on change ended: a.quorba.ini is no longer the chosen definition")),
                 qPrintable(log));
        rewrite("a.c", "two");
        letTheWatchAct();
        QCOMPARE(ran().size(), 1);
        QCOMPARE(built("a.c"), QStringLiteral("one"));
    }

    void turnedOffDuringItsSyncItEndsAfterItAndStartsAfresh() {
        writeDefinition("a.quorba.ini");
        app->write("src/a.c", "one");
        load();
        followChanges(1);
        rewrite("a.c", "slow two");
        bool offDuringRun = false;
        QVERIFY(duringTheRun([&] {
            w->mnuSyncOnChange->trigger(); // during the sync the change asked for
            offDuringRun = !w->mnuSyncOnChange->isChecked();
        }));
        QVERIFY(offDuringRun);
        QVERIFY(waitUntil([&] { return !w->driver().running(); }, 10000));
        QCOMPARE(built("a.c"), QStringLiteral("slow two")); // the sync itself went to its end
        rewrite("a.c", "three");
        letTheWatchAct();
        QCOMPARE(ran().size(), 2);

        // On again: a first sync of its own finds the change made while off.
        w->mnuSyncOnChange->trigger();
        QVERIFY(waitUntil([&] { return built("a.c") == QStringLiteral("three"); }, 10000));
        rewrite("a.c", "four");
        QVERIFY(waitUntil([&] { return built("a.c") == QStringLiteral("four"); }, 10000));
    }

    void closingDuringASyncOnChangeClosesAfterItAndStopsTheWatch() {
        writeDefinition("a.quorba.ini");
        app->write("src/a.c", "one");
        load();
        followChanges(1);
        QSignalSpy unloaded(w, &frmMain::unloaded);
        rewrite("a.c", "slow two");
        bool closedAtOnce = true;
        // While the slow command runs: the window waits for it.
        QVERIFY(duringTheRun([&] { closedAtOnce = w->close(); }, [&] { return ran().size() == 2; }));
        QVERIFY(!closedAtOnce); // the run ends first
        QVERIFY(waitUntil([&] { return unloaded.count() == 1; }, 10000));
        QVERIFY(!w->isVisible());

        rewrite("a.c", "three");
        letTheWatchAct();
        QCOMPARE(ran().size(), 2);
        QCOMPARE(built("a.c"), QStringLiteral("slow two"));
        QVERIFY(waitUntil([] { return liveChildren() == 0; }, 5000));
    }
};

QUORBA_WINDOW_TEST(frmMainWatchTest)

#include "frmMainWatch_test.moc"
