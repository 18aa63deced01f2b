#pragma once

#include "tests/faults/treeSnapshot.h"
#include "tests/support/appFolderRun.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::testing {

/// An application folder with room for trees, scripts and targets beside
/// it. Each sync takes a snapshot of the whole folder before and after, so a
/// row can say what the run may touch.
class faultRun : public appFolderRun {
public:
    using appFolderRun::writeDefinition;
    /// The one definition of a row, app/faults.quorba.ini.
    void writeDefinition(std::string_view text) const { writeDefinition("faults.quorba.ini", text); }
    /// bin/hold.sh, a command that makes "holding" and runs until "release"
    /// exists, then makes "released"; it also ends once the test's folder is
    /// gone, so that none outlives its test.
    void writeHoldScript() const {
        writeScript("hold.sh", ": > @R/holding\n"
                               "while [ ! -e @R/release ] && [ -d @R/bin ]; do sleep 0.05; done\n"
                               ": > @R/released\n");
    }

    /// Gives the whole folder to the user nobody, for runs as nobody: the
    /// only way to meet permission faults when the tests run as root.
    void giveToNobody() const;
    /// true, with the test marked skipped and the reason printed, where no
    /// run as nobody can be made (see nobodyUnavailable).
    bool cannotRunAsNobody() const;

    /// quorba --sync --app-dir app [extra], with the snapshots around it.
    launchOutcome sync(launchOptions options = {}, std::vector<std::string> extra = {});

    /// What every fault row asserts: the run ended by itself (no signal, no
    /// kill at the limit) with the summary of processed and failed files on
    /// standard output and the matching exit status; with report, the run
    /// report was written and ends with the same summary. The time the run
    /// took is recorded as the test's property "run_ms".
    /// exitStatus -1: 0 without failed files, else 1; a row whose run met a
    /// reported failure expects 1.
    void expectIdleEnd(const launchOutcome& outcome, std::size_t processed, std::size_t failed, int exitStatus = -1,
                       bool report = true) const;
    /// Nothing changed in the folder but app/quorba.log, the report and allowed
    /// (paths relative to the folder; one ending in "/" allows all below it).
    void expectTouchedOnly(std::vector<std::string> allowed) const;

    treeSnapshot before;
    treeSnapshot after;
};

} // namespace quorba::testing
