#include "window/frmMain.h"

#include "window/closeWhileBoxed.h"
#include "window/consoleWindow.h"
#include "window/logView.h"
#include "window/twips.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace quorba::window {

namespace {

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A run that lists files yields far more often than anyone can click or see;
// letting events run at most once a frame (16 ms) is indistinguishable from
// every time, and each turn of the event loop costs a run of quick commands.
constexpr qint64 yieldIntervalNs = 16'000'000;
// How long a command is waited for before the window goes on painting.
constexpr std::chrono::milliseconds quickCommand{10};

} // namespace

void frmMain::logCleared() { txtLog->textCleared(); }

void frmMain::logAppended(std::string_view) { txtLog->textAppended(); }

void frmMain::logMarked(std::string_view piece, run::logPiece kind) {
    // The piece ends the log's text.
    if (kind == run::logPiece::notice)
        txtLog->markNotice(syncDriver.log().size() - piece.size(), piece.size());
    txtLog->textAppended();
}

void frmMain::moveLogCaretToStart() { txtLog->moveCaretToStart(); }

void frmMain::yield() {
    txtLog->flushIfDue();
    if (syncDriver.running() && sinceEventsRan.isValid() && sinceEventsRan.nsecsElapsed() < yieldIntervalNs)
        return;
    QCoreApplication::processEvents();
    sinceEventsRan.start();
}

namespace {

// The window keeps painting while commands run, but takes no input until the
// run's next yield: their ends are one event source, with the time limit.
void waitInEventLoop(std::span<platform::process* const> running, std::chrono::milliseconds timeout) {
    QEventLoop waiting;
    std::vector<std::unique_ptr<QSocketNotifier>> ended;
    for (platform::process* one : running) {
        ended.push_back(std::make_unique<QSocketNotifier>(one->waitDescriptor(), QSocketNotifier::Read));
        QObject::connect(ended.back().get(), &QSocketNotifier::activated, &waiting, &QEventLoop::quit);
    }
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
    limit.start(timeout);
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
}

// Whether each can be waited for in the event loop and none has ended yet.
bool allWaitable(std::span<platform::process* const> running) {
    return std::all_of(running.begin(), running.end(), [](platform::process* one) {
        return one->waitDescriptor() >= 0 && one->wait(std::chrono::milliseconds(0)) == platform::waitOutcome::timedOut;
    });
}

} // namespace

platform::waitOutcome frmMain::waitFor(platform::process& started, std::chrono::milliseconds timeout) {
    // The log is not shown here: its own timer shows it a few times a
    // second, so painting never paces a run of quick commands.
    const int descriptor = started.waitDescriptor();
    if (descriptor < 0)
        return started.wait(timeout);
    // A quick command ends before anyone could tell the window stood still:
    // it is waited for as the command line waits, without the event loop.
    const std::chrono::milliseconds outside = std::min(timeout, quickCommand);
    const platform::waitOutcome already = started.wait(outside);
    if (already != platform::waitOutcome::timedOut || outside == timeout)
        return already;
    platform::process* const one[] = {&started};
    waitInEventLoop(one, timeout - outside);
    return started.wait(std::chrono::milliseconds(0));
}

void frmMain::waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) {
    // As waitFor: quick ends outside the event loop, the rest inside it.
    const std::chrono::milliseconds outside = std::min(timeout, quickCommand);
    platform::waitForAny(running, outside);
    if (outside < timeout && allWaitable(running))
        waitInEventLoop(running, timeout - outside);
}

void frmMain::hideConsoleUnlessKept() {
    if (!faceControls.consoleMarked())
        faceControls.showConsole(false);
}

platform::streamTarget frmMain::consoleOutput() {
    // The console goes away right after the end command of closing starts;
    // that command writes where Quorba's own output goes instead, so its
    // writing never fails on a terminal that is gone.
    if (consoleBox && consoleBox->terminalDescriptor() >= 0 && !unloadDone)
        return platform::streamTarget::to(consoleBox->terminalDescriptor());
    return platform::streamTarget::inherited();
}

void frmMain::beep(run::sound which) { speaker.play(which); }

void frmMain::showMessage(QMessageBox::Icon icon, const QString& text) {
    txtLog->flush();
    QMessageBox box(icon, QStringLiteral("Quorba"), text, QMessageBox::Ok, this);
    bool closeAfterBox = false;
    {
        // Taken as any close is: during a run it stops the run and closes
        // after it; the box stays until it is answered.
        closeWhileBoxed closing(*this, [this, &closeAfterBox] {
            closeAfterBox = closeAfterBox || handlers.closeRequested() == closeAnswer::closeNow;
        });
        box.exec();
    }
    if (closeAfterBox)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmMain::showFailure(std::string_view message) { showMessage(QMessageBox::Critical, fromView(message)); }

void frmMain::notice(run::noticeKind kind, std::string_view message) { handlers.notice(kind, message); }

std::size_t frmMain::underscoreCount() {
    return window::underscoreCount(double(twipsFromPixels(txtLog->width())),
                                   QFontMetricsF(font()).horizontalAdvance(QStringLiteral("_")) * twipsPerPixel);
}

void frmMain::showRunning(bool running) { handlers.showRunning(running); }

} // namespace quorba::window
