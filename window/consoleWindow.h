#pragma once

#include "window/model/windowModel.h"
#include "window/terminalScreen.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorba::window {

/// The text console of the process: a top-level window that shows, as plain
/// text, what the commands write to its pseudo-terminal. A thread of its own
/// drains the terminal as fast as the commands write and a second one turns
/// the bytes into lines, so no command ever waits for the window; the view
/// follows a few times a second, and only while it is shown.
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

    /// The text the console keeps, as it shows it once the view has caught up.
    QString keptText() const;
    /// Brings the view up to date at once.
    void showPending();

    /// Shows the window without taking the focus from the active one.
    void showWithoutActivating();

signals:
    /// The user closed the window with its close box; it is only hidden.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void drainTerminal();
    void readLines();
    void stopThreads();
    /// Takes text into the screen and the kept lines; true when the view
    /// is to be told (once until it has looked).
    bool takeText(QStringView text);
    void viewDue();

    int master = -1;
    int slave = -1;
    int wakeDrainer = -1; // the terminal once more, written to end the draining thread
    std::thread drainer;
    std::thread liner;
    QStringDecoder decoder{QStringDecoder::Utf8}; // what write() is given

    // From the draining thread to the one that makes lines.
    std::mutex bytesLock;
    std::condition_variable bytesCame;
    std::condition_variable bytesTaken;
    std::string waitingBytes;
    std::atomic<bool> stopping{false};

    // Shared with the draining thread.
    mutable std::mutex lock;
    terminalScreen screen;
    keptLines kept;    // the ended lines the console keeps
    keptLines forView; // those ended since the view last caught up
    bool viewToldOfNews = false;

    QElapsedTimer sinceShown;
    QTimer showLater;
};

/// The application's top-level window titled title, or nullptr.
QWidget* findTopLevelWindow(const QString& title);

} // namespace quorba::window
