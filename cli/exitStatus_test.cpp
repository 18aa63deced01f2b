/*
 * Fixes the exit status for each way a command can end, as a table of outcomes run through
 * exitStatusFor. Rows with one fault show its own status; rows with several show which one wins.
 * finishedRun builds a run that ended well, and runWith changes one such run, so that a row states
 * only what differs.
 */
#include "cli/exitStatus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace quorba::cli {
namespace {

using check::checkVerdict;

// A run that selected files, each of which succeeded, and wrote its report.
run::runOutcome finishedRun(std::size_t processed, std::size_t succeeded) {
    // Sets what a good ending needs besides its counts: the run took place and its report was
    // written.
    run::runOutcome outcome;
    outcome.ran = true;
    outcome.reportWritten = true;
    outcome.processedCount = processed;
    outcome.succeededCount = succeeded;
    return outcome;
}

// Starts from three files processed and three succeeded, so the counts give no reason for failure
// and the status comes from the edit alone.
template <typename change> run::runOutcome runWith(change edit) {
    run::runOutcome outcome = finishedRun(3, 3);
    edit(outcome);
    return outcome;
}

TEST(ExitStatus, EachOutcomeHasOneStatus) {
    struct row {
        const char* name;
        commandOutcome outcome;
        int status;
    };
    // Fields a row leaves out keep their defaults, so {} is a command with nothing wrong and gives
    // 0. In the second Ctrl+C row, refused alone would give 2 and the stopped run 1, but the
    // signal is looked at first: SIGINT is 2, so the status is 128 + 2 = 130.
    const std::vector<row> rows = {
        {"every selected file succeeded", {.run = finishedRun(3, 3)}, 0},
        {"nothing selected", {.run = finishedRun(0, 0)}, 0},
        {"a file failed", {.run = finishedRun(3, 2)}, 1},
        {"a no-execute level listed stale files", {.run = finishedRun(2, 0)}, 1},
        {"stopped by the failure handler", {.run = runWith([](auto& r) { r.failureShown = true; })}, 1},
        {"cancelled by Ctrl+C", {.run = runWith([](auto& r) { r.stopped = true; })}, 1},
        {"report not written", {.run = runWith([](auto& r) { r.reportWritten = false; })}, 1},
        {"log lost", {.outputLost = true, .run = finishedRun(3, 3)}, 1},
        {"a parameter expanded too long", {.run = runWith([](auto& r) { r.expansionTooLong = true; })}, 2},
        {"expanded too long beats a lost log",
         {.outputLost = true, .run = runWith([](auto& r) { r.expansionTooLong = true; })},
         2},
        {"definition unreadable during the run", {.refused = true, .run = runWith([](auto& r) { r.failureShown = true; })}, 2},
        {"usage error, no run", {.refused = true}, 2},
        {"out of memory", {.outOfMemory = true}, 2},
        {"launcher could not run commands", {.run = runWith([](auto& r) { r.launcherFailed = true; })}, 3},
        {"launcher failure beats a lost log",
         {.outputLost = true, .run = runWith([](auto& r) { r.launcherFailed = true; })},
         3},
        {"second Ctrl+C beats everything",
         {.refused = true, .endingSignal = SIGINT, .run = runWith([](auto& r) { r.stopped = true; })},
         130},
        {"listing written", {}, 0},
        {"listing lost", {.outputLost = true}, 1},
        {"check clean", {.check = checkVerdict::clean}, 0},
        {"check found warnings", {.check = checkVerdict::warnings}, 1},
        {"check found errors", {.check = checkVerdict::errors}, 2},
        {"check errors beat a lost output", {.outputLost = true, .check = checkVerdict::errors}, 2},
        {"check refused", {.check = checkVerdict::refused}, 2},
        {"clean check, output lost", {.outputLost = true, .check = checkVerdict::clean}, 1},
    };
    for (const row& r : rows) {
        // Names the row in a failure's output, since all rows share the one expectation below.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(exitStatusFor(r.outcome), r.status);
    }
}

} // namespace
} // namespace quorba::cli
