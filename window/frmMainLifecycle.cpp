/*
 * Takes the window from loading to its teardown. A close that comes during a run is ignored, and
 * afterRun, reached once a sync's click handler has returned with no run going, asks for it again
 * through the event queue. Form_Unload then stops what could still start a sync before the end
 * command runs and the console goes.
 */
#include "window/frmMain.h"

#include "window/consoleWindow.h"
#include "window/logColours.h"
#include "window/logView.h"
#include "window/mSubClass.h"
#include "window/syncOnChange.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

namespace quorba::window {

void startApplication(frmMain& window) {
    window.Form_Load();
    window.show();
    // A window that is shown comes to the front and takes the focus.
    window.raise();
    window.activateWindow();
}

void frmMain::Form_Load() { handlers.Form_Load(appFolder); }

void frmMain::Form_Activate() { handlers.Form_Activate(); }

void frmMain::Form_Unload() {
    if (unloadDone)
        return;
    // Set before the teardown, so that a second call returns at once and consoleOutput already
    // leaves the console's terminal when the end command starts.
    unloadDone = true;
    stopSyncOnChange();
    retired.reset();
    systemHotKey.unregister();
    hook->unhookWindow();
    handlers.Form_Unload(); // the end command's output goes where ours does: see consoleOutput
    consoleBox.reset();
    emit unloaded();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (handlers.closeRequested() == closeAnswer::afterRun) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmMain::cmdSync_Click() {
    handlers.cmdSync_Click();
    if (!syncDriver.running())
        afterRun();
}

void frmMain::hotKey_Press() {
    handlers.cmdSync_Click(syncStart::hotKey);
    if (!syncDriver.running())
        afterRun();
}

void frmMain::afterRun() {
    txtLog->flush();
    if (handlers.closing())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace quorba::window
