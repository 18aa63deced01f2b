#pragma once

#include "cli/options.h"

namespace quorba::cli {

/// One life of the window without the window: the definition is selected
/// (its parameters loaded, the settings applied), one Sync, then closing
/// (the end command of the begun definition). Returns the exit status.
int runSync(const commandLineOptions& options);

} // namespace quorba::cli
