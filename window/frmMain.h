#pragma once

#include "run/frontEnd.h"
#include "run/runDriver.h"
#include "run/watchSession.h"
#include "settings/applicationFolder.h"
#include "window/desktopNotifications.h"
#include "window/hotKey.h"
#include "window/model/windowLayout.h"
#include "window/model/windowModel.h"
#include "window/qtControls.h"
#include "window/sounds.h"
#include "window/windowFonts.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace quorba::window {

class consoleWindow;
class frameLabel;
class logView;
class parameterFrame;
class syncOnChange;
class windowHook;

/// The caption of the window at a debug level.
QString levelCaption(int level);

/// The main window: the controls, their handlers, and the face of the run.
class frmMain : public QWidget, public run::frontEnd {
    Q_OBJECT
    friend class qtControls;

public:
    /// player plays the two sounds of a run's end; notifier shows what the
    /// desktop is told of a sync's end.
    frmMain(settings::applicationFolder& folder, soundOutput& player, notificationOutput& notifier,
            QWidget* parent = nullptr);
    ~frmMain() override;

    run::runDriver& driver() { return syncDriver; }
    /// The decisions the window draws, its run state among them.
    const windowModel& model() const { return handlers; }
    consoleWindow* console() const { return consoleBox.get(); }
    bool hooked() const;

    // Controls, by their names.
    QComboBox* cmbfileProcessingDefinitions = nullptr;
    QPushButton* cmdSync = nullptr;
    QCheckBox* chkDebug = nullptr;
    logView* txtLog = nullptr;
    parameterFrame* Frame1 = nullptr;
    QComboBox* cmbParameters = nullptr;
    QLineEdit* txtParameter = nullptr;
    frameLabel* Label1 = nullptr;
    frameLabel* Label2 = nullptr;
    frameLabel* lbldefaultParameter = nullptr;
    QMenu* mnu = nullptr;
    QMenu* mnuDebug = nullptr;
    std::array<QAction*, 4> mnuDebugLv{};
    QAction* mnuConsole = nullptr;
    QAction* mnuSyncOnChange = nullptr;
    /// Shown, not chosen: what the settings gave, as "Jobs: 4".
    std::vector<QAction*> mnuInformation;

    // Handlers; the toolkit's events and the controls' signals lead here.
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void Form_Resize();
    void mnuDebugLv_Click(int Index);
    void chkDebug_Click();
    void mnuConsole_Click();
    /// Follows the selected definition's changes with a sync each, or stops.
    void mnuSyncOnChange_Click();
    void Frame1_MouseUp(int Button, int Shift, float X, float Y);
    void txtLog_Change();
    void cmbfileProcessingDefinitions_Click();
    void cmbParameters_Click();
    /// A click on Sync or the hot key: starts a run while idle, else asks it
    /// to stop. Without a selected definition there is nothing to run.
    void cmdSync_Click();
    /// The hot key Alt+S: as Sync, and the desktop is told of the sync's end.
    void hotKey_Press();

    /// Program choices of an entry, which run the list's handler as a user's would.
    void selectDefinition(int index);
    void selectParameter(int index);

    // The face of the run.
    void logCleared() override;
    void logAppended(std::string_view piece) override;
    void logMarked(std::string_view piece, run::logPiece kind) override;
    void moveLogCaretToStart() override;
    void yield() override;
    platform::waitOutcome waitFor(platform::process& started, std::chrono::milliseconds timeout) override;
    void waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) override;
    void hideConsoleUnlessKept() override;
    platform::streamTarget consoleOutput() override;
    void beep(run::sound which) override;
    void showFailure(std::string_view message) override;
    void notice(run::noticeKind kind, std::string_view message) override;
    std::size_t underscoreCount() override;
    void showRunning(bool running) override;

signals:
    /// Form_Unload has run: the window is gone for good.
    void unloaded();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createDefinitionControls();
    void createParameterFrame();
    void createLog();
    void createMenu();
    void createSyncOnChangeItem();
    void setFocusOrder();
    void fitWindowFont();
    /// Sync in its place, as wide as its caption needs.
    void fitSyncButton();
    windowLayout currentLayout() const;
    /// The expansion as it fits before the check box, whole in its tool tip.
    void showExpansion();
    void showMessage(QMessageBox::Icon icon, const QString& text);
    /// After a run the window started: the log in full, and a close asked for during it.
    void afterRun();
    /// A sync the watch asks for, with the parameters read again when the definition changed.
    void syncChanges(const run::syncPlan& plan);
    void startSyncOnChange();
    void stopSyncOnChange();
    /// Ends the watch when the definition at index is not the one it follows.
    void followOnly(int index);

    settings::applicationFolder& appFolder;
    // The runs see the folder through a layer that can tell a watch what they look at.
    run::recordingSystem recorder;
    settings::applicationFolder recordedFolder;
    run::runDriver syncDriver;
    qtControls faceControls{*this};
    windowModel handlers{syncDriver, faceControls};
    std::unique_ptr<consoleWindow> consoleBox;
    hotKey systemHotKey;
    std::unique_ptr<windowHook> hook;
    std::unique_ptr<syncOnChange> follower;
    std::unique_ptr<syncOnChange> retired; // stopped during its sync, which it still ends
    soundOutput& speaker;
    notificationOutput& notices;
    QElapsedTimer sinceEventsRan; // the last yield that let events run
    bool unloadDone = false;
    std::string expansionText = definitionDefaultExpansion;
};

/// Loads the window and shows it; the program lives as long as it does.
void startApplication(frmMain& window);

} // namespace quorba::window
