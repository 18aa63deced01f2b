#pragma once

#include "model/pathStyle.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::check {

/// Something in a command line that most likely does not do what was meant,
/// with the fix; offset is where it stands in the command text.
struct commandPitfall {
    std::size_t offset;
    std::string message;
};

/// The pitfalls of a command line as written (parameters substituted): a
/// word such as ">" or "|" that no shell reads, and a file placeholder inside
/// the script of "sh -c" (a shell would read the name's characters).
std::vector<commandPitfall> commandPitfalls(std::string_view command, model::PathStyle style);

/// A target "...$@.EXT" whose EXT is an ending that programs add to a whole
/// name (gzip makes page.html.gz) while "$@." stops at the name's first dot:
/// for names matching filePattern the target names another file, and the
/// file is selected again at every run. The message shows the fix when the
/// pattern fixes the text after the first dot ("*.html"), and says that there
/// is none when names can differ there ("*", "*.tar.*", "*.log.#"). Silent
/// when the command names the target itself (then it writes what the target
/// says).
std::optional<std::string> targetPitfall(std::string_view target, std::string_view filePattern,
                                         std::string_view command);

} // namespace quorba::check
