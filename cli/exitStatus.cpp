#include "cli/exitStatus.h"

namespace quorba::cli {

namespace {

using check::checkVerdict;

// The definition or the command line is at fault, not a command.
bool refusedOutcome(const commandOutcome& outcome) {
    return outcome.refused || outcome.outOfMemory || (outcome.run && (outcome.run->expansionTooLong || outcome.run->folderEmptied)) ||
           (outcome.check && (*outcome.check == checkVerdict::errors || *outcome.check == checkVerdict::refused));
}

// Something was not done or not said: a run stopped by a failure or by Ctrl+C
// has not done its work, whatever its counts say.
bool failedOutcome(const commandOutcome& outcome) {
    return outcome.outputLost || (outcome.run && !outcome.run->succeeded()) ||
           (outcome.check && *outcome.check == checkVerdict::warnings);
}

} // namespace

int exitStatusFor(const commandOutcome& outcome) {
    if (outcome.endingSignal != 0) {
        return 128 + outcome.endingSignal;
    }
    if (refusedOutcome(outcome)) {
        return exitUsage;
    }
    if (outcome.run && outcome.run->launcherFailed) {
        return exitLauncher;
    }
    return failedOutcome(outcome) ? exitFailed : exitSucceeded;
}

} // namespace quorba::cli
