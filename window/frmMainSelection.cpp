#include "window/frmMain.h"

#include "window/parameterFrame.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace quorba::window {

void frmMain::selectDefinition(int index) { handlers.selectDefinition(index); }

void frmMain::selectParameter(int index) { handlers.selectParameter(index); }

void frmMain::cmbfileProcessingDefinitions_Click() { handlers.cmbfileProcessingDefinitions_Click(); }

void frmMain::cmbParameters_Click() { handlers.cmbParameters_Click(); }

} // namespace quorba::window
