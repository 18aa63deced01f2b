/*
 * Drives the instruction parser with tables of texts in Windows and POSIX style and compares what
 * it takes, drops and refuses with written answers. The tests go from the parts to the whole:
 * first the analyze calls for one instruction and one expression, then parseInstructionText on a
 * section, then the offsets and faults reported through instructionPieces. Two helpers turn parser
 * results into plain strings, so that a failing row shows readable text. The later tests cover
 * hostile and very large input, folders emptied by parameters, and the agreement of the shape
 * checks with the wildcard matcher. The tables are local to their tests, so a case can be added or
 * changed alone.
 */
#include "model/processingInstruction.h"

#include "model/instructionShape.h"
#include "model/wildcardPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace quorba::model {
namespace {

using namespace std::string_literals;
using texts = std::vector<std::string>;

// The selector is given without braces, since the test appends them. In each row decidedFolder,
// one separator and selectorFolder joined give back the trimmed selector: "/www//site/" is "/www",
// "/" and "/site/". The separator at the cut therefore belongs to neither part.
struct selectorRow {
    const char* name;
    PathStyle style;
    std::string folderSelector;
    std::string decidedFolder;
    std::string selectorFolder;
};

// The fixed folder grows segment by segment and stops before the first one that is empty, holds
// "?" or "*", or is the last. That is why a trailing separator matters: "/www/site" keeps "site"
// as the rest, while "/www/site/" has an empty last segment and so fixes the whole folder.
TEST(ProcessingInstructionTest, FolderSelectorSplitsIntoFixedFolderAndRest) {
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // A share counts as one root: its server and share name are fixed together, and the cut can
    // fall no earlier than after them. For a drive the earliest cut is after the colon, and for
    // POSIX it is before the first name, which leaves an empty decided folder.
    const std::vector<selectorRow> rows = {
        {"empty last segment", win, "d:\\www\\site\\", "d:\\www\\site", ""},
        {"last segment", win, "d:\\www\\site", "d:\\www", "site"},
        {"segment with a wildcard", win, "d:\\www\\*\\data\\", "d:\\www", "*\\data\\"},
        {"empty segment", win, "d:\\www\\\\site\\", "d:\\www", "\\site\\"},
        {"drive alone", win, "d:\\", "d:", ""},
        {"question mark in the first folder", win, "d:\\a?c\\x\\", "d:", "a?c\\x\\"},
        {"axis words are no wildcards", win, "d:\\www\\descendant::node()\\x\\", "d:\\www\\descendant::node()\\x", ""},
        {"blanks around are trimmed", win, "   d:\\www\\site\\  ", "d:\\www\\site", ""},
        {"blanks inside a name stay", win, "d:\\my site\\ x\\", "d:\\my site\\ x", ""},
        {"drive letter of two bytes", win, "\xc3\xa9:\\a\\", "\xc3\xa9:\\a", ""},
        {"brackets are no wildcards", win, "d:\\[a]\\b", "d:\\[a]", "b"},
        {"a share", win, "\\\\srv\\photos\\2026\\", "\\\\srv\\photos\\2026", ""},
        {"a share's root alone", win, "\\\\srv\\photos\\", "\\\\srv\\photos", ""},
        {"a share with a wildcard below it", win, "\\\\srv\\photos\\*\\raw\\", "\\\\srv\\photos", "*\\raw\\"},
        {"a share walked from its root", win, "\\\\srv\\photos\\\\raw\\", "\\\\srv\\photos", "\\raw\\"},
        {"POSIX empty last segment", posix, "/www/site/", "/www/site", ""},
        {"POSIX last segment", posix, "/www/site", "/www", "site"},
        {"POSIX segment with a wildcard", posix, "/www/*/data/", "/www", "*/data/"},
        {"POSIX empty segment", posix, "/www//site/", "/www", "/site/"},
        {"POSIX root alone", posix, "/", "", ""},
        {"POSIX question mark in the first folder", posix, "/a?c/x/", "", "a?c/x/"},
        {"POSIX axis words are no wildcards", posix, "/www/descendant::node()/x/", "/www/descendant::node()/x", ""},
        {"POSIX doubled root", posix, "//x/", "", "/x/"},
        {"POSIX backslash is an ordinary character", posix, "/a\\b/c", "/a\\b", "c"},
    };
    for (const selectorRow& row : rows) {
        SCOPED_TRACE(row.name);
        processingInstruction instruction;
        // The appended "{ }" leaves just a blank closing piece, which lacks a colon and becomes no
        // expression. The instruction is taken all the same, so the selector can be tested alone.
        // A failed assertion ends the whole test here, not just this row.
        ASSERT_TRUE(instruction.analyze(row.folderSelector + "{ }", row.style));
        EXPECT_EQ(instruction.decidedFolder, row.decidedFolder);
        EXPECT_EQ(instruction.selectorFolder, row.selectorFolder);
        EXPECT_TRUE(instruction.processingExpressions.empty());
    }
}

TEST(ProcessingInstructionTest, MisshapenInstructionsAreRefused) {
    struct row {
        const char* name;
        PathStyle style;
        std::string text;
    };
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // Rootedness depends on the style: "/www/" has neither drive nor share in Windows style, and a
    // drive or share path does not begin with "/" in POSIX style. The wildcard rows have the shape
    // of a root but would leave no fixed place from which to start, so they are refused too.
    const std::vector<row> rows = {
        {"no opening brace", win, "d:\\www\\ }"},
        {"brace only at the end", win, "d:\\www\\ {"},
        {"not ended by the closing brace", win, "d:\\www\\ { } x"},
        {"a server without a share", win, "\\\\server\\ { }"},
        {"a share without a separator after it", win, "\\\\server\\share { }"},
        {"an empty server", win, "\\\\\\share\\ { }"},
        {"a wildcard server", win, "\\\\*\\share\\ { }"},
        {"a wildcard share", win, "\\\\srv\\sh?re\\ { }"},
        {"the device namespace", win, "\\\\.\\pipe\\x\\ { }"},
        {"the extended-length namespace", win, "\\\\?\\C:\\x\\ { }"},
        {"a share in POSIX style", posix, "\\\\srv\\share\\ { }"},
        {"relative path", win, "www\\site\\ { }"},
        {"stray semicolon in front", win, "; d:\\www\\ { }"},
        {"empty selector", win, " { }"},
        {"drive letter without backslash", win, "d:www { }"},
        {"first character a question mark", win, "?:\\www\\ { }"},
        {"first character a star", win, "*:\\www\\ { }"},
        {"first character a backslash", win, "\\:\\www\\ { }"},
        {"POSIX path in Windows style", win, "/www/ { }"},
        {"POSIX relative path", posix, "www/ { }"},
        {"POSIX stray semicolon in front", posix, "; /www/ { }"},
        {"Windows path in POSIX style", posix, "d:\\www\\ { }"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new object per row, so that members filled by an earlier row cannot hide or fake a
        // result.
        processingInstruction instruction;
        EXPECT_FALSE(instruction.analyze(r.text, r.style));
        // The object began with empty strings, so finding them empty shows that no half-parsed
        // folder was left behind by the refusal.
        EXPECT_EQ(instruction.decidedFolder, "");
        EXPECT_EQ(instruction.selectorFolder, "");
    }
}

// Rows are filled by position, so the order of the fields counts: the command comes before the
// echo message here, the reverse of their order in processingExpression. termValidity is the sum
// of the term bits, so 3 is old and none, 12 is zeroKb and invalid, and 15 is all four.
struct expressionRow {
    const char* name;
    PathStyle style;
    std::string text;
    std::string selectorFolder;
    std::string selectorFile;
    std::int32_t termValidity;
    texts fileTargets;
    texts fileSources;
    std::string cmdInstruction;
    std::string echoMessage;
};

// The marks are sought from left to right, each after the one before: ":" ends the file selector,
// "(" ends the terms, the next ":" that is not a drive colon ends the targets, and the first ")"
// ends the sources. What is left up to the ";" is the command, and a further ")" simply belongs to
// it.
TEST(ProcessingExpressionTest, TakenExpressionsGiveTheirParts) {
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // A colon followed by the separator is passed over only inside the lists and only in Windows
    // style. So "d:\x e:\y : f:\z" splits at its third colon, whereas POSIX "d:/bak : x" splits at
    // the first and leaves the second as a source of its own. In the file selector even a drive
    // colon ends it, which turns "d:\x\*.c" into the file "d".
    const std::vector<expressionRow> rows = {
        {"copy example",
         win,
         " *.txt : old none ( $@.bak : $@ ) copy $@ $@.bak ;",
         "",
         "*.txt",
         3,
         {"$@.bak"},
         {"$@"},
         "copy $@ $@.bak",
         "copy"},
        {"compiler example: drive colon passed over",
         win,
         "src\\\\*.c : 0kb Invalid ( d:\\bak\\$@ : $@ d:\\inc\\common.h ) d:\\bin\\cc.exe -c $@ ;",
         "src\\*",
         "*.c",
         12,
         {"d:\\bak\\$@"},
         {"$@", "d:\\inc\\common.h"},
         "d:\\bin\\cc.exe -c $@",
         "cc.exe"},
        {"empty lists and command", win, "*.log : none ( : ) ;", "", "*.log", 2, {""}, {""}, "", ""},
        {"POSIX copy example",
         posix,
         " *.txt : old none ( $@.bak : $@ ) copy $@ $@.bak ;",
         "",
         "*.txt",
         3,
         {"$@.bak"},
         {"$@"},
         "copy $@ $@.bak",
         "copy"},
        {"POSIX compiler example",
         posix,
         "src//*.c : 0kb Invalid ( /bak/$@ : $@ /inc/common.h ) /bin/cc.exe -c $@ ;",
         "src/*",
         "*.c",
         12,
         {"/bak/$@"},
         {"$@", "/inc/common.h"},
         "/bin/cc.exe -c $@",
         "cc.exe"},
        {"POSIX empty lists and command", posix, "*.log : none ( : ) ;", "", "*.log", 2, {""}, {""}, "", ""},
        // Term words: any case, inside longer words, nothing else counts.
        {"term words in upper case", win, "a : OLD 0KB ( t : s ) c ;", "", "a", 5, {"t"}, {"s"}, "c", "c"},
        {"term word inside a longer word", win, "a : bold ( t : s ) c ;", "", "a", 1, {"t"}, {"s"}, "c", "c"},
        {"all four run together", win, "a : old0kbNoneINVALID ( t : s ) c ;", "", "a", 15, {"t"}, {"s"}, "c", "c"},
        {"no term word", win, "a : stale always ( t : s ) c ;", "", "a", 0, {"t"}, {"s"}, "c", "c"},
        {"term words after the parenthesis do not count",
         win,
         "a : ( t : old ) none ;",
         "",
         "a",
         0,
         {"t"},
         {"old"},
         "none",
         "none"},
        // Lists.
        {"runs of blanks separate once",
         win,
         "a : ( t1   t2  t3   :   s1    s2  ) c ;",
         "",
         "a",
         0,
         {"t1", "t2", "t3"},
         {"s1", "s2"},
         "c",
         "c"},
        {"all-blank lists give one empty item", win, "a : (    :    ) c ;", "", "a", 0, {""}, {""}, "c", "c"},
        {"several drive colons passed over",
         win,
         "a : ( d:\\x e:\\y : f:\\z ) c ;",
         "",
         "a",
         0,
         {"d:\\x", "e:\\y"},
         {"f:\\z"},
         "c",
         "c"},
        {"POSIX first colon separates",
         posix,
         "a : ( d:/bak : x ) c ;",
         "",
         "a",
         0,
         {"d"},
         {"/bak", ":", "x"},
         "c",
         "c"},
        {"sources end at the first parenthesis", win, "a : ( t : s ) ) c ;", "", "a", 0, {"t"}, {"s"}, ") c", ")"},
        // File selectors.
        {"folder part kept up to the last backslash",
         win,
         "sub\\dir\\*.c : ( t : s ) c ;",
         "sub\\dir\\",
         "*.c",
         0,
         {"t"},
         {"s"},
         "c",
         "c"},
        {"each doubled backslash is a star",
         win,
         "a\\\\b\\\\*.c : ( t : s ) c ;",
         "a\\*b\\*",
         "*.c",
         0,
         {"t"},
         {"s"},
         "c",
         "c"},
        {"leading doubled backslash", win, "\\\\*.c : ( t : s ) c ;", "\\*", "*.c", 0, {"t"}, {"s"}, "c", "c"},
        {"selector ending in a backslash", win, "sub\\ : ( t : s ) c ;", "sub\\", "", 0, {"t"}, {"s"}, "c", "c"},
        {"POSIX doubled slash is a star", posix, "a//b/*.c : ( t : s ) c ;", "a/*b/", "*.c", 0, {"t"}, {"s"}, "c", "c"},
        {"drive letter in the file selector cuts it",
         win,
         "d:\\x\\*.c : old ( t : s ) cc ;",
         "",
         "d",
         1,
         {"t"},
         {"s"},
         "cc",
         "cc"},
        // Commands.
        {"command trimmed, inner blanks kept",
         win,
         "a : ( t : s )    cc  -c   $@   ;",
         "",
         "a",
         0,
         {"t"},
         {"s"},
         "cc  -c   $@",
         "cc"},
        {"unended expression keeps the brace",
         win,
         "a : ( t : s ) cc $@ };",
         "",
         "a",
         0,
         {"t"},
         {"s"},
         "cc $@ }",
         "cc"},
        {"program path in POSIX style",
         posix,
         "a : ( t : s ) /usr/bin/gzip -kf9 $@ ;",
         "",
         "a",
         0,
         {"t"},
         {"s"},
         "/usr/bin/gzip -kf9 $@",
         "gzip"},
    };
    for (const expressionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, as the previous row's lists and bits would otherwise still be there
        // if a member were left unset.
        processingExpression expression;
        ASSERT_TRUE(expression.analyze(row.text, row.style));
        EXPECT_EQ(expression.selectorFolder, row.selectorFolder);
        EXPECT_EQ(expression.selectorFile, row.selectorFile);
        EXPECT_EQ(expression.termValidity, row.termValidity);
        // A blank list yields one empty string and not an empty vector, so the rows write {""}.
        // Code that walks the targets or sources of a taken expression thus finds at least one
        // item.
        EXPECT_EQ(expression.fileTargets, row.fileTargets);
        EXPECT_EQ(expression.fileSources, row.fileSources);
        EXPECT_EQ(expression.cmdInstruction, row.cmdInstruction);
        // The echo message is the first word of the command with its folder removed, so
        // "/usr/bin/gzip -kf9 $@" gives "gzip". An empty command gives an empty message.
        EXPECT_EQ(expression.echoMessage, row.echoMessage);
    }
}

TEST(ProcessingExpressionTest, MisshapenExpressionsAreRefused) {
    struct row {
        const char* name;
        PathStyle style;
        std::string text;
    };
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // Having the right marks is not enough, their order counts as well. In "a : ( d:\x ) b:c ;"
    // the drive colon is passed over and the colon of "b:c" is taken as the one between the lists,
    // but no ")" follows it. The text "a ( t : s ) c ;" fails likewise, as its first colon has no
    // "(" after it.
    const std::vector<row> rows = {
        {"closing piece of an instruction", win, " };"},
        {"empty", win, ""},
        {"no semicolon at the end", win, "a : ( t : s ) c"},
        {"no colon before the parenthesis", win, "a ( t : s ) c ;"},
        {"no separating colon in the lists", win, "a : ( t s ) c ;"},
        {"no closing parenthesis", win, "a : ( t : s c ;"},
        {"only drive colons in the lists", win, "a : old ( d:\\x d:\\y ) c ;"},
        {"no parenthesis after the separating colon", win, "a : ( d:\\x ) b:c ;"},
        {"POSIX no separating colon", posix, "a : ( t s ) c ;"},
        {"POSIX no parenthesis after the colon", posix, "a : ( /x ) b:c ;"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        processingExpression expression;
        EXPECT_FALSE(expression.analyze(r.text, r.style));
        // The three members checked stand for the parts found early, in the middle and as bits; on
        // a new object they must still hold their initial values after a refusal.
        EXPECT_EQ(expression.selectorFile, "");
        EXPECT_TRUE(expression.fileTargets.empty());
        EXPECT_EQ(expression.termValidity, 0);
    }
}

// The instructions of a text, each as "decided|selector" followed by the
// command of each taken expression.
std::vector<texts> summarize(const std::vector<processingInstruction>& instructions) {
    std::vector<texts> out;
    for (const processingInstruction& instruction : instructions) {
        // The bar is written even when both folders are empty, so the POSIX root gives "|". An
        // instruction without expressions is still a list of one item and stays apart from an
        // instruction that was refused, which gives no list at all.
        texts one{instruction.decidedFolder + "|" + instruction.selectorFolder};
        for (const processingExpression& expression : instruction.processingExpressions) {
            one.push_back(expression.cmdInstruction);
        }
        out.push_back(one);
    }
    return out;
}

// These rows follow from cutting at "}" and ";" before looking at the meaning of the text. A brace
// in a command ends the instruction there, and the remainder " more ; }" is refused for want of a
// "{". A ";" placed after a "}" becomes the start of the next selector, which is then not rooted,
// so that whole instruction is lost.
TEST(ParseInstructionTextTest, CutsInstructionsAndExpressions) {
    struct row {
        const char* name;
        PathStyle style;
        std::string text;
        std::vector<texts> expected;
    };
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // The s suffix is needed where a text holds NUL bytes: it takes the length from the literal,
    // while a conversion from a plain literal would stop at the first NUL. Rows without a NUL can
    // do without it.
    const std::vector<row> rows = {
        {"empty section", win, "\0"s, {}},
        {"lines, CR LF and tabs are blanks",
         win,
         "d:\\www\\*\\data\\\r\n{\r\n\t*.txt\t:\told none ( $@.bak : $@ )\tcopy $@ $@.bak ;\0}\0\0"s,
         {{"d:\\www|*\\data\\", "copy $@ $@.bak"}}},
        {"two instructions in order",
         win,
         "d:\\a\\ { *.c : ( t : s ) one ; } d:\\b\\ { *.c : ( t : s ) two ; }",
         {{"d:\\a|", "one"}, {"d:\\b|", "two"}}},
        {"semicolon after the brace spoils the next",
         win,
         "d:\\a\\ { *.c : ( t : s ) one ; } ; d:\\b\\ { *.c : ( t : s ) two ; }",
         {{"d:\\a|", "one"}}},
        {"brace inside a command ends the instruction",
         win,
         "d:\\a\\ { *.c : ( t : s ) echo } more ; } d:\\b\\ { }",
         {{"d:\\a|", "echo }"}, {"d:\\b|"}}},
        {"semicolon inside a command cuts it short",
         win,
         "d:\\a\\ { *.c : ( t : s ) cc x ; y ; *.h : ( t : s ) hh ; }",
         {{"d:\\a|", "cc x", "hh"}}},
        {"unended last expression is taken", win, "d:\\a\\ { *.c : ( t : s ) cc $@ }", {{"d:\\a|", "cc $@ }"}}},
        {"instruction without expressions is taken", win, "d:\\a\\ { junk }", {{"d:\\a|"}}},
        {"a later brace is ordinary text", win, "d:\\a\\ { *.c : ( t : s ) echo { x ; }", {{"d:\\a|", "echo { x"}}},
        {"text after the last brace is ignored", win, "d:\\a\\ { } d:\\b\\ { *.c : ( t : s ) x ;", {{"d:\\a|"}}},
        {"refused instruction between taken ones", win, "d:\\a\\ { } www\\ { } d:\\c\\ { }", {{"d:\\a|"}, {"d:\\c|"}}},
        {"lone CR and LF are no blanks", win, "d:\\a\\ { *.c : ( t : s ) c\rd\ne ; }", {{"d:\\a|", "c\rd\ne"}}},
        {"POSIX root", posix, "/ { *.c : ( t : s ) x ; }", {{"|", "x"}}},
        {"POSIX lines",
         posix,
         "/www/*/data/\0{\0*.txt : old ( $@.gz : $@ ) gzip -kf9 $@ ;\0}\0\0"s,
         {{"/www|*/data/", "gzip -kf9 $@"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<processingInstruction> instructions;
        parseInstructionText(r.text, instructions, r.style);
        // Comparing the whole list checks order and number too, so a refused instruction that
        // slipped in, or a taken one that was lost, fails the row.
        EXPECT_EQ(summarize(instructions), r.expected);
    }
}

// Where the parser says each piece stands is what a checker points at: each
// row's pieces are shown as the text from begin (its first character that is
// not a blank) to end, taken or dropped.
TEST(ParseInstructionTextTest, TellsWhereEachPieceStandsAndWhatItDropped) {
    struct row {
        const char* name;
        PathStyle style;
        std::string text;
        texts expected;
    };
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // There is one piece for each ";" in the braces and one closing piece for the "}". The closing
    // piece is dropped when blank, but becomes an expression when it holds an unended one, and
    // then its command includes the brace.
    const std::vector<row> rows = {
        {"ended expressions, then the blank closing piece",
         posix,
         "/a/ { *.c : ( t : s ) one ; *.h : ( t : s ) two ; }",
         {"took *.c : ( t : s ) one ;", "took *.h : ( t : s ) two ;", "dropped } (closing)"}},
        {"a misfit between taken ones",
         posix,
         "/a/ { *.c : ( t : s ) cc x ; y ; *.h : ( t : s ) hh ;}",
         {"took *.c : ( t : s ) cc x ;", "dropped y ;", "took *.h : ( t : s ) hh ;", "dropped } (closing)"}},
        {"an unended last expression takes the brace",
         posix,
         "/a/ {*.c : ( t : s ) cc $@ }",
         {"took *.c : ( t : s ) cc $@ } (closing)"}},
        {"no expressions", posix, "/a/ {}", {"dropped } (closing)"}},
        {"a drive colon is passed over",
         win,
         "d:\\a\\ { *.c : ( d:\\t : s ) x ; }",
         {"took *.c : ( d:\\t : s ) x ;", "dropped } (closing)"}},
        {"lost parts are dropped",
         win,
         "d:\\a\\ { *.c ( t : s ) x ; *.c : ( d:\\t ) y ; }",
         {"dropped *.c ( t : s ) x ;", "dropped *.c : ( d:\\t ) y ;", "dropped } (closing)"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        processingInstruction instruction;
        instructionPieces cut;
        ASSERT_TRUE(instruction.analyze(r.text, r.style, &cut));
        // The offsets count from the start of the text passed to analyze, so they can be used on
        // the row's text directly.
        EXPECT_EQ(r.text[cut.brace], '{');
        texts shown;
        std::size_t taken = 0;
        for (const expressionPiece& piece : cut.expressions) {
            // The end is the position of the mark itself, and adding one includes it in the shown
            // text. A blank piece has begin equal to end, so it shows as its mark alone, as in
            // "dropped } (closing)".
            shown.push_back((piece.taken ? "took " : "dropped ") +
                            r.text.substr(piece.begin, piece.end - piece.begin + 1) +
                            (piece.closing ? " (closing)" : ""));
            taken += piece.taken ? 1 : 0;
        }
        EXPECT_EQ(shown, r.expected);
        // Taken pieces and expressions must pair up one to one in order; a reader of the pieces
        // finds the expression of a taken piece by counting the taken ones before it.
        EXPECT_EQ(taken, instruction.processingExpressions.size());
    }

    // A refused instruction tells no pieces.
    processingInstruction refused;
    // A separate object, so that the emptiness checked below cannot be disturbed by pieces from
    // the rows above.
    instructionPieces cut;
    EXPECT_FALSE(refused.analyze("www/ { *.c : ( t : s ) x ; }", posix, &cut));
    EXPECT_TRUE(cut.expressions.empty());

    // The section is cut at each "}"; what follows the last is left over.
    std::vector<std::string> instructions;
    // The cutter looks at "}" and at nothing else, so " junk }" is handed over as an instruction
    // although it has no "{". Refusing it is left to analyze.
    const std::string section = "/a/ { } junk } /b/ { x } tail";
    const std::size_t rest = cutInstructions(section, [&](std::size_t begin, std::size_t close) {
        instructions.push_back(section.substr(begin, close - begin + 1));
    });
    // The parentheses around the list are needed because the preprocessor would otherwise take the
    // commas inside the braces as separators of macro arguments.
    EXPECT_EQ(instructions, (texts{"/a/ { }", " junk }", " /b/ { x }"}));
    EXPECT_EQ(section.substr(rest), " tail");
}

// The names stand in the order of the enumerators and are picked by value. A new fault needs its
// name at the same place in this list; one added to the enum alone would shift the names or read
// past the end.
const char* nameOf(expressionFault fault) {
    static const char* const names[] = {"none",        "noColon",         "colonInLists", "noOpen",
                                        "noListColon", "onlyDriveColons", "noClose",      "unended"};
    return names[static_cast<int>(fault)];
}

// The text with the parser's answer written into it: S<...> the folder
// selector with | where its rest begins; for a taken piece F<...> the file
// selector with | before its pattern, T<...> the terms, ^ before each target
// and source, C<...> the command; !FAULT before a dropped piece that is not blank.
std::string marked(const std::string& text, const instructionPieces& cut) {
    // The marks are collected first and written at the end, because inserting into the text at
    // once would shift the offsets still to come.
    std::vector<std::pair<std::size_t, std::string>> marks; // inserted before the character at first
    // Begin is stored before end, which matters for an empty span: both marks then have the same
    // offset and must come out as "T<" followed by ">".
    const auto span = [&](const char* label, textSpan part) {
        marks.emplace_back(part.begin, std::string(label) + "<");
        marks.emplace_back(part.end, ">");
    };
    marks.emplace_back(cut.selector.begin, "S<");
    // Needs at least one segment, which a taken instruction has even when nothing follows the
    // decided folder. That single segment is empty and stands at the end of the selector, so the
    // bar must be stored before the closing mark to give "S</a/|>".
    marks.emplace_back(cut.segments.front().begin, "|");
    marks.emplace_back(cut.selector.end, ">");
    // Counts taken pieces only, since cut.parts has no entry for a dropped one. Moving it on for a
    // dropped piece would give the next taken piece the parts of its successor.
    std::size_t next = 0;
    for (const expressionPiece& piece : cut.expressions) {
        if (!piece.taken) {
            // A blank closing piece is the normal end of an instruction and lacks a colon like any
            // blank text, so marking it would put a fault into nearly all answers.
            if (piece.begin != piece.end) {
                marks.emplace_back(piece.begin, "!"s + nameOf(piece.fault) + " ");
            }
            continue;
        }
        // The checked access throws when there are fewer parts than taken pieces, which fails the
        // test instead of reading beyond the vector.
        const expressionParts& parts = cut.parts.at(next++);
        marks.emplace_back(parts.file.begin, "F<");
        // Without a folder part the pattern begins where the selector does, and storing it between
        // the two outer marks gives "F<|*.c>".
        marks.emplace_back(parts.pattern, "|");
        marks.emplace_back(parts.file.end, ">");
        span("T", parts.terms);
        // Lists report where items begin and not where they end. A blank list still has its one
        // empty item, placed at the mark that ends the list, so "(:)" becomes "(^:^)".
        for (const std::size_t at : parts.targets) {
            marks.emplace_back(at, "^");
        }
        for (const std::size_t at : parts.sources) {
            marks.emplace_back(at, "^");
        }
        span("C", parts.command);
    }
    // The sort has to be stable: marks at the same offset must keep the order in which they were
    // stored, or an empty span could come out closed before it is opened. The copy below needs
    // rising offsets, as otherwise the length where - at would wrap around.
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    std::size_t at = 0;
    for (const auto& [where, mark] : marks) {
        out.append(text, at, where - at).append(mark);
        at = where;
    }
    // Copies what follows the last mark. The offset may equal the size of the text, in which case
    // nothing is added.
    return out.append(text, at);
}

// Where the parser says each part of a piece stands, and what a dropped
// piece lacks, is what a checker points at and explains.
TEST(ParseInstructionTextTest, TellsWhereEachPartOfAPieceStands) {
    struct row {
        const char* name;
        PathStyle style;
        std::string text;
        std::string expected;
    };
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // In the row with "{*.c:(:);}" the blank terms stand at the "(" and the blank command at the
    // ";", giving "T<>(" and "C<>;". The row of dropped pieces shows that a colon after the "(" is
    // told apart from no colon at all.
    const std::vector<row> rows = {
        {"every part written", posix, "/a/*/b/ { sub/*.c : old none ( t  u : s ) cc $@ ; }",
         "S</a/|*/b/> { F<sub/|*.c> : T<old none> ( ^t  ^u : ^s ) C<cc $@> ; }"},
        {"blank parts stand at the mark that ends them", posix, "/a/ {*.c:(:);}",
         "S</a/|> {F<|*.c>:T<>(^:^)C<>;}"},
        {"an unended command takes the brace", posix, "/a/ { *.c : old ( t : s ) cc $@ }",
         "S</a/|> { F<|*.c> : T<old> ( ^t : ^s ) C<cc $@ }>"},
        {"each dropped piece tells the first mark it lacks", posix,
         "/a/ { junk ; *.c ( t : s ) x ; *.c : t : s x ; *.c : ( t s ) x ; *.c : ( t : s x ; }",
         "S</a/|> { !noColon junk ; !colonInLists *.c ( t : s ) x ; !noOpen *.c : t : s x ; !noListColon *.c : ( t s ) x "
         "; !noClose *.c : ( t : s x ; }"},
        {"a drive colon in the targets is passed over", win, "d:\\a\\*\\ { x\\*.c : old ( d:\\t : s ) y ; }",
         "S<d:\\a\\|*\\> { F<x\\|*.c> : T<old> ( ^d:\\t : ^s ) C<y> ; }"},
        {"only drive colons leave the lists unended", win, "\\\\srv\\share\\ { *.c : ( d:\\t ) y ; }",
         "S<\\\\srv\\share\\|> { !onlyDriveColons *.c : ( d:\\t ) y ; }"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        processingInstruction instruction;
        instructionPieces cut;
        ASSERT_TRUE(instruction.analyze(r.text, r.style, &cut));
        // Dropped pieces do not make the instruction itself faulty; their faults are kept with the
        // pieces.
        EXPECT_EQ(cut.fault, instructionFault::none);
        EXPECT_EQ(marked(r.text, cut), r.expected);
    }
}

// The rest of the folder selector, after the decided folder, as the walk
// reads it: cut at each separator, empty segments kept.
TEST(ParseInstructionTextTest, TellsTheSegmentsOfTheFolderSelectorsRest) {
    struct row {
        PathStyle style;
        std::string text;
        texts segments;
    };
    const std::vector<row> rows = {
        {PathStyle::posix(), " /a/*/b/ { }", {"*", "b", ""}},
        {PathStyle::posix(), "/a/b {}", {"b"}},
        {PathStyle::posix(), "/a//*/x {}", {"", "*", "x"}},
        {PathStyle::windows(), "d:\\srv\\[a-c]*\\ {}", {"[a-c]*", ""}},
        {PathStyle::windows(), "\\\\srv\\share\\ {}", {""}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        processingInstruction instruction;
        instructionPieces cut;
        ASSERT_TRUE(instruction.analyze(r.text, r.style, &cut));
        texts shown;
        for (const textSpan& segment : cut.segments) {
            // Built in place because a string is made from a view only by an explicit constructor,
            // which push_back would not call.
            shown.emplace_back(segment.of(r.text));
        }
        EXPECT_EQ(shown, r.segments);
        // Holds for an empty last segment too, which stands just behind the final separator, where
        // the trimmed selector ends.
        EXPECT_EQ(cut.segments.back().end, cut.selector.end);
    }
}

// A refused instruction tells why, and where its folder selector breaks the
// rule of a root.
TEST(ParseInstructionTextTest, TellsWhyAnInstructionWasRefused) {
    struct row {
        PathStyle style;
        std::string text;
        instructionFault fault;
        std::string selector; // as the parser found it
        std::size_t stray;    // for notRooted
    };
    const PathStyle win = PathStyle::windows();
    const PathStyle posix = PathStyle::posix();
    // The braces are looked for before the selector, so a blank text without "{" is noBrace and
    // not noSelector. For notRooted the stray offset is the first character that cannot belong to
    // a root: in "dd:\" it is 1, where a colon was due, in "d:x\" it is 2, and in "d:" it is also
    // 2, the size, because the text ends too early.
    const std::vector<row> rows = {
        {posix, " x y }", instructionFault::noBrace, "x y", 0},
        {posix, "   }", instructionFault::noBrace, "", 0},
        {posix, "  { *.c : ( t : s ) x ; }", instructionFault::noSelector, "", 0},
        {posix, " www/ { }", instructionFault::notRooted, "www/", 0},
        {win, "dd:\\ { }", instructionFault::notRooted, "dd:\\", 1},
        {win, "d:x\\ { }", instructionFault::notRooted, "d:x\\", 2},
        {win, "d: { }", instructionFault::notRooted, "d:", 2},
        {win, "?:\\a\\ { }", instructionFault::nothingFixed, "?:\\a\\", 0},
        {win, "\\\\*\\share\\ { }", instructionFault::nothingFixed, "\\\\*\\share\\", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        processingInstruction instruction;
        instructionPieces cut;
        EXPECT_FALSE(instruction.analyze(r.text, r.style, &cut));
        EXPECT_EQ(cut.fault, r.fault);
        EXPECT_EQ(cut.selector.of(r.text), r.selector);
        // The stray offset has a meaning only for this fault; the other rows write 0 as a filler.
        // It counts from the selector and not from the text, so " www/ { }" gives 0 although the
        // "w" stands at 1.
        if (r.fault == instructionFault::notRooted) {
            EXPECT_EQ(cut.stray, r.stray);
        }
        EXPECT_TRUE(cut.expressions.empty());
    }
}

TEST(ParseInstructionTextTest, WorkedExampleGivesEveryMember) {
    for (const PathStyle style : {PathStyle::windows(), PathStyle::posix()}) {
        // Drive letters are what sets the Windows style apart here, and only the folder selector
        // and its two results depend on it.
        const bool win = style.driveLetters;
        SCOPED_TRACE(win ? "Windows style" : "POSIX style");
        const std::string text = win ? "d:\\www\\*\\data\\ { *.txt : old none ( $@.bak : $@ ) copy $@ $@.bak ; }"
                                     : "/www/*/data/ { *.txt : old none ( $@.bak : $@ ) copy $@ $@.bak ; }";
        std::vector<processingInstruction> instructions;
        parseInstructionText(text, instructions, style);
        // Asserted, not just expected, because the lines below index the list and would read past
        // its end if it were empty.
        ASSERT_EQ(instructions.size(), 1u);
        const processingInstruction& instruction = instructions[0];
        EXPECT_EQ(instruction.decidedFolder, win ? "d:\\www" : "/www");
        EXPECT_EQ(instruction.selectorFolder, win ? "*\\data\\" : "*/data/");
        ASSERT_EQ(instruction.processingExpressions.size(), 1u);
        const processingExpression& expression = instruction.processingExpressions[0];
        EXPECT_EQ(expression.selectorFolder, "");
        EXPECT_EQ(expression.selectorFile, "*.txt");
        EXPECT_EQ(expression.termValidity, term::old | term::none);
        EXPECT_EQ(expression.fileTargets, texts{"$@.bak"});
        EXPECT_EQ(expression.fileSources, texts{"$@"});
        EXPECT_EQ(expression.cmdInstruction, "copy $@ $@.bak");
        EXPECT_EQ(expression.echoMessage, "copy");
    }
}

TEST(ParseInstructionTextTest, AppendsToTheGivenList) {
    // One entry stands in the list beforehand, so a parser that cleared or overwrote the list
    // would be noticed. The two new instructions follow at 1 and 2.
    std::vector<processingInstruction> instructions(1);
    instructions[0].decidedFolder = "kept";
    parseInstructionText("/a/ { } /b/ { }", instructions, PathStyle::posix());
    ASSERT_EQ(instructions.size(), 3u);
    EXPECT_EQ(instructions[0].decidedFolder, "kept");
    EXPECT_EQ(instructions[2].decidedFolder, "/b");
}

TEST(ParseInstructionTextTest, BadInputNeitherCrashesNorHangs) {
    const auto start = std::chrono::steady_clock::now();
    {
        // Bytes that are not UTF-8 are characters like any other.
        std::vector<processingInstruction> instructions;
        // A drive letter may be any single byte here, even one that is no valid character. A
        // sequence cut off in the middle, such as the source of two bytes, must come back
        // unchanged and not be repaired or dropped.
        parseInstructionText("\xff:\\x\\ { \xfe : ( \xc3 : \xe6\x97 ) \xf0\x9f \xff ; }", instructions,
                             PathStyle::windows());
        ASSERT_EQ(instructions.size(), 1u);
        EXPECT_EQ(instructions[0].decidedFolder, "\xff:\\x");
        ASSERT_EQ(instructions[0].processingExpressions.size(), 1u);
        const processingExpression& expression = instructions[0].processingExpressions[0];
        EXPECT_EQ(expression.selectorFile, "\xfe");
        EXPECT_EQ(expression.fileSources, texts{"\xe6\x97"});
        EXPECT_EQ(expression.echoMessage, "\xf0\x9f");
    }
    // The fixed seed gives the same noise on each run, so a crash can be repeated.
    std::mt19937 random(99);
    // The suffix keeps the NUL and the letters behind it. Without it the string would end at the
    // NUL and the noise would hold no letters, hence no Windows drive.
    const std::string alphabet = "{};:()\\/?* \t\r\n\0ad\xff\xc3"s;
    for (const PathStyle style : {PathStyle::windows(), PathStyle::posix()}) {
        std::string noise(style.driveLetters ? 10'000'000 : 2'000'000, ' ');
        for (char& c : noise) {
            c = alphabet[random() % alphabet.size()];
        }
        std::vector<processingInstruction> instructions;
        // Nothing is checked about the result, as noise has no written answer. Coming back at all,
        // and within the time limit below, is the test.
        parseInstructionText(noise, instructions, style);
        // One instruction holding a million tiny expressions.
        std::string many = style.driveLetters ? "d:\\ {" : "/ {";
        // Each ";" closes a blank piece that is dropped, so the instruction is taken with no
        // expressions, whatever the number of pieces.
        many += std::string(1'000'000, ';') + "}";
        // The parser appends, so without this the counts below would include the instructions of
        // the noise.
        instructions.clear();
        parseInstructionText(many, instructions, style);
        ASSERT_EQ(instructions.size(), 1u);
        EXPECT_TRUE(instructions[0].processingExpressions.empty());
        // One huge expression.
        std::string huge = style.driveLetters ? "d:\\ { *.c : ( t : s ) " : "/ { *.c : ( t : s ) ";
        huge += std::string(10'000'000, 'x') + " ; }";
        instructions.clear();
        parseInstructionText(huge, instructions, style);
        ASSERT_EQ(instructions.size(), 1u);
        ASSERT_EQ(instructions[0].processingExpressions.size(), 1u);
        // The count is exact because the blank before the ";" is trimmed from the command.
        EXPECT_EQ(instructions[0].processingExpressions[0].cmdInstruction.size(), 10'000'000u);
    }
    // Generous: only a parse that grows faster than the text fails this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Which folders an empty parameter leaves as the root or as nothing, traced
// back to the keys as written; a value that leaves a real folder, or an empty
// one that stands outside the folder selector, is no such folder.
TEST(FoldersEmptiedByParametersTest, FindsOnlyFoldersThatAnEmptyValueEmptied) {
    // The text is the section before substitution, which lets the answer quote the keys and not
    // the empty values. Only the value of $(root) varies between rows.
    struct row {
        const char* name;
        PathStyle style;
        std::string text;  // section text, lines ended by NUL
        std::string value; // of $(root); $(sub) is always empty
        texts expected;    // describe() of each found, in order
    };
    const std::string rootOnly = "the root of the file system only because $(root) is empty";
    const row rows[] = {
        {"DescendantsOfTheRoot", PathStyle::posix(), "$(root)//* { *.c : none ( : ) cc $@ ; }\0"s, "",
         {"the folder of the instruction \"$(root)//*\" is " + rootOnly}},
        {"TheRootItself", PathStyle::posix(), "$(root)/ { * : none ( : ) x ; }\0"s, "",
         {"the folder of the instruction \"$(root)/\" is " + rootOnly}},
        {"BlankValue", PathStyle::posix(), "$(root)/* { * : none ( : ) x ; }\0"s, "  ",
         {"the folder of the instruction \"$(root)/*\" is " + rootOnly}},
        {"EmptyInTheMiddle", PathStyle::posix(), "/$(sub)/* { * : none ( : ) x ; }\0"s, "/srv",
         {"the folder of the instruction \"/$(sub)/*\" is the root of the file system only because $(sub) is empty"}},
        {"NoFolderAtAll", PathStyle::posix(), "$(root)$(sub) { * : none ( : ) x ; }\0/srv/ { }\0"s, "",
         {"the folder of the instruction \"$(root)$(sub)\" is empty only because $(root), $(sub) are empty"}},
        {"DriveRoot", PathStyle::windows(), "c:\\$(sub)\\* { * : none ( : ) x ; }\0"s, "",
         {"the folder of the instruction \"c:\\$(sub)\\*\" is the root of the file system only because $(sub) is "
          "empty"}},
        {"AFolderStaysBelowTheRoot", PathStyle::posix(), "$(root)/site/* { * : none ( : ) x ; }\0"s, "", {}},
        {"ValueGiven", PathStyle::posix(), "$(root)//* { * : none ( : ) x ; }\0"s, "/srv", {}},
        {"EmptyOnlyInTheCommand", PathStyle::posix(), "/ { * : none ( : ) x $(sub) ; }\0"s, "/srv", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        replacingParameter parameters;
        // Both literals carry the suffix because NUL bytes separate the parameter lines; as plain
        // literals they would be cut at the first one and $(sub) would not be defined.
        parameters.analyze("root="s + r.value + "\0sub=\0"s);
        texts found;
        for (const emptiedFolder& folder : foldersEmptiedByParameters(r.text, parameters, r.style)) {
            found.push_back(describe(folder));
        }
        EXPECT_EQ(found, r.expected);
    }
}

// Random short texts are put to the shape checks and to the equivalent wildcard patterns, which
// serve as the reference. A change to either side that shifts the accepted forms shows up here,
// with the text in the trace.
TEST(InstructionShapeTest, AgreesWithMatchesWildcard) {
    std::mt19937 random(5);
    // Mostly the characters that the patterns treat as marks, so that short texts often come close
    // to matching. The two-byte letter and the lone invalid byte test that both sides agree on
    // what counts as one character for "?".
    const std::vector<std::string> pieces = {":", "(",  ")", ";", "{", "}",        "?",
                                             "*", "\\", "/", "a", " ", "\xc3\xa9", "\xff"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Gives 0 to 8 pieces, so the empty text is among the cases.
        const std::size_t count = random() % 9;
        for (std::size_t i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
        }
        SCOPED_TRACE(text);
        // The result is dereferenced without a check, so the matcher must accept the patterns used
        // in this test.
        ASSERT_EQ(shape::isInstructionText(text), *matchesWildcard(text, "*{*}"));
        // A share's root is the one rooted form no wildcard pattern states.
        const std::size_t share = shareRootLength(text, PathStyle::windows());
        // Being a share is not enough: something has to follow the root, hence the comparison of
        // lengths. A length of 0 stands for no share.
        ASSERT_EQ(shape::isRootedSelector(text, PathStyle::windows()),
                  *matchesWildcard(text, "?:\\*") || (share != 0 && text.size() > share));
        ASSERT_EQ(shape::isRootedSelector(text, PathStyle::posix()), *matchesWildcard(text, "/*"));
        // The brackets make "?" and "*" stand for themselves; bare, they would match other
        // characters as well.
        ASSERT_EQ(shape::holdsWildcard(text), *matchesWildcard(text, "*[?*]*"));
        ASSERT_EQ(shape::isExpressionText(text), *matchesWildcard(text, "*:*(*:*)*;"));
    }
}

} // namespace
} // namespace quorba::model
