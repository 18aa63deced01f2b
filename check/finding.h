#pragma once

#include "check/profileDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace quorba::check {

enum class severity {
    error,
    warning
};

/// One thing found in a definition: where (none for the file as a whole)
/// and what was expected and found.
struct finding {
    severity level;
    std::optional<filePlace> place;
    std::string message;
    /// About the folder an instruction's walk starts at: it does not exist,
    /// is no folder or cannot be listed.
    bool walkStart = false;
};

/// The line printed for a finding: "FILE:LINE:COLUMN: error: MESSAGE".
std::string formatFinding(const finding& item, std::string_view fileName);

/// Findings in file order; those for the whole file first.
void sortFindings(std::vector<finding>& findings);

/// A piece of definition text for a message: blank runs shown as one
/// blank, trimmed, and cut with "..." when long.
std::string excerpt(std::string_view text, std::size_t limit = 60);

} // namespace quorba::check
