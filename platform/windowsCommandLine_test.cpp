/*
 * Checks the splitting, joining and cmd.exe quoting of Windows command lines, mostly through
 * tables whose rows are traced by their input. The joining test splits each joined line again and
 * expects the same words. The cmd test goes further: it puts awkward names into command forms,
 * builds the line with commandLineForCmd, passes it through readAsCmd, a small model of cmd's
 * reading, and splits what comes out. No process is started, so the result is only as good as that
 * model.
 */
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
    // Backslashes count only before a quote. In a\\\"b the three give one backslash and a literal
    // quote, so the word is a\"b. In "C:\out\\" the two give one backslash and the quote closes
    // the word.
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
    // A quotation or an escaped quote starts a new piece within the same word, so a\"$@ comes as
    // a, the quote and $@. The word "" has no pieces but still counts as a word.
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
    // In "a\" the single backslash makes the second quote literal, so the quotation stays open. In
    // "a\\" the pair stands for one backslash and the quote closes.
    const row rows[] = {
        {R"(tool "a b" c)", false},       {R"(tool "unclosed rest)", true},
        {R"("C:\Program Files\x)", true}, {R"("C:\x" "a)", true},
        {R"(tool a\"b)", false},          {R"(tool "a\")", true},
        {R"(tool "a\\")", false},         {"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        // Starts as the opposite of the expected value, so a split that never writes the flag
        // fails the row.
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
    // The round trip would also accept needless quotes, so this pins the exact line, with only the
    // word holding a blank quoted.
    EXPECT_EQ(joinWindowsCommandLine({"tool", "a b", "c"}), std::optional<std::string>(R"(tool "a b" c)"));
}

TEST(windowsCommandLine, TellsTheProgramsThatCmdReads) {
    // Folder and letter case do not matter, and a batch file needs no switch. cmd.bat.exe is
    // refused because only the end of the name decides.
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

// How cmd.exe reads a line given to "/s /c": the outer quotes stripped, %VAR%
// expanded (OS is defined, %cd:~,% is empty, an undefined name keeps its %
// and the reading goes on after it), then quotes toggled and a caret outside
// them taking the next character as it is. operatorOutside tells whether an
// operator stood outside quotes unescaped: the line started something else.
struct cmdReadingModel {
    // Quotes are kept here, since the started program still needs them to split its words.
    std::string text;
    bool operatorOutside = false;
};

cmdReadingModel readAsCmd(const std::string& line) {
    const std::size_t open = line.find(" /c \"");
    // Skips the five characters of the match and drops the closing quote. In cmd /s /c "qtool" the
    // match is at 6, so 17 - 6 - 6 = 5 characters remain.
    std::string rest = line.substr(open + 5, line.size() - open - 6);
    std::string expanded;
    for (std::size_t at = 0; at < rest.size(); ++at) {
        // Expansion runs as a pass of its own before quotes are looked at, because cmd expands
        // %VAR% inside quotes too. A % with no later % stays as it is.
        const std::size_t close = rest[at] == '%' ? rest.find('%', at + 1) : std::string::npos;
        if (close == std::string::npos) {
            expanded += rest[at];
            continue;
        }
        const std::string name = rest.substr(at + 1, close - at - 1);
        if (name == "cd:~," || name == "OS") {
            expanded += name == "OS" ? "Windows_NT" : "";
            at = close;
        } else {
            // Only this % is kept, and the next one may open a pair. So 50%%cd:~,%.txt keeps the
            // first %, drops %cd:~,% and gives 50%.txt.
            expanded += '%';
        }
    }
    cmdReadingModel read;
    bool quoted = false;
    for (std::size_t at = 0; at < expanded.size(); ++at) {
        const char c = expanded[at];
        // The character after the caret skips the checks below, so an escaped quote does not
        // toggle and an escaped operator is not reported. A caret at the very end stays as text.
        if (!quoted && c == '^' && at + 1 < expanded.size()) {
            read.text += expanded[++at];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && std::string_view("&|<>()").find(c) != std::string_view::npos) {
            read.operatorOutside = true;
        }
        read.text += c;
    }
    return read;
}

// Whatever a name holds, cmd reads back from the line the words the author
// wrote with the name in them, and starts nothing else.
TEST(windowsCommandLine, CmdReadsBackTheWordsWhateverTheNames) {
    // Besides operators, the names hold whole and partial %VAR% forms, the escape text itself, and
    // trailing backslashes that could meet a closing quote. None holds a quote, a line break or !,
    // which commandLineForCmd can refuse.
    const std::vector<std::string> names = {
        "Tom & Jerry.mp4", "a&whoami&.txt", "a|b<c>d.txt", "a^b.txt", "^",  "end^", "(1).txt", ")",
        "it's.txt",        "%OS%.txt",      "50%.txt",     "%",       "%%", "%OS",  "OS%",     "%%cd:~,%",
        "a;b=c,d.txt",     "a b",           "x\\",         "\\\\",    "\xC3\xA4 & \xE6\x97\xA5.txt"};
    // The forms place the name as a whole word, inside a word, in the author's quotes and between
    // the author's own ! marks. The batch form also expects the file's own name back, because it
    // is part of the text after /c.
    const struct {
        const char* command; // "N" stands for the name
        words readBack;      // what cmd's reading gives to the program it starts
    } forms[] = {
        {"cmd /c qtool args N", {"qtool", "args", "N"}},
        {"cmd /d /c qtool args xNy \"N\" N", {"qtool", "args", "xNy", "N", "N"}},
        {"cmd /v:off /c qtool args !N!", {"qtool", "args", "!N!"}},
        {"cmd /c \"qtool args N\"", {"qtool", "args", "N"}}, // cmd's own text, as its author quoted it
        {"tools\\x.bat N tail", {"tools\\x.bat", "N", "tail"}},
    };
    const auto withName = [](std::string text, const std::string& name, std::vector<nameSpan>* spans) {
        std::string filled;
        for (const char c : text) {
            if (c != 'N') {
                filled += c;
                continue;
            }
            if (spans != nullptr) {
                // Taken before the name is appended, so the span is [begin, end) in the filled
                // text: xNy with the name a b gives {1, 4}.
                spans->push_back({filled.size(), filled.size() + name.size()});
            }
            filled += name;
        }
        return filled;
    };
    for (const auto& form : forms) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(form.command) + " with " + name);
            std::vector<namedWord> named;
            // The form is split before the name goes in, so blanks or quotes in a name cannot move
            // the word boundaries.
            for (const std::string& written : splitWindowsCommandLine(form.command)) {
                namedWord word;
                word.text = withName(written, name, &word.names);
                named.push_back(word);
            }
            const model::result<std::optional<cmdCommandLine>> made = commandLineForCmd(named);
            ASSERT_TRUE(made && *made) << made.reason();
            const std::optional<cmdCommandLine>& line = *made;
            const cmdReadingModel read = readAsCmd(line->line);
            EXPECT_FALSE(read.operatorOutside) << line->line;
            words expected;
            for (const std::string& word : form.readBack) {
                expected.push_back(withName(word, name, nullptr));
            }
            // Splitting again shows that each name also stays within its word for the started
            // program, not only that cmd starts nothing else.
            EXPECT_EQ(splitWindowsCommandLine(read.text), expected) << line->line;
        }
    }
}

TEST(windowsCommandLine, AProgramNameThatCannotBeSaidIsRefused) {
    EXPECT_FALSE(joinWindowsCommandLine({R"(to"ol)", "a"}));
    // Written as nothing, an empty program would leave a as the first word, and the split would
    // take it for the program.
    EXPECT_FALSE(joinWindowsCommandLine({"", "a"}));
}

} // namespace
} // namespace quorba::platform
