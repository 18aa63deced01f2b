#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorba::fuzz {

/// A property the fuzzed code must keep. A broken one aborts, so libFuzzer
/// keeps the input as a reproducer, as it does for a crash.
inline void require(bool holds, std::string_view property) {
    if (!holds) {
        std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(property.size()), property.data());
        std::abort();
    }
}

/// The input split at its first NUL: the part before it and the rest. An
/// input without NUL is all first part.
struct twoParts {
    std::string_view first;
    std::string_view second;
};

inline twoParts splitAtNul(const unsigned char* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    if (nul == std::string_view::npos) {
        return {all, {}};
    }
    return {all.substr(0, nul), all.substr(nul + 1)};
}

} // namespace quorba::fuzz
