#pragma once

#include <cstddef>
#include <string_view>

namespace quorba::model {

/// The path separator and root rule of one platform. Pure code takes both
/// from here, so the same algorithms run (and are tested) in either style.
struct PathStyle {
    char separator;
    /// Windows: a folder selector is rooted when it matches "?:\*", the first
    /// segment is the drive, and a colon directly followed by the separator is
    /// a drive colon. POSIX: rooted when it begins with "/", no drive colons.
    bool driveLetters;

    static constexpr PathStyle windows() { return {'\\', true}; }
    static constexpr PathStyle posix() { return {'/', false}; }
    /// The style of the system this program is built for (its body is chosen
    /// by the build: pathStylePosix.cpp here).
    static PathStyle native();
};

/// The length of the share root "\\server\share" that path begins with in
/// the Windows style (the root, never walked above), or 0 when it begins
/// with none: POSIX style, a server or share left empty, or the device
/// namespaces "\\.\" and "\\?\", which name no share.
std::size_t shareRootLength(std::string_view path, PathStyle style);

} // namespace quorba::model
