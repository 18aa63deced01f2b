/*
 * Checks the placeholder values, how they enter templates and command words, and what cmd.exe
 * lines, file lines and relative folders are made from such names. Apart from the last test, each
 * one runs a table of named rows through one body, and SCOPED_TRACE puts the row's name into a
 * failure. The usual path is compute for a folder and name, then apply or one of the fill
 * functions, then a comparison of the whole text. fakeSystem stands in for the system that the
 * fill functions ask for the date.
 */
#include "run/placeholders.h"

#include "platform/windowsCommandLine.h"
#include "run/fileSelection.h"
#include "tests/support/fakeSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quorba::run {
namespace {

using testing::fakeSystem;

// One file and its six values. Folder and values are written once with "/" and turned into each
// style by inStyle, so a row serves both styles.
struct placeholderRow {
    const char* name;
    const char* relativeFolder; // written with "/"
    const char* fileName;
    // "$@", "$@/", "$/@", "$/@.", "$.@", "$@." written with "/"
    std::array<const char*, 6> expected;
};

// The rows cover where the first dot can be: inside the name, nowhere, or at its start. For
// "page.en.html" the extension is ".en.html", not ".html", because the split is at the first dot.
// Without a dot the extension is empty and the stem equals the whole path.
const std::array<placeholderRow, 4> placeholderRows{{
    {"name with two dots in a subfolder",
     "sub/",
     "page.en.html",
     {"sub/page.en.html", "sub/", "/page.en.html", "/page.", ".en.html", "sub/page."}},
    {"no dot in the decided folder", "", "Makefile", {"Makefile", "", "/Makefile", "/Makefile", "", "Makefile"}},
    {"a leading dot", "sub/", ".htaccess", {"sub/.htaccess", "sub/", "/.htaccess", "/.", ".htaccess", "sub/."}},
    {"deeper folder", "a/b/", "x.c", {"a/b/x.c", "a/b/", "/x.c", "/x.", ".c", "a/b/x."}},
}};

// Works on its own copy of the text. Every "/" is changed, so it suits only texts in which "/" is
// a separator.
std::string inStyle(std::string text, model::PathStyle style) {
    for (char& c : text) {
        if (c == '/') {
            c = style.separator;
        }
    }
    return text;
}

TEST(placeholdersTest, ValuesInBothStyles) {
    for (model::PathStyle style : {model::PathStyle::posix(), model::PathStyle::windows()}) {
        for (const placeholderRow& row : placeholderRows) {
            SCOPED_TRACE(std::string(row.name) + (style.driveLetters ? " (Windows)" : " (POSIX)"));
            filePlaceholders values;
            // The file name is passed as written, without inStyle: no name in the table holds a
            // "/", so there is nothing to convert.
            values.compute(inStyle(row.relativeFolder, style), row.fileName, style);
            EXPECT_EQ(values.atFile, inStyle(row.expected[0], style));
            EXPECT_EQ(values.atFolder, inStyle(row.expected[1], style));
            EXPECT_EQ(values.slashName, inStyle(row.expected[2], style));
            EXPECT_EQ(values.slashStem, inStyle(row.expected[3], style));
            EXPECT_EQ(values.extension, inStyle(row.expected[4], style));
            EXPECT_EQ(values.stem, inStyle(row.expected[5], style));

            std::string detail;
            values.appendDetail(detail);
            std::string expectedDetail;
            // The order has to match both row.expected and the lines of appendDetail, as one index
            // i pairs a placeholder with its value.
            const std::array<const char*, 6> words{"$@", "$@/", "$/@", "$/@.", "$.@", "$@."};
            for (std::size_t i = 0; i < words.size(); ++i) {
                expectedDetail += std::string(words[i]) + "\t" + inStyle(row.expected[i], style) + "\r\n";
            }
            EXPECT_EQ(detail, expectedDetail);
        }
    }
}

// One template filled for one file. The folder goes to compute unchanged, so it ends with "/" or
// is empty.
struct substitutionRow {
    const char* name;
    const char* relativeFolder;
    const char* fileName;
    const char* templateText;
    const char* expected;
};

TEST(placeholdersTest, SubstitutionOrderAndSinglePass) {
    // Many rows use names that look like placeholders, to show that a value is not searched again.
    // In the last one "$@@." begins with "$@", which gives "a$"; the "@." after it is then copied,
    // and the resulting "a$@." is left alone although it now ends like "$@.". The "$yyyy" row
    // shows that apply leaves date placeholders as text.
    const std::array<substitutionRow, 12> rows{{
        {"every placeholder once", "sub/", "page.en.html", "$@|$@/|$/@|$/@.|$.@|$@.",
         "sub/page.en.html|sub/|/page.en.html|/page.|.en.html|sub/page."},
        {"longer placeholders first", "d/", "a.b", "$/@.x $@.x $@/x", "/a.x d/a.x d/x"},
        {"a target template keeps date placeholders", "", "a.c", "$@.$yyyy", "a.$yyyy"},
        {"no placeholder, nothing changes", "sub/", "a.c", "plain text $", "plain text $"},
        {"a name holding its own placeholder is inserted once", "", "x$@y.c", "cc $@", "cc x$@y.c"},
        {"a name holding a later placeholder keeps it", "s/", "a$@", "$/@", "/a$@"},
        {"a name holding an earlier placeholder keeps it", "s/", "$/@.x", "$@", "s/$/@.x"},
        {"a folder holding placeholders keeps them", "$@./$/@/", "a", "$@/|$@", "$@./$/@/|$@./$/@/a"},
        {"a folder ending in $ and a name in @. form no placeholder", "x$/", "@.c", "$@/$/@.", "x$//@."},
        {"a name holding a date placeholder keeps it", "", "$yy.c", "$@.o", "$yy.o"},
        {"extension holding its own placeholder", "", "a.$.@", "[$.@]", "[.$.@]"},
        {"a value ending in $ forms no placeholder with the text after it", "", "a$", "$@@.", "a$@."},
    }};
    for (const substitutionRow& row : rows) {
        SCOPED_TRACE(row.name);
        filePlaceholders values;
        values.compute(row.relativeFolder, row.fileName, model::PathStyle::posix());
        // Old content on purpose: the comparison fails if apply appends to the string instead of
        // replacing what it held.
        std::string text = "what the last file left";
        values.apply(row.templateText, text);
        EXPECT_EQ(text, row.expected);
    }
}

TEST(placeholdersTest, DatePlaceholders) {
    struct dateRow {
        const char* name;
        platform::localDate date;
        const char* commandLine;
        const char* expected;
    };
    // In the last row "$y$", "$m$" and "$d$" match nothing, so their dollars are copied. In
    // "$$yyy" the first "$" is copied too, then "$yy" is replaced by "24" and the last "y" stays,
    // which gives "$24y".
    const std::array<dateRow, 4> rows{{
        {"padded month and day", {2024, 3, 7}, "$yyyy-$mm-$dd/$yy", "2024-03-07/24"},
        {"two-digit month and day", {1999, 12, 31}, "$yy$mm$dd", "991231"},
        {"a short year keeps its text", {7, 1, 1}, "$yyyy/$yy", "7/7"},
        {"a dollar before a letter that begins none", {2024, 3, 7}, "$y$m$d$$yyy", "$y$m$d$24y"},
    }};
    fakeSystem sys;
    filePlaceholders values;
    values.compute("", "a", model::PathStyle::posix());
    for (const dateRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets its own date on the shared system. The fill asks for the date anew in
        // every call, so nothing carries over from the row before.
        sys.date = row.date;
        std::vector<std::string> words;
        fillCommandWords(platform::splitCommandWords(row.commandLine), values, sys, words);
        // No command line in the table holds a blank, so each one splits into exactly one word.
        EXPECT_EQ(words, std::vector<std::string>(1, row.expected));
    }
}

// Words first, then names: the line is split as its author wrote it and the
// values are put inside the words, whatever characters a name holds. The
// lines quote with "..." only, which both systems' splits read alike.
TEST(placeholdersTest, NamesFillWordsWithoutAddingAny) {
    // fileName is joined to the folder "sub/" for every row, and expected lists the words in
    // order, so an added, lost or split word shows up as well as a wrong text.
    struct fillRow {
        const char* name;
        const char* fileName;
        const char* commandLine;
        std::vector<std::string> expected;
    };
    // A name with blanks has to stay inside one word, and a quote in a name must not end a word.
    // Where the author's own quote parts "$" from "@", the two are separate pieces and come out as
    // the plain text "$@". Values may also meet the text around them: "$@" in quotes followed by
    // .o gives "sub/a.c.o" as one word.
    const std::vector<fillRow> rows{
        {"a name with blanks and a leading dash stays one word",
         "x -r . .html",
         "gzip -kf9 /w/$@",
         {"gzip", "-kf9", "/w/sub/x -r . .html"}},
        {"a name with quotes inside quotes",
         "x' '-r' 'precious' 'y.tmp",
         "rm -f \"/t/$@\"",
         {"rm", "-f", "/t/sub/x' '-r' 'precious' 'y.tmp"}},
        {"a name with double quotes and backslashes inside double quotes",
         "a\"b\\c",
         "cc \"$/@\" x$.@y",
         {"cc", "/a\"b\\c", "xy"}},
        {"every placeholder inside one word", "p.en.html", "t:$@/|$/@.|$@.|$.@", {"t:sub/|/p.|sub/p.|.en.html"}},
        {"a quote right after a placeholder ends it", "a.c", "cc \"$@\".o", {"cc", "sub/a.c.o"}},
        {"a placeholder cut by a quote is not one", "a.c", "echo $\"@\" \"$\"@", {"echo", "$@", "$@"}},
        {"dates in the command, within pieces",
         "a.c",
         "cp $@ $@.$yyyy-$mm-$dd \"$yy\"",
         {"cp", "sub/a.c", "sub/a.2024-03-07", "24"}},
        // The date goes into the author's text only: these names reach the
        // command as they are, not as another user's file.
        {"names holding date placeholders stay as they are",
         "$yyyy$yy$mm$dd.c",
         "mv $@ $/@. $@.$yy \"$@.\"$mm",
         {"mv", "sub/$yyyy$yy$mm$dd.c", "/$yyyy$yy$mm$dd.", "sub/$yyyy$yy$mm$dd.24", "sub/$yyyy$yy$mm$dd.03"}},
        {"names holding file placeholders stay as they are",
         "$@.$/@.",
         "rm $@ $@/$/@ $.@",
         {"rm", "sub/$@.$/@.", "sub//$@.$/@.", ".$/@."}},
        {"a name holding shell syntax and a newline", "$(x);*\n.c", "cc $@", {"cc", "sub/$(x);*\n.c"}},
        {"a command without placeholders", "a.c", "make all", {"make", "all"}},
    };
    // No date is set in this test, so the rows with dates rest on the one fakeSystem starts with,
    // 7 March 2024.
    fakeSystem sys;
    for (const fillRow& row : rows) {
        SCOPED_TRACE(row.name);
        filePlaceholders values;
        values.compute("sub/", row.fileName, model::PathStyle::posix());
        // Starts with one old word, so the comparison also shows that the fill clears it and sets
        // the number of words itself.
        std::vector<std::string> words{"left over"};
        fillCommandWords(platform::splitCommandWords(row.commandLine), values, sys, words);
        EXPECT_EQ(words, row.expected);
    }
}

// A long word of one piece without a placeholder is taken from the
// template, not copied; the same words filled as fillCommandWords fills them.
TEST(placeholdersTest, ALongWordWithoutPlaceholdersIsTakenNotCopied) {
    // 102400 bytes, above the limit of 65536 from which a word may be taken.
    const std::string longWord(100 * 1024, 'x');
    // taken is the expected return value; the expected words are the same whether a word was moved
    // or copied.
    struct takeRow {
        const char* name;
        std::string commandLine;
        std::vector<std::string> expected;
        bool taken;
    };
    // Only the first row meets every condition for taking. The second has a "$" in the long word,
    // the third has a quote that cuts the word into two pieces, and the last has no word over the
    // limit.
    const std::vector<takeRow> rows{
        {"a long word alone", "true " + longWord + " $@", {"true", longWord, "sub/a.c"}, true},
        {"a long word holding a placeholder", "true " + longWord + "$@", {"true", longWord + "sub/a.c"}, false},
        {"a long word of two pieces", "true \"" + longWord + "\"y", {"true", longWord + "y"}, false},
        {"short words", "cc -c $@", {"cc", "-c", "sub/a.c"}, false},
    };
    fakeSystem sys;
    filePlaceholders values;
    values.compute("sub/", "a.c", model::PathStyle::posix());
    for (const takeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Kept in a variable because the call may move text out of it, and because the check below
        // fills from the same words a second time.
        std::vector<platform::commandWord> split = platform::splitCommandWords(row.commandLine);
        std::vector<std::string> words;
        EXPECT_EQ(fillCommandWordsTakingLong(split, values, sys, words), row.taken);
        EXPECT_EQ(words, row.expected);
        if (!row.taken) { // the template is whole: it fills the same words again
            std::vector<std::string> again;
            fillCommandWords(split, values, sys, again);
            EXPECT_EQ(again, row.expected);
        }
    }
}

// cmd.exe reads the line it is given once more: each name reaches it
// escaped for the place it stands in (inside cmd's quotes, or outside them
// behind carets), the author's own operators and %VAR% stay cmd's, and a
// name that no escape keeps is refused with the reason.
TEST(placeholdersTest, CmdGetsEveryNameAsItIs) {
    // A row expects either a line or a refusal, and the other one is empty. fileName is joined to
    // "sub\" and may hold characters that mean something to cmd.
    const struct {
        const char* name;
        const char* command;
        std::string fileName;
        const char* line; // empty: refused
        const char* refusal;
    } rows[] = {
        {"Plain", "cmd /c type $@", "plain.txt", R"(cmd /s /c "type sub\plain.txt")", ""},
        {"Blanks", "cmd /c type $@", "a b.txt", R"(cmd /s /c "type "sub\a b.txt"")", ""},
        {"Operators", "cmd /c type $@", "a&whoami&|(1)^.txt", R"(cmd /s /c "type "sub\a&whoami&|(1)^.txt"")", ""},
        {"Apostrophe", "cmd /c type $@", "it's.txt", R"(cmd /s /c "type "sub\it's.txt"")", ""},
        {"PercentVariable", "cmd /c type $@", "%OS%.txt", R"(cmd /s /c "type "sub\%%cd:~,%OS%%cd:~,%.txt"")", ""},
        {"AuthorsOwnOperatorsStay", "cmd /c type $@ > %TEMP%\\out.txt & echo done", "a&b.txt",
         R"(cmd /s /c "type "sub\a&b.txt" > %TEMP%\out.txt & echo done")", ""},
        {"OwnTextOutsideQuotes", "cmd /c \"type $@ > out.txt\"", "Tom & Jerry.mp4",
         R"(cmd /s /c "type "sub\Tom & Jerry.mp4" > out.txt")", ""},
        {"OwnTextCarets", "cmd /c \"type $@>out.txt\"", "a&b(1)50%.txt",
         R"(cmd /s /c "type sub\a^&b^(1^)50%%cd:~,%.txt>out.txt")", ""},
        // The author's \" is a quote for cmd, which leaves the name outside its quotes.
        {"AuthorsQuoteTurnsCmdsQuoting", "cmd /c echo \\\"$@", "a&b.txt", R"(cmd /s /c "echo "\"sub\a^&b.txt"")", ""},
        {"SwitchesKept", "cmd /d /S /c type $@", "a.txt", R"(cmd /d /S /c "type sub\a.txt")", ""},
        {"DelayedExpansionOff", "cmd /v:off /c type $@", "Wow!.txt", R"(cmd /v:off /s /c "type "sub\Wow!.txt"")", ""},
        {"BatchFile", "tools\\conv.bat $@ out", "a&b!%.txt",
         R"(cmd.exe /d /e:ON /v:OFF /s /c ""tools\conv.bat" "sub\a&b!%%cd:~,%.txt" out")", ""},
        {"DelayedExpansionMaybeOn", "cmd /c type $@", "Wow!.txt", "",
         "cannot pass sub\\Wow!.txt safely to cmd.exe: cmd may expand !VAR! in it; write /v:off before /c"},
        {"ExtensionsOff", "cmd /e:off /c type $@", "50%.txt", "",
         "cannot pass sub\\50%.txt safely to cmd.exe: no escape keeps % as it is with /e:off"},
        {"LineBreak", "tools\\conv.bat $@", "new\nline.txt", "",
         "cannot pass sub\\new\nline.txt safely to cmd.exe: a line break ends cmd's command"},
        {"Quote", "cmd /c type $@", "q\"uote.txt", "",
         "cannot pass sub\\q\"uote.txt safely to cmd.exe: a quote in it would end cmd's quotation"},
        {"AuthorsCaretBefore", "cmd /c \"echo ^$@\"", "a.txt", "",
         "cannot pass sub\\a.txt safely to cmd.exe: a caret written before it would take its first character"},
    };
    fakeSystem sys;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        filePlaceholders values;
        values.compute("sub\\", row.fileName, model::PathStyle::windows());
        std::vector<std::string> words;
        std::vector<std::vector<platform::nameSpan>> names;
        // Split by the Windows rules and filled with names given, so that the later step can tell
        // the file's text from the author's. For "type $@ > out.txt" in quotes and "Tom &
        // Jerry.mp4", the word gets the span {5, 24}; the ">" after it lies outside and stays an
        // operator.
        fillCommandWords(platform::splitWindowsCommandWords(row.command), values, sys, words, &names);
        std::vector<platform::namedWord> named;
        // names has one entry for each word, empty where no file value went in, so one index
        // serves both vectors.
        for (std::size_t i = 0; i < words.size(); ++i) {
            named.push_back({words[i], names[i]});
        }
        const model::result<std::optional<platform::cmdCommandLine>> made = platform::commandLineForCmd(named);
        // A refusal and a result without a line both end up as no line here; the reason compared
        // below tells them apart.
        const std::optional<platform::cmdCommandLine> line = made.valueOr(std::nullopt);
        EXPECT_EQ(line ? line->line : std::string(), row.line);
        EXPECT_EQ(made.reason(), row.refusal);
        // Among the rows that give a line, BatchFile is the only one whose command does not name
        // cmd itself. LineBreak starts with a batch file too, but it is refused, and without a
        // line the left side is false.
        EXPECT_EQ(line && line->systemCmd, std::string_view(row.name) == "BatchFile");
    }
}

TEST(placeholdersTest, FileLine) {
    struct lineRow {
        const char* name;
        int level;
        unsigned flags;
        const char* echo;
        const char* expected;
    };
    // In these rows flag 1 shows as "old", 2 as "none" and 4 as "0kb", and 5 shows both of its
    // words. The number of TABs depends on the echo's length: ten characters take two, eleven take
    // one. Six two-byte letters are twelve bytes but six characters, so they take two; ten letters
    // and a stray byte count as eleven and take one.
    const std::array<lineRow, 9> rows{{
        {"level 1, old, short echo", 1, 1, "cc.exe", "  0001 old \tcc.exe\t\tmain.c"},
        {"level 0 shows no status digits", 0, 1, "cc.exe", "  old \tcc.exe\t\tmain.c"},
        {"none at level 2", 2, 2, "cc.exe", "  0002 none \tcc.exe\t\tmain.c"},
        {"0kb at level 3", 3, 4, "cc.exe", "  0004 0kb\tcc.exe\t\tmain.c"},
        {"old and 0kb", 1, 5, "cc.exe", "  0005 old 0kb\tcc.exe\t\tmain.c"},
        {"eleven characters take one TAB", 0, 2, "compile.bat", "  none \tcompile.bat\tmain.c"},
        {"ten characters take two TABs", 0, 2, "abcdefghij", "  none \tabcdefghij\t\tmain.c"},
        {"echo length counts characters, not bytes", 0, 2, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "  none \t\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\t\tmain.c"},
        {"a stray continuation byte is a character", 0, 2, "abcdefghij\x80", "  none \tabcdefghij\x80\tmain.c"},
    }};
    for (const lineRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh string for each row, since appendFileLine adds to what is there.
        std::string line;
        appendFileLine(line, row.level, row.flags, row.echo, "main.c");
        EXPECT_EQ(line, row.expected);
    }
}

// The result has no leading separator, but always ends with one, as compute expects of a relative
// folder. The start folder itself therefore gives a lone separator, not an empty text.
TEST(placeholdersTest, RelativeFolder) {
    EXPECT_EQ(relativeFolderOf("/w/a/b", "/w", model::PathStyle::posix()), "a/b/");
    EXPECT_EQ(relativeFolderOf("/w", "/w", model::PathStyle::posix()), "/");
    // With an empty start folder the first separator is still dropped: "/x" gives "x/".
    EXPECT_EQ(relativeFolderOf("/x", "", model::PathStyle::posix()), "x/");
    EXPECT_EQ(relativeFolderOf("", "", model::PathStyle::posix()), "/");
    EXPECT_EQ(relativeFolderOf("D:\\w\\a\\b", "D:\\w", model::PathStyle::windows()), "a\\b\\");
}

} // namespace
} // namespace quorba::run
