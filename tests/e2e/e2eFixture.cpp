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

quorbaOutcome quorbaE2E::sync(std::vector<std::string> extra) const {
    std::vector<std::string> arguments{"--sync", "--app-dir", app()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runQuorba(std::move(arguments));
}

std::string quorbaE2E::summary(std::size_t processed, std::size_t failed) {
    std::string text(64, '_');
    text += "\nprocessing:" + std::to_string(processed) + "files";
    if (failed > 0)
        text += " failure:" + std::to_string(failed) + "files";
    return text + "\n";
}

} // namespace quorba::testing
