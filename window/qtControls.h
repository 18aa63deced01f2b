/*
 * Declares the Qt side of windowControls, a thin adapter through which windowModel reaches the
 * main window's widgets without knowing Qt.
 */
#pragma once

#include "window/model/windowModel.h"

namespace quorba::window {

// Declared only, so that this header needs neither the window's header nor Qt's, and the window's
// own header can include this one without a cycle.
class frmMain;

/// The Qt window's controls as the handlers of windowModel use them.
class qtControls : public windowControls {
public:
    // Only binds the reference, so it can run while the window is still being built; the other
    // methods need the widgets they use to exist.
    explicit qtControls(frmMain& window) : w(window) {}

    void setWindowCaption(const std::string& caption) override;
    void setLevelMark(int index, bool checked) override;
    bool consoleMarked() const override;
    void setConsoleMark(bool checked) override;
    void showConsole(bool shown) override;
    void popUpMenu(float x, float y) override;
    bool debugBoxChecked() const override;

    void addDefinition(const std::string& name) override;
    int selectedDefinition() const override;
    std::string definitionText(int index) const override;
    // Must not run the list's handler, and the same holds for setSelectedParameter.
    void setSelectedDefinition(int index) override;
    void setDefinitionListEnabled(bool enabled) override;
    void setSyncEnabled(bool enabled) override;
    void setSyncCaption(const std::string& caption) override;

    void clearParameterKeys() override;
    void addParameterKey(const std::string& key) override;
    int selectedParameter() const override;
    void setSelectedParameter(int index) override;
    void setParameterControlsEnabled(bool enabled) override;
    std::string parameterText() const override;
    void setParameterText(const std::string& text) override;
    void setExpansion(const std::string& text) override;

    void setLogColours(const logColourValues& colours) override;
    void showInformation(const std::vector<std::string>& items) override;
    void openConsole() override;
    void letEventsRun() override;
    void hookWindow() override;
    hotKeyState registerHotKey() override;
    void writeToConsole(std::string_view line) override;
    void showWarning(std::string_view message) override;
    bool windowActive() const override;
    void notifyDesktop(const std::string& text) override;

private:
    // Not owned: the window has to outlive this object.
    frmMain& w;
};

} // namespace quorba::window
