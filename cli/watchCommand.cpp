#include "cli/watchCommand.h"

#include "cli/appFolderChoice.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/exitStatus.h"
#include "cli/interruptSignal.h"
#include "cli/launcherOption.h"
#include "cli/pastTheirWait.h"
#include "cli/runChecks.h"
#include "model/pathStyle.h"
#include "platform/folderWatch.h"
#include "run/runDriver.h"
#include "run/watchSession.h"
#include "settings/applicationFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace quorba::cli {

namespace {

/// The command line's face for a watch: the first sync shows as --sync shows
/// it; each later one shows a line with the time, then only the folders in
/// which it selected files, and the summary; one that selected nothing shows
/// its summary's last line alone.
class watchFrontEnd final : public run::frontEnd, public run::runObserver {
public:
    watchFrontEnd() : inner(stdout, stderr, takeInterrupt) {}

    void attach(run::runDriver& driver) { inner.attach(driver); }
    commandLineFrontEnd& lines() { return inner; }

    /// The syncs after the first show only what they did.
    void beginChangeSync() {
        // Must be called before each later sync; filtering is never switched off again.
        filtering = true;
        shownAny = false;
        mode = show::drop;
    }

    void logCleared() override {}
    void logAppended(std::string_view piece) override;
    void logMarked(std::string_view piece, run::logPiece kind) override;
    void moveLogCaretToStart() override {}
    void yield() override { inner.yield(); }
    platform::waitOutcome waitFor(platform::process& started, std::chrono::milliseconds timeout) override {
        return inner.waitFor(started, timeout);
    }
    void waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) override {
        inner.waitForAny(running, timeout);
    }
    void hideConsoleUnlessKept() override { inner.hideConsoleUnlessKept(); }
    platform::streamTarget consoleOutput() override { return inner.consoleOutput(); }
    void showFailure(std::string_view message) override { inner.showFailure(message); }
    void notice(run::noticeKind kind, std::string_view message) override { inner.notice(kind, message); }
    std::size_t underscoreCount() override { return inner.underscoreCount(); }
    void showRunning(bool running) override { inner.showRunning(running); }

    void instructionStarted(std::size_t) override { mode = filtering ? show::drop : show::all; }
    run::folderWork wantsFolder(std::size_t, const std::string&) override { return run::folderWork::process; }
    void folderStarted(std::size_t, const std::string&) override;
    void fileSelected() override;
    void summaryStarted(bool) override;

private:
    // In a filtered sync a folder goes from folderLine to drop once its line is held, and to all
    // when a file in it is selected.
    enum class show {
        all,         // every piece
        drop,        // none
        folderLine,  // the next piece is a folder line, held until a file of it is selected
        summaryLast, // the summary without its line of underscores
    };

    void separatorLine();

    commandLineFrontEnd inner;
    bool filtering = false;
    bool shownAny = false;
    show mode = show::all;
    std::string heldFolderLine;
};

void watchFrontEnd::logAppended(std::string_view piece) {
    switch (mode) {
    case show::all:
        inner.logAppended(piece);
        break;
    case show::drop:
        break;
    case show::folderLine:
        heldFolderLine.assign(piece);
        mode = show::drop;
        break;
    case show::summaryLast: {
        // Drops the piece's first line with its line end and shows the rest; a piece without a
        // line end is shown whole. What follows is shown in full.
        const std::size_t lineEnd = piece.find("\r\n");
        inner.logAppended(lineEnd == std::string_view::npos ? piece : piece.substr(lineEnd + 2));
        mode = show::all;
        break;
    }
    }
}

// A piece that is not simply passed on takes the filter's path, where its kind is no longer
// needed: folderStarted's line gets its mark back in fileSelected.
void watchFrontEnd::logMarked(std::string_view piece, run::logPiece kind) {
    if (mode == show::all) {
        inner.logMarked(piece, kind);
    } else {
        logAppended(piece);
    }
}

void watchFrontEnd::folderStarted(std::size_t, const std::string&) {
    if (filtering) {
        // A line still held belongs to a folder where nothing was selected, so it is forgotten
        // unseen.
        heldFolderLine.clear();
        mode = show::folderLine;
    }
}

void watchFrontEnd::fileSelected() {
    // With mode at all, the folder's line is already out and a second file in it must not repeat
    // it.
    if (!filtering || mode == show::all) {
        return;
    }
    // The time line comes once per sync, before its first shown folder.
    if (!shownAny) {
        separatorLine();
        shownAny = true;
    }
    inner.logMarked(heldFolderLine, run::logPiece::folderLine);
    heldFolderLine.clear();
    mode = show::all;
}

void watchFrontEnd::summaryStarted(bool) {
    if (filtering) {
        mode = shownAny ? show::all : show::summaryLast;
    }
}

void watchFrontEnd::separatorLine() {
    const std::time_t now = std::time(nullptr);
    char clock[16] = "";
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(clock, sizeof clock, "%H:%M:%S", local);
    }
    std::string line = std::string("-- ") + clock + " ";
    // Fills up to 64 characters: "-- 12:34:56 " has 12, so 52 dashes follow. The test keeps the
    // unsigned subtraction from wrapping round.
    line.append(line.size() < 64 ? 64 - line.size() : 0, '-');
    inner.logAppended(line + "\r\n");
}

/// The watch of folders, with the rescan interval of --poll.
std::unique_ptr<platform::folderWatch> makeWatch(const commandLineOptions& options) {
    // A smaller limit of watches than the system's, to try the rescan that stands in past it.
    const char* limit = std::getenv("QUORBA_WATCH_LIMIT");
    std::unique_ptr<platform::folderWatch> watch =
        platform::makeFolderWatch(limit ? static_cast<std::size_t>(std::strtoul(limit, nullptr, 10)) : 0);
    if (watch) {
        watch->setPollInterval(std::chrono::milliseconds(std::lround(options.pollSeconds * 1000)));
        watch->setSettleCeiling(std::chrono::milliseconds(options.debounceCeilingMilliseconds));
    }
    return watch;
}

/// Said once: the system's limit of watches was reached and some folders are rescanned instead.
void tellWatchLimit(const platform::folderWatch& watch, const commandLineOptions& options) {
    complain(
        run::watchLimitNotice(watch.polledCount(), std::chrono::milliseconds(std::lround(options.pollSeconds * 1000))));
}

/// Waits until the changes call for a sync; nothing when a Ctrl+C came first.
std::optional<run::syncPlan> awaitChanges(platform::folderWatch& watch, run::watchSession& session,
                                          const commandLineOptions& options, int wake) {
    run::syncPlan plan;
    runUnderway(false);
    while (!plan.due) {
        const platform::watchBatch batch = watch.waitForChanges(
            std::chrono::milliseconds(-1), std::chrono::milliseconds(options.debounceMilliseconds), wake);
        if (batch.interrupted) {
            return std::nullopt;
        }
        plan = session.take(batch);
    }
    runUnderway(true);
    return plan;
}

/// Whether the last sync was brought by its predecessor's own writes alone,
/// and whether the user was told that the definition keeps making itself stale.
struct ownWrites {
    bool followed = false;
    bool told = false;
};

/// What the next sync is for; nothing when a Ctrl+C came first. What came
/// while the last sync ran is its own commands' doing (their targets, their
/// notes): it may bring one more sync, but a sync brought by that alone
/// brings none, or commands that write into what they watch without making
/// their targets would sync without end.
std::optional<run::syncPlan> nextPlan(platform::folderWatch& watch, run::watchSession& session,
                                      const commandLineOptions& options, int wake, const std::string& name,
                                      ownWrites& own) {
    const platform::watchBatch written = watch.waitForChanges(
        std::chrono::milliseconds(0), std::chrono::milliseconds(options.debounceMilliseconds), wake);
    if (written.interrupted) {
        return std::nullopt;
    }
    const run::syncPlan brought = session.take(written);
    if (brought.due && !own.followed) {
        own.followed = true;
        return brought;
    }
    if (brought.due && !own.told) {
        own.told = true;
        complain("the commands of \"" + name +
                 "\" keep changing what it watches, so each sync would bring another; waiting for a change from "
                 "elsewhere");
    }
    own.followed = false;
    std::optional<run::syncPlan> plan = awaitChanges(watch, session, options, wake);
    if (plan && brought.definitionChanged) {
        plan->definitionChanged = true; // still to be read afresh
    }
    return plan;
}

/// A definition deleted during the watch ends it, as a missing one refuses
/// the start: read as empty, it would run nothing and say nothing. One that
/// cannot be read is refused by its reading.
bool definitionDeleted(const settings::applicationFolder& folder, const std::string& name) {
    const std::string path = folder.APP_PATH() + model::PathStyle::native().separator + name;
    if (folder.system().kindOf(path) != platform::entryKind::missing) {
        return false;
    }
    complain("the definition \"" + name + "\" was deleted from " + folder.APP_PATH() + "; the watch ends");
    return true;
}

/// Reads a changed definition afresh; false, the reason told, where a start
/// would be refused: deleted, unreadable, without a parameter that --set
/// names, or with problems under --strict (or quorba.ini unreadable now).
bool takeChangedDefinition(run::runDriver& driver, const std::string& name, const settings::applicationFolder& folder,
                           const settings::applicationFolder& unrecorded, const commandLineOptions& options,
                           bool strict) {
    if (definitionDeleted(folder, name)) {
        return false;
    }
    const std::vector<std::string> problems = problemsBeforeLoading(unrecorded, name, options);
    driver.loadParameters(name);
    if (driver.definitionReadFailed || !takeOptionSettings(driver, name, options)) {
        return false;
    }
    return tellProblemsBeforeRun(unrecorded, problems, strict);
}

} // namespace

int runWatch(const commandLineOptions& options) {
    // The watch needs to know what each run looks at: the run goes through a recording layer.
    run::recordingSystem recorder(platform::realSystem());
    settings::applicationFolder folder(recorder, appPathFor(options));
    const model::result<run::chosenDefinition> chosen = definitionFromOptions(folder, options);
    if (!chosen) {
        complain(chosen.reason());
        return exitStatusFor({.refused = true});
    }
    std::unique_ptr<run::commandLauncher> launcher; // outlives the driver, whose end command may use it
    if (!chooseRunLauncher(folder, options, launcher)) {
        return exitStatusFor({.refused = true});
    }
    run::runRequest request;
    request.definition = *chosen;
    const std::string& name = request.definition.name;
    bufferStandardOutput();

    watchFrontEnd face;
    run::runDriver driver(folder, face);
    driver.keepLog = false; // shown as it comes: the run report is written as the run goes
    face.attach(driver);
    face.lines().useColour(colourWanted(options.color, stdout));
    takeRunShape(driver, options, launcher.get());
    // The problems are looked at past the recording layer: what they read is no part of a sync.
    const settings::applicationFolder unrecorded(platform::realSystem(), folder.APP_PATH());
    const std::vector<std::string> problems = problemsBeforeLoading(unrecorded, name, options);
    driver.chooseDefinition(request.definition);
    bool strict = false;
    if (driver.definitionReadFailed || !takeOptionSettings(driver, name, options) || !takeCommandWait(driver, options) ||
        !prepareRuns(unrecorded, driver, problems, options, &strict)) {
        return exitStatusFor({.refused = true});
    }

    const std::unique_ptr<platform::folderWatch> watch = makeWatch(options);
    if (!watch) {
        complain("--watch is not available on this system");
        return exitStatusFor({.refused = true});
    }
    run::watchSession session(driver, recorder, *watch, name);
    session.setShow(&face);

    const int wake = platform::watchWakeDescriptor(); // before a Ctrl+C can come
    watchInterrupt();
    bool toldLimit = false;
    ownWrites own;
    commandOutcome last;
    for (bool first = true;; first = false) {
        if (!first)
            face.beginChangeSync();
        request.forgetFailures = first && options.forgetFailures;
        last.run = session.sync(request);
        face.lines().finishOutput();
        last.outputLost = std::ferror(stdout) != 0;
        if (driver.definitionReadFailed) {
            last.refused = true; // the reason was told; watching on would run it as empty
            break;
        }
        if (watch->limitReached() && !toldLimit) {
            toldLimit = true;
            tellWatchLimit(*watch, options);
        }
        if (last.run->stopped || tellLauncherFailure(*last.run))
            break; // Ctrl+C during the sync, or a launcher that would fail again
        const std::optional<run::syncPlan> plan = nextPlan(*watch, session, options, wake, name, own);
        if (!plan)
            break;
        if (plan->definitionChanged && !takeChangedDefinition(driver, name, folder, unrecorded, options, strict)) {
            last.refused = true;
            break;
        }
    }
    awaitCommandsPastTheirWait(driver, nullptr);
    last.endingSignal = endingSignal(); // a second Ctrl+C cut the last sync short
    driver.close();
    std::fflush(stdout);
    return exitStatusFor(last);
}

} // namespace quorba::cli
