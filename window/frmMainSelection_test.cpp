/*
 * Drives the main window's lists of definitions and parameters and checks what the boxes, the
 * labels, the model and the driver hold afterwards. Tests write their ini files first and load
 * second, because loading fills the list of definitions and selects the first. Later choices go
 * through the popup lists, so that re-choosing the selected entry counts as a choice too. An edit
 * in the value box reaches the driver's words when a parameter is chosen, and it is lost when a
 * definition is chosen.
 */
#include "window/frmMain.h"

#include "platform/system.h"

#include "window/parameterFrame.h"
#include "window/windowTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using quorba::window::frmMain;
using quorba::window::testing::shownLog;

namespace {

/// Chooses an entry as the user does: opens the list and confirms the entry,
/// which may be the one already selected.
void chooseByUser(QComboBox* box, int index) {
    // setCurrentIndex on the box itself would not do: Qt emits activated for a user's choice only,
    // and then even if the index stays the same.
    box->showPopup();
    QAbstractItemView* view = box->view();
    // This moves the highlight within the list; the box takes the entry over at the Return key.
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

class frmMainSelectionTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private:
    // The names sort as a, b, c, so the tests choose them by index 0, 1 and 2. In a the second
    // value refers to the first, b has no parameters at all, and c differs from a in both keys and
    // values.
    void writeDefinitions() {
        app->write("a.quorba.ini", "[parameters]\nroot=/r/\nout=$(root)out/\n");
        app->write("b.quorba.ini", "[instructions]\n");
        app->write("c.quorba.ini", "[parameters]\nx=1\ny=$(x)2\n");
    }

    // The qualifier is needed: this load hides the one of the base, so a plain load(false) would
    // not compile.
    void load() { windowTest::load(false); }

    // QVERIFY2 returns from this helper alone: the test is marked failed, but its remaining lines
    // still run. The object name tells which control was wrong.
    void verifyParameterControlsEnabled(bool enabled) {
        for (QWidget* control : std::initializer_list<QWidget*>{w->cmbParameters, w->txtParameter,
                                                                w->lbldefaultParameter, w->Label1, w->Label2})
            QVERIFY2(control->isEnabled() == enabled, qPrintable(control->objectName()));
    }

private slots:
    void startUpSelectsTheFirstWithItsParametersBeforeShowing() {
        writeDefinitions();
        load();
        QVERIFY(!w->isVisible());
        QCOMPARE(entries(w->cmbfileProcessingDefinitions),
                 (QStringList{"a.quorba.ini", "b.quorba.ini", "c.quorba.ini"}));
        QCOMPARE(w->cmbfileProcessingDefinitions->currentIndex(), 0);
        QCOMPARE(entries(w->cmbParameters), (QStringList{"$(root)", "$(out)"}));
        QCOMPARE(w->cmbParameters->currentIndex(), 0);
        QCOMPARE(w->txtParameter->text(), QStringLiteral("/r/"));
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/r/"));
        // Counted from 1, unlike the index of the box: index 0 gives 1, and 0 is left to mean that
        // no parameter is being edited.
        QCOMPARE(w->model().editedParameterNumber, std::size_t(1));
        QVERIFY(w->cmdSync->isEnabled());
        verifyParameterControlsEnabled(true);
    }

    void startUpWithoutDefinitions() {
        app->write("quorba.ini", "[color]\nbk=255\n"); // the settings file is no definition
        load();
        QCOMPARE(w->cmbfileProcessingDefinitions->count(), 0);
        QVERIFY(!w->cmdSync->isEnabled());
        QCOMPARE(w->cmbParameters->count(), 0);
        QVERIFY(w->txtParameter->text().isEmpty());
        // The settings file written above does not hold this text, so it does not come from a
        // definition.
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("d:\\www\\site\\"));
        QCOMPARE(w->model().editedParameterNumber, std::size_t(0));
        // The log says why, as quorba --sync does.
        QCOMPARE(shownLog(*w), QStringLiteral("no definition (*.quorba.ini) in %1\n").arg(app->path()));
    }

    // Needs a window of its own, because w belongs to the folder of the fixture, which exists. The
    // folder, sounds and notifications are declared before the window and so are destroyed after
    // it.
    void startUpInAMissingFolder() {
        const std::string missing = (app->path() + QStringLiteral("/no-such-folder")).toStdString();
        quorba::settings::applicationFolder folder(quorba::platform::realSystem(), missing);
        quorba::window::testing::recordedSounds silent;
        quorba::window::testing::recordedNotifications notifications;
        frmMain window(folder, silent, notifications);
        window.Form_Load();
        QCOMPARE(window.cmbfileProcessingDefinitions->count(), 0);
        QVERIFY(!window.cmdSync->isEnabled());
        QCOMPARE(shownLog(window),
                 QStringLiteral("the application folder %1 does not exist\n").arg(QString::fromStdString(missing)));
    }

    void settingsFileThatCannotBeReadIsTold() {
        writeDefinitions();
        // A directory under the name of the settings file makes reading fail whatever rights the
        // user running the test has.
        QVERIFY(QDir(app->path()).mkdir(QStringLiteral("quorba.ini")));
        load();
        QCOMPARE(shownLog(*w), QStringLiteral("cannot read %1/quorba.ini: Is a directory\n").arg(app->path()));
        // The failure costs the settings only; the definitions are still listed.
        QCOMPARE(w->cmbfileProcessingDefinitions->count(), 3);
    }

    void definitionWithoutParametersKeepsTheOldTextsGreyed() {
        writeDefinitions();
        load();
        chooseByUser(w->cmbfileProcessingDefinitions, 1);
        QCOMPARE(w->cmbfileProcessingDefinitions->currentIndex(), 1);
        QCOMPARE(w->cmbParameters->count(), 0);
        verifyParameterControlsEnabled(false);
        // Both texts still come from a, whose first parameter was shown before; only the number
        // and the driver's keys are cleared.
        QCOMPARE(w->txtParameter->text(), QStringLiteral("/r/"));
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/r/"));
        QCOMPARE(w->model().editedParameterNumber, std::size_t(0));
        QVERIFY(w->driver().currentParameters.parameterKeys.empty());

        // With parameters again: enabled, the first one shown.
        chooseByUser(w->cmbfileProcessingDefinitions, 2);
        verifyParameterControlsEnabled(true);
        QCOMPARE(entries(w->cmbParameters), (QStringList{"$(x)", "$(y)"}));
        QCOMPARE(w->txtParameter->text(), QStringLiteral("1"));
        QCOMPARE(w->model().editedParameterNumber, std::size_t(1));
    }

    void editIsKeptAcrossParameterChoices() {
        writeDefinitions();
        load();
        // setText alone stores nothing; choosing the other parameter is what moves the edit into
        // the driver's words.
        w->txtParameter->setText("/edited/");
        chooseByUser(w->cmbParameters, 1);
        // The value box keeps the key; the expansion below uses the edit.
        QCOMPARE(w->txtParameter->text(), QStringLiteral("$(root)out/"));
        // $(root)out/ with root now /edited/ gives /edited/out/.
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/edited/out/"));
        QCOMPARE(w->model().editedParameterNumber, std::size_t(2));
        chooseByUser(w->cmbParameters, 0);
        QCOMPARE(w->txtParameter->text(), QStringLiteral("/edited/"));
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/edited/"));
        // The second word keeps its $(root) unexpanded, so a later edit of root still reaches it.
        QCOMPARE(w->driver().currentParameters.parameterWords, (std::vector<std::string>{"/edited/", "$(root)out/"}));
    }

    void typingAloneChangesNothingElse() {
        writeDefinitions();
        load();
        w->txtParameter->setFocus();
        QTest::keyClicks(w->txtParameter, "more");
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/r/"));
        // The typed text is in the box only; the word and the label wait for a choice.
        QCOMPARE(w->driver().currentParameters.parameterWords[0], std::string("/r/"));
    }

    void reChoosingTheSelectedParameterTakesTheEdit() {
        writeDefinitions();
        load();
        w->txtParameter->setText("/again/");
        // The index is 0 before and after, so this passes only if the choice itself is handled,
        // not just a change of index.
        chooseByUser(w->cmbParameters, 0);
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/again/"));
        QCOMPARE(w->driver().currentParameters.parameterWords[0], std::string("/again/"));
    }

    void definitionChangeDropsEdits() {
        writeDefinitions();
        load();
        w->txtParameter->setText("/edited/");
        // This choice stores the edit in the driver's words first, so the test covers the loss of
        // a stored edit, not just of text in the box.
        chooseByUser(w->cmbParameters, 1);
        chooseByUser(w->cmbfileProcessingDefinitions, 2);
        chooseByUser(w->cmbfileProcessingDefinitions, 0);
        QCOMPARE(w->txtParameter->text(), QStringLiteral("/r/"));
        QCOMPARE(w->driver().currentParameters.parameterWords, (std::vector<std::string>{"/r/", "$(root)out/"}));
    }

    void reChoosingTheSelectedDefinitionReadsItAfresh() {
        writeDefinitions();
        load();
        w->txtParameter->setText("/edited/");
        app->write("a.quorba.ini", "[parameters]\nroot=/changed/\n");
        // The file now has one parameter instead of two, so a list kept from loading would show in
        // the count as well as in the text.
        chooseByUser(w->cmbfileProcessingDefinitions, 0);
        QCOMPARE(entries(w->cmbParameters), QStringList{"$(root)"});
        QCOMPARE(w->txtParameter->text(), QStringLiteral("/changed/"));
    }

    void vanishedDefinitionReadsAsEmpty() {
        writeDefinitions();
        load();
        // Removed after loading, so the entry is still in the list and can be chosen.
        QVERIFY(QFile::remove(app->path() + "/c.quorba.ini"));
        chooseByUser(w->cmbfileProcessingDefinitions, 2);
        QCOMPARE(w->cmbParameters->count(), 0);
        verifyParameterControlsEnabled(false);
    }

    void valueHoldingItsOwnKeyStillShows() {
        app->write("self.quorba.ini", "[parameters]\nx=a$(x)b\n");
        load();
        // Replaced once, never again and again.
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("aa$(x)bb"));
        // The value a$(x)b is put once in place of its own $(x): a, then a$(x)b, then b, which
        // makes aa$(x)bb.
        QCOMPARE(w->txtParameter->text(), QStringLiteral("a$(x)b"));
    }

    void expansionLabelSizesItself() {
        app->write("long.quorba.ini", "[parameters]\nroot=/a/rather/long/folder/\n");
        load();
        const QFontMetrics metrics(w->lbldefaultParameter->font());
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("/a/rather/long/folder/"));
        // A lower bound, not an exact width, leaves room for margins around the text.
        QVERIFY(w->lbldefaultParameter->width() >= metrics.horizontalAdvance(QStringLiteral("/a/rather/long/folder/")));
    }
};

// The class uses Q_OBJECT inside a .cpp, so moc's output has to be included below, after the class
// is complete.
QUORBA_WINDOW_TEST(frmMainSelectionTest)

#include "frmMainSelection_test.moc"
