#pragma once

#include "check/finding.h"
#include "model/pathStyle.h"
#include "model/trackedText.h"
#include "platform/system.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::check {

struct instructionContext {
    model::PathStyle style;
    /// What a path is, as the walk would find it.
    std::function<platform::entryKind(const std::string&)> kindOf;
    /// Why a folder cannot be listed ("cannot list FOLDER: REASON"), empty
    /// when it can; not given: every folder can.
    std::function<std::string(const std::string&)> listError;
    /// The place in the file of an offset into the section text.
    std::function<filePlace(std::size_t)> placeOf;
    /// Only the errors are wanted: what can only be a warning about a command is not looked for.
    bool errorsOnly = false;
};

/// Appends the findings for the instruction text after parameter
/// substitution: pieces the parser refuses (and why), invalid patterns,
/// and the warnings about instructions and expressions that it takes.
/// The parser itself decides what is taken; this only explains.
void checkInstructionText(model::trackedText substituted, const instructionContext& context,
                          std::vector<finding>& findings);

} // namespace quorba::check
