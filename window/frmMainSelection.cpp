#include "window/frmMain.h"

#include "window/parameterFrame.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace quorba::window {

void frmMain::selectDefinition(int index) {
    cmbfileProcessingDefinitions->setCurrentIndex(index);
    cmbfileProcessingDefinitions_Click();
}

void frmMain::selectParameter(int index) {
    cmbParameters->setCurrentIndex(index);
    cmbParameters_Click();
}

void frmMain::cmbfileProcessingDefinitions_Click() {
    if (syncDriver.activeDefinitionIndex >= 0 && syncDriver.leaveActiveDefinition())
        yield();
    cmbParameters->clear();
    editedParameterNumber = 0;
    const int selected = cmbfileProcessingDefinitions->currentIndex();
    if (selected >= 0)
        syncDriver.loadParameters(definitionName(selected));
    else
        syncDriver.currentParameters = model::replacingParameter{};
    for (const std::string& key : syncDriver.currentParameters.parameterKeys)
        cmbParameters->addItem(QString::fromStdString(key));

    const bool any = cmbParameters->count() > 0;
    for (QWidget* control :
         std::initializer_list<QWidget*>{cmbParameters, txtParameter, lbldefaultParameter, Label1, Label2})
        control->setEnabled(any);
    // Without parameters the value and its expansion keep, greyed, what they showed.
    if (any)
        selectParameter(0);
}

void frmMain::cmbParameters_Click() {
    model::replacingParameter& parameters = syncDriver.currentParameters;
    if (editedParameterNumber != 0)
        parameters.storeParameterWord(editedParameterNumber, txtParameter->text().toStdString());
    const int selected = cmbParameters->currentIndex();
    if (selected < 0 || std::size_t(selected) >= parameters.parameterWords.size()) {
        editedParameterNumber = 0;
        return;
    }
    const std::size_t n = std::size_t(selected) + 1;
    std::string value = parameters.parameterWords[n - 1];
    txtParameter->setText(QString::fromStdString(value));
    parameters.replace(value);
    lbldefaultParameter->setCaption(QString::fromStdString(value));
    editedParameterNumber = n;
}

} // namespace quorba::window
