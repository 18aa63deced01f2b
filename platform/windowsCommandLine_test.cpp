#include "platform/windowsCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::platform {
namespace {

using words = std::vector<std::string>;

TEST(windowsCommandLine, SplitsAsProgramsReadTheirCommandLine) {
    struct row {
        const char* line;
        words expected;
    };
    const row rows[] = {
        {R"(cc -c a.c)", {"cc", "-c", "a.c"}},
        {"cc \t a.c \t", {"cc", "a.c"}},
        {R"(tool C:\src\a.c C:\out\)", {"tool", R"(C:\src\a.c)", R"(C:\out\)"}},
        {R"(tool "C:\My Files\a.c")", {"tool", R"(C:\My Files\a.c)"}},
        {R"(tool "C:\out\\" next)", {"tool", R"(C:\out\)", "next"}},
        {R"(tool a\"b)", {"tool", R"(a"b)"}},
        {R"(tool a\\\"b)", {"tool", R"(a\"b)"}},
        {R"(tool a\\b)", {"tool", R"(a\\b)"}},
        {R"(tool "" x)", {"tool", "", "x"}},
        {R"(tool a"b c"d)", {"tool", "ab cd"}},
        {R"(tool "unclosed rest)", {"tool", "unclosed rest"}},
        {"tool line\nbreak", {"tool", "line\nbreak"}},
        // The program's word has no backslash rule.
        {R"("C:\Program Files\x\" a)", {R"(C:\Program Files\x\)", "a"}},
        {R"(C:\bin\tool.exe a)", {R"(C:\bin\tool.exe)", "a"}},
        {"", {}},
        {"   ", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(splitWindowsCommandLine(r.line), r.expected);
    }
}

TEST(windowsCommandLine, KeepsThePiecesWrittenSideBySide) {
    struct row {
        const char* line;
        std::vector<words> expected;
    };
    const row rows[] = {
        {R"(tool C:\src\$@ -x)", {{"tool"}, {R"(C:\src\$@)"}, {"-x"}}},
        {R"("C:\My Tools\t.exe" "C:\My Files\$@")", {{R"(C:\My Tools\t.exe)"}, {R"(C:\My Files\$@)"}}},
        {R"(tool $"@" a\"$@)", {{"tool"}, {"$", "@"}, {"a", "\"", "$@"}}},
        {R"(tool a\\"b")", {{"tool"}, {"a", "\\", "b"}}},
        {R"(tool "")", {{"tool"}, {}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        std::vector<words> pieces;
        for (const commandWord& word : splitWindowsCommandWords(r.line)) {
            pieces.push_back(word.pieces);
        }
        EXPECT_EQ(pieces, r.expected);
    }
}

TEST(windowsCommandLine, TellsALineThatEndsInsideAQuotation) {
    struct row {
        const char* line;
        bool unclosed;
    };
    const row rows[] = {
        {R"(tool "a b" c)", false},       {R"(tool "unclosed rest)", true},
        {R"("C:\Program Files\x)", true}, {R"("C:\x" "a)", true},
        {R"(tool a\"b)", false},          {R"(tool "a\")", true},
        {R"(tool "a\\")", false},         {"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        bool unclosed = !r.unclosed;
        splitWindowsCommandLine(r.line, &unclosed);
        EXPECT_EQ(unclosed, r.unclosed);
    }
}

TEST(windowsCommandLine, JoinedWordsSplitBackUnchanged) {
    const std::vector<words> tables = {
        {"tool", "plain"},
        {"tool", "with blank", "tab\there", ""},
        {"tool", R"(quote"inside)", R"("leading)", R"(trailing")"},
        {"tool", R"(back\slash)", R"(before\"quote)", R"(trailing\)", R"(two\\)", R"(C:\dir with blank\)"},
        {"tool", "line\nbreak", "-leading-dash", "$@;|>*"},
        {"C:\\Program Files\\tool.exe", "\xC3\xA4rger \xE6\x97\xA5\xE6\x9C\xAC.txt"},
    };
    for (const words& table : tables) {
        const auto line = joinWindowsCommandLine(table);
        ASSERT_TRUE(line);
        SCOPED_TRACE(*line);
        EXPECT_EQ(splitWindowsCommandLine(*line), table);
    }
    EXPECT_EQ(joinWindowsCommandLine({"tool", "a b", "c"}), std::optional<std::string>(R"(tool "a b" c)"));
}

TEST(windowsCommandLine, TellsTheProgramsThatCmdReads) {
    const struct {
        std::vector<std::string> words;
        bool read;
    } rows[] = {
        {{"cmd", "/c", "type", "x"}, true},
        {{"C:\\Windows\\System32\\CMD.EXE", "/D", "/K", "dir"}, true},
        {{"build.bat", "x"}, true},
        {{"tools\\Make.CMD"}, true},
        {{"cmd", "type", "x"}, false}, // no /c: an interactive shell, no command of its own
        {{"qtool", "/c", "x"}, false},
        {{"cmd.bat.exe", "/c"}, false},
        {{}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words.empty() ? std::string("no words") : row.words.front());
        EXPECT_EQ(readByCmd(row.words), row.read);
    }
}

TEST(windowsCommandLine, AProgramNameThatCannotBeSaidIsRefused) {
    EXPECT_FALSE(joinWindowsCommandLine({R"(to"ol)", "a"}));
    EXPECT_FALSE(joinWindowsCommandLine({"", "a"}));
}

} // namespace
} // namespace quorba::platform
