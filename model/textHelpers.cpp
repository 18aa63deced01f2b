#include "model/textHelpers.h"

#include "model/utf8.h"

#include <algorithm>
#include <cstring>

namespace quorba::model {

namespace {

using utf8::decodeAt;
using utf8::decodedCharacter;

std::size_t characterNumber(std::string_view text, std::size_t bytePosition) {
    std::size_t number = 1;
    for (std::size_t i = 0; i < bytePosition; i += decodeAt(text, i).length) {
        ++number;
    }
    return number;
}

// Calls item(low, high) for each single character (low == high) and range of
// the list text between "[" and "]". The leading "!" is not part of it.
// Returns the byte offset (inside body) of a range written high to low, or
// npos when every range is in order.
template <class Item>
std::size_t forEachListItem(std::string_view body, Item&& item) {
    std::size_t i = 0;
    while (i < body.size()) {
        const decodedCharacter low = decodeAt(body, i);
        const std::size_t afterLow = i + low.length;
        // A "-" names itself when it stands first or last in the list.
        const bool dashFirst = i == 0 && low.code == '-';
        if (!dashFirst && afterLow + 1 < body.size() && body[afterLow] == '-') {
            const decodedCharacter high = decodeAt(body, afterLow + 1);
            if (high.code < low.code) {
                return i;
            }
            item(low.code, high.code);
            i = afterLow + 1 + high.length;
        } else {
            item(low.code, low.code);
            i = afterLow;
        }
    }
    return std::string_view::npos;
}

// Checks the whole pattern; false (and *fault) when it is invalid.
bool checkPattern(std::string_view pattern, std::string* fault) {
    for (std::size_t i = pattern.find('['); i < pattern.size();) {
        if (pattern[i] != '[') {
            i += decodeAt(pattern, i).length;
            continue;
        }
        const std::size_t close = pattern.find(']', i + 1);
        if (close == std::string_view::npos) {
            if (fault != nullptr) {
                *fault = "invalid pattern \"" + std::string(pattern) + "\": \"[\" at character " +
                         std::to_string(characterNumber(pattern, i)) + " is never closed";
            }
            return false;
        }
        std::size_t bodyStart = i + 1;
        if (bodyStart < close && pattern[bodyStart] == '!') {
            ++bodyStart;
        }
        const std::string_view body = pattern.substr(bodyStart, close - bodyStart);
        const std::size_t bad = forEachListItem(body, [](char32_t, char32_t) {});
        if (bad != std::string_view::npos) {
            if (fault != nullptr) {
                const std::size_t lowLength = decodeAt(body, bad).length;
                const std::size_t highLength = decodeAt(body, bad + lowLength + 1).length;
                *fault = "invalid pattern \"" + std::string(pattern) + "\": the range \"" +
                         std::string(body.substr(bad, lowLength + 1 + highLength)) + "\" at character " +
                         std::to_string(characterNumber(pattern, bodyStart + bad)) + " runs from high to low";
            }
            return false;
        }
        i = close + 1;
    }
    return true;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Element sequences are walked through byte offsets (the raw pattern) or
// indexes (a prepared one): E::isStar(p), E::next(p), and
// E::accepts(p, character, following), which also gives the next position.

// Greedy match of the elements [from, stop) against the whole text, with
// backtracking to the last star. Every element but the star consumes exactly
// one character, so moving the last star on by one character at a time finds
// a match whenever there is one, in at most text length x pattern length steps.
template <class Elements>
bool greedyMatch(std::string_view text, const Elements& elements, std::size_t from, std::size_t stop) {
    std::size_t t = 0;
    std::size_t e = from;
    std::size_t afterStar = from;
    bool haveStar = false;
    std::size_t starText = 0;
    for (;;) {
        if (e != stop && elements.isStar(e)) {
            e = elements.next(e);
            if (e == stop) {
                return true; // a final star takes the rest
            }
            afterStar = e;
            starText = t;
            haveStar = true;
            continue;
        }
        if (t == text.size()) {
            return e == stop;
        }
        if (e != stop) {
            const decodedCharacter c = decodeAt(text, t);
            std::size_t following = 0;
            if (elements.accepts(e, c.code, following)) {
                t += c.length;
                e = following;
                continue;
            }
        }
        if (!haveStar) {
            return false;
        }
        starText += decodeAt(text, starText).length;
        t = starText;
        e = afterStar;
    }
}

bool allAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The elements behind the last star consume the last characters of the text,
// one each. When those characters are ASCII they are single bytes whatever
// stands before them (an ASCII byte never continues a sequence), so they are
// tested from the end first: most names fail there at once, and the star
// never has to be moved through the whole text for them.
template <class Elements>
bool anchoredMatch(std::string_view text, const Elements& elements, std::size_t stop, std::size_t lastStar,
                   std::size_t tailLength) {
    if (lastStar == std::string_view::npos || tailLength == 0 || text.size() < tailLength ||
        !allAscii(text.substr(text.size() - tailLength))) {
        return greedyMatch(text, elements, 0, stop);
    }
    std::size_t e = elements.next(lastStar);
    for (std::size_t t = text.size() - tailLength; t < text.size(); ++t) {
        if (!elements.accepts(e, static_cast<unsigned char>(text[t]), e)) {
            return false;
        }
    }
    return greedyMatch(text.substr(0, text.size() - tailLength), elements, 0, elements.next(lastStar));
}

// The pattern text read as it stands, for one-off matches without any
// preparation (and so without allocation).
struct rawElements {
    std::string_view pattern;

    bool isStar(std::size_t p) const { return pattern[p] == '*'; }
    std::size_t next(std::size_t p) const {
        if (pattern[p] == '[') {
            return pattern.find(']', p + 1) + 1;
        }
        return p + decodeAt(pattern, p).length;
    }
    bool accepts(std::size_t p, char32_t c, std::size_t& following) const {
        switch (pattern[p]) {
        case '?':
            following = p + 1;
            return true;
        case '#':
            following = p + 1;
            return isDigit(c);
        case '[': {
            const std::size_t close = pattern.find(']', p + 1);
            following = close + 1;
            std::size_t bodyStart = p + 1;
            bool negated = false;
            if (bodyStart < close && pattern[bodyStart] == '!') {
                negated = true;
                ++bodyStart;
            }
            bool named = false;
            forEachListItem(pattern.substr(bodyStart, close - bodyStart),
                            [&](char32_t low, char32_t high) { named = named || (c >= low && c <= high); });
            return named != negated;
        }
        default: {
            const decodedCharacter own = decodeAt(pattern, p);
            following = p + own.length;
            return own.code == c;
        }
        }
    }
};

} // namespace

std::optional<bool> matchesWildcard(std::string_view text, std::string_view pattern, std::string* fault) {
    if (!checkPattern(pattern, fault)) {
        return std::nullopt;
    }
    const rawElements elements{pattern};
    std::size_t lastStar = std::string_view::npos;
    std::size_t tailLength = 0;
    for (std::size_t p = 0; p < pattern.size(); p = elements.next(p)) {
        if (elements.isStar(p)) {
            lastStar = p;
            tailLength = 0;
        } else {
            ++tailLength;
        }
    }
    return anchoredMatch(text, elements, pattern.size(), lastStar, tailLength);
}

bool wildcardPattern::characterList::names(char32_t c) const {
    if (c < 128) {
        return ((ascii[c >> 6] >> (c & 63)) & 1) != 0;
    }
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool wildcardPattern::matchElement(const element& e, char32_t c) const {
    switch (e.kind) {
    case elementKind::literal:
        return e.character == c;
    case elementKind::anyOne:
        return true;
    case elementKind::digit:
        return isDigit(c);
    case elementKind::list: {
        const characterList& list = lists[e.character];
        return list.names(c) != list.negated;
    }
    case elementKind::star:
        break;
    }
    return false;
}

std::optional<wildcardPattern> wildcardPattern::compile(std::string_view patternText, std::string* fault) {
    if (!checkPattern(patternText, fault)) {
        return std::nullopt;
    }
    wildcardPattern prepared;
    prepared.pattern = std::string(patternText);
    for (std::size_t i = 0; i < patternText.size();) {
        switch (patternText[i]) {
        case '*':
            if (prepared.elements.empty() || prepared.elements.back().kind != elementKind::star) {
                prepared.elements.push_back({elementKind::star, 0});
            }
            ++i;
            break;
        case '?':
            prepared.elements.push_back({elementKind::anyOne, 0});
            ++i;
            break;
        case '#':
            prepared.elements.push_back({elementKind::digit, 0});
            ++i;
            break;
        case '[': {
            const std::size_t close = patternText.find(']', i + 1);
            std::size_t bodyStart = i + 1;
            characterList list;
            if (bodyStart < close && patternText[bodyStart] == '!') {
                list.negated = true;
                ++bodyStart;
            }
            forEachListItem(patternText.substr(bodyStart, close - bodyStart), [&](char32_t low, char32_t high) {
                for (char32_t c = low; c <= high && c < 128; ++c) {
                    list.ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
                }
                if (high >= 128) {
                    list.ranges.emplace_back(std::max<char32_t>(low, 128), high);
                }
            });
            prepared.elements.push_back({elementKind::list, static_cast<char32_t>(prepared.lists.size())});
            prepared.lists.push_back(std::move(list));
            i = close + 1;
            break;
        }
        default: {
            const decodedCharacter c = decodeAt(patternText, i);
            prepared.elements.push_back({elementKind::literal, c.code});
            i += c.length;
            break;
        }
        }
    }
    for (std::size_t k = 0; k < prepared.elements.size(); ++k) {
        if (prepared.elements[k].kind == elementKind::star) {
            prepared.lastStar = k;
            prepared.tailLength = 0;
        } else {
            ++prepared.tailLength;
        }
    }
    return prepared;
}

bool wildcardPattern::matches(std::string_view candidate) const {
    struct preparedElements {
        const wildcardPattern& owner;
        bool isStar(std::size_t p) const { return owner.elements[p].kind == elementKind::star; }
        std::size_t next(std::size_t p) const { return p + 1; }
        bool accepts(std::size_t p, char32_t c, std::size_t& following) const {
            following = p + 1;
            return owner.matchElement(owner.elements[p], c);
        }
    };
    return anchoredMatch(candidate, preparedElements{*this}, elements.size(), lastStar, tailLength);
}

namespace {

// Each occurrence replaced once, left to right, inserted text never rescanned.
void replaceSinglePass(std::string& text, std::string_view find, std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + find.size();
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

std::size_t countOccurrences(std::string_view text, std::string_view find) {
    std::size_t count = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, at + find.size())) {
        ++count;
    }
    return count;
}

} // namespace

bool replaceAll(std::string& text, std::string_view find, std::string_view replacement) {
    if (find.empty() || text.find(find) == std::string::npos) {
        return false;
    }
    if (replacement.find(find) != std::string_view::npos) {
        replaceSinglePass(text, find, replacement);
        return true;
    }
    // A new occurrence would have to hold a character of the (non-empty)
    // replacement; when none of them is in find, one pass is the same as
    // searching again from the start.
    if (!replacement.empty() && replacement.find_first_of(find) == std::string_view::npos) {
        replaceSinglePass(text, find, replacement);
        return false;
    }

    // Searching again from the start after each replacement finds, each time,
    // the occurrence that ends first in the current text (all occurrences are
    // equally long). So the text is streamed through once: out = buffer[0, w)
    // never holds an occurrence, the input still to read is buffer[r, end),
    // and a replacement goes back in front of the input, to be read again
    // together with what lies before and after it. A matcher state (the
    // longest ending of out that begins find) says when out ends with find.
    const std::size_t findLength = find.size();
    std::vector<std::size_t> failure(findLength, 0);
    for (std::size_t i = 1, k = 0; i < findLength; ++i) {
        while (k > 0 && find[i] != find[k]) {
            k = failure[k - 1];
        }
        if (find[i] == find[k]) {
            ++k;
        }
        failure[i] = k;
    }
    auto advance = [&](std::size_t state, char c) {
        while (state > 0 && find[state] != c) {
            state = failure[state - 1];
        }
        return find[state] == c ? state + 1 : state;
    };

    // Restarting can grow a text without end or beyond all reason; past this
    // much work the single pass answers instead.
    const std::size_t budget =
        8 * (text.size() + countOccurrences(text, find) * replacement.size()) + (std::size_t{1} << 16);
    std::size_t work = 0;

    // The original stays untouched until the end, for the single pass.
    std::string buffer = text;
    std::size_t w = 0;
    std::size_t r = 0;
    std::size_t state = 0;
    while (r < buffer.size()) {
        if (state == 0) {
            // Nothing begun: skip to the next first character of find.
            const void* hit = std::memchr(buffer.data() + r, find[0], buffer.size() - r);
            const std::size_t stop = hit == nullptr
                                         ? buffer.size()
                                         : static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data());
            if (w != r) {
                std::memmove(buffer.data() + w, buffer.data() + r, stop - r);
            }
            w += stop - r;
            work += stop - r;
            r = stop;
            if (r == buffer.size()) {
                break;
            }
        }
        const char c = buffer[r++];
        buffer[w++] = c;
        ++work;
        state = advance(state, c);
        if (state < findLength) {
            continue;
        }
        w -= findLength;
        if (r - w < replacement.size()) {
            // Open the gap between out and input wide enough, and then some,
            // so that growing replacements cost amortised linear time.
            const std::size_t extra = std::max(replacement.size() - (r - w), buffer.size() / 2 + 16);
            const std::size_t oldSize = buffer.size();
            buffer.resize(oldSize + extra);
            std::memmove(buffer.data() + r + extra, buffer.data() + r, oldSize - r);
            r += extra;
        }
        r -= replacement.size();
        std::memcpy(buffer.data() + r, replacement.data(), replacement.size());
        work += findLength;
        if (work > budget) {
            replaceSinglePass(text, find, replacement);
            return true;
        }
        // The state of the shortened out depends only on its last
        // findLength - 1 characters, none of which ends an occurrence.
        state = 0;
        for (std::size_t i = w - std::min(w, findLength - 1); i < w; ++i) {
            state = advance(state, buffer[i]);
        }
    }
    buffer.resize(w);
    text = std::move(buffer);
    return false;
}

std::string commandBaseName(std::string_view commandLine, PathStyle style) {
    std::string_view program = commandLine.substr(0, commandLine.find(' '));
    const std::size_t lastSeparator = program.rfind(style.separator);
    if (lastSeparator != std::string_view::npos) {
        program.remove_prefix(lastSeparator + 1);
    }
    return std::string(program);
}

std::string_view trimLeftBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trimRightBlanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view trimBlanks(std::string_view text) { return trimRightBlanks(trimLeftBlanks(text)); }

} // namespace quorba::model
