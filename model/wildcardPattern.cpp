#include "model/wildcardPattern.h"

#include "model/utf8.h"

#include <algorithm>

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

// The matcher's message for a fault: it names the pattern and the place.
std::string describeFault(std::string_view pattern, const patternFault& fault) {
    const std::string place = std::to_string(characterNumber(pattern, fault.offset));
    std::string message = "invalid pattern \"" + std::string(pattern) + "\": ";
    if (fault.what == patternFault::kind::unclosedList) {
        return message + "\"[\" at character " + place + " is never closed";
    }
    return message + "the range \"" + fault.range + "\" at character " + place + " runs from high to low";
}

// Fails, saying why, when the matcher refuses the pattern.
result<void> acceptPattern(std::string_view pattern) {
    if (const std::optional<patternFault> found = checkPattern(pattern)) {
        return failure{describeFault(pattern, *found)};
    }
    return {};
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

std::optional<patternFault> checkPattern(std::string_view pattern) {
    for (std::size_t i = pattern.find('['); i < pattern.size();) {
        if (pattern[i] != '[') {
            i += decodeAt(pattern, i).length;
            continue;
        }
        const std::size_t close = pattern.find(']', i + 1);
        if (close == std::string_view::npos) {
            return patternFault{patternFault::kind::unclosedList, i, {}};
        }
        std::size_t bodyStart = i + 1;
        if (bodyStart < close && pattern[bodyStart] == '!') {
            ++bodyStart;
        }
        const std::string_view body = pattern.substr(bodyStart, close - bodyStart);
        const std::size_t bad = forEachListItem(body, [](char32_t, char32_t) {});
        if (bad != std::string_view::npos) {
            const std::size_t lowLength = decodeAt(body, bad).length;
            const std::size_t highLength = decodeAt(body, bad + lowLength + 1).length;
            return patternFault{patternFault::kind::descendingRange, bodyStart + bad,
                                std::string(body.substr(bad, lowLength + 1 + highLength))};
        }
        i = close + 1;
    }
    return std::nullopt;
}

std::string patternFault::reason() const {
    if (what == kind::unclosedList) {
        return "\"[\" is never closed by \"]\"";
    }
    return "the range \"" + range + "\" is written high to low";
}

result<bool> matchesWildcard(std::string_view text, std::string_view pattern) {
    if (result<void> accepted = acceptPattern(pattern); !accepted) {
        return failure{accepted.reason()};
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

result<wildcardPattern> wildcardPattern::compile(std::string_view patternText) {
    if (result<void> accepted = acceptPattern(patternText); !accepted) {
        return failure{accepted.reason()};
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
        case '[':
            prepared.addList(patternText, i);
            i = patternText.find(']', i + 1) + 1;
            break;
        default: {
            const decodedCharacter c = decodeAt(patternText, i);
            prepared.elements.push_back({elementKind::literal, c.code});
            i += c.length;
            break;
        }
        }
    }
    prepared.findLastStar();
    return prepared;
}

void wildcardPattern::addList(std::string_view patternText, std::size_t open) {
    const std::size_t close = patternText.find(']', open + 1);
    std::size_t bodyStart = open + 1;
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
    elements.push_back({elementKind::list, static_cast<char32_t>(lists.size())});
    lists.push_back(std::move(list));
}

void wildcardPattern::findLastStar() {
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (elements[k].kind == elementKind::star) {
            lastStar = k;
            tailLength = 0;
        } else {
            ++tailLength;
        }
    }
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

} // namespace quorba::model
