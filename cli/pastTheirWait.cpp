#include "cli/pastTheirWait.h"

#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace quorba::cli {

void awaitCommandsPastTheirWait(run::runDriver& driver, jsonReportWriter* report) {
    std::fflush(stdout); // the log is out before anything is said of the wait
    run::lateCommands& late = driver.pastTheirWait();
    late.look();
    if (const std::size_t count = late.count(); count > 0) {
        complain("waiting for " +
                 (count == 1 ? std::string("1 command past its time-out")
                             : std::to_string(count) + " commands past their time-out") +
                 " (Ctrl+C ends them)");
        takeInterrupt(); // the run's Cancel is not one of this wait
        while (late.count() > 0) {
            if (takeInterrupt() || endingSignal() != 0) {
                complain("ending the commands past their time-out");
                late.endAll(run::endGrace);
                break;
            }
            // In slices, each a look at the signals: any one ends the wait.
            const std::vector<platform::process*> running = late.processes();
            platform::waitForAny(running, std::chrono::milliseconds(250));
            late.look();
        }
    }
    for (const run::lateEnd& end : late.takeEnded()) {
        if (report)
            report->lateEnded(end);
    }
}

} // namespace quorba::cli
