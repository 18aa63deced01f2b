#pragma once

#include "tests/support/appFolderRun.h"

#include <string>
#include <vector>

namespace quorba::testing {

/// The built quorba run on a fresh application folder.
class quorbaE2E : public appFolderRun {
protected:
    /// quorba --sync --app-dir app, then extra.
    launchOutcome sync(std::vector<std::string> extra = {}) const;
    /// The same, to be started and watched.
    launchOptions syncOptions(std::vector<std::string> extra = {}) const;
};

} // namespace quorba::testing
