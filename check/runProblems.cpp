/*
 * Turns what would trouble a run into printable lines. The overload that takes a table converts it
 * to name and value pairs and passes them to the overload that takes edits, which does the work.
 * That one tries the settings file, reads the definition and gives its bytes to checkDefinition,
 * with two callbacks that ask the folder's system about paths. Trouble with the settings file is
 * noted and the check goes on; an unreadable definition ends it.
 */
#include "check/runProblems.h"

#include "check/definitionCheck.h"

#include <optional>
#include <utility>

namespace quorba::check {

namespace {

// The table's values under their names, as --set would give them: the
// checker then sees the definition with the edits the run takes. Views:
// the table outlives the check.
std::vector<std::pair<std::string, std::string_view>> editsOf(const model::replacingParameter& parameters) {
    std::vector<std::pair<std::string, std::string_view>> edits;
    for (std::size_t i = 0; i < parameters.parameterKeys.size() && i < parameters.parameterWords.size(); ++i) {
        const std::string& key = parameters.parameterKeys[i]; // "$(" name ")"
        // Keeps size() - 3 from wrapping below zero. "$(root)" has 7 characters, so substr(2, 4)
        // gives "root".
        if (key.size() >= 3) {
            edits.emplace_back(key.substr(2, key.size() - 3), parameters.parameterWords[i]);
        }
    }
    return edits;
}

} // namespace

// Reads the whole file only to learn whether that works; the content is dropped.
model::result<void> settingsFileReadable(const settings::applicationFolder& folder) {
    const model::result<std::string> bytes = folder.system().readWholeFile(folder.pathOf(settings::settingsFileName));
    if (bytes || bytes.failedAs(model::failureKind::missing))
        return {};
    return model::failure{bytes.reason()};
}

std::vector<std::string> problemsBeforeRun(const settings::applicationFolder& folder,
                                           std::string_view definitionName,
                                           const model::replacingParameter& parameters, model::PathStyle style) {
    return problemsBeforeRun(folder, definitionName, editsOf(parameters), style);
}

std::vector<std::string> problemsBeforeRun(const settings::applicationFolder& folder,
                                           std::string_view definitionName,
                                           const std::vector<std::pair<std::string, std::string_view>>& edits,
                                           model::PathStyle style) {
    std::vector<std::string> problems;
    if (const model::result<void> settings = settingsFileReadable(folder); !settings) {
        problems.push_back(settings.reason());
    }
    platform::system& system = folder.system();
    const std::string fileName = folder.pathOf(definitionName);
    model::result<std::string> bytes = system.readWholeFile(fileName);
    if (!bytes) {
        // A missing file gets its message here, with the full path; other failures pass on the
        // reason the read gave.
        problems.push_back(bytes.failedAs(model::failureKind::missing) ? "cannot read " + fileName + ": it does not exist"
                                                                        : bytes.reason());
        return problems;
    }
    const definitionReport report = checkDefinition(
        std::move(*bytes), edits, style, [&](const std::string& path) { return system.kindOf(path); },
        [&](const std::string& path) { return listErrorOf(system, path); }, true);
    for (const finding& item : report.findings) {
        // Findings with walkStart pass whatever their level; other findings below error are
        // dropped here. The report's order is kept.
        if (item.level == severity::error || item.walkStart) {
            problems.push_back(formatFinding(item, fileName));
        }
    }
    return problems;
}

} // namespace quorba::check
