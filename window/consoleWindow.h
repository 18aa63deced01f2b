#pragma once

#include "window/terminalScreen.h"

#include <QPlainTextEdit>
#include <QStringDecoder>

#include <memory>
#include <string_view>

class QSocketNotifier;

namespace quorba::window {

inline constexpr const char* consoleTitle = "console - Quorba";

/// The text console of the process: a top-level window that shows, as plain
/// text, what the commands write to its pseudo-terminal.
class consoleWindow : public QPlainTextEdit {
    Q_OBJECT
public:
    consoleWindow();
    ~consoleWindow() override;

    /// Opens the pseudo-terminal; false when the system has none to give.
    bool open();
    /// The terminal side that started commands write to, -1 when not open.
    int terminalDescriptor() const { return slave; }
    /// Shows text as if a program had written it to the terminal.
    void write(std::string_view bytes);

    /// Shows the window without taking the focus from the active one.
    void showWithoutActivating();

signals:
    /// The user closed the window with its close box; it is only hidden.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void readTerminal();
    void display(QStringView text);

    int master = -1;
    int slave = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QStringDecoder decoder{QStringDecoder::Utf8};
    terminalScreen screen;
};

/// The application's top-level window titled title, or nullptr.
QWidget* findTopLevelWindow(const QString& title);

} // namespace quorba::window
