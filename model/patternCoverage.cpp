#include "model/patternCoverage.h"

#include "model/utf8.h"
#include "model/wildcardPattern.h"

#include <algorithm>

namespace quorba::model {

namespace {

bool isWildcard(char c) { return c == '?' || c == '*' || c == '#' || c == '['; }

// The literal runs before the first and after the last wildcard element;
// false when the pattern has no wildcard element at all.
bool literalEnds(std::string_view pattern, std::string_view& leading, std::string_view& trailing) {
    std::size_t first = std::string_view::npos;
    std::size_t afterLast = 0;
    for (std::size_t at = 0; at < pattern.size();) {
        if (!isWildcard(pattern[at])) {
            at += utf8::decodeAt(pattern, at).length;
            continue;
        }
        first = std::min(first, at);
        if (pattern[at] == '[') {
            const std::size_t close = pattern.find(']', at + 1);
            at = close == std::string_view::npos ? pattern.size() : close + 1;
        } else {
            ++at;
        }
        afterLast = at;
    }
    if (first == std::string_view::npos) {
        return false;
    }
    leading = pattern.substr(0, first);
    trailing = pattern.substr(afterLast);
    return true;
}

} // namespace

bool patternCovers(std::string_view wider, std::string_view narrower) {
    if (wider == narrower) {
        return true;
    }
    std::string_view leading;
    std::string_view trailing;
    if (!literalEnds(narrower, leading, trailing)) {
        const bool widerLiteral = std::none_of(wider.begin(), wider.end(), isWildcard);
        return !widerLiteral && matchesWildcard(narrower, wider).valueOr(false);
    }
    const std::size_t star = wider.find('*');
    const bool oneStarOnly =
        star != std::string_view::npos &&
        std::none_of(wider.begin(), wider.end(), [](char c) { return c == '?' || c == '#' || c == '['; }) &&
        wider.find('*', star + 1) == std::string_view::npos;
    if (!oneStarOnly) {
        return false;
    }
    // Every text narrower matches begins with its leading run and ends with
    // its trailing run, and the two never overlap.
    return leading.starts_with(wider.substr(0, star)) && trailing.ends_with(wider.substr(star + 1));
}

} // namespace quorba::model
