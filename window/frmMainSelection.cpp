#include "window/frmMain.h"

#include "window/parameterFrame.h"
#include "window/syncOnChange.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace quorba::window {

void frmMain::selectDefinition(int index) {
    followOnly(index);
    handlers.selectDefinition(index);
}

void frmMain::selectParameter(int index) { handlers.selectParameter(index); }

void frmMain::cmbfileProcessingDefinitions_Click() {
    followOnly(cmbfileProcessingDefinitions->currentIndex());
    handlers.cmbfileProcessingDefinitions_Click();
}

void frmMain::followOnly(int index) {
    // Another definition: the watch of the one before ends with it, before
    // leaving that one lets events run.
    if (follower && follower->definition() != cmbfileProcessingDefinitions->itemText(index).toStdString()) {
        const std::string ended = follower->definition();
        stopSyncOnChange();
        handlers.watchEnded(ended);
    }
}

void frmMain::cmbParameters_Click() { handlers.cmbParameters_Click(); }

} // namespace quorba::window
