/*
 * Finds the separators that end the server and the share, giving 0 as soon as a rule fails.
 */
#include "model/pathStyle.h"

#include <algorithm>

namespace quorba::model {

std::size_t shareRootLength(std::string_view path, PathStyle style) {
    const char separator = style.separator;
    if (!style.driveLetters || path.size() < 2 || path[0] != separator || path[1] != separator) {
        return 0;
    }
    const std::size_t serverEnd = path.find(separator, 2);
    if (serverEnd == std::string_view::npos || serverEnd == 2) {
        return 0;
    }
    const std::string_view server = path.substr(2, serverEnd - 2);
    if (server == "." || server == "?") {
        return 0;
    }
    // A share may run to the end of path: "\\a\b" gives 5, while "\\a\" has an empty share and
    // gives 0.
    const std::size_t shareEnd = std::min(path.find(separator, serverEnd + 1), path.size());
    return shareEnd == serverEnd + 1 ? 0 : shareEnd;
}

} // namespace quorba::model
