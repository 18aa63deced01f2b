/*
 * Runs file commands one at a time on a caller's driver and checks the log and success count of
 * each. The driver is shared between them, so its log is emptied before every command and its
 * counts before every row.
 */
#include "tests/support/runLog.h"

#include "platform/system.h"
#include "run/commandExecution.h"

#include <gtest/gtest.h>

namespace quorba::testing {

std::string runOneCommand(run::runDriver& driver, int level, const std::string& commandLine) {
    driver.debugLevel = level;
    driver.clearLog();
    run::folderHandles handles;
    if (const model::result<void> started = run::runFileCommand(driver, handles, platform::splitCommandLine(commandLine));
        !started) {
        // ADD_FAILURE does not stop the test, so the log is still returned.
        ADD_FAILURE() << started.reason();
    }
    return driver.log();
}

void expectCommandOutcomes(run::runDriver& driver, const std::vector<commandOutcome>& rows) {
    for (const commandOutcome& row : rows) {
        SCOPED_TRACE(row.name);
        driver.counts.reset();
        EXPECT_EQ(runOneCommand(driver, row.level, row.commandLine), row.expectedLog);
        EXPECT_EQ(driver.counts.succeededCount(), row.succeeded ? 1u : 0u);
    }
}

} // namespace quorba::testing
