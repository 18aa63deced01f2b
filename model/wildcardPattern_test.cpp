/*
 * Holds the wildcard matcher to its rules from three sides: hand-written rows, random patterns
 * compared with a slow recursive matcher kept here, and a timed run on long texts. Matching goes
 * through both matchesWildcard and a compiled wildcardPattern, which must agree on answers and on
 * refusals. Refusals count places in two ways: the failed result names a character counted from 1,
 * while checkPattern gives a byte offset counted from 0.
 */
#include "model/wildcardPattern.h"

#include "model/utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorba::model {
namespace {

using namespace std::string_literals;

// Both ways of matching must give the same answer for every row.
void expectMatch(std::string_view text, std::string_view pattern, bool expected) {
    const result<bool> once = matchesWildcard(text, pattern);
    // A refused pattern has no answer to read, so the helper stops here; the assertion leaves only
    // this function, and the caller's loop goes on with its next row.
    ASSERT_TRUE(once.ok()) << once.reason();
    EXPECT_EQ(*once, expected) << "matchesWildcard";
    const result<wildcardPattern> prepared = wildcardPattern::compile(pattern);
    ASSERT_TRUE(prepared.ok()) << prepared.reason();
    EXPECT_EQ(prepared->matches(text), expected) << "wildcardPattern";
    EXPECT_EQ(prepared->text(), pattern);
}

// Text and pattern are std::string because a row may hold a NUL: with the s suffix "a\0b" keeps
// its three characters, where a plain literal would end at the NUL.
struct matchRow {
    const char* name;
    std::string text;
    std::string pattern;
    bool expected;
};

TEST(MatchesWildcardTest, ElementsAndLists) {
    // "abcbcd" against "a*bcd" needs a retry: with the star empty, "bcd" fails on "bcb", and it
    // fits once the star takes "bc". "5" lies between "-" and "a", so it would match "[--a]" if
    // the first dash could start a range. In new rows put no hex digit straight after a \x escape,
    // because the escape would swallow it.
    const std::vector<matchRow> rows = {
        {"empty pattern, empty text", "", "", true},
        {"empty pattern, some text", "a", "", false},
        {"star, empty text", "", "*", true},
        {"star, any text", "d:\\www\\x y", "*", true},
        {"literal", "abc", "abc", true},
        {"literal is whole text only", "abcd", "abc", false},
        {"part of text is no match", "xabc", "abc", false},
        {"case counts", "README.TXT", "readme.txt", false},
        {"question mark one character", "ab", "a?", true},
        {"question mark not zero", "a", "a?", false},
        {"question mark takes a backslash", "a\\b", "a?b", true},
        {"star crosses backslashes", "d:\\www\\site\\a.txt", "d:\\*.txt", true},
        {"star at both ends", "xx.txt.bak", "*.txt*", true},
        {"stars in a row", "abc", "a**c", true},
        {"backtracking to the last star", "abcbcd", "a*bcd", true},
        {"backtracking fails cleanly", "abcbce", "a*bcd", false},
        {"two stars", "one-two-three", "*-*-*", true},
        {"hash is a digit", "a7", "a#", true},
        {"hash is no letter", "ax", "a#", false},
        {"hash all digits", "0123456789", "##########", true},
        {"hash is not a fullwidth digit", "\xef\xbc\x91", "#", false},
        {"list names a character", "b", "[abc]", true},
        {"list names no other", "d", "[abc]", false},
        {"list is one character", "ab", "[ab]", false},
        {"negated list", "d", "[!abc]", true},
        {"negated list refuses named", "a", "[!abc]", false},
        {"range", "m", "[a-z]", true},
        {"range excludes outside", "M", "[a-z]", false},
        {"range ends included", "z", "[a-z]", true},
        {"several ranges", "Q", "[a-zA-Z0-9]", true},
        {"several ranges miss", "_", "[a-zA-Z0-9]", false},
        {"dash first names itself", "-", "[-a]", true},
        {"dash last names itself", "-", "[a-]", true},
        {"dash after bang names itself", "-", "[!-a]", false},
        {"dash first starts no range", "5", "[--a]", false},
        {"dash first, then a dash of its own", "-", "[--a]", true},
        {"dash after bang starts no range", "5", "[!--a]", true},
        {"dash last ends no range", "5", "[0-]", false},
        {"dash after bang, other character", "b", "[!-a]", true},
        {"bang not first names itself", "!", "[a!]", true},
        {"bang outside a list is ordinary", "!x", "!x", true},
        {"dash and bracket outside a list", "a-]", "a-]", true},
        {"wildcards are literal in a list", "?", "[?*#[]", true},
        {"hash in a list is literal", "5", "[#]", false},
        {"open bracket in a list", "[", "[[]", true},
        {"question mark or star anywhere", "d:\\a*b", "*[?*]*", true},
        {"no question mark or star", "d:\\www\\site", "*[?*]*", false},
        {"backslash is ordinary", "a\\", "a\\", true},
        {"backslash does not escape", "a*", "a\\*", false},
        {"drive path", "d:\\www\\site\\", "?:\\*", true},
        {"two backslashes are no drive", "\\\\server\\share", "?:\\*", false},
        {"instruction shape", " d:\\x { a }", "*{*}", true},
        {"instruction shape needs the brace before the end", "a}", "*{*}", false},
        {"expression shape", "*.c : old ( a : b ) cc ;", "*:*(*:*)*;", true},
        {"expression shape without final semicolon", "*.c : old ( a : b ) cc", "*:*(*:*)*;", false},
        // Code points, not bytes.
        {"question mark takes a two-byte character", "\xc3\xa9", "?", true},
        {"question mark takes a four-byte character", "\xf0\x9f\x98\x80", "?", true},
        {"star then a multi-byte literal", "x\xe6\x97\xa5", "*\xe6\x97\xa5", true},
        {"range of code points", "\xce\xb2", "[\xce\xb1-\xcf\x89]", true},
        {"range of code points misses", "z", "[\xce\xb1-\xcf\x89]", false},
        {"negated list takes a multi-byte character", "\xe6\x97\xa5", "[!a]", true},
        // Each byte that is not valid UTF-8 is one character of its own.
        {"lone invalid byte is one character", "\xff", "?", true},
        {"truncated sequence is two characters", "\xe6\x97", "??", true},
        {"truncated sequence is not one", "\xe6\x97", "?", false},
        {"invalid byte matches itself", "a\xff", "a\xff", true},
        {"invalid byte is not the character with its number", "\xc3\xbf", "\xff", false},
        {"invalid lead byte in pattern does not swallow a valid one", "\xe6\x97\xa5", "\xe6*", false},
        {"star does not split a character", "\xe6\x97\xa5", "*\xa5", false},
        {"list does not split a character", "\xe6\x97\xa5", "[\xe6]*", false},
        {"overlong form is invalid bytes", "\xc0\xaf", "??", true},
        {"encoded surrogate is invalid bytes", "\xed\xa0\x80", "???", true},
        {"NUL is a character", "a\0b"s, "a?b", true},
        // The empty list names nothing; negated, it takes any one character.
        {"empty list never matches", "a", "a[]", false},
        {"empty list is not zero characters", "ab", "a[]b", false},
        {"empty list leaves the closing bracket", "]", "[]]", false},
        {"negated empty list takes any character", "x", "[!]", true},
        {"negated empty list is one character", "", "[!]", false},
    };
    for (const matchRow& row : rows) {
        SCOPED_TRACE(row.name);
        expectMatch(row.text, row.pattern, row.expected);
    }
}

// The messages are compared in full, so a change of wording must be made here too. After two
// two-byte characters the bracket stands at byte offset 4 but is character 3. For a descending
// range the place is that of its first character, not of the bracket.
TEST(MatchesWildcardTest, InvalidPatternNamesPatternAndPlace) {
    struct row {
        const char* name;
        std::string pattern;
        std::string fault;
    };
    const std::vector<row> rows = {
        {"list never closed", "a[b", "invalid pattern \"a[b\": \"[\" at character 2 is never closed"},
        {"lone bracket", "[", "invalid pattern \"[\": \"[\" at character 1 is never closed"},
        {"place counts characters, not bytes", "\xc3\xa9\xc3\xa9[x",
         "invalid pattern \"\xc3\xa9\xc3\xa9[x\": \"[\" at character 3 is never closed"},
        {"second list never closed", "[a]x[!b", "invalid pattern \"[a]x[!b\": \"[\" at character 5 is never closed"},
        {"range high to low", "x[z-a]",
         "invalid pattern \"x[z-a]\": the range \"z-a\" at character 3 runs from high to low"},
        {"range high to low after bang", "[!9-0]",
         "invalid pattern \"[!9-0]\": the range \"9-0\" at character 3 runs from high to low"},
        {"range high to low after a good one", "[a-cz-x]",
         "invalid pattern \"[a-cz-x]\": the range \"z-x\" at character 5 runs from high to low"},
        {"an unclosed list after a dash list", "*[--!][.txt",
         "invalid pattern \"*[--!][.txt\": \"[\" at character 7 is never closed"},
        {"range high to low of code points", "[\xcf\x89-\xce\xb1]",
         "invalid pattern \"[\xcf\x89-\xce\xb1]\": the range \"\xcf\x89-\xce\xb1\" at character 2 runs from high to "
         "low"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The fault is found however the text looks, even where a match
        // would stop before reaching the faulty place.
        for (const std::string text : {"", "zzz", "a"}) {
            const result<bool> matched = matchesWildcard(text, r.pattern);
            EXPECT_FALSE(matched.ok());
            EXPECT_EQ(matched.reason(), r.fault);
        }
        const result<wildcardPattern> prepared = wildcardPattern::compile(r.pattern);
        EXPECT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.reason(), r.fault);
    }
}

// A plain recursive matcher over code points, for comparison.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        // The loop relies on a length of at least 1 for invalid bytes too; a length of 0 would
        // keep it at the same place for ever.
        const auto c = utf8::decodeAt(text, i);
        out.push_back(c.code);
        i += c.length;
    }
    return out;
}

// Says whether the text from ti on matches the pattern from pi on. Each call settles one pattern
// element and leaves the rest to the next, so the work multiplies with every star and only short
// inputs suit it. The pattern must be valid: the list branch looks for the closing bracket without
// a bound.
bool referenceMatch(const std::vector<char32_t>& t, std::size_t ti, const std::vector<char32_t>& p, std::size_t pi) {
    if (pi == p.size()) {
        return ti == t.size();
    }
    if (p[pi] == '*') {
        // The star takes anything from nothing to the whole rest, hence <=: at k == t.size() the
        // remaining pattern faces an empty text, which another star or an ended pattern still
        // accepts.
        for (std::size_t k = ti; k <= t.size(); ++k) {
            if (referenceMatch(t, k, p, pi + 1)) {
                return true;
            }
        }
        return false;
    }
    // From here on each element needs one character; an ended pattern and a star, which can do
    // without, are settled above.
    if (ti == t.size()) {
        return false;
    }
    const char32_t c = t[ti];
    if (p[pi] == '?') {
        return referenceMatch(t, ti + 1, p, pi + 1);
    }
    if (p[pi] == '#') {
        return c >= '0' && c <= '9' && referenceMatch(t, ti + 1, p, pi + 1);
    }
    if (p[pi] == '[') {
        // The first "]" closes the list, even directly behind the opening bracket: "[]" has an
        // empty body, and in "[]]" the second "]" is a literal.
        std::size_t close = pi + 1;
        while (p[close] != ']') {
            ++close;
        }
        std::size_t k = pi + 1;
        const bool negated = k < close && p[k] == '!';
        k += negated ? 1 : 0;
        const std::size_t bodyStart = k;
        bool named = false;
        while (k < close) {
            // A dash at the start of the body, after a leading bang if there is one, stands for
            // itself and cannot begin a range. Without this "[--b]" would run from "-" to "b" and
            // take in "1" and "a"; as it is, it names just "-" and "b".
            const bool dashFirst = k == bodyStart && p[k] == '-';
            // A range needs its upper end inside the list. In "[a-c]" with pi = 0, close is 4 and
            // k + 2 is 3, so the range is read; in "[b-]" close is 3, k + 2 is not below it, and
            // "b" and "-" name themselves.
            if (!dashFirst && k + 2 < close && p[k + 1] == '-') {
                named = named || (c >= p[k] && c <= p[k + 2]);
                k += 3;
            } else {
                named = named || c == p[k];
                k += 1;
            }
        }
        // A list matches when exactly one of the two flags holds. For "[]" both are false, so
        // nothing matches; for "[!]" negated alone is true, so any one character does.
        return named != negated && referenceMatch(t, ti + 1, p, close + 1);
    }
    return c == p[pi] && referenceMatch(t, ti + 1, p, pi + 1);
}

TEST(MatchesWildcardTest, AgreesWithPlainRecursiveMatcher) {
    // The seed is fixed and the standard fixes this engine's numbers, so a failing round comes
    // back on the next run. Drawing with % instead of a standard distribution keeps that true
    // across libraries; new pieces or another order of draws change the cases.
    std::mt19937 random(20240611);
    const std::vector<std::string> textPieces = {"a", "b", "-", "!", "1", "\xc3\xa9", "\xe6\x97\xa5", "\xff", "\\"};
    // Each bracketed piece is a closed list with rising ranges, so no joined pattern is invalid.
    // The lone bytes \x97 and \xa5 also end the three-byte character in the texts: a matcher
    // working on bytes would let "*" followed by \xa5 match there. The range up to U+00FF would
    // take in the invalid byte \xff if that byte were read by its number.
    const std::vector<std::string> patternPieces = {"a",      "b",     "*",        "?",    "#",
                                                    "[ab]",   "[!a]",  "[a-c]",    "[-b]", "[b-]",
                                                    "[!]",    "[]",    "\xc3\xa9", "\xff", "[\xc3\xa0-\xc3\xbf]",
                                                    "[0-9a]", "[a!-]", "[--b]",    "\\",   "-",
                                                    "\x97",   "\xa5"};
    auto build = [&](const std::vector<std::string>& pieces, std::size_t maxCount) {
        std::string out;
        const std::size_t count = random() % (maxCount + 1);
        for (std::size_t i = 0; i < count; ++i) {
            out += pieces[random() % pieces.size()];
        }
        return out;
    };
    for (int round = 0; round < 20000; ++round) {
        // The small limits keep the recursive matcher quick: at most eight characters of text
        // against at most six stars.
        const std::string text = build(textPieces, 8);
        const std::string pattern = build(patternPieces, 6);
        const bool expected = referenceMatch(codePoints(text), 0, codePoints(pattern), 0);
        const result<bool> once = matchesWildcard(text, pattern);
        const result<wildcardPattern> prepared = wildcardPattern::compile(pattern);
        ASSERT_TRUE(once.ok() && prepared.ok()) << pattern;
        ASSERT_EQ(*once, expected) << "text " << text << " pattern " << pattern;
        ASSERT_EQ(prepared->matches(text), expected) << "text " << text << " pattern " << pattern;
    }
}

TEST(MatchesWildcardTest, HugeTextAndManyStarsStayQuick) {
    const std::string huge(10'000'000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(*matchesWildcard(huge, "*a"), true);
    EXPECT_EQ(*matchesWildcard(huge, "*b"), false);
    // The text has no "b", so no attempt can succeed. A matcher that retried every star would go
    // through more than 10^21 ways of placing the eight "a" among 2000 characters.
    const std::string almost = std::string(2000, 'a');
    // Backtracking to the last star only: quadratic at worst, never exponential.
    EXPECT_EQ(*matchesWildcard(almost, "*a*a*a*a*a*a*a*a*b"), false);
    const result<wildcardPattern> prepared = wildcardPattern::compile("*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(prepared.ok());
    EXPECT_FALSE(prepared->matches(almost));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The checker's reasons come from the same rules, so a pattern is faulty
// exactly when the matcher refuses it.
TEST(CheckPatternTest, FaultsAreThoseTheMatcherRefuses) {
    struct row {
        const char* pattern;
        std::optional<std::size_t> offset;
        const char* reason;
    };
    // In "[a-c9-0]" the good range fills bytes 1 to 3, so the bad one starts at 4. "[--!]" is
    // accepted although "!" sorts before "-", because the first dash names itself and the two
    // characters left form no range. Ends compare by code point, so U+00E9 down to "e" is refused
    // and the reverse is taken.
    const std::vector<row> rows = {
        {"*.c", std::nullopt, ""},
        {"[a-z]#?[!0-9-]*", std::nullopt, ""},
        {"[-a][a-][!-]", std::nullopt, ""},
        {"[]x", std::nullopt, ""},
        {"[--!]", std::nullopt, ""},
        {"[!--!]", std::nullopt, ""},
        {"*[--!][.txt", 6, "\"[\" is never closed by \"]\""},
        {"[", 0, "\"[\" is never closed by \"]\""},
        {"x[", 1, "\"[\" is never closed by \"]\""},
        {"a[bc", 1, "\"[\" is never closed by \"]\""},
        {"[a]b[", 4, "\"[\" is never closed by \"]\""},
        {"[z-a]", 1, "the range \"z-a\" is written high to low"},
        {"x[z-a]", 2, "the range \"z-a\" is written high to low"},
        {"[a-c9-0]", 4, "the range \"9-0\" is written high to low"},
        {"[\xC3\xA9-e]", 1, "the range \"\xC3\xA9-e\" is written high to low"},
        {"[e-\xC3\xA9]", std::nullopt, ""},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.pattern);
        const std::optional<patternFault> fault = checkPattern(item.pattern);
        // Compares the two functions with each other, apart from the row's own expectation, so a
        // rule changed in just one of them shows up here.
        EXPECT_EQ(fault.has_value(), !wildcardPattern::compile(item.pattern).ok());
        // Stops on a mismatch, because the lines below read item.offset, which is empty for
        // accepted patterns.
        ASSERT_EQ(fault.has_value(), item.offset.has_value());
        if (fault) {
            EXPECT_EQ(fault->offset, *item.offset);
            EXPECT_EQ(fault->reason(), item.reason);
        }
    }
}

} // namespace
} // namespace quorba::model
