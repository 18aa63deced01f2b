#pragma once

#include "run/runDriver.h"
#include "cli/jsonReport.h"

namespace quorba::cli {

/// Returns once no file command that the driver's runs left running past
/// their wait still runs, saying on standard error how many it waits for.
/// A signal meanwhile ends them (SIGTERM, then SIGKILL after 2 s). How each
/// ended goes to report, when given.
void awaitCommandsPastTheirWait(run::runDriver& driver, jsonReportWriter* report);

} // namespace quorba::cli
