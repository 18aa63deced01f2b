#pragma once

#include "check/checkVerdict.h"
#include "check/finding.h"
#include "model/pathStyle.h"
#include "platform/system.h"
#include "settings/applicationFolder.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::check {

struct checkOptions {
    /// Definition names as listed ("web.quorba.ini") or without the
    /// ".quorba.ini" ending; empty: every listed definition.
    std::vector<std::string> definitions;
    /// NAME=VALUE pairs: the value of parameter NAME (case ignored), as an
    /// edit of the parameter field would give it.
    std::vector<std::pair<std::string, std::string>> sets;
};

/// Checks the definitions and prints to out one line per finding,
/// "FILE:LINE:COLUMN: error|warning: MESSAGE", then a summary line per
/// definition. Usage errors (an unknown definition, none at all, a --set
/// name that no checked definition has) go to err and refuse the check.
checkVerdict runCheck(settings::applicationFolder& folder, const checkOptions& options, std::ostream& out, std::ostream& err,
             model::PathStyle style = model::PathStyle::native());

struct definitionReport {
    std::vector<finding> findings; // in file order
    /// Names of --set pairs that this definition has no parameter for.
    std::vector<std::string> unmatchedSets;
};

/// Checks one definition file's bytes (taken over: a large file is not copied) with the edits sets (a value
/// equal to the file's is not copied). kindOf tells what a path is and listError why a folder cannot be listed (for the folders the
/// instructions start at; not given: every folder can). errorsOnly leaves out what can only be a warning
/// about a command (its words are not split: a command may be as long as the system takes).
definitionReport checkDefinition(std::string bytes, const std::vector<std::pair<std::string, std::string_view>>& sets,
                                 model::PathStyle style,
                                 const std::function<platform::entryKind(const std::string&)>& kindOf,
                                 const std::function<std::string(const std::string&)>& listError = {},
                                 bool errorsOnly = false);

/// Why a folder cannot be listed, as the walk would list it ("cannot list
/// FOLDER: REASON"); empty when it can.
std::string listErrorOf(platform::system& system, const std::string& folder);

/// The summary line: "FILE: no findings" or "FILE: 2 errors, 1 warning".
std::string summaryLine(std::string_view fileName, const std::vector<finding>& findings);

} // namespace quorba::check
