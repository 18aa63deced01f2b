// Input: pattern, NUL, text. The matcher is judged against a plain dynamic
// programme over characters, against the prepared pattern, and by what any
// matcher must give for "*", literal patterns and escaped texts.
#include "fuzz/propertyCheck.h"
#include "fuzz/referenceUtf8.h"
#include "model/wildcardPattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorba::fuzz::require;

// One step of the plain reading of a pattern. character counts only for a literal; negated and
// named count only for a list.
struct referenceElement {
    enum kind {
        literal,
        anyOne,
        digit,
        star,
        list
    };
    explicit referenceElement(kind k, char32_t c = 0) : what(k), character(c) {}
    kind what;
    char32_t character;
    bool negated = false;
    // Inclusive ranges; a single character is stored as a range from itself to itself.
    std::vector<std::pair<char32_t, char32_t>> named;
};

// The pattern as elements, or nullopt when it is invalid.
std::optional<std::vector<referenceElement>> elementsOf(std::string_view pattern) {
    const std::vector<char32_t> p = quorba::fuzz::characters(pattern);
    std::vector<referenceElement> elements;
    for (std::size_t i = 0; i < p.size(); ++i) {
        switch (p[i]) {
        case '?':
            elements.emplace_back(referenceElement::anyOne);
            break;
        case '*':
            elements.emplace_back(referenceElement::star);
            break;
        case '#':
            elements.emplace_back(referenceElement::digit);
            break;
        case '[': {
            // The search starts right behind the "[", so "[]" is an empty list, which accepts
            // nothing, and "[!]" accepts every character.
            std::size_t close = i + 1;
            while (close < p.size() && p[close] != ']') {
                ++close;
            }
            if (close == p.size()) {
                return std::nullopt;
            }
            referenceElement e(referenceElement::list);
            std::size_t k = i + 1;
            if (k < close && p[k] == '!') {
                e.negated = true;
                ++k;
            }
            // Remembered after any "!", so that a "-" in first place is a plain character in
            // "[!-a]" as well as in "[-a]".
            const std::size_t first = k;
            while (k < close) {
                const bool dashFirst = k == first && p[k] == '-';
                // A range needs its upper end before the "]": "[a-c]" gives a to c, while "[a-]"
                // names "a" and "-" singly.
                if (!dashFirst && k + 2 < close && p[k + 1] == '-') {
                    // A falling range such as "[c-a]" makes the whole pattern invalid; "[a-a]" is
                    // allowed.
                    if (p[k + 2] < p[k]) {
                        return std::nullopt;
                    }
                    e.named.emplace_back(p[k], p[k + 2]);
                    k += 3;
                } else {
                    e.named.emplace_back(p[k], p[k]);
                    ++k;
                }
            }
            elements.push_back(std::move(e));
            // Goes on from the "]"; the loop's own increment then steps past it.
            i = close;
            break;
        }
        default:
            elements.emplace_back(referenceElement::literal, p[i]);
            break;
        }
    }
    return elements;
}

bool accepts(const referenceElement& e, char32_t c) {
    switch (e.what) {
    case referenceElement::literal:
        return e.character == c;
    case referenceElement::anyOne:
        return true;
    case referenceElement::digit:
        return c >= '0' && c <= '9';
    case referenceElement::list: {
        bool named = false;
        for (const auto& [low, high] : e.named) {
            named = named || (c >= low && c <= high);
        }
        // Unequal means accepted: a plain list needs a hit, a negated one needs none.
        return named != e.negated;
    }
    // A star takes any number of characters, so referenceMatch handles it itself and never asks
    // here.
    case referenceElement::star:
        break;
    }
    return false;
}

// can[j]: the text read so far is consumed exactly by the first j elements.
bool referenceMatch(const std::vector<char32_t>& text, const std::vector<referenceElement>& elements) {
    const std::size_t m = elements.size();
    std::vector<char> can(m + 1, 0);
    can[0] = 1;
    // Leading stars may match nothing, so they count as passed before any text is read. The first
    // other element ends this, as it needs a character.
    for (std::size_t j = 0; j < m && elements[j].what == referenceElement::star; ++j) {
        can[j + 1] = 1;
    }
    for (const char32_t c : text) {
        // A fresh row per character: next[0] stays 0, since no elements cannot consume text. For
        // "a*" and "ab" the rows are 1 0 0, then 0 1 1 after "a", then 0 0 1 after "b": a match.
        std::vector<char> next(m + 1, 0);
        for (std::size_t j = 0; j < m; ++j) {
            if (elements[j].what == referenceElement::star) {
                // The star takes c and may stay, or the elements behind it follow.
                next[j + 1] = next[j + 1] || can[j + 1] || next[j];
            } else if (can[j] && accepts(elements[j], c)) {
                next[j + 1] = 1;
            }
        }
        can = std::move(next);
    }
    // Only the last entry counts, so the pattern must cover the whole text and not just a part of
    // it.
    return can[m] != 0;
}

bool holdsMetacharacter(std::string_view pattern) { return pattern.find_first_of("?*#[") != std::string_view::npos; }

// Every metacharacter of text inside a list of its own, so the pattern names text alone.
std::string escaped(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        // A "]" needs no list, as it is special only after an open "[". The text "a*[" becomes
        // "a[*][[]".
        if (c == '?' || c == '*' || c == '#' || c == '[') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// The match, or nothing for a refused pattern.
std::optional<bool> answerOf(const quorba::model::result<bool>& matched) {
    // A refusal stays apart from a plain mismatch, so the comparisons below fail on a refused
    // pattern even where false is expected.
    return matched ? std::optional<bool>(*matched) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorba::model::matchesWildcard;
    const auto [pattern, text] = quorba::fuzz::splitAtNul(data, size);

    const auto matched = matchesWildcard(text, pattern);
    const auto prepared = quorba::model::wildcardPattern::compile(pattern);
    // Agreement on validity is settled first; the branches below read prepared's reason or value
    // on the strength of matched alone.
    require(matched.ok() == prepared.ok(), "matchesWildcard and compile agree on validity");
    if (!matched) {
        require(!matched.reason().empty() && matched.reason() == prepared.reason(),
                "an invalid pattern gets the same message from both");
    } else {
        require(*matched == prepared->matches(text), "the prepared pattern matches as matchesWildcard does");
    }

    const auto elements = elementsOf(pattern);
    // This also guards the comparison below: when elements has a value, matched has one to read.
    require(elements.has_value() == matched.ok(), "invalid exactly when a list is unclosed or a range falls");
    const std::vector<char32_t> textCharacters = quorba::fuzz::characters(text);
    // The table costs one step per character and entry, so it is capped at 262144: 1000 characters
    // against 200 elements take 201000 steps and are compared, against 300 they take 301000 and
    // are not.
    if (elements && textCharacters.size() * (elements->size() + 1) <= (std::size_t{1} << 18)) {
        require(*matched == referenceMatch(textCharacters, *elements), "matches as the plain reading of the pattern");
    }

    require(answerOf(matchesWildcard(text, "*")) == std::optional<bool>(true), "\"*\" matches every text");
    require(answerOf(matchesWildcard(pattern, "*")) == std::optional<bool>(true),
            "\"*\" matches every pattern text too");
    if (matched && !holdsMetacharacter(pattern)) {
        require(*matched == (text == pattern), "a literal pattern matches only itself");
    }
    const std::string escapedText = escaped(text);
    require(answerOf(matchesWildcard(text, escapedText)) == std::optional<bool>(true),
            "an escaped text matches itself");
    // The pattern's bytes serve as a text here, so the expected answer is true only when both
    // halves of the input are equal.
    require(answerOf(matchesWildcard(pattern, escapedText)) == std::optional<bool>(pattern == text),
            "an escaped text matches nothing else");
    // A pattern that matched is valid and has no open list, so the added star stands outside any
    // "[" and is a real star.
    if (matched && *matched) {
        require(answerOf(matchesWildcard(text, std::string(pattern) + "*")) == std::optional<bool>(true),
                "a trailing star keeps a match");
        require(answerOf(matchesWildcard(text, "*" + std::string(pattern))) == std::optional<bool>(true),
                "a leading star keeps a match");
    }
    return 0;
}
