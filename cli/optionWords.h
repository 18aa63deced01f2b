#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::cli {

/// What the parser knows of one option, read from its declaration.
struct optionShape {
    std::vector<std::string> names; // "--level", "-n"
    bool takesValue = false;
    bool valueOptional = false; // "-j" alone, "-j 8"
    bool repeatable = false;
    std::string what; // what the value is, for messages ("a folder")
};

/// Checks the words against the options before the parser sees them, so
/// that every usage fault is told in our words: an unknown option (with the
/// nearest known one), a missing value, a value given to a flag, an option
/// given twice. The message without the "quorba: " prefix, or nothing.
std::optional<std::string> findUsageFault(const std::vector<optionShape>& options,
                                          const std::vector<std::string_view>& words);

/// The known name nearest to an unknown one, when it is near enough to be a
/// slip of the keyboard (a letter missing, added, changed or swapped).
std::optional<std::string> nearestName(std::string_view unknown, const std::vector<optionShape>& options);

} // namespace quorba::cli
