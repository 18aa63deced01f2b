/*
 * Carries out the toolkit-free handlers' requests on the widgets of the Qt main window, and reads
 * back from them what the handlers ask for. Text crosses the border as UTF-8 std::string and is
 * turned into QString here; list indexes pass unchanged, with -1 for no selection. Nothing is kept
 * on this side: the console box, the information items and the expansion text live in the window.
 * The console has to be opened before it can be shown, hidden or written to, as it is found by the
 * title it gets on opening.
 */
#include "window/qtControls.h"

#include "window/consoleWindow.h"
#include "window/frmMain.h"
#include "window/logColours.h"
#include "window/logView.h"
#include "window/mSubClass.h"
#include "window/parameterFrame.h"
#include "window/twips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QWidgetAction>

#include <cstdio>

namespace quorba::window {

namespace {
QString text(const std::string& utf8) { return QString::fromStdString(utf8); }
} // namespace

void qtControls::setWindowCaption(const std::string& caption) { w.setWindowTitle(text(caption)); }

void qtControls::setLevelMark(int index, bool checked) { w.mnuDebugLv.at(std::size_t(index))->setChecked(checked); }

bool qtControls::consoleMarked() const { return w.mnuConsole->isChecked(); }

void qtControls::setConsoleMark(bool checked) { w.mnuConsole->setChecked(checked); }

void qtControls::showConsole(bool shown) {
    // Looked up by title on each call, so it is found only once openConsole has set that title.
    QWidget* found = findTopLevelWindow(QString::fromUtf8(consoleTitle));
    if (!found)
        return;
    if (shown) {
        // Set before show(), because Qt reads the attribute at the moment the window is shown.
        found->setAttribute(Qt::WA_ShowWithoutActivating, true);
        found->show(); // frmMain keeps the focus
    } else {
        found->hide();
    }
}

void qtControls::popUpMenu(float x, float y) {
    // Twips become pixels, with the fraction cut off toward zero.
    const QPoint at(int(x / twipsPerPixel), int(y / twipsPerPixel));
    // popup() takes screen coordinates and returns at once, while the menu is still open.
    w.mnu->popup(w.Frame1->mapToGlobal(at));
}

bool qtControls::debugBoxChecked() const { return w.chkDebug->isChecked(); }

// The first entry added to an empty QComboBox without placeholder text becomes the current one by
// itself.
void qtControls::addDefinition(const std::string& name) { w.cmbfileProcessingDefinitions->addItem(text(name)); }

int qtControls::selectedDefinition() const { return w.cmbfileProcessingDefinitions->currentIndex(); }

std::string qtControls::definitionText(int index) const {
    // An index out of range, -1 included, gives an empty string.
    return w.cmbfileProcessingDefinitions->itemText(index).toStdString();
}

// setCurrentIndex sends currentIndexChanged but not activated, so the list's handler must hang on
// a signal that only a user's choice sends.
void qtControls::setSelectedDefinition(int index) { w.cmbfileProcessingDefinitions->setCurrentIndex(index); }

void qtControls::setDefinitionListEnabled(bool enabled) { w.cmbfileProcessingDefinitions->setEnabled(enabled); }

void qtControls::setSyncEnabled(bool enabled) { w.cmdSync->setEnabled(enabled); }

void qtControls::setSyncCaption(const std::string& caption) {
    w.cmdSync->setText(text(caption));
    w.fitSyncButton();
}

void qtControls::clearParameterKeys() { w.cmbParameters->clear(); }

void qtControls::addParameterKey(const std::string& key) { w.cmbParameters->addItem(text(key)); }

int qtControls::selectedParameter() const { return w.cmbParameters->currentIndex(); }

void qtControls::setSelectedParameter(int index) { w.cmbParameters->setCurrentIndex(index); }

void qtControls::setParameterControlsEnabled(bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{w.cmbParameters, w.txtParameter, w.lbldefaultParameter, w.Label1, w.Label2})
        control->setEnabled(enabled);
}

std::string qtControls::parameterText() const { return w.txtParameter->text().toStdString(); }

void qtControls::setParameterText(const std::string& value) { w.txtParameter->setText(text(value)); }

void qtControls::setExpansion(const std::string& value) {
    // Stored first, since showExpansion is handed no text and would otherwise show the previous
    // one.
    w.expansionText = value;
    w.showExpansion();
}

void qtControls::setLogColours(const logColourValues& colours) {
    QPalette palette = w.txtLog->palette();
    applyColourValue(palette, QPalette::Base, colours.background);
    applyColourValue(palette, QPalette::Text, colours.text);
    w.txtLog->setPalette(palette);
    // The notice colour is no role of the palette, so the log gets it separately, resolved against
    // the palette that already holds the two new colours.
    w.txtLog->setNoticeColour(colourOfValue(palette, colours.notice));
}

void qtControls::showInformation(const std::vector<std::string>& items) {
    // The items are rebuilt from nothing on each call. Deleting a QWidgetAction also deletes its
    // label, which it owns since setDefaultWidget.
    for (QAction* old : w.mnuInformation) {
        w.mnu->removeAction(old);
        delete old;
    }
    w.mnuInformation.clear();
    for (const std::string& item : items) {
        // Plain text in the menu: a disabled item would look broken, and
        // embossed in a dark palette.
        auto* shown = new QWidgetAction(w.mnu);
        auto* label = new QLabel(text(item));
        const int margin = w.mnu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, w.mnu);
        // The left margin is wider by a small icon: with a menu margin of 4 and an icon of 16
        // pixels, the text starts at 20.
        label->setContentsMargins(margin + w.mnu->style()->pixelMetric(QStyle::PM_SmallIconSize), margin, margin,
                                  margin);
        shown->setDefaultWidget(label);
        shown->setText(text(item));
        // Numbered by the items already in the list, so the first is mnuInformation(0).
        shown->setObjectName(QStringLiteral("mnuInformation(%1)").arg(w.mnuInformation.size()));
        w.mnu->addAction(shown);
        w.mnuInformation.push_back(shown);
    }
}

void qtControls::openConsole() {
    w.consoleBox = std::make_unique<consoleWindow>();
    w.consoleBox->open();
    w.consoleBox->showWithoutActivating();
    w.consoleBox->setWindowTitle(QString::fromUtf8(consoleTitle));
    // Closing the console by its own box hides it, as the console item would.
    QObject::connect(w.consoleBox.get(), &consoleWindow::closedByUser, &w, [this] { w.mnuConsole->setChecked(false); });
}

// Input events run too, so handlers of the window can be entered from inside this call.
void qtControls::letEventsRun() { QCoreApplication::processEvents(); }

void qtControls::hookWindow() { w.hook->hookWindow(); }

hotKeyState qtControls::registerHotKey() {
    if (w.systemHotKey.registerKey())
        return hotKeyState::ours;
    // Asked only after registerKey has failed, to tell a key that is taken from a system without
    // hot keys.
    if (!w.systemHotKey.heldElsewhere())
        return hotKeyState::unavailable;
    // Held by another: Alt+S still is Sync while this window has the focus
    // (another Quorba holding it hands such a press on).
    auto* local = new QAction(&w);
    local->setObjectName(QStringLiteral("altS"));
    local->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    local->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget. A second action with the same
    // keys would make Alt+S ambiguous and neither would trigger, so this is to run once per
    // window.
    w.addAction(local);
    QObject::connect(local, &QAction::triggered, &w, [this] { w.hotKey_Press(); });
    return hotKeyState::heldElsewhere;
}

void qtControls::writeToConsole(std::string_view line) {
    // Once unloadDone is set, lines go to standard error even if the console box still exists.
    if (w.consoleBox && !w.unloadDone)
        w.consoleBox->write(std::string(line) + "\r\n");
    else
        std::fprintf(stderr, "quorba: %.*s\n", int(line.size()), line.data());
}

void qtControls::showWarning(std::string_view message) {
    w.showMessage(QMessageBox::Warning, QString::fromUtf8(message.data(), qsizetype(message.size())));
}

bool qtControls::windowActive() const { return w.isActiveWindow(); }

// The parameter hides the helper text() here, and the string is passed on as UTF-8.
void qtControls::notifyDesktop(const std::string& text) { w.notices.show(text); }

} // namespace quorba::window
