/*
 * Lets a menu item start and stop following the chosen definition, with a sync whenever the
 * follower reports a due plan. A click on the checked item stops the watch; otherwise the mark is
 * set first, because startSyncOnChange does nothing without it. The mark, the follower and the
 * handlers' watching state have to change together.
 */
#include "window/frmMain.h"

#include "window/syncOnChange.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace quorba::window {

void frmMain::createSyncOnChangeItem() {
    mnuSyncOnChange = mnu->addAction(QString::fromUtf8(syncOnChangeMenuCaption));
    mnuSyncOnChange->setObjectName(QStringLiteral("mnuSyncOnChange"));
    mnuSyncOnChange->setCheckable(true);
    mnuSyncOnChange->setChecked(false);
    // Qt has already flipped the mark when triggered arrives, so it is flipped back before the
    // handler reads it.
    connect(mnuSyncOnChange, &QAction::triggered, this, [this] {
        // As with the console item, the handler decides the mark.
        mnuSyncOnChange->setChecked(!mnuSyncOnChange->isChecked());
        mnuSyncOnChange_Click();
    });
}

void frmMain::mnuSyncOnChange_Click() {
    if (mnuSyncOnChange->isChecked()) {
        stopSyncOnChange();
        return;
    }
    if (handlers.chosenDefinition().index < 0)
        return; // nothing to follow
    mnuSyncOnChange->setChecked(true);
    startSyncOnChange();
}

void frmMain::startSyncOnChange() {
    // The timer below comes back here: unchecking the item meanwhile ends the wait, and an
    // existing follower stops a second start.
    if (!mnuSyncOnChange->isChecked() || follower || unloadDone)
        return;
    if (syncDriver.running()) {
        // A run under way still has the folder: the watch starts after it.
        QTimer::singleShot(syncOnChange::settle, this, &frmMain::startSyncOnChange);
        return;
    }
    retired.reset();
    follower = syncOnChange::start(syncDriver, recorder, handlers.chosenDefinition().name);
    if (!follower) {
        mnuSyncOnChange->setChecked(false);
        syncDriver.appendLog(noFolderWatchNotice);
        return;
    }
    follower->follower().due = [this](const run::syncPlan& plan) { syncChanges(plan); };
    handlers.setWatching(true);
}

void frmMain::stopSyncOnChange() {
    mnuSyncOnChange->setChecked(false);
    if (!follower)
        return;
    handlers.setWatching(false);
    stopFollowing(follower, retired);
}

void frmMain::syncChanges(const run::syncPlan& plan) {
    // A plan may come due while a run is under way; it is then dropped here.
    syncOnChange* watch = follower.get();
    if (!watch || syncDriver.running())
        return;
    window::syncChanges(handlers, watch->follower(), plan);
    afterRun();
}

} // namespace quorba::window
