/*
 * Fills a table with a definition's parameters and puts their values into the instruction text
 * before a run. load renews a table that the caller owns, and substitute later changes that same
 * table in place, so it works with the values of the last load plus the request's edit. Both
 * gather problems in a local list and pass it to tell, which drops repeats by means of the one
 * list of messages kept between calls. The outcome of substitute decides whether the text may run.
 */
#include "run/definitionParameters.h"

#include "model/processingInstruction.h"

#include <algorithm>
#include <utility>

namespace quorba::run {

definitionParameters::definitionParameters(settings::applicationFolder& folder, frontEnd& shownOn,
                                           model::PathStyle style, readFailure onUnreadable)
    : appFolder(folder), face(shownOn), pathStyle(style), unreadable(std::move(onUnreadable)) {}

std::string definitionParameters::fileOf(std::string_view definitionName) const {
    // The separator goes in front: with '/' the name "d.quorba.ini" becomes "/d.quorba.ini".
    std::string name(1, pathStyle.separator);
    name.append(definitionName);
    return name;
}

bool definitionParameters::read(const model::result<std::string>& text, noticeKind outsideRun) const {
    if (text) {
        return true;
    }
    unreadable(text.reason(), outsideRun);
    return false;
}

void definitionParameters::tell(const std::vector<model::parameterProblem>& problems, std::string_view definitionName) {
    // A value holding its own key shows at each substitution; one word of it is enough.
    for (const model::parameterProblem& problem : problems) {
        std::string message = model::describe(problem, definitionName);
        // The finished message is compared, so two problems count as the same when their wording
        // is equal.
        if (std::find(noticesGiven.begin(), noticesGiven.end(), message) != noticesGiven.end()) {
            continue;
        }
        noticesGiven.push_back(message);
        face.notice(noticeKind::parameterProblem, message);
    }
}

void definitionParameters::load(std::string_view definitionName, model::replacingParameter& table) {
    // Emptied before the read, so that a failed read cannot leave the values of a definition
    // loaded earlier.
    table = model::replacingParameter{};
    const model::result<std::string> section = appFolder.readIniSection("parameters", fileOf(definitionName));
    if (!read(section, noticeKind::parameterProblem)) {
        return;
    }
    std::vector<model::parameterProblem> problems;
    table.analyze(*section, &problems);
    tell(problems, definitionName);
}

definitionParameters::substitution definitionParameters::substitute(std::string& text, const runRequest& request,
                                                                    model::replacingParameter& table) {
    const std::string& definitionName = request.definition.name;
    std::vector<model::parameterProblem> problems;
    // The edit must go in before the expansion, or values that refer to the edited parameter would
    // still be built from its old word.
    takeOverEdit(request, table, problems);

    bool expanded = table.expandValues(&problems);
    // Only an empty value makes a folder the root or nothing: seen before the keys are gone.
    const std::vector<model::emptiedFolder> emptied =
        expanded ? model::foldersEmptiedByParameters(text, table, pathStyle) : std::vector<model::emptiedFolder>{};
    // A failed expansion skips the replacement, and a failure of either step ends as tooLong.
    expanded = expanded && table.replace(text, &problems);
    // Told ahead of the returns below, so the problems found reach the user also when the run is
    // refused.
    tell(problems, definitionName);
    if (!expanded) {
        return substitution::tooLong;
    }
    if (!emptied.empty()) {
        // Walking the whole file system, or nothing, is never what the author wrote.
        for (const model::emptiedFolder& folder : emptied) {
            face.notice(noticeKind::parameterProblem,
                        definitionName + ": " + model::describe(folder) + "; nothing of the definition runs");
        }
        return substitution::folderEmptied;
    }
    return substitution::done;
}

void definitionParameters::takeOverEdit(const runRequest& request, model::replacingParameter& table,
                                        std::vector<model::parameterProblem>& problems) {
    if (request.parameterIndex < 0) {
        return;
    }
    // The index counts from 0 and the position from 1: index 4 asks for parameter 5. If the table
    // has no such position, the edit is dropped with a problem and the substitution goes on.
    const std::size_t position = static_cast<std::size_t>(request.parameterIndex) + 1;
    if (!table.storeParameterWord(position, request.parameterText)) {
        problems.push_back({model::parameterProblem::kind::positionOutOfRange, position, request.parameterText});
    }
}

} // namespace quorba::run
