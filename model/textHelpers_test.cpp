#include "model/textHelpers.h"

#include "model/utf8.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace quorba::model {
namespace {

using namespace std::string_literals;

// Both ways of matching must give the same answer for every row.
void expectMatch(std::string_view text, std::string_view pattern, bool expected) {
    std::string fault;
    const std::optional<bool> once = matchesWildcard(text, pattern, &fault);
    ASSERT_TRUE(once.has_value()) << fault;
    EXPECT_EQ(*once, expected) << "matchesWildcard";
    const std::optional<wildcardPattern> prepared = wildcardPattern::compile(pattern, &fault);
    ASSERT_TRUE(prepared.has_value()) << fault;
    EXPECT_EQ(prepared->matches(text), expected) << "wildcardPattern";
    EXPECT_EQ(prepared->text(), pattern);
}

struct matchRow {
    const char* name;
    std::string text;
    std::string pattern;
    bool expected;
};

TEST(MatchesWildcardTest, ElementsAndLists) {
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
        {"range high to low of code points", "[\xcf\x89-\xce\xb1]",
         "invalid pattern \"[\xcf\x89-\xce\xb1]\": the range \"\xcf\x89-\xce\xb1\" at character 2 runs from high to "
         "low"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The fault is found however the text looks, even where a match
        // would stop before reaching the faulty place.
        for (const std::string text : {"", "zzz", "a"}) {
            std::string fault;
            EXPECT_FALSE(matchesWildcard(text, r.pattern, &fault).has_value());
            EXPECT_EQ(fault, r.fault);
        }
        std::string fault;
        EXPECT_FALSE(wildcardPattern::compile(r.pattern, &fault).has_value());
        EXPECT_EQ(fault, r.fault);
        EXPECT_FALSE(matchesWildcard("x", r.pattern).has_value()); // no fault text asked for
    }
}

// A plain recursive matcher over code points, for comparison.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = utf8::decodeAt(text, i);
        out.push_back(c.code);
        i += c.length;
    }
    return out;
}

bool referenceMatch(const std::vector<char32_t>& t, std::size_t ti, const std::vector<char32_t>& p, std::size_t pi) {
    if (pi == p.size()) {
        return ti == t.size();
    }
    if (p[pi] == '*') {
        for (std::size_t k = ti; k <= t.size(); ++k) {
            if (referenceMatch(t, k, p, pi + 1)) {
                return true;
            }
        }
        return false;
    }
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
            const bool dashFirst = k == bodyStart && p[k] == '-';
            if (!dashFirst && k + 2 < close && p[k + 1] == '-') {
                named = named || (c >= p[k] && c <= p[k + 2]);
                k += 3;
            } else {
                named = named || c == p[k];
                k += 1;
            }
        }
        return named != negated && referenceMatch(t, ti + 1, p, close + 1);
    }
    return c == p[pi] && referenceMatch(t, ti + 1, p, pi + 1);
}

TEST(MatchesWildcardTest, AgreesWithPlainRecursiveMatcher) {
    std::mt19937 random(20240611);
    const std::vector<std::string> textPieces = {"a", "b", "-", "!", "1", "\xc3\xa9", "\xe6\x97\xa5", "\xff", "\\"};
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
        const std::string text = build(textPieces, 8);
        const std::string pattern = build(patternPieces, 6);
        const bool expected = referenceMatch(codePoints(text), 0, codePoints(pattern), 0);
        const std::optional<bool> once = matchesWildcard(text, pattern);
        const std::optional<wildcardPattern> prepared = wildcardPattern::compile(pattern);
        ASSERT_TRUE(once.has_value() && prepared.has_value()) << pattern;
        ASSERT_EQ(*once, expected) << "text " << text << " pattern " << pattern;
        ASSERT_EQ(prepared->matches(text), expected) << "text " << text << " pattern " << pattern;
    }
}

TEST(MatchesWildcardTest, HugeTextAndManyStarsStayQuick) {
    const std::string huge(10'000'000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(matchesWildcard(huge, "*a"), true);
    EXPECT_EQ(matchesWildcard(huge, "*b"), false);
    const std::string almost = std::string(2000, 'a');
    // Backtracking to the last star only: quadratic at worst, never exponential.
    EXPECT_EQ(matchesWildcard(almost, "*a*a*a*a*a*a*a*a*b"), false);
    const std::optional<wildcardPattern> prepared = wildcardPattern::compile("*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(prepared.has_value());
    EXPECT_FALSE(prepared->matches(almost));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

struct replaceRow {
    const char* name;
    std::string text;
    std::string find;
    std::string replacement;
    std::string expected;
    bool singlePass;
};

TEST(ReplaceAllTest, RestartsAndSinglePass) {
    const std::vector<replaceRow> rows = {
        {"no occurrence leaves the text", "abc", "x", "y", "abc", false},
        {"every occurrence", "a.b.c", ".", "/", "a/b/c", false},
        {"replacement forms a new occurrence", "aab", "ab", "b", "b", false},
        {"cascade from the right", "aaaab", "ab", "b", "b", false},
        {"new occurrence across the left edge", "xaabby", "ab", "", "xy", false},
        {"CR LF to a blank", "a\r\nb\r\n", "\r\n", " ", "a b ", false},
        {"lone CR and lone LF stay", "a\rb\nc\n\r", "\r\n", " ", "a\rb\nc\n\r", false},
        {"CR CR LF LF", "\r\r\n\n", "\r\n", " ", "\r \n", false},
        {"replacement longer than find", "$(a)-$(a)", "$(a)", "a long value", "a long value-a long value", false},
        {"empty replacement", "a--b--", "--", "", "ab", false},
        {"swap bubbles to the end", "abab", "ab", "ba", "bbaa", false},
        {"self-overlapping find", "aaaa", "aa", "b", "bb", false},
        {"doubled separator", "src\\\\\\\\x\\", "\\\\", "\\*", "src\\*\\*x\\", false},
        {"NUL bytes", "a\0b\0"s, "\0"s, " ", "a b ", false},
        // The replacement holds the text to find: once, left to right.
        {"value holding its own key", "[$(a)]", "$(a)", "x$(a)y", "[x$(a)y]", true},
        {"placeholder inside a file name", "copy $@ out", "$@", "x$@y.c", "copy x$@y.c out", true},
        {"replacement equals find", "aXa", "a", "a", "aXa", true},
        {"inserted text never rescanned", "ab", "a", "aa", "aab", true},
        // Restarting here would double the text for each leading b.
        {"runaway growth is cut to one pass", std::string(64, 'b') + "a", "ba", "aab", std::string(63, 'b') + "aab",
         true},
        {"runaway that only grows", "aab", "ab", "bbaa", "abbaa", true},
    };
    for (const replaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.text;
        EXPECT_EQ(replaceAll(text, row.find, row.replacement), row.singlePass);
        EXPECT_EQ(text, row.expected);
    }
}

TEST(ReplaceAllTest, SelfContainingReplacementWithoutOccurrenceIsNoReport) {
    std::string text = "nothing here";
    EXPECT_FALSE(replaceAll(text, "$(a)", "$(a)$(a)"));
    EXPECT_EQ(text, "nothing here");
}

// The restart-from-start loop written plainly, for comparison; nullopt when
// it has not ended after maxSteps replacements.
std::optional<std::string> restartedReplace(std::string text, const std::string& find, const std::string& replacement,
                                            int maxSteps) {
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find)) {
        if (maxSteps-- == 0) {
            return std::nullopt;
        }
        text.replace(at, find.size(), replacement);
    }
    return text;
}

TEST(ReplaceAllTest, AgreesWithRestartFromStart) {
    std::mt19937 random(7);
    auto word = [&](std::size_t minLength, std::size_t maxLength) {
        std::string out;
        const std::size_t length = minLength + random() % (maxLength - minLength + 1);
        for (std::size_t i = 0; i < length; ++i) {
            out.push_back("abc"[random() % 3]);
        }
        return out;
    };
    int shrinking = 0;
    int growing = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string find = word(1, 3);
        const std::string replacement = word(0, 4);
        if (replacement.find(find) != std::string::npos) {
            continue;
        }
        const std::string text = word(0, 30);
        // Replacements as long as find or longer may grow without end; only
        // those runs that end in reasonable time are compared.
        const std::optional<std::string> expected = restartedReplace(text, find, replacement, 1000);
        if (!expected) {
            continue;
        }
        std::string ours = text;
        EXPECT_FALSE(replaceAll(ours, find, replacement));
        ASSERT_EQ(ours, *expected) << "text " << text << " find " << find << " replacement " << replacement;
        ++(replacement.size() < find.size() ? shrinking : growing);
    }
    EXPECT_GT(shrinking, 1000);
    EXPECT_GT(growing, 1000);
}

TEST(ReplaceAllTest, LargeTextIsLinear) {
    std::string text;
    for (int i = 0; i < 200'000; ++i) {
        text += "line\t\r\n";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(replaceAll(text, "\r\n", " "));
    EXPECT_EQ(text.size(), 200'000u * 6);
    std::string cascade = std::string(1'000'000, 'a') + std::string(1'000'000, 'b');
    EXPECT_FALSE(replaceAll(cascade, "ab", ""));
    EXPECT_EQ(cascade, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(CommandBaseNameTest, ProgramNameOfACommandLine) {
    struct row {
        const char* name;
        std::string commandLine;
        PathStyle style;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"bare program name", "copy $@ $@.bak", PathStyle::windows(), "copy"},
        {"program with drive and folders", "d:\\bin\\cc.exe -c $@", PathStyle::windows(), "cc.exe"},
        {"folder path", "d:\\www\\site", PathStyle::windows(), "site"},
        {"folder path with trailing backslash", "d:\\www\\site\\", PathStyle::windows(), ""},
        {"leading blank", " copy a b", PathStyle::windows(), ""},
        {"empty text", "", PathStyle::windows(), ""},
        {"quoted path with a blank", "\"c:\\Program Files\\x.exe\" a", PathStyle::windows(), "Program"},
        {"quoted name with a blank, no backslash before it", "\"my tool.exe\" a", PathStyle::windows(), "\"my"},
        {"a tab does not end the name", "cc\t-c", PathStyle::windows(), "cc\t-c"},
        {"slash is no separator in Windows style", "/usr/bin/gzip -k", PathStyle::windows(), "/usr/bin/gzip"},
        {"POSIX program path", "/usr/bin/gzip -kf9 $@", PathStyle::posix(), "gzip"},
        {"POSIX folder path with trailing slash", "/usr/bin/", PathStyle::posix(), ""},
        {"backslash is no separator in POSIX style", "d:\\bin\\cc.exe -c", PathStyle::posix(), "d:\\bin\\cc.exe"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(commandBaseName(r.commandLine, r.style), r.expected);
    }
}

TEST(TrimTest, BlanksOnly) {
    struct row {
        const char* name;
        std::string text;
        std::string both, left, right;
    };
    const std::vector<row> rows = {
        {"empty", "", "", "", ""},
        {"all blanks", "   ", "", "", ""},
        {"blanks around", "  a b  ", "a b", "a b  ", "  a b"},
        {"tabs, line ends and NUL stay", "\t a\r\n\0"s, "\t a\r\n\0"s, "\t a\r\n\0"s, "\t a\r\n\0"s},
        {"blank inside tab", " \ta\t ", "\ta\t", "\ta\t ", " \ta\t"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trimBlanks(r.text), r.both);
        EXPECT_EQ(trimLeftBlanks(r.text), r.left);
        EXPECT_EQ(trimRightBlanks(r.text), r.right);
    }
}

} // namespace
} // namespace quorba::model
