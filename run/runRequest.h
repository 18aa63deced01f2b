#pragma once

#include <cstddef>
#include <string>

namespace quorba::run {

/// A definition as the user chose it: its position in the list of
/// definitions and its name. Position -1 is no definition (an empty list).
struct chosenDefinition {
    int index = -1;
    std::string name;
};

/// What a front end hands the driver for one press of Sync.
struct runRequest {
    chosenDefinition definition;
    /// The parameter shown for editing (0-based, -1 for none) and its text as
    /// it stands, so an edit not yet taken over counts in the run.
    int parameterIndex = -1;
    std::string parameterText;
    /// Whether the run waits while another run holds the application folder.
    bool waitForOtherRun = true;
    /// Whether the memory of the definition's failed files is cleared first.
    bool forgetFailures = false;
};

/// What one press of Sync did. A press that ran nothing (no definition, or a
/// run already under way) leaves ran false and everything else at its start.
struct runOutcome {
    bool ran = false;
    std::size_t processedCount = 0; // files selected
    std::size_t succeededCount = 0; // commands whose captured output was empty
    bool failureShown = false;      // the failure handler stopped the run
    bool stopped = false;           // a press of Sync (the Cancel) asked the run to stop
    bool reportWritten = false;
    bool folderBusy = false;           // another run held the application folder: nothing ran
    bool expansionTooLong = false;     // a parameter expanded past its bound: nothing ran
    bool folderEmptied = false;        // an empty parameter left a folder the root or nothing: nothing ran
    bool definitionUnreadable = false; // the definition could not be read: the run did nothing
    bool launcherFailed = false;       // the launcher could not run a command: none started after it
    /// A stopped run: the files the whole run selects, those selected before
    /// the stop and those the rest of its walk would have (see
    /// runDriver::requestCancel); meaningful only where selectableKnown.
    std::size_t selectableCount = 0;
    /// The walk reached its end (before the stop, or counting after it), so
    /// selectableCount is the whole run's; otherwise the count was cut short
    /// and there are at least that many.
    bool selectableWhole = false;
    /// A count was made: selectableCount says something (whole or not).
    bool selectableKnown = false;

    /// Every selected file succeeded and the run finished its work.
    bool succeeded() const {
        return ran && !failureShown && !stopped && reportWritten && !expansionTooLong && !folderEmptied && !launcherFailed &&
               processedCount == succeededCount;
    }
};

} // namespace quorba::run
