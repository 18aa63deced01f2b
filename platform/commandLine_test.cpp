/*
 * Fixes how a command line is split into words and pieces, and how words are written back as a
 * line. What quotedCommandLine writes must come back from splitCommandLine as the same words.
 * shellCommandLine is tried on a real bash instead, because splitCommandLine does not know the
 * $'...' form used for control characters; that test needs setenv, popen and a bash that can be
 * found.
 */
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorba::platform {
namespace {

using words = std::vector<std::string>;

struct splitRow {
    const char* name;
    std::string line;
    words expected;
    bool unclosed = false; // the line ends inside a quotation
};

TEST(splitCommandLine, SplitsAsAShellWithoutExpansion) {
    // The rules are close to a shell's but not the same. Inside double quotes a backslash is
    // dropped only before a double quote or another backslash, so \$x keeps it where a shell would
    // not, and outside quotes a backslash before a newline leaves the newline in the word.
    const std::vector<splitRow> rows = {
        {"empty line", "", {}},
        {"blanks only", " \t \t", {}},
        {"two words", "cc -c", {"cc", "-c"}},
        {"runs of blanks and tabs", "  a \t\t b\t ", {"a", "b"}},
        {"newline outside quotes is ordinary text", "a\nb c\n", {"a\nb", "c\n"}},
        {"newline in single quotes is kept", "'a\nb'", {"a\nb"}},
        {"newline in double quotes is kept", "\"a\nb\"", {"a\nb"}},
        {"single quotes keep everything", R"('a "b" \c \\ $x')", {R"(a "b" \c \\ $x)"}},
        {"double quotes know \\\" and \\\\", R"("a \"b\" \\ \c \$x")", {R"(a "b" \ \c \$x)"}},
        {"backslash escapes a blank", R"(a\ b)", {"a b"}},
        {"backslash escapes quotes", R"(\'x \"y)", {"'x", "\"y"}},
        {"backslash escapes a backslash", R"(\\)", {"\\"}},
        {"backslash before newline keeps the newline", "a\\\nb", {"a\nb"}},
        {"trailing backslash is literal", R"(a b\)", {"a", "b\\"}},
        {"lone backslash is literal", "\\", {"\\"}},
        {"empty single quotes make a word", "''", {""}},
        {"empty double quotes make a word", "\"\"", {""}},
        {"empty words between others", "a '' \"\" b", {"a", "", "", "b"}},
        {"empty quotes beside text add nothing", "x'' \"\"y", {"x", "y"}},
        {"adjacent pieces join", R"(a'b c'"d e"f)", {"ab cd ef"}},
        {"unclosed single quote runs to the end", "a 'b  c", {"a", "b  c"}, true},
        {"unclosed double quote runs to the end", "a \"b \\\" c", {"a", "b \" c"}, true},
        {"lone single quote", "'", {""}, true},
        {"lone double quote", "\"", {""}, true},
        {"unclosed double quote ending in a backslash", "\"ab\\", {"ab\\"}, true},
        {"shell syntax is plain text",
         "$HOME | > < * ; ` ( ) && $(id) 2>&1",
         {"$HOME", "|", ">", "<", "*", ";", "`", "(", ")", "&&", "$(id)", "2>&1"}},
        {"operators inside a word", "a;b|c>d", {"a;b|c>d"}},
        {"an escaped quote closes nothing", "\"a\\\"", {"a\""}, true},
        {"a backslash in single quotes escapes nothing", "'a\\' b", {"a\\", "b"}},
        {"an escaped quote outside quotes opens nothing", "sh -c \\'cc", {"sh", "-c", "'cc"}},
        {"a quote closed, then one left open", "'a' \"b", {"a", "b"}, true},
    };
    for (const splitRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as the opposite of what is expected, so a call that never writes the flag fails.
        bool unclosed = !row.unclosed;
        EXPECT_EQ(splitCommandLine(row.line, &unclosed), row.expected);
        EXPECT_EQ(unclosed, row.unclosed);
        EXPECT_EQ(endsInsideQuote(row.line), row.unclosed); // the same split, no words made
        EXPECT_EQ(splitCommandLine(row.line), row.expected);
    }
}

// The pieces tell where the author's characters stood side by side: a
// placeholder is filled only within one.
TEST(splitCommandLine, KeepsThePiecesWrittenSideBySide) {
    struct pieceRow {
        const char* name;
        std::string line;
        std::vector<words> expected; // the pieces of each word
    };
    // A quote or an escaping backslash drops out and leaves a gap between the characters around
    // it, where a new piece starts. In \$@ the backslash comes first and $@ stays whole; in $\@ it
    // stands between, so the pieces are "$" and "@". Empty quotes add no character, so their word
    // has no pieces.
    const std::vector<pieceRow> rows = {
        {"plain words are one piece each", "cc -c $@", {{"cc"}, {"-c"}, {"$@"}}},
        {"quotes end pieces", "a'b c'\"d\"e", {{"a", "b c", "d", "e"}}},
        {"a quoted placeholder is one piece", "rm -f '/t/$@'", {{"rm"}, {"-f"}, {"/t/$@"}}},
        {"a quote inside a placeholder splits it", "$'@' \"$\"@", {{"$", "@"}, {"$", "@"}}},
        {"an escaping backslash ends a piece before the escaped character", "\\$@ $\\@", {{"$@"}, {"$", "@"}}},
        {"escapes inside double quotes", R"("a\"b")", {{"a", "\"b"}}},
        {"a trailing backslash stays in its piece", "a\\", {{"a\\"}}},
        {"empty quotes make a word of no pieces", "'' x", {{}, {"x"}}},
    };
    for (const pieceRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<words> pieces;
        for (const commandWord& word : splitCommandWords(row.line)) {
            pieces.push_back(word.pieces);
        }
        EXPECT_EQ(pieces, row.expected);
    }
}

TEST(quotedCommandLine, ReadsBackAsTheSameWords) {
    // The word beginning x' '-r' tests the escaping: simply wrapped in single quotes it would read
    // back as the four words x, -r, precious and y.tmp.
    const std::vector<words> tables = {
        {"cc", "-c", "sub/a.c", "-o", "x_1+2=3:4,5@6%.o", "\xC3\xA9t\xC3\xA9"},
        {"rm", "x' '-r' 'precious' 'y.tmp", "x -r . .html", "", "it's", "it's \"q\"", "'$HOME'"},
        {"printf", "[%s]\\n", "a\"b", "back\\slash", "-r", "new\nline", "$(x)", "a;b", "*", "tab\there", "~", "#"},
    };
    for (const words& table : tables) {
        const std::string line = quotedCommandLine(table);
        SCOPED_TRACE(line);
        EXPECT_EQ(splitCommandLine(line), table);
    }
    // Plain words stay as they are; the others are quoted as a shell reads them.
    EXPECT_EQ(quotedCommandLine({"cp", "/w/index.html", "/w/index.html.bak"}), "cp /w/index.html /w/index.html.bak");
    // A word with a single quote goes into double quotes unless it also holds a character special
    // there. The $ in '$1' is one, so that word goes into single quotes, with each inner quote
    // written as '\''.
    EXPECT_EQ(quotedCommandLine({"rm", "-f", "x' '-r"}), R"(rm -f "x' '-r")");
    EXPECT_EQ(quotedCommandLine({"sh", "-c", "echo 'a b'"}), R"(sh -c "echo 'a b'")");
    EXPECT_EQ(quotedCommandLine({"sh", "-c", "echo '$1'"}), R"(sh -c 'echo '\''$1'\''')");
    EXPECT_EQ(quotedCommandLine({"a=b", "c=d"}), "'a=b' c=d");
    EXPECT_EQ(quotedCommandLine({}), "");
}

// What the level-3 "cmd" line shows is read back by a real shell as the
// words, control characters and all, and holds no control character itself.
TEST(shellCommandLine, AShellReadsBackTheSameWords) {
    // printf uses its format again for each argument left, so one call prints every word after
    // "[%s]" in brackets. The bytes C2 85 are a C1 control character and come out as \302\205; C3
    // A9 is ordinary text and stays as it is.
    const words table = {"printf", "[%s]", "tab\there", "new\nline", "esc\x1b[31m", "it's\x01\\", "cr\r",
                         "c1\xC2\x85.txt", "\xC3\xA9t\xC3\xA9", "a b", "plain"};
    const std::string line = shellCommandLine(table);
    EXPECT_EQ(line.find_first_of("\t\n\r\x01\x1b\x7f"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC2\x85"), std::string::npos) << line;
    EXPECT_EQ(shellCommandLine({"cat", "tab\there", "it's"}), R"(cat $'tab\there' "it's")");
    EXPECT_EQ(shellCommandLine({"cp", "a b", "c"}), quotedCommandLine({"cp", "a b", "c"}));

    // The line travels in the environment because popen hands its command to sh, which would
    // otherwise read the quoting itself. Within double quotes sh puts in the value unsplit, and
    // bash gets it as one argument.
    ASSERT_EQ(setenv("QUORBA_SHOWN_LINE", line.c_str(), 1), 0);
    std::FILE* shell = popen("bash -c \"$QUORBA_SHOWN_LINE\"", "r");
    ASSERT_NE(shell, nullptr);
    std::string printed;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
        printed.append(buffer, got);
    }
    EXPECT_EQ(pclose(shell), 0);
    std::string expected;
    // Starts after printf and its format. The brackets show word boundaries: "a b" split in two
    // would print [a][b] instead of [a b].
    for (std::size_t i = 2; i < table.size(); ++i) {
        expected += "[" + table[i] + "]";
    }
    EXPECT_EQ(printed, expected);
}

} // namespace
} // namespace quorba::platform
