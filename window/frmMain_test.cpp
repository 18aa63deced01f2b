/*
 * Drives a frmMain window through its widgets, actions and scroll bar, and compares geometry,
 * captions, menus, fonts, colours and run level with fixed expectations. A fresh window is made
 * before each test function and each data row, but it is not yet loaded: a test that needs the
 * settings, the parameters or the console window calls Form_Load itself, after writing any file
 * that it should read. Tests that depend on exposure or keyboard focus show the window and wait
 * for that state before sending input. Positions are compared in twips, 15 to a pixel, and changes
 * that may arrive through the event loop are awaited with the QTRY macros.
 */
#include "window/frmMain.h"

#include "window/consoleWindow.h"
#include "window/logView.h"
#include "window/parameterFrame.h"
#include "window/windowTestSupport.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

using quorba::window::consoleTitle;
using quorba::window::findTopLevelWindow;
using quorba::window::frmMain;
using quorba::window::levelCaption;

namespace {

// Geometry is relative to the widget's parent, so a child of Frame1 is measured from the frame and
// not from the window. A width of 425 pixels gives 6375 twips; expected values have to be
// multiples of 15 to match at all.
QRect inTwips(const QWidget* widget) {
    const QRect g = widget->geometry();
    return {g.x() * 15, g.y() * 15, g.width() * 15, g.height() * 15};
}

// Closing the active popup can make the one beneath it active, as with a submenu and its menu, so
// this repeats until no popup is left.
void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

// The base class supplies the window w and the application folder app. Qt Test runs the private
// slots as tests, and a slot whose name ends in _data fills the rows for the test it is named
// after.
class frmMainTest : public quorba::window::testing::windowTest {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so a level, size
    // or open menu from one row cannot reach the next.
    void init() {
        startTest();
        makeWindow();
    }
    // Runs after a failed test as well. A failing check returns from its test at once and may
    // leave a menu open, so popups are closed before the rest is taken down.
    void cleanup() {
        closePopups();
        endTest();
    }

    // Rectangles are relative to the named parent: cmbParameters at y 360 inside Frame1, itself at
    // y 90, lies at 450 in the window. For the label rows only the top left corner is compared.
    void layoutAtCreation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("twips");

        QTest::newRow("cmbfileProcessingDefinitions") << "cmbfileProcessingDefinitions"
                                                      << "frmMain"
                                                      << "QComboBox" << QRect(120, 30, 3135, 300);
        QTest::newRow("cmdSync") << "cmdSync"
                                 << "frmMain"
                                 << "QPushButton" << QRect(3360, 30, 735, 300);
        // The right edge is 4440 + 1815 = 6255, which leaves 120 twips to the window's width of
        // 6375. The resize test expects the same margin.
        QTest::newRow("chkDebug") << "chkDebug"
                                  << "frmMain"
                                  << "QCheckBox" << QRect(4440, 780, 1815, 255);
        // 1095 + 2640 = 3735, the window's height, so the log reaches down to the bottom edge.
        QTest::newRow("txtLog") << "txtLog"
                                << "frmMain"
                                << "QAbstractScrollArea" << QRect(0, 1095, 6375, 2640);
        QTest::newRow("Frame1") << "Frame1"
                                << "frmMain"
                                << "QFrame" << QRect(0, 90, 6375, 975);
        QTest::newRow("cmbParameters") << "cmbParameters"
                                       << "Frame1"
                                       << "QComboBox" << QRect(120, 360, 2535, 300);
        QTest::newRow("txtParameter") << "txtParameter"
                                      << "Frame1"
                                      << "QLineEdit" << QRect(3000, 360, 3255, 300);
        QTest::newRow("Label1") << "Label1"
                                << "Frame1"
                                << "QLabel" << QRect(2790, 420, 90, 180);
        QTest::newRow("Label2") << "Label2"
                                << "Frame1"
                                << "QLabel" << QRect(240, 720, 270, 180);
        QTest::newRow("lbldefaultParameter") << "lbldefaultParameter"
                                             << "Frame1"
                                             << "QLabel" << QRect(600, 720, 1080, 180);
    }

    void layoutAtCreation() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, kind);
        QFETCH(QRect, twips);
        // findChild searches the whole tree below the window, so finding the control says nothing
        // about its parent; that is compared separately.
        auto* control = w->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        // Any subclass of the named kind passes, which leaves the window free to use its own
        // derived widgets. The actual class name is printed on failure.
        QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
        if (control->inherits("QLabel")) {
            // A label lies where the layout puts it, with its caption's size from the start.
            QCOMPARE(inTwips(control).topLeft(), twips.topLeft());
            QCOMPARE(control->size(), control->sizeHint());
        } else {
            QCOMPARE(inTwips(control), twips);
        }
    }

    void windowAtCreation() {
        // The size is that of the client area, without the window manager's frame: 425 x 249
        // pixels.
        QCOMPARE(w->size() * 15, QSize(6375, 3735));
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5"));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!w->windowIcon().pixmap(32, 32).isNull());
        // QIcon does not enlarge a pixmap beyond what it holds, so a full 32 x 32 result shows
        // that the icon has an image at least that large.
        QCOMPARE(w->windowIcon().pixmap(32, 32).size(), QSize(32, 32));

        QCOMPARE(w->cmdSync->text(), QStringLiteral("Sync"));
        QCOMPARE(w->cmdSync->toolTip(), QStringLiteral("Alt + S"));
        QCOMPARE(w->chkDebug->text(), QStringLiteral("Debug : no execute"));
        QCOMPARE(w->chkDebug->toolTip(), QStringLiteral("Space"));
        QVERIFY(!w->chkDebug->isChecked());
        // The window's font lets the captions fit the controls' fixed sizes.
        QVERIFY(w->chkDebug->sizeHint().width() <= w->chkDebug->width());
        QCOMPARE(w->Label1->text(), QStringLiteral("="));
        QCOMPARE(w->Label2->text(), QStringLiteral("::="));
        // This is the caption set at creation; loading a definition with parameters replaces it.
        QCOMPARE(w->lbldefaultParameter->text(), QStringLiteral("d:\\www\\site\\"));
        QVERIFY(w->txtParameter->text().isEmpty());
        QVERIFY(!w->cmbfileProcessingDefinitions->isEditable());
        QVERIFY(!w->cmbParameters->isEditable());

        // The window's own controls over the frame are drawn above it.
        const auto children = w->children();
        // Qt keeps sibling widgets in stacking order in the children list, the topmost last, so a
        // larger index than Frame1's means drawn above it. The casts give the list one element
        // type.
        for (QWidget* over : {static_cast<QWidget*>(w->cmbfileProcessingDefinitions), static_cast<QWidget*>(w->cmdSync),
                              static_cast<QWidget*>(w->chkDebug)})
            QVERIFY(children.indexOf(over) > children.indexOf(w->Frame1));
    }

    void parameterFont() {
        for (QWidget* control : std::initializer_list<QWidget*>{w->cmbParameters, w->txtParameter, w->Label1, w->Label2,
                                                                w->lbldefaultParameter}) {
            const QFont font = control->font();
            // This reads the family that was asked for, not the one the system resolved. With no
            // family set, value(0) gives an empty string and the comparison fails instead of
            // reading out of range.
            QCOMPARE(font.families().value(0), QStringLiteral("ＭＳ ゴシック"));
            QCOMPARE(font.pointSize(), 9);
            QCOMPARE(font.weight(), QFont::Normal);
            QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
            // Where the family asked for is missing, the stand-in is fixed
            // pitch and draws C:\dir\x with backslashes, not yen signs.
            const QFontInfo shown(font);
            // The fallback is examined only when the resolved family differs from the requested
            // one, so the test can pass on systems with or without that font.
            if (shown.family() != QStringLiteral("ＭＳ ゴシック")) {
                QVERIFY2(shown.fixedPitch(), qPrintable(shown.family()));
                QVERIFY2(quorba::window::drawsBackslash(font), qPrintable(shown.family()));
            }
        }
        QVERIFY(w->cmdSync->font().families().value(0) != QStringLiteral("ＭＳ ゴシック"));
    }

    void contextMenuAtCreation() {
        QCOMPARE(w->mnu->title(), QString());
        QVERIFY(!w->mnu->isVisible());
        const QList<QAction*> items = w->mnu->actions();
        QCOMPARE(items.size(), 3); // the information items come with the settings, at load
        w->Form_Load();
        // Comparing everything from index 3 on also checks the order of the information items and
        // that nothing else was added after them.
        QCOMPARE(w->mnu->actions().mid(3), (QList<QAction*>{w->mnuInformation.begin(), w->mnuInformation.end()}));
        QCOMPARE(w->mnuInformation.at(0)->text(), QStringLiteral("Jobs: 1 (default)"));
        for (QAction* shown : w->mnuInformation) {
            // Plain text, not a disabled item.
            auto* label = qobject_cast<QLabel*>(static_cast<QWidgetAction*>(shown)->defaultWidget());
            // The cast gives null if the item's widget is no QLabel; the check has to come before
            // the label is used below.
            QVERIFY(label);
            QCOMPARE(label->text(), shown->text());
            QVERIFY(shown->isEnabled() && label->isEnabled());
        }
        QCOMPARE(items[0]->menu(), w->mnuDebug);
        QCOMPARE(items[0]->text(), QStringLiteral("&debugLevel"));
        QCOMPARE(items[1], w->mnuConsole);
        QCOMPARE(w->mnuConsole->text(), QStringLiteral("&console - Quorba"));
        QVERIFY(!w->mnuConsole->isChecked());
        QCOMPARE(items[2], w->mnuSyncOnChange);
        QVERIFY(w->mnuSyncOnChange->isCheckable());
        QVERIFY(!w->mnuSyncOnChange->isChecked());
        const QStringList captions{"Level&0", "Level&1 with details", "Level&2 no execute",
                                   "Level&3 no execute with details"};
        QCOMPARE(w->mnuDebug->actions().size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(w->mnuDebug->actions()[i], w->mnuDebugLv[std::size_t(i)]);
            QCOMPARE(w->mnuDebugLv[std::size_t(i)]->text(), captions[i]);
            // Level 0 is the one checked at the start, matching the window title without a suffix.
            QCOMPARE(w->mnuDebugLv[std::size_t(i)]->isChecked(), i == 0);
            QCOMPARE(w->mnuDebugLv[std::size_t(i)]->objectName(), QStringLiteral("mnuDebugLv(%1)").arg(i));
        }
    }

    void focusOrder() {
        w->show();
        w->activateWindow();
        // Without an active window there may be no focus widget, and the key clicks below need one
        // to be sent to.
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->cmbfileProcessingDefinitions->setFocus();
        QStringList visited;
        // The starting control is not recorded. Five Tabs visit the other controls and the sixth
        // has to come back to the definition list, which shows that the cycle closes.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, (QStringList{"chkDebug", "cmdSync", "cmbParameters", "txtParameter", "txtLog",
                                       "cmbfileProcessingDefinitions"}));
    }

    void resizeFollowsTheWindow() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(600, 400);
        // 600 x 400 pixels are 9000 x 6000 twips. The log keeps its top at 1095 and takes the
        // remaining 4905. Later comparisons need no waiting, since the layout has been done by
        // then.
        QTRY_COMPARE(inTwips(w->txtLog), QRect(0, 1095, 9000, 6000 - 1095));
        QCOMPARE(inTwips(w->Frame1), QRect(0, 90, 9000, 975));
        // The check box keeps its size and moves with the right edge: 9000 - 1815 - 120 = 7065,
        // where at creation 6375 - 1815 - 120 gave 4440.
        QCOMPARE(inTwips(w->chkDebug), QRect(9000 - 1815 - 120, 780, 1815, 255));
        // The value box keeps its left edge and stretches instead, from 3255 to 9000 - 3000 - 120
        // = 5880 twips.
        QCOMPARE(inTwips(w->txtParameter), QRect(3000, 360, 9000 - 3000 - 120, 300));
        // Nothing else moves.
        QCOMPARE(inTwips(w->cmbfileProcessingDefinitions), QRect(120, 30, 3135, 300));
        QCOMPARE(inTwips(w->cmdSync), QRect(3360, 30, 735, 300));
        QCOMPARE(inTwips(w->cmbParameters), QRect(120, 360, 2535, 300));
    }

    void resizeEdges() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // 73 pixels are 1095 twips: the log keeps no height.
        w->resize(500, 73);
        QTRY_COMPARE(inTwips(w->txtLog), QRect(0, 1095, 7500, 0));
        // Smaller than 4215 x 1095 twips it does not get: the definition
        // list, Sync and the check box stay whole.
        w->resize(20, 10);
        // 4215 / 15 = 281 and 1095 / 15 = 73 pixels. The width is what Sync needs: it ends at 3360
        // + 735 = 4095, plus a margin of 120.
        QTRY_COMPARE(w->size(), QSize(281, 73));
        for (QWidget* whole : std::initializer_list<QWidget*>{w->cmbfileProcessingDefinitions, w->cmdSync, w->chkDebug})
            QVERIFY2(w->rect().contains(whole->geometry()), qPrintable(whole->objectName()));
        QVERIFY(!w->cmdSync->geometry().intersects(w->cmbfileProcessingDefinitions->geometry()));
    }

    void minimisedChangesNothingRestoringLaysOut() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->showMinimized();
        QTRY_VERIFY(w->isMinimized());
        w->resize(300, 200);
        QTRY_COMPARE(w->size(), QSize(300, 200));
        // The window has its new size here while the log still has the layout from creation; a
        // minimised window is resized without laying out its controls.
        QCOMPARE(inTwips(w->txtLog), QRect(0, 1095, 6375, 2640));
        w->showNormal();
        QTRY_VERIFY(!w->isMinimized());
        // Restoring applies the size set meanwhile: 300 x 200 pixels are 4500 x 3000 twips, so the
        // log gets 3000 - 1095 = 1905 in height.
        QTRY_COMPARE(inTwips(w->txtLog), QRect(0, 1095, 4500, 3000 - 1095));
    }

    void levelMenuThenBox() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->mnuDebugLv[1]->trigger();
        QCOMPARE(w->driver().debugLevel, 1);
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5 with details"));
        QVERIFY(!w->chkDebug->isChecked());

        // Ticking the box sets level 2 whatever level was chosen before, so the details of level 1
        // are lost and the caption changes accordingly.
        QTest::mouseClick(w->chkDebug, Qt::LeftButton);
        QVERIFY(w->chkDebug->isChecked());
        QCOMPARE(w->driver().debugLevel, 2);
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5 [Debug : no execute]"));

        w->mnuDebugLv[0]->trigger();
        QCOMPARE(w->driver().debugLevel, 0);
        QVERIFY(w->chkDebug->isChecked()); // the menu never changes the box
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5"));

        // The box was still ticked although the menu had set level 0, so this click unticks it and
        // sets 0 again. Box and level may disagree between clicks, and code must not derive one
        // from the other.
        QTest::mouseClick(w->chkDebug, Qt::LeftButton);
        QVERIFY(!w->chkDebug->isChecked());
        QCOMPARE(w->driver().debugLevel, 0);
    }

    void levelThreeThenSpaceOnTheBox() {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Level 3 already means no execution, yet the box stays unticked. The Space key therefore
        // ticks it, and the level drops from 3 to 2 instead of keeping the details.
        w->mnuDebugLv[3]->trigger();
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorba - 2002.10.5 [Debug : no execute with details]"));
        QVERIFY(!w->chkDebug->isChecked());
        w->chkDebug->setFocus();
        QTest::keyClick(w->chkDebug, Qt::Key_Space);
        QVERIFY(w->chkDebug->isChecked());
        QCOMPARE(w->driver().debugLevel, 2);
    }

    void exactlyOneLevelItemIsChecked() {
        // The repeated 2 triggers an item that is already checked; it has to stay checked and not
        // toggle off. The other values move both down and up through the levels.
        for (int chosen : {2, 2, 0, 3, 1}) {
            w->mnuDebugLv[std::size_t(chosen)]->trigger(); // choosing the checked item again too
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(w->mnuDebugLv[std::size_t(i)]->isChecked(), i == chosen);
                // Drawn as radio items: one exclusive group holds the four.
                QVERIFY(w->mnuDebugLv[std::size_t(i)]->actionGroup()->isExclusive());
                QCOMPARE(w->mnuDebugLv[std::size_t(i)]->actionGroup(), w->mnuDebugLv[0]->actionGroup());
            }
            QCOMPARE(w->windowTitle(), levelCaption(chosen));
        }
    }

    void consoleItemShowsWithoutFocusThenHides() {
        // Loading creates the console window, which can then be found by its title among the
        // top-level windows.
        w->Form_Load();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget* console = findTopLevelWindow(QString::fromUtf8(consoleTitle));
        QVERIFY(console);
        QVERIFY(!console->isVisible()); // the first activation hid it

        w->mnuConsole->trigger();
        QVERIFY(w->mnuConsole->isChecked());
        QVERIFY(console->isVisible());
        // The attribute is checked on every platform, because the focus comparison below cannot be
        // made on the offscreen one.
        QVERIFY(console->testAttribute(Qt::WA_ShowWithoutActivating));
        // The offscreen platform activates every window it shows; a real
        // display keeps the focus where it was.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            // A window asks for the focus once it is mapped; a window shown
            // after that is exposed only after any such focus has come.
            QVERIFY(QTest::qWaitForWindowExposed(console));
            // A tool tip window serves as the marker because it is not expected to take the focus
            // itself, so the active window compared afterwards is still the one the console left.
            QWidget later;
            later.setWindowFlags(Qt::ToolTip);
            later.resize(1, 1);
            later.show();
            QVERIFY(QTest::qWaitForWindowExposed(&later));
            QCOMPARE(QApplication::activeWindow(), w);
        }

        w->mnuConsole->trigger();
        QVERIFY(!w->mnuConsole->isChecked());
        QVERIFY(!console->isVisible());
    }

    void consoleMarkFlipsWithoutAConsole() {
        // Before loading there is no console: the mark flips all the same.
        QVERIFY(!findTopLevelWindow(QString::fromUtf8(consoleTitle)));
        // Calling the handler directly leaves out QAction::trigger, so the mark has to change
        // through the handler's own work.
        w->mnuConsole_Click();
        QVERIFY(w->mnuConsole->isChecked());
        w->mnuConsole_Click();
        QVERIFY(!w->mnuConsole->isChecked());
    }

    void rightClickOnTheFrameOpensTheMenuThere() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // In twips this is 600, 675 within the frame: just below the parameter list, which ends at
        // 360 + 300 = 660, and above the labels that start at 720.
        const QPoint at(40, 45); // the frame's own surface, under no control
        QCOMPARE(w->Frame1->childAt(at), nullptr);
        QTest::mouseClick(w->Frame1, Qt::RightButton, {}, at);
        QTRY_VERIFY(w->mnu->isVisible());
        QCOMPARE(w->mnu->pos(), w->Frame1->mapToGlobal(at));
        w->mnu->hide();
    }

    // Qt passes a mouse event that a control ignores on to its parent. The rows for Frame1's
    // children therefore guard against a right click on a control reaching the frame and opening
    // the menu there.
    void otherClicksOpenNoMenu_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("button");
        QTest::newRow("left on the frame") << "Frame1" << int(Qt::LeftButton);
        QTest::newRow("middle on the frame") << "Frame1" << int(Qt::MiddleButton);
        QTest::newRow("right on Label1") << "Label1" << int(Qt::RightButton);
        QTest::newRow("right on Label2") << "Label2" << int(Qt::RightButton);
        QTest::newRow("right on the expansion") << "lbldefaultParameter" << int(Qt::RightButton);
        QTest::newRow("right on the parameter list") << "cmbParameters" << int(Qt::RightButton);
        QTest::newRow("right on the value box") << "txtParameter" << int(Qt::RightButton);
        QTest::newRow("right on Sync above the frame") << "cmdSync" << int(Qt::RightButton);
        QTest::newRow("right on the check box above the frame") << "chkDebug" << int(Qt::RightButton);
        QTest::newRow("right on the definition list") << "cmbfileProcessingDefinitions" << int(Qt::RightButton);
        QTest::newRow("right on the log") << "txtLog" << int(Qt::RightButton);
    }

    // Keys and modifiers are stored as int in the table and cast back to their Qt types in the
    // test.
    void menuKeysOpenTheMenuOverTheFrame_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("the Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    }
    void menuKeysOpenTheMenuOverTheFrame() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Taken in screen coordinates, since a popup's geometry is given in those too.
        const QRect frame(w->Frame1->mapToGlobal(QPoint(0, 0)), w->Frame1->size());
        for (QWidget* focused :
             std::initializer_list<QWidget*>{w->cmbfileProcessingDefinitions, w->chkDebug, w->cmdSync, w->cmbParameters,
                                             w->txtParameter, w->txtLog}) {
            focused->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), focused);
            QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTRY_COMPARE(QApplication::activePopupWidget(), w->mnu);
            // Only the menu's top left corner has to lie over the frame; the menu itself may
            // extend beyond it.
            QVERIFY(frame.contains(w->mnu->geometry().topLeft()));
            closePopups();
            // The menu must be gone before the next event is sent, or the following comparison
            // could be met by the popup that the key opened.
            QTRY_VERIFY(!w->mnu->isVisible());
            // The X server's Menu key also comes as a context menu event for
            // the focused control: the text box's and the log's own menus give way.
            QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, focused->rect().center(),
                                           focused->mapToGlobal(focused->rect().center()));
            // sendEvent delivers the event before it returns, so an event object on the stack is
            // enough.
            QApplication::sendEvent(focused, &fromKeyboard);
            QTRY_COMPARE(QApplication::activePopupWidget(), w->mnu);
            closePopups();
        }
    }

    void otherClicksOpenNoMenu() {
        QFETCH(QString, target);
        QFETCH(int, button);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto* control = target == QLatin1String("frmMain") ? w : w->findChild<QWidget*>(target);
        QVERIFY(control);
        // The frame's centre lies under txtParameter, so the frame rows use a point on its bare
        // surface; other controls are clicked in their middle.
        const QPoint at = target == QLatin1String("Frame1") ? QPoint(40, 45) : control->rect().center();
        // The spy is connected before the first click, so a menu opened by that click is counted
        // even if it closes again before the check.
        QSignalSpy shown(w->mnu, &QMenu::aboutToShow);
        QTest::mouseClick(control, Qt::MouseButton(button), {}, at);
        // A right click on the frame, which opens the menu, comes after
        // anything the first click set going.
        const QPoint opener(60, 50);
        // This point differs from the one used in the first click. With exactly one opening
        // counted and the menu standing here, the earlier click cannot have been the one that
        // opened it.
        QTest::mouseClick(w->Frame1, Qt::RightButton, {}, opener);
        QTRY_VERIFY(w->mnu->isVisible());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(w->mnu->pos(), w->Frame1->mapToGlobal(opener));
        w->mnu->hide();
    }

    void logFollowsItsEnd() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        for (int i = 0; i < 300; ++i)
            w->driver().appendLog("a line of the log\r\n");
        // Appended text is flushed before the scroll bar is read, so that its range covers all the
        // lines.
        w->txtLog->flush();
        QScrollBar* bar = w->txtLog->verticalScrollBar();
        // If everything fitted, value and maximum would both be 0 and the next comparison would
        // prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // An append brings the view back to the end even after the user has moved it to the very
        // top; the position is not kept.
        bar->setValue(0); // the user scrolls up
        w->driver().appendLog("one more\r\n");
        w->txtLog->flush();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The count is the log's width in twips divided by 90, rounded down, less 6. At 425 pixels:
    // 6375 / 90 = 70.8, so 70, and 70 - 6 = 64.
    void underscoreCountFollowsTheWidthRule_data() {
        QTest::addColumn<int>("innerWidth"); // pixels
        QTest::addColumn<int>("expected");
        // The log is as wide as the window; "_" is 90 twips in the log's font.
        QTest::newRow("size at creation: 6375 / 90 = 70, minus 6") << 425 << 64;
        QTest::newRow("1400 pixels: 21000 / 90 = 233, minus 6") << 1400 << 227;
        QTest::newRow("the smallest, 281 pixels: 4215 / 90 = 46, minus 6") << 281 << 40;
    }
    void underscoreCountFollowsTheWidthRule() {
        QFETCH(int, innerWidth);
        QFETCH(int, expected);
        // The captioned controls may take a smaller font; the log keeps the window's.
        QCOMPARE(QFontMetricsF(w->txtLog->font()).horizontalAdvance(QStringLiteral("_")) * 15, 90.0);
        QCOMPARE(w->txtLog->font(), w->font());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(innerWidth, w->height());
        QTRY_COMPARE(w->txtLog->width(), innerWidth);
        QCOMPARE(w->underscoreCount(), std::size_t(expected));
    }

    // The label starts at 600 twips, 40 pixels, and has to end before the check box. That box
    // begins at pixel 152 in the smallest window, 296 at creation and 1271 at 1400 pixels, which
    // leaves about 112, 256 and 1231 pixels for the text.
    void theExpansionStopsBeforeTheBoxWholeInItsToolTip_data() {
        QTest::addColumn<int>("innerWidth"); // pixels
        QTest::addColumn<bool>("elided");
        QTest::newRow("at the size at creation") << 425 << true;
        QTest::newRow("the smallest window") << 281 << true;
        QTest::newRow("wide enough for all of it") << 1400 << false;
    }
    void theExpansionStopsBeforeTheBoxWholeInItsToolTip() {
        QFETCH(int, innerWidth);
        QFETCH(bool, elided);
        const QString expansion = QStringLiteral("/srv/www/a-site-with-a-long-name/htdocs/and/deeper/still/");
        // The file has to exist before Form_Load, which reads the definitions and puts the
        // parameter's expansion in the label.
        app->write("long.quorba.ini", QStringLiteral("[parameters]\nroot=%1\n").arg(expansion));
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(innerWidth, w->height());
        QTRY_COMPARE(w->width(), innerWidth);
        // The label's geometry is relative to Frame1 and the check box's to the window, so the
        // label is shifted by the frame's position before the two are compared.
        const QRect label = w->lbldefaultParameter->geometry().translated(w->Frame1->pos());
        QVERIFY(label.right() < w->chkDebug->geometry().left());
        QCOMPARE(w->lbldefaultParameter->toolTip(), expansion);
        const QString shown = w->lbldefaultParameter->text();
        // The text must differ from the full expansion exactly when the row expects shortening, so
        // needless shortening in the wide window fails too.
        QCOMPARE(shown != expansion, elided);
        if (elided) {
            // The middle gave way: its start and its end are shown.
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.startsWith(QStringLiteral("/srv/")) && shown.endsWith(QStringLiteral("still/")));
        }
    }

    void checkBoxHidesWhatLiesBelowIt() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect box = w->chkDebug->geometry();
        // Where the box lies, the window shows the box alone, as it paints itself.
        const QImage shown = w->grab().toImage().copy(box.intersected(w->rect()));
        // Takes the same part of the box as was cut from the window. With the box at a left of 296
        // the offset is 0; a box reaching 10 pixels past the left edge would be compared from its
        // pixel 10 on.
        const QImage alone = w->chkDebug->grab().toImage().copy(
            QRect(QPoint(0, 0), shown.size()).translated(std::max(0, -box.left()), 0));
        // Both images are brought to one format without alpha, so that only visible colours decide
        // the comparison.
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), alone.convertToFormat(QImage::Format_RGB32));
    }

    void logColoursFromTheSettingsFile() {
        app->write(QStringLiteral("quorba.ini"), QStringLiteral("[color]\r\nbk=255\r\nfr=16711680\r\n"));
        w->Form_Load();
        // The numbers hold red in the lowest byte and blue in the third: 255 is pure red, and
        // 16711680 = 255 * 65536 is pure blue. Reading them as RRGGBB would swap the two colours.
        QCOMPARE(w->txtLog->palette().color(QPalette::Base), QColor(255, 0, 0));
        QCOMPARE(w->txtLog->palette().color(QPalette::Text), QColor(0, 0, 255));
    }

    void logColoursWithoutSettings() {
        // The palette is copied before loading, so the check holds under any system theme and does
        // not depend on particular default colours.
        const QPalette before = w->txtLog->palette();
        w->Form_Load();
        QCOMPARE(w->txtLog->palette().color(QPalette::Base), before.color(QPalette::Base));
        QCOMPARE(w->txtLog->palette().color(QPalette::Text), before.color(QPalette::Text));
    }
};

QUORBA_WINDOW_TEST(frmMainTest)

#include "frmMain_test.moc"
