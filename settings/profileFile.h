#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorba::settings {

/// A profile (INI) file's bytes, read the way the platform's profile-file
/// functions read them. Pure: no file access, nothing cached.
class profileText {
public:
    explicit profileText(std::string_view bytes);
    /// Takes the bytes over, so a large file is not copied.
    explicit profileText(std::string&& bytes);
    explicit profileText(const char* bytes) : profileText(std::string_view(bytes)) {}

    /// The key's value (trimmed, one outer pair of matching quotes removed),
    /// or defaultValue before its first NUL when the section or key is missing.
    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;

    /// The key's value read as a whole number wrapping modulo 2^32; 0 when it
    /// does not begin with a digit after its sign; defaultValue when missing or empty.
    std::int32_t readInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    /// The section's lines (trimmed, comments and blank lines left out), each
    /// followed by one NUL, then one more NUL; a single NUL when missing.
    std::string readSection(std::string_view section) const;

private:
    /// Where the first section of that name begins (after its header line).
    std::optional<std::size_t> findSection(std::string_view section) const;
    std::optional<std::string_view> findValue(std::string_view section, std::string_view key) const;
    void decode();

    std::string text; // decoded to UTF-8, BOM removed
};

} // namespace quorba::settings
