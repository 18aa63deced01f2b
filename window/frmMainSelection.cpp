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

run::chosenDefinition frmMain::chosenDefinition() const {
    const int selected = cmbfileProcessingDefinitions->currentIndex();
    if (selected < 0)
        return {};
    return {selected, cmbfileProcessingDefinitions->itemText(selected).toStdString()};
}

run::runRequest frmMain::syncRequest() const {
    run::runRequest request;
    request.definition = chosenDefinition();
    request.parameterIndex = cmbParameters->currentIndex();
    if (request.parameterIndex >= 0)
        request.parameterText = txtParameter->text().toStdString();
    return request;
}

void frmMain::cmbfileProcessingDefinitions_Click() {
    // The driver leaves the definition begun last and loads the chosen one's parameters.
    syncDriver.chooseDefinition(chosenDefinition());
    cmbParameters->clear();
    editedParameterNumber = 0;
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
