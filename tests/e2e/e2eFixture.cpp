#include "tests/e2e/e2eFixture.h"

namespace quorba::testing {

void quorbaE2E::writeDefinition(std::string_view name, std::string_view text) const {
    folder.writeFile("app/" + std::string(name), withRoot(std::string(text), root()));
}

void quorbaE2E::writeScript(std::string_view name, std::string_view body) const {
    folder.writeFile("bin/" + std::string(name), withRoot(std::string(body), root()));
}

void quorbaE2E::writeFile(std::string_view relative, std::string_view content, long long seconds) const {
    folder.writeFile(relative, content, seconds);
}

launchOptions quorbaE2E::syncOptions(std::vector<std::string> extra) const {
    launchOptions options;
    options.arguments = {"--sync", "--app-dir", app()};
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    return options;
}

launchOutcome quorbaE2E::sync(std::vector<std::string> extra) const { return launch(syncOptions(std::move(extra))); }

std::string quorbaE2E::summary(std::size_t processed, std::size_t failed) { return runSummary(processed, failed); }

} // namespace quorba::testing
