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

namespace {

std::string settingsFile() {
    return std::string(1, model::PathStyle::native().separator) + std::string(settings::settingsFileName);
}

} // namespace

void startApplication(frmMain& window) {
    window.Form_Load();
    window.show();
    // A window that is shown comes to the front and takes the focus.
    window.raise();
    window.activateWindow();
}

void frmMain::Form_Load() {
    // The run state has its first values from the driver's construction.
    applyLogColours();
    applyJobs();

    consoleBox = std::make_unique<consoleWindow>();
    consoleBox->open();
    consoleBox->showWithoutActivating();
    consoleBox->setWindowTitle(QString::fromUtf8(consoleTitle));
    // Closing the console by its own box hides it, as the console item would.
    connect(consoleBox.get(), &consoleWindow::closedByUser, this, [this] { mnuConsole->setChecked(false); });

    QCoreApplication::processEvents();

    handlers.loadDefinitions(appFolder.listDefinitionFiles(), appFolder.noDefinitionReason());

    hook->hookWindow();
    systemHotKey.registerKey();
}

void frmMain::applyLogColours() {
    const std::string file = settingsFile();
    const auto background = std::uint32_t(appFolder.readIniInt("color", "bk", std::int32_t(systemColourWindow), file));
    const auto text = std::uint32_t(appFolder.readIniInt("color", "fr", std::int32_t(systemColourWindowText), file));
    QPalette palette = txtLog->palette();
    applyColourValue(palette, QPalette::Base, background);
    applyColourValue(palette, QPalette::Text, text);
    txtLog->setPalette(palette);
}

void frmMain::applyJobs() { mnuJobs->setText(QString::fromStdString(handlers.loadJobs())); }

void frmMain::Form_Activate() { handlers.Form_Activate(); }

void frmMain::Form_Unload() {
    if (unloadDone)
        return;
    unloadDone = true;
    stopSyncOnChange();
    retired.reset();
    systemHotKey.unregister();
    hook->unhookWindow();
    syncDriver.close(); // the end command's output goes where ours does: see consoleOutput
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

void frmMain::afterRun() {
    txtLog->flush();
    if (handlers.closing())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace quorba::window
