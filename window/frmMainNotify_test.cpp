/*
 * Checks the text that tells of a sync's end and the cases in which the desktop is told. One test
 * feeds made-up outcomes straight to syncNotification; the other loads a window with a gzip
 * definition, starts a sync by hot key, button or watching, and compares the recorded
 * notifications with the expected list. Qt Test runs the _data function of a test first, and
 * QFETCH reads its rows by column name.
 */
#include "window/frmMain.h"

#include "window/windowTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

Q_DECLARE_METATYPE(quorba::run::runOutcome)

using quorba::window::frmMain;
using quorba::window::testing::waitUntil;
using quorba::window::testing::writeGzipDefinition;

namespace {

// The failures are not given but follow from the two counts: 12 processed and 11 succeeded stand
// for 1 failure. An outcome that did not run has no report either.
quorba::run::runOutcome outcomeOf(bool ran, std::size_t processed, std::size_t succeeded, bool stopped) {
    quorba::run::runOutcome outcome;
    outcome.ran = ran;
    outcome.processedCount = processed;
    outcome.succeededCount = succeeded;
    outcome.stopped = stopped;
    outcome.reportWritten = ran;
    return outcome;
}

} // namespace

/// When the desktop is told of a sync's end, and what it is told.
class frmMainNotifyTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private:
    const std::vector<std::string>& notifications() const { return recorded->notifications.shown; }

private slots:
    void theTextNamesTheDefinitionAndCountsFilesAndFailures_data() {
        QTest::addColumn<quorba::run::runOutcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("some failed") << outcomeOf(true, 12, 11, false)
                                     << QStringLiteral("Quorba: gzip \u2013 12 files, 1 failure");
        QTest::newRow("one file") << outcomeOf(true, 1, 1, false)
                                  << QStringLiteral("Quorba: gzip \u2013 1 file, 0 failures");
        QTest::newRow("all failed") << outcomeOf(true, 3, 0, false)
                                    << QStringLiteral("Quorba: gzip \u2013 3 files, 3 failures");
        // Both files succeeded, so being stopped adds a word to the text and leaves the failures
        // at 0.
        QTest::newRow("cancelled") << outcomeOf(true, 2, 2, true)
                                   << QStringLiteral("Quorba: gzip \u2013 2 files, 0 failures, cancelled");
        QTest::newRow("nothing ran") << outcomeOf(false, 0, 0, false)
                                     << QStringLiteral("Quorba: gzip \u2013 did not run");
    }

    void theTextNamesTheDefinitionAndCountsFilesAndFailures() {
        QFETCH(quorba::run::runOutcome, outcome);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(quorba::window::syncNotification("gzip.quorba.ini", outcome)), text);
    }

    void onlyASyncStartedElsewhereWhileTheWindowIsNotActiveIsTold_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("otherActive");
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("told");
        const QStringList three{QStringLiteral("Quorba: gzip \u2013 3 files, 1 failure")};
        QTest::newRow("hot key, another window active") << "hotKey" << "" << true << 3 << three;
        QTest::newRow("hot key, this window active") << "hotKey" << "" << false << 3 << QStringList();
        QTest::newRow("button, another window active") << "button" << "" << true << 3 << QStringList();
        QTest::newRow("hot key, notify=0") << "hotKey" << "[window]\nnotify=0\n" << true << 3 << QStringList();
        QTest::newRow("hot key, nothing to do") << "hotKey" << "" << true << 0
                                                << QStringList{QStringLiteral("Quorba: gzip \u2013 0 files, 0 failures")};
        QTest::newRow("watch, another window active") << "watch" << "" << true << 3 << three;
        // Unlike the hot key, a watched sync that finds no files is expected to tell nothing.
        QTest::newRow("watch, nothing to do") << "watch" << "" << true << 0 << QStringList();
    }

    void onlyASyncStartedElsewhereWhileTheWindowIsNotActiveIsTold() {
        QFETCH(QString, start);
        QFETCH(QString, settings);
        QFETCH(bool, otherActive);
        QFETCH(int, files);
        QFETCH(QStringList, told);
        writeGzipDefinition(*app, files);
        if (!settings.isEmpty())
            app->write(QStringLiteral("quorba.ini"), settings);
        load();
        // This window becomes active first in each row, so that a row with another window active
        // has really taken the focus away from it.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget other;
        if (otherActive) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        if (start == QStringLiteral("hotKey")) {
            w->hotKey_Press();
        } else if (start == QStringLiteral("button")) {
            w->cmdSync->click();
        } else {
            w->mnuSyncOnChange->trigger();
            // The log has to show a summary before running() is asked. It is false before the
            // watched sync begins too, so the second wait alone could end before anything had run.
            QVERIFY(waitUntil([&] { return w->driver().log().find("processing:") != std::string::npos; }, 10000));
            QVERIFY(waitUntil([&] { return !w->driver().running(); }, 10000));
            w->mnuSyncOnChange->trigger();
        }
        QStringList shown;
        for (const std::string& text : notifications())
            shown << QString::fromStdString(text);
        QCOMPARE(shown, told);
    }
};

QUORBA_WINDOW_TEST(frmMainNotifyTest)

#include "frmMainNotify_test.moc"
