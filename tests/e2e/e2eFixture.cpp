/*
 * Builds the command line of a --sync run on the test's own application folder; extra words come
 * last, for waited and watched runs alike.
 */
#include "tests/e2e/e2eFixture.h"

namespace quorba::testing {

launchOptions quorbaE2E::syncOptions(std::vector<std::string> extra) const {
    launchOptions options;
    options.arguments = {"--sync", "--app-dir", app()};
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    return options;
}

launchOutcome quorbaE2E::sync(std::vector<std::string> extra) const { return launch(syncOptions(std::move(extra))); }

} // namespace quorba::testing
