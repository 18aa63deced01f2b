/*
 * Finds the first fault in the bracket sets of a wildcard pattern, and judges whether one pattern
 * takes all that another takes. Both walk a pattern by code point and treat a bracket set as one
 * element that ends at the first "]". The covering test compares the literal text at the ends of
 * the narrower pattern, and its false means "not shown" rather than "disproved".
 */
#include "check/patternRules.h"

#include "check/codePoints.h"
#include "model/textHelpers.h"

#include <algorithm>

namespace quorba::check {

namespace {

bool isWildcard(char c) { return c == '?' || c == '*' || c == '#' || c == '['; }

std::string_view characterAt(std::string_view text, std::size_t at) {
    return text.substr(at, codePointLength(text, at));
}

// The literal runs before the first and after the last wildcard element;
// false when the pattern has no wildcard element at all.
bool literalEnds(std::string_view pattern, std::string_view& leading, std::string_view& trailing) {
    std::size_t first = std::string_view::npos;
    std::size_t afterLast = 0;
    for (std::size_t at = 0; at < pattern.size();) {
        if (!isWildcard(pattern[at])) {
            at += codePointLength(pattern, at);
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

std::optional<patternFault> findPatternFault(std::string_view pattern) {
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] != '[') {
            at += codePointLength(pattern, at);
            continue;
        }
        const std::size_t close = pattern.find(']', at + 1);
        if (close == std::string_view::npos) {
            return patternFault{at, "\"[\" is never closed by \"]\""};
        }
        std::size_t item = at + 1;
        // Only a "!" right after the bracket is skipped; otherwise a "-" behind it would make it
        // the low end of a range.
        if (item < close && pattern[item] == '!') {
            ++item;
        }
        while (item < close) {
            const std::size_t low = codePointLength(pattern, item);
            const std::size_t dash = item + low;
            // A "-" just before the "]" has no high end, so "[a-]" holds two single characters. In
            // "[a-c-e]" the second "-" follows a finished range and is also read as a single
            // character.
            if (dash + 1 < close && pattern[dash] == '-') {
                const std::size_t high = dash + 1;
                // Compares code points, not bytes. "[z-a]" fails because 122 is above 97, while
                // equal ends such as "[a-a]" pass.
                if (codePointAt(pattern, item) > codePointAt(pattern, high)) {
                    return patternFault{item, "the range \"" + std::string(characterAt(pattern, item)) + "-" +
                                                  std::string(characterAt(pattern, high)) +
                                                  "\" is written high to low"};
                }
                item = high + codePointLength(pattern, high);
            } else {
                item = dash;
            }
        }
        at = close + 1;
    }
    return std::nullopt;
}

bool patternCovers(std::string_view wider, std::string_view narrower) {
    if (wider == narrower) {
        return true;
    }
    std::string_view leading;
    std::string_view trailing;
    // A narrower pattern without wildcards stands for one text, so it is enough to match that text
    // against the wider pattern. A wider pattern that cannot be evaluated covers nothing.
    if (!literalEnds(narrower, leading, trailing)) {
        const bool widerLiteral = std::none_of(wider.begin(), wider.end(), isWildcard);
        return !widerLiteral && model::matchesWildcard(narrower, wider).value_or(false);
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

} // namespace quorba::check
