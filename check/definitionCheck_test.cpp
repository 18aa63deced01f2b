/*
 * Runs small definitions through the check and compares printed lines, places and verdicts with
 * the exact ones expected. Most tests use the fixture, which owns a temporary folder, calls
 * runCheck on the real file system with the posix path style and hands back the verdict with both
 * output streams. Tables of rows drive the larger tests, with @APP@ standing for the folder's path
 * in definitions and expected lines alike. The Windows rows write no file and call checkDefinition
 * on bytes, so they need no drive. Two tests check texts kept with the sources: the bundled
 * example and the README.
 */
#include "check/definitionCheck.h"

#include "check/codePoints.h"

#include "platform/system.h"
#include "settings/applicationFolder.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorba::check {
namespace {

// What one check left behind. The two streams are captured apart because findings belong on out
// and usage errors on err, and a test can then demand that the other one stays empty.
struct checkRun {
    checkVerdict status;
    std::string out;
    std::string err;
};

// Replaces each occurrence of find, going from left to right. find must not be empty: an empty
// text matches at every position, and the loop would never reach an end.
std::string replaced(std::string text, std::string_view find, std::string_view by) {
    // The search goes on behind the inserted text, so a replacement may contain what it replaces.
    // Turning "\n" into "\r\n" in "a\nb" finds 1 and goes on at 3; going on at 1 or 2 would find
    // the same "\n" again without end.
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + by.size())) {
        text.replace(at, find.size(), by);
    }
    return text;
}

// GoogleTest builds a new fixture object for each TEST_F, so each test begins with a temporary
// folder object of its own and with the two entries that SetUp makes. Within one test the folder
// stays the same, and a second t.quorba.ini takes the place of the first.
class definitionCheckTest : public ::testing::Test {
protected:
    quorba::testing::tempFolder app;

    void SetUp() override {
        // For the row about a fixed folder whose name holds a wildcard character. The folder has
        // to exist, or the row would get the warning about a missing folder instead of the one
        // about "#".
        app.makeFolder("c#");
        // For the row whose fixed folder is a file. The name lacks the definition ending, so the
        // test that checks without names does not get it as a definition.
        app.writeFile("plain.txt", "x");
    }

    // Writes t.quorba.ini (with @APP@ standing for the application folder)
    // and checks it.
    checkRun check(std::string_view text, checkOptions options = {{"t"}, {}}) {
        // The folder's path is known only when the test runs, so the rows write @APP@ and the real
        // path is put in here. printed() does the same for the expected lines, which keeps both
        // sides equal.
        app.writeFile("t.quorba.ini", replaced(std::string(text), "@APP@", app.path()));
        return runCheck(options);
    }

    // Checks what already lies in the folder and writes nothing itself, so the test must have
    // written its definitions before. Tests that need sets, several definitions or exact bytes
    // call this one directly instead of check().
    checkRun runCheck(const checkOptions& options) {
        settings::applicationFolder folder(platform::realSystem(), app.path());
        std::ostringstream out;
        std::ostringstream err;
        // The qualifier reaches the free function, which the member of the same name hides. It
        // means the namespace although the fixture also has a member function check, because a
        // name in front of "::" is looked up among namespaces and types only. The style is passed
        // since the default is the native one, and the expected lines would then depend on the
        // host.
        const checkVerdict status = check::runCheck(folder, options, out, err, model::PathStyle::posix());
        return {status, out.str(), err.str()};
    }

    // The lines printed for t.quorba.ini: each finding ("LINE:COLUMN: ...")
    // after the file's path, then the summary.
    std::string printed(const std::vector<std::string>& findings, std::string_view summary) const {
        const std::string file = app / "t.quorba.ini";
        std::string text;
        for (const std::string& line : findings) {
            // Only a ":" is put between the path and the entry, so an entry has to begin with its
            // place: "2:1: error: x" becomes "PATH:2:1: error: x". A finding without a place is
            // printed as "PATH: warning: x", with a blank that this line does not give; the first
            // table test adjusts its one such row.
            text += file + ":" + replaced(line, "@APP@", app.path()) + "\n";
        }
        // The summary line is there even without findings, so a clean definition is expected to
        // print exactly one line, "PATH: no findings".
        return text + file + ": " + std::string(summary) + "\n";
    }
};

// One case of a table. The findings are the printed lines without the path in front, in the order
// of the output, so a changed order fails a row just as a changed word does. The summary is the
// text that follows the path and ": " in the last line.
struct findingRow {
    const char* name;
    const char* definition;
    std::vector<std::string> findings;
    const char* summary;
    checkVerdict status;
};

// One small definition for each finding, and the exact lines printed.
TEST_F(definitionCheckTest, PrintsEachFindingAtItsPlace) {
    const std::vector<findingRow> rows = {
        {"instruction without an opening brace",
         "[instructions]\n/src/*/\n  *.c : old ( $@.o : $@ ) cc $@ ;\n}\n",
         {"2:1: error: instruction without \"{\": expected \"FOLDER { EXPRESSIONS }\", found \"/src/*/ *.c : old ( "
          "$@.o : $@ ) cc $@ ; }\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"folder selector that is not rooted",
         "[instructions]\nsrc/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: error: folder selector \"src/*/\" is not rooted: expected \"/\" at its start, found \"s\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"stray semicolon after a closing brace",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ; };\n/*/ { *.h : old ( $@.x : $@ ) cc $@ ; }\n",
         {"2:40: error: folder selector \"; /*/\" is not rooted: expected \"/\" at its start, found \";\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"lone closing brace",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n}\n",
         {"3:1: error: \"}\" closes no instruction: expected \"FOLDER { EXPRESSIONS }\" before it"},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"text after the last closing brace",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ;\n",
         {"2:1: error: text after the last \"}\" belongs to no instruction: expected \"FOLDER { EXPRESSIONS }\", "
          "found \"/*/ { *.c : old ( $@.o : $@ ) cc $@ ;\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"expression without the colon after its file selector",
         "[instructions]\n/*/ {\n  *.c old ( $@.o : $@ ) cc $@ ;\n}\n",
         {"3:3: error: expression without \":\" after its file selector: expected \"FILE : TERMS ( TARGETS : "
          "SOURCES ) COMMAND ;\", found \"*.c old ( $@.o : $@ ) cc $@\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"expression without an opening parenthesis",
         "[instructions]\n/*/ {\n  *.c : old $@.o : $@ ) cc $@ ;\n}\n",
         {"3:3: error: expression without \"(\" before its targets: expected \"FILE : TERMS ( TARGETS : SOURCES ) "
          "COMMAND ;\", found \"*.c : old $@.o : $@ ) cc $@\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"expression without the colon between targets and sources",
         "[instructions]\n/*/ {\n  *.c : old ( $@.o $@ ) cc $@ ;\n}\n",
         {"3:3: error: expression without \":\" between its targets and its sources: expected \"FILE : TERMS ( "
          "TARGETS : SOURCES ) COMMAND ;\", found \"*.c : old ( $@.o $@ ) cc $@\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"expression without a closing parenthesis",
         "[instructions]\n/*/ {\n  *.c : old ( $@.o : $@ cc $@ ;\n}\n",
         {"3:3: error: expression without \")\" after its sources: expected \"FILE : TERMS ( TARGETS : SOURCES ) "
          "COMMAND ;\", found \"*.c : old ( $@.o : $@ cc $@\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"unclosed bracket in a file pattern",
         "[instructions]\n/*/ { src/*[.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:11: error: invalid file pattern \"*[.c\": \"[\" is never closed by \"]\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"reversed range in a file pattern",
         "[instructions]\n/*/ { [z-a]*.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:7: error: invalid file pattern \"[z-a]*.c\": the range \"z-a\" is written high to low"},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"unclosed bracket after a list of dashes in a file pattern",
         "[instructions]\n/*/ { *[--!][.txt : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:7: error: invalid file pattern \"*[--!][.txt\": \"[\" is never closed by \"]\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"unclosed bracket in a folder pattern of the walk",
         "[instructions]\n/*/x[y/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:4: error: invalid folder pattern \"x[y\": \"[\" is never closed by \"]\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"unclosed bracket in an expression's folder pattern",
         "[instructions]\n/*/ { src[/*.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:7: error: invalid folder pattern in \"src[/*.c\": \"[\" is never closed by \"]\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"unclosed bracket in the fixed folder",
         "[instructions]\n@APP@/a[b/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: warning: folder \"@APP@/a[b\" does not exist: the walk finds nothing below it",
          "2:1: error: folder \"@APP@/a[b\" makes the folder pattern of its expressions invalid: \"[\" is never "
          "closed by \"]\""},
         "1 error, 1 warning",
         checkVerdict::errors},
        {"parameter line without an equals sign",
         "[parameters]\nroot\n[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: error: parameter line without \"=\": expected NAME=VALUE, found \"root\"; the line is ignored"},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"duplicate parameter name",
         "[parameters]\nroot=/a\nRoot=/b\n[instructions]\n/*/ { *.c : old ( $(root)/$@.o : $@ ) cc $@ ; }\n",
         {"3:1: error: duplicate parameter name \"Root\": expected a name not used before, found the name of line 2 "
          "again (case is ignored); the line is ignored"},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"value that holds its own key",
         "[parameters]\nout=$(out)/o\n[instructions]\n/*/ { *.c : old ( $(out)/$@.o : $@ ) cc $@ ; }\n",
         {"2:1: error: the value of \"$(out)\" holds its own key: expected a value without \"$(out)\", found it "
          "there, so it is replaced once and stays in the text"},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"unknown parameter",
         "[instructions]\n/*/ { *.c : old ( $(out)/$@.o : $@ ) cc $@ ; }\n",
         {"2:19: warning: unknown parameter \"$(out)\": expected the name of a line in [parameters], found none, so "
          "it stays in the text"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"unknown parameter brought in by a value, with a near name",
         "[parameters]\nOut=o\nroot=$(out)/x\n[instructions]\n/*/ { *.c : old ( $(root)/$@.o : $@ ) cc $@ ; }\n",
         {"5:19: warning: unknown parameter \"$(out)\" (brought in by the value of \"$(root)\"): expected the name "
          "of a line in [parameters], found none, so it stays in the text (there is \"$(Out)\": keys are matched "
          "with case and blanks)"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"known key brought in after its own replacement",
         "[parameters]\na=v\nb=$(c)\nc=$(a)\n[instructions]\n/*/ { *.c : old ( $(b)/$@.o : $@ ) cc $@ ; }\n",
         {"6:19: warning: \"$(a)\" (brought in by the value of \"$(b)\") stays in the text: it came in after the "
          "parameter's own replacement was done (parameters are replaced in the order of their lines)"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"blanks around the equals sign",
         "[parameters]\nroot = /srv\n[instructions]\n/*/ { *.c : old ( $(root)/$@.o : $@ ) cc $@ ; }\n",
         {"2:1: warning: blanks around \"=\": expected NAME=VALUE, found the key \"$(root )\" (so \"$(root)\" is "
          "never replaced) and a value that begins with a blank",
          "4:19: warning: unknown parameter \"$(root)\": expected the name of a line in [parameters], found none, so "
          "it stays in the text (there is \"$(root )\": keys are matched with case and blanks)"},
         "0 errors, 2 warnings",
         checkVerdict::warnings},
        {"expression that lost its command",
         "[instructions]\n/*/ {\n  *.c : old ( $@.o : $@ ) ;\n  *.h : old ( $@.x : $@ ) cc $@ ;\n}\n",
         {"3:3: warning: expression without a command: the files it matches (\"*.c\") are claimed and nothing runs "
          "for them, so its terms and paths are never used; later expressions never see them"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"files skipped on purpose",
         "[instructions]\n/*/ {\n  *.gz : ( : ) ;\n  * : old ( /o/$@ : $@ ) cp $@ /o/$@ ;\n}\n",
         {},
         "no findings",
         checkVerdict::clean},
        {"expression shadowed by an earlier wider one",
         "[instructions]\n/*/ {\n  * : old ( $@.x : $@ ) cp $@ $@.x ;\n  *.c : old ( $@.o : $@ ) cc $@ ;\n}\n",
         {"4:3: warning: expression can never claim a file: the expression at 3:3 (\"*\") claims every file it "
          "would (\"*.c\")"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"expression shadowed in a narrower folder",
         "[instructions]\n/*/ {\n  *.c : old ( $@.o : $@ ) cc $@ ;\n  src/*.c : old ( $@.o : $@ ) cc -g $@ ;\n}\n",
         {"4:3: warning: expression can never claim a file: the expression at 3:3 (\"*.c\") claims every file it "
          "would (\"src/*.c\")"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"terms without any of the four words",
         "[instructions]\n/*/ { *.c : stale ( $@.o : $@ ) cc $@ ; }\n",
         {"2:13: warning: terms \"stale\" hold none of the words: expected \"old\", \"none\", \"0kb\" or "
          "\"invalid\", so the target is never tested and no file is ever selected"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"fixed folder that does not exist",
         "[instructions]\n@APP@/missing/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: warning: folder \"@APP@/missing\" does not exist: the walk finds nothing below it"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"fixed folder that is a file",
         "[instructions]\n@APP@/plain.txt/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: warning: \"@APP@/plain.txt\" is not a folder: the walk finds nothing below it"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"fixed folder with a wildcard character in its name",
         "[instructions]\n@APP@/c#/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: warning: folder \"@APP@/c#\" holds \"#\", which takes its wildcard meaning when a file's folder is "
          "matched: no file is ever claimed"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"folder selector with nothing left to match",
         "[instructions]\n@APP@/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"2:1: warning: folder selector \"@APP@/\" selects no folder: no folder name is left to match after "
          "\"@APP@\" (write \"@APP@\" for that folder itself, \"@APP@/*\" for the folders in it)"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"semicolon that cut a command short",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) sh -c 'cc $@; strip $@.o' ; }\n",
         {"2:31: error: unclosed quote in the command line \"sh -c 'cc $@\": a run starts nothing for the file and "
          "counts it as failed",
          "2:41: warning: file placeholder \"$@\" inside the script of \"sh -c\": the shell reads the characters "
          "of the file's name, so a name holding \"'\", \";\" or \"$(\" runs as commands; pass the name as an "
          "argument: sh -c 'cc \"$1\"' sh $@",
          "2:43: warning: \";\" ends the command \"sh -c 'cc $@\" here; the rest \"strip $@.o'\" formed no "
          "expression",
          "2:45: error: expression without \":\" after its file selector: expected \"FILE : TERMS ( TARGETS : "
          "SOURCES ) COMMAND ;\", found \"strip $@.o'\""},
         "2 errors, 2 warnings",
         checkVerdict::errors},
        {"semicolon inside a quoted command",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) sh -c 'cc $@; echo a:b' ; }\n",
         {"2:31: error: unclosed quote in the command line \"sh -c 'cc $@\": a run starts nothing for the file and "
          "counts it as failed",
          "2:41: warning: file placeholder \"$@\" inside the script of \"sh -c\": the shell reads the characters "
          "of the file's name, so a name holding \"'\", \";\" or \"$(\" runs as commands; pass the name as an "
          "argument: sh -c 'cc \"$1\"' sh $@",
          "2:43: warning: \";\" ends the command \"sh -c 'cc $@\" here; the rest \"echo a:b'\" formed no expression",
          "2:45: error: expression without \"(\" before its targets: expected \"FILE : TERMS ( TARGETS : SOURCES ) "
          "COMMAND ;\", found \"echo a:b'\""},
         "2 errors, 2 warnings",
         checkVerdict::errors},
        {"semicolon between two commands",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ; strip $@.o ; }\n",
         {"2:37: warning: \";\" ends the command \"cc $@\" here; the rest \"strip $@.o\" formed no expression",
          "2:39: error: expression without \":\" after its file selector: expected \"FILE : TERMS ( TARGETS : "
          "SOURCES ) COMMAND ;\", found \"strip $@.o\""},
         "1 error, 1 warning",
         checkVerdict::errors},
        {"broken expression after a good one is no cut command",
         "[instructions]\n/*/ {\n  *.c : old ( $@.o : $@ ) cc $@ ;\n  *.h : old ( $@.x $@ ) cc $@ ;\n}\n",
         {"4:3: error: expression without \":\" between its targets and its sources: expected \"FILE : TERMS ( "
          "TARGETS : SOURCES ) COMMAND ;\", found \"*.h : old ( $@.x $@ ) cc $@\""},
         "1 error, 0 warnings",
         checkVerdict::errors},
        {"closing brace that cut a command short",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) awk '{print}' $@ ; }\n",
         {"2:31: error: unclosed quote in the command line \"awk '{print}\": a run starts nothing for the file and "
          "counts it as failed",
          "2:42: warning: \"}\" ends the instruction inside the command \"awk '{print}\"; the rest \"' $@ ;\" "
          "formed no instruction",
          "2:43: error: instruction without \"{\": expected \"FOLDER { EXPRESSIONS }\", found \"' $@ ; }\""},
         "2 errors, 1 warning",
         checkVerdict::errors},
        {"expression not ended by a semicolon",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ }\n",
         {"2:37: warning: expression not ended by \";\": its command \"cc $@ }\" takes the \"}\" that closes the "
          "instruction"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"section that appears twice and a header with text after it",
         "[instructions]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n[Instructions] main\n/*/ { *.h : old ( $@.x "
         ": $@ ) cc $@ ; }\n",
         {"3:1: warning: section [Instructions] appears again: only its first occurrence is read, so this one is "
          "ignored",
          "3:16: warning: text after the \"]\" of a section header is ignored: expected nothing there, found "
          "\"main\""},
         "0 errors, 2 warnings",
         checkVerdict::warnings},
        {"no instructions section",
         "[instruction]\n/*/ { *.c : old ( $@.o : $@ ) cc $@ ; }\n",
         {"warning: no section [instructions]: a run of this definition has nothing to do"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
    };
    for (const findingRow& row : rows) {
        // The expectations do not stop the test, so one run reports all rows that differ; the
        // trace adds the row's name to each failure, which would otherwise show only the shared
        // line of the loop.
        SCOPED_TRACE(row.name);
        const checkRun result = check(row.definition);
        std::vector<std::string> lines;
        for (const std::string& line : row.findings) {
            lines.push_back(line);
        }
        std::string expected = printed(lines, row.summary);
        // The row without [instructions] has a finding with no place. printed() gives
        // "PATH:warning: no section" for it, while the check prints "PATH: warning: no section",
        // so the blank is put in here. The other rows begin with a line number and are left as
        // they are.
        if (!row.findings.empty() && row.findings.front().starts_with("warning: no section")) {
            expected = replaced(expected, ":warning:", ": warning:");
        }
        // The whole output is compared at once, so an additional finding fails the row as surely
        // as a missing one. A new rule that also applies to one of these small definitions
        // therefore needs its line added here.
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.status, row.status);
        // Faults in a definition are no usage errors: they are printed to out, and err stays empty
        // even when the verdict is checkVerdict::errors.
        EXPECT_EQ(result.err, "");
    }
}

// "LINE:COLUMN: level" of each finding line, without the file and message.
std::vector<std::string> places(const std::string& out, const std::string& file) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Keeps only findings that have a place. The summary line goes on with ": " right after
        // the path, and so does a finding without a place, while a finding with one goes on with
        // ":" and its line number.
        if (!line.starts_with(file + ":") || line.starts_with(file + ": ")) {
            continue;
        }
        line.erase(0, file.size() + 1);
        // The first ": " ends the place and the second one ends the level. In "5:9: error: text"
        // they stand at 3 and 10, so the first 10 characters remain, "5:9: error". The colon
        // between line and column is no match because no blank follows it.
        const std::size_t level = line.find(": ", line.find(": ") + 2);
        found.push_back(line.substr(0, level));
    }
    return found;
}

// Encodes the text as UTF-16 with the low byte first and puts the byte-order mark FF FE in front.
// The walk goes by whole code points, so the input has to be well-formed UTF-8.
std::string toUtf16le(std::string_view utf8) {
    std::string bytes = "\xFF\xFE";
    // Writes one 16-bit unit, low byte first: U+00E9 becomes the bytes E9 00. Values of 0x10000
    // and more do not fit and have to be split before the call.
    const auto unit = [&](char32_t value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
    };
    for (std::size_t at = 0; at < utf8.size(); at += codePointLength(utf8, at)) {
        const char32_t code = codePointAt(utf8, at);
        // Code points past 16 bits become a surrogate pair. For U+1F600 the rest after taking off
        // 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten bits give 0xDE00. The
        // definition encoded in this file stays below that limit and takes the other branch.
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return bytes;
}

// Pitfalls a run takes without a word, each with the fix; the forms that
// work are silent.
TEST_F(definitionCheckTest, WarnsOfCommandPitfallsWithTheFix) {
    // For page.html the placeholder "$@." stands for "page.", so the target means page.gz while
    // gzip -k writes page.html.gz. The pattern "*.html" fixes what follows the first dot, which is
    // why the message can offer a fix: "$@.html.gz" gives "page." and "html.gz", the name that is
    // really written.
    const std::string gzipTarget =
        "target \"/s/$@.gz\": \"$@.\" is the name up to its first \".\", so for \"page.html\" it names \"page.gz\", "
        "not \"page.html.gz\", and the file is selected again at every run; if the command writes \"page.html.gz\", "
        "write \"/s/$@.html.gz\"";
    // The rows with no findings count as much as the others: they hold forms that must stay
    // silent, such as operators that are quoted, escaped or inside a word. In the redirection row
    // the suggested script writes "$2" and then "html" without a dot, because "$2" receives "$@.",
    // which brings the dot along: for page.md it is "page.", giving page.html. In the last row the
    // places lie in the [command] values as written: in "begin=logger $(rot) > /tmp/x" the key is
    // at column 14 and ">" at 21.
    const std::vector<findingRow> rows = {
        {"gzip target without the extension",
         "[instructions]\n/*/ { *.html : old none ( /s/$@.gz : /s/$@ ) gzip -k /s/$@ ; }\n",
         {"2:27: warning: " + gzipTarget},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"the same through a parameter and $/@.",
         "[parameters]\nroot=@APP@\n[instructions]\n$(root)//* { *.html : none ( $(root)$/@.gz : ) gzip -k $(root)/$@ "
         "; "
         "}\n",
         {"4:30: warning: target \"@APP@$/@.gz\": \"$/@.\" is the name up to its first \".\", so for \"page.html\" it "
          "names \"page.gz\", not \"page.html.gz\", and the file is selected again at every run; if the command writes "
          "\"page.html.gz\", write \"@APP@$/@.html.gz\""},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"$@. under names that hold more dots has no fix in the target",
         "[instructions]\n/*/ {\n  *.log.# : none ( /s/$@.gz : ) gzip -k /s/$@ ;\n"
         "  *.tar.* : none ( /s/$@.gz : ) gzip -k /s/$@ ;\n  * : none ( /s/$@.gz : ) gzip -k /s/$@ ;\n}\n",
         {"3:20: warning: target \"/s/$@.gz\": \"$@.\" is the name up to its first \".\", so for \"page.log.1\" (a name "
          "\"*.log.#\" takes) it names \"page.gz\", not \"page.log.1.gz\", and the file is selected again at every run; "
          "no placeholder stands for a whole name followed by \".\", so this has no fix in the target: give each "
          "ending an expression of its own (for \"*.log.1\": \"/s/$@.log.1.gz\")",
          "4:20: warning: target \"/s/$@.gz\": \"$@.\" is the name up to its first \".\", so for \"page.tar.x\" (a name "
          "\"*.tar.*\" takes) it names \"page.gz\", not \"page.tar.x.gz\", and the file is selected again at every run; "
          "no placeholder stands for a whole name followed by \".\", so this has no fix in the target: give each "
          "ending an expression of its own (for \"*.tar.x\": \"/s/$@.tar.x.gz\")",
          "5:14: warning: target \"/s/$@.gz\": \"$@.\" is the name up to its first \".\", so for \"page.x\" (a name "
          "\"*\" takes) it names \"page.gz\", not \"page.x.gz\", and the file is selected again at every run; no "
          "placeholder stands for a whole name followed by \".\", so this has no fix in the target: give each ending "
          "an expression of its own (for \"*.x\": \"/s/$@.x.gz\")"},
         "0 errors, 3 warnings",
         checkVerdict::warnings},
        {"a folder as a source",
         "[parameters]\napp=@APP@\n[instructions]\n/*/ { *.html : old ( /o/$@ : $(app) /s/$@/ /s/$@ ) gzip ; }\n",
         {"4:30: warning: source \"@APP@\" names a folder: only files are compared with the target, so it never "
          "makes the target stale",
          "4:37: warning: source \"/s/$@/\" names a folder: only files are compared with the target, so it never "
          "makes the target stale"},
         "0 errors, 2 warnings",
         checkVerdict::warnings},
        {"an unclosed quote in a command line",
         "[command]\nbegin=echo 'begun\n[instructions]\n/*/ { *.c : none ( : ) cc \"/s/$@ ; }\n",
         {"2:7: error: unclosed quote in the begin command \"echo 'begun\": a run does not start it",
          "4:24: error: unclosed quote in the command line \"cc \"/s/$@\": a run starts nothing for the file and "
          "counts it as failed"},
         "2 errors, 0 warnings",
         checkVerdict::errors},
        {"targets that work",
         "[instructions]\n/*/ {\n  *.html : none ( /s/$@.html.gz : ) gzip -k /s/$@ ;\n"
         "  *.c : none ( /s/$@.o : ) cc -c /s/$@ ;\n  *.txt : none ( /s/$@.gz : ) cp /s/$@ /s/$@.gz ;\n"
         "  *.tar.gz : none ( /s/$@.tar : ) gunzip -k /s/$@ ;\n  * : none ( /o/$@.gz : ) gzip -c /s/$@ /o/$@.gz ;\n}\n",
         {},
         "no findings",
         checkVerdict::clean},
        {"redirection without a shell",
         "[instructions]\n/*/ { *.md : none ( /s/$@.html : ) cmark /s/$@ > /s/$@.html ; }\n",
         {"2:48: warning: \">\" in the command \"cmark /s/$@ > /s/$@.html\" reaches \"cmark\" as an argument: no shell "
          "reads a command line, so write sh -c 'cmark /s/\"$1\" > /s/\"$2\"html' sh $@ $@. for a shell to read it"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"pipe and and-and, the first one named",
         "[instructions]\n/*/ { *.md : none ( /s/$@.x : ) grep -c x /s/$@ | tee && true ; }\n",
         {"2:49: warning: \"|\" in the command \"grep -c x /s/$@ | tee && true\" reaches \"grep\" as an argument: no "
          "shell reads a command line, so write sh -c 'grep -c x /s/\"$1\" | tee && true' sh $@ for a shell to read "
          "it"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"redirection after the script of a shell",
         "[instructions]\n/*/ { *.md : none ( /s/$@.x : ) sh -c 'cmark \"$1\"' sh /s/$@ 2> /s/err ; }\n",
         {"2:61: warning: \"2>\" in the command \"sh -c 'cmark \"$1\"' sh /s/$@ 2> /s/err\" reaches \"sh\" as an "
          "argument: no shell reads a command line; write it inside the script"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"file placeholder in a command of cmd.exe",
         "[instructions]\n/*/ { *.txt : none ( : ) cmd /c type $@ ; }\n",
         {"2:38: warning: file placeholder \"$@\" in a command that \"cmd\" reads itself: cmd.exe gets the name "
          "escaped, but a name holding \"!\" fails with \"cannot pass NAME safely to cmd.exe\" unless /v:off stands "
          "before /c; call or a second cmd in the command would read the name again"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"file placeholder in a command of cmd.exe with delayed expansion off",
         "[instructions]\n/*/ { *.txt : none ( : ) cmd /V:OFF /c type $@ ; }\n",
         {"2:45: warning: file placeholder \"$@\" in a command that \"cmd\" reads itself: cmd.exe gets the name "
          "escaped; call or a second cmd in the command would read the name again"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"file placeholder in a command of a batch file",
         "[instructions]\n/*/ { *.txt : none ( : ) tools/conv.BAT $@ ; }\n",
         {"2:41: warning: file placeholder \"$@\" in a command of the batch file \"tools/conv.BAT\": the name "
          "reaches it quoted in %1; where the batch file uses %~1 without quotes, or passes the name to call, it runs "
          "what the name holds"},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"operators that are quoted, escaped or inside a word",
         "[instructions]\n/*/ { *.md : none ( /s/$@.x : ) grep '>' \"a | b\" \\& x>y /s/$@ ; }\n",
         {},
         "no findings",
         checkVerdict::clean},
        {"placeholders inside a shell script, quoted or not",
         "[instructions]\n/*/ { *.md : none ( /s/$@.x : ) bash -ec \"cmark '$@' > $@.x && touch $@\" ; }\n",
         {"2:50: warning: file placeholder \"$@\" inside the script of \"bash -c\": the shell reads the characters of "
          "the file's name, so a name holding \"'\", \";\" or \"$(\" runs as commands; pass the name as an argument: "
          "bash -ec 'cmark \"$1\" > \"$2\"x && touch \"$1\"' sh $@ $@."},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"the safe form, and arguments already given",
         "[instructions]\n/*/ {\n  *.md : none ( /s/$@.x : ) sh -c 'cmark \"$1\"' sh /s/$@ ;\n"
         "  *.txt : none ( /s/$@.x : ) sh -c 'cp \"$1\" $@.x' sh /s/$@ ;\n}\n",
         {"4:45: warning: file placeholder \"$@.\" inside the script of \"sh -c\": the shell reads the characters of "
          "the file's name, so a name holding \"'\", \";\" or \"$(\" runs as commands; pass the name as an argument: "
          "sh -c 'cp \"$1\" \"$2\"x' sh /s/$@ $@."},
         "0 errors, 1 warning",
         checkVerdict::warnings},
        {"begin and end commands",
         "[parameters]\nroot=/s\n[command]\nbegin=logger $(rot) > /tmp/x\nend=logger $(root) $(Root)\n"
         "[instructions]\n/*/ { *.md : none ( /s/$@.x : ) cp $@ $@.x ; }\n",
         {"4:14: warning: unknown parameter \"$(rot)\": expected the name of a line in [parameters], found none, so it "
          "stays in the text",
          "4:21: warning: \">\" in the command \"logger $(rot) > /tmp/x\" reaches \"logger\" as an argument: no shell "
          "reads a command line, so write sh -c 'logger $(rot) > /tmp/x' for a shell to read it",
          "5:20: warning: unknown parameter \"$(Root)\": expected the name of a line in [parameters], found none, so "
          "it stays in the text (there is \"$(root)\": keys are matched with case and blanks)"},
         "0 errors, 3 warnings",
         checkVerdict::warnings},
    };
    for (const findingRow& row : rows) {
        SCOPED_TRACE(row.name);
        const checkRun result = check(row.definition);
        EXPECT_EQ(result.out, printed(row.findings, row.summary));
        EXPECT_EQ(result.status, row.status);
    }
}

// The same definition, its instructions spread over lines and indented with
// tabs, with LF, with CR LF and as UTF-16: the places stay the same.
TEST_F(definitionCheckTest, PlacesHoldForLineEndsTabsAndEncodings) {
    const std::string definition = "; \xC3\xA9 first\n"
                                   "[parameters]\n"
                                   "top=\n"
                                   "[instructions]\n"
                                   "\t$(top)/*/ {\n"
                                   "\t\t*.c : stale\n"
                                   "\t\t\t( $@.o : $@ ) cc $@ ;\n"
                                   "\t\tsrc/\xC3\xA9/*.h : old ( $@.x $@ )\n"
                                   "\t\t\tcc $@ ;  \xC3\xA4$(nope)\n"
                                   "}\n";
    // The empty $(top) also makes the folder the root's children: an error at the key.
    const std::vector<std::string> expected = {"5:9: error", "6:23: warning", "8:17: error", "9:34: error",
                                               "9:35: warning"};
    const std::string file = app / "t.quorba.ini";
    // The definition holds no CR of its own, so this gives exactly one CR LF per line. The
    // variants with a byte-order mark and in UTF-16 are built from it, which tests the line ends
    // and the encoding together.
    const std::string crlf = replaced(definition, "\n", "\r\n");
    // The same text at other byte offsets: CR LF adds a byte per line, the byte-order mark puts
    // three in front, and UTF-16 takes two for each character used here. CR alone keeps the
    // offsets but leaves no LF to count lines by. The places must come out equal in all of them.
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"LF", definition},
        {"CR LF", crlf},
        {"CR", replaced(definition, "\n", "\r")},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + crlf},
        {"UTF-16LE", toUtf16le(crlf)}};
    for (const auto& [name, bytes] : encodings) {
        SCOPED_TRACE(name);
        // Written directly, since the bytes have to reach the file exactly as encoded. Each round
        // overwrites the same file, so the path that places() strips stays valid for the whole
        // loop.
        app.writeFile("t.quorba.ini", bytes);
        const checkRun result = runCheck({{"t"}, {}});
        // Only places and levels are compared, because the wording is covered by the tables. The
        // full output is added to a failure, as places() has dropped the messages that would
        // explain it.
        EXPECT_EQ(places(result.out, file), expected) << result.out;
        EXPECT_EQ(result.status, checkVerdict::errors);
    }
}

TEST_F(definitionCheckTest, BundledExampleHasNoFindings) {
    settings::applicationFolder folder(platform::realSystem(), QUORBA_SOURCE_DIR "/examples/app");
    std::ostringstream out;
    std::ostringstream err;
    // The definition is named without its ending, which must find gzip.quorba.ini. The set value
    // points ROOT at a folder of the source tree, since a fixed folder that does not exist would
    // bring a warning and spoil the clean verdict.
    const checkOptions options{{"gzip"}, {{"ROOT", QUORBA_SOURCE_DIR "/examples/site"}}};
    EXPECT_EQ(check::runCheck(folder, options, out, err, model::PathStyle::posix()), checkVerdict::clean);
    // QUORBA_SOURCE_DIR has to be defined by the build as a string literal, because it is joined
    // with the literal next to it at compile time. The output must be the summary line alone, so
    // any finding in the example fails here.
    EXPECT_EQ(out.str(), QUORBA_SOURCE_DIR "/examples/app/gzip.quorba.ini: no findings\n");
    EXPECT_EQ(err.str(), "");
}

// The fenced block that follows marker in the README.
std::string readmeBlock(std::string_view marker) {
    std::ifstream file(QUORBA_SOURCE_DIR "/README.md");
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function named readme instead of a string. A README that cannot be opened gives an empty
    // text, which the test for a missing marker below reports.
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t at = readme.find(marker);
    const std::size_t open = readme.find("```", at);
    // Skips the rest of the opening fence line, where a language name may stand. In a block
    // "```ini", "A", "```" the line break is at 6, so the content starts at 7 and the closing
    // fence is found at 9. The result is "A" with its line break, which suits a comparison with
    // printed lines.
    const std::size_t start = readme.find('\n', open) + 1;
    const std::size_t close = readme.find("```", start);
    // The marker needs a test of its own. When it is missing, open is npos as well and start wraps
    // round to 0, so the search for the closing fence begins at the top of the file and may well
    // find one.
    if (at == std::string::npos || close == std::string::npos) {
        // Records a failure without ending the test, which an ASSERT macro could not do in a
        // function that returns a value. The caller goes on with an empty text.
        ADD_FAILURE() << "no block after " << marker << " in the README";
        return {};
    }
    return readme.substr(start, close - start);
}

// The README's definition is clean, and its --check example prints what the
// README shows.
TEST_F(definitionCheckTest, ReadmeExamplesCheckAsShown) {
    // The set value below makes this folder the root of both README definitions, so it has to
    // exist before the first run; a missing fixed folder would be warned about and the first
    // definition would not be clean.
    app.makeFolder("site");
    const checkOptions options{{"t"}, {{"root", app / "site"}}};
    app.writeFile("t.quorba.ini", readmeBlock("## A definition"));
    const checkRun clean = runCheck(options);
    EXPECT_EQ(clean.out, printed({}, "no findings"));
    EXPECT_EQ(clean.status, checkVerdict::clean);

    // Overwrites the first definition under the same name, so the options serve both runs. The
    // marker is the sentence in the README that leads to the block, so changing that sentence
    // there makes this test fail.
    app.writeFile("t.quorba.ini", readmeBlock("For this definition:"));
    std::string shown = readmeBlock("` prints:");
    // The README shows a fixed path where the run prints that of the temporary file. After this
    // exchange the two must agree to the last character, so a changed message has to be changed in
    // the README too.
    shown = replaced(shown, "/srv/quorba/web.quorba.ini", app / "t.quorba.ini");
    const checkRun explained = runCheck(options);
    EXPECT_EQ(explained.out, shown);
    EXPECT_EQ(explained.status, checkVerdict::errors);
}

TEST_F(definitionCheckTest, SetValueCountsAsTheRunWouldTakeIt) {
    app.writeFile("t.quorba.ini", "[parameters]\nroot=/no/such/place\n[instructions]\n$(root)/*/ { * : none ( "
                                  "$@.x : $@ ) cp $@ $@.x ; }\n");
    EXPECT_EQ(runCheck({{"t"}, {}}).out,
              printed({"4:1: warning: folder \"/no/such/place\" does not exist: the walk finds nothing below it"},
                      "0 errors, 1 warning"));
    // The name is written "Root" while the file has "root", so this also covers that case is
    // ignored. The existing folder replaces the missing one and the warning goes away, although
    // the file itself has not changed.
    EXPECT_EQ(runCheck({{"t"}, {{"Root", app.path()}}}).out, printed({}, "no findings"));
}

TEST_F(definitionCheckTest, WithoutNamesEveryListedDefinitionIsChecked) {
    app.writeFile("a.quorba.ini", "[instructions]\n/*/ { * : none ( $@.x : $@ ) cp $@ $@.x ; }\n");
    app.writeFile("b.quorba.ini", "[instructions]\n/*/ { * : never ( $@.x : $@ ) cp $@ $@.x ; }\n");
    // Empty options hold no definition names, which asks for each listed definition. SetUp has
    // also left a folder and a text file here, and the exact output below shows that neither is
    // taken for a definition.
    const checkRun result = runCheck({});
    EXPECT_EQ(result.out, app / "a.quorba.ini: no findings\n" + app / "b.quorba.ini" +
                              ":2:11: warning: terms \"never\" hold none of the words: expected \"old\", \"none\", "
                              "\"0kb\" or \"invalid\", so the target is never tested and no file is ever selected\n" +
                              app / "b.quorba.ini: 0 errors, 1 warning\n");
    // One definition is clean and the other has a warning: the verdict is that of the worst
    // definition, not of the first one.
    EXPECT_EQ(result.status, checkVerdict::warnings);
}

TEST_F(definitionCheckTest, UsageErrorsGoToStandardError) {
    // The section [instructions] is empty on purpose or not, but it does bring a warning when the
    // findings are printed. The rows below expect an empty out, so they also show that a refusal
    // comes before the first printed line.
    app.writeFile("a.quorba.ini", "[parameters]\nroot=/\n[instructions]\n");
    struct usageRow {
        const char* name;
        checkOptions options;
        std::string err;
    };
    // The first row is refused while the names are resolved, before a file is read. The second is
    // refused only after the definition has been checked, since its report tells which parameters
    // it lacks. Its message says a.quorba.ini although the option says "a": with a single checked
    // definition the listed name is shown.
    const std::vector<usageRow> rows = {
        {"unknown definition", {{"web"}, {}}, "quorba: no definition \"web\" in " + app.path() + "\n"},
        {"unknown parameter", {{"a"}, {{"rot", "/x"}}}, "quorba: --set rot=/x: no parameter \"rot\" in a.quorba.ini\n"},
    };
    for (const usageRow& row : rows) {
        SCOPED_TRACE(row.name);
        const checkRun result = runCheck(row.options);
        EXPECT_EQ(result.status, checkVerdict::refused);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
    }

    // The fixture's folder already holds a definition, so the case of none at all needs a second
    // folder. The fixture's runCheck is tied to its own folder, hence the direct call with streams
    // made here.
    quorba::testing::tempFolder empty;
    settings::applicationFolder folder(platform::realSystem(), empty.path());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(check::runCheck(folder, {}, out, err, model::PathStyle::posix()), checkVerdict::refused);
    EXPECT_EQ(err.str(), "quorba: no definition (*.quorba.ini) in " + empty.path() + "\n");
}

// The same rules with the Windows separator and drive letters.
TEST(definitionCheckWindowsTest, FindsTheSameFaultsInTheWindowsStyle) {
    // Has no summary and no verdict, unlike findingRow: these rows call checkDefinition, which
    // returns findings and leaves the summary and the verdict to runCheck.
    struct windowsRow {
        const char* name;
        const char* instructions;
        std::vector<std::string> findings;
    };
    const std::vector<windowsRow> rows = {
        {"drive colons are no separating colon",
         "d:\\www\\*\\ { *.c : old ( d:\\bak\\$@ d:\\src\\$@ ) cc $@ ; }",
         {"2:13: error: expression without \":\" between its targets and its sources (a \":\" followed by \"\\\" "
          "is a drive colon): expected \"FILE : TERMS ( TARGETS : SOURCES ) COMMAND ;\", found \"*.c : old ( "
          "d:\\bak\\$@ d:\\src\\$@ ) cc $@\""}},
        {"a share is rooted", "\\\\server\\www\\*\\ { *.c : old ( \\\\server\\o\\$@ : $@ ) cc $@ ; }", {}},
        {"a server without a share is not rooted",
         "\\\\server\\ { *.c : old ( d:\\o\\$@ : $@ ) cc $@ ; }",
         {"2:1: error: folder selector \"\\\\server\\\" is not rooted: expected a drive letter, \":\" and "
          "\"\\\", or a share (\"\\\\server\\share\\\") at its start, found \"\\\""}},
        {"a share whose server is a wildcard fixes nothing",
         "\\\\*\\www\\ { *.c : old ( d:\\o\\$@ : $@ ) cc $@ ; }",
         {"2:1: error: instruction refused: expected \"FOLDER { EXPRESSIONS }\" with a fixed folder in front, found "
          "\"\\\\*\\www\\ { *.c : old ( d:\\o\\$@ : $@ ) cc $@ ; }\""}},
        {"shadowed in a folder below",
         "d:\\www\\*\\ { *.c : old ( d:\\o\\$@ : $@ ) cc $@ ; src\\\\*.c : old ( $@.o : $@ ) cc $@ ; }",
         {"2:48: warning: expression can never claim a file: the expression at 2:13 (\"*.c\") claims every file "
          "it would (\"src\\\\*.c\")"}},
        {"a taken instruction has no findings", "d:\\www\\site\\*\\ { *.c : old ( d:\\o\\$@ : $@ ) cc $@ ; }", {}},
    };
    for (const windowsRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = std::string("[instructions]\r\n") + row.instructions + "\r\n";
        // Each path is said to be a folder, so no row gets a warning about a missing folder and
        // the test touches no file system; that lets it run on hosts without drives or shares.
        // listError is left out, which means that each folder can be listed.
        const definitionReport report = checkDefinition(bytes, {}, model::PathStyle::windows(),
                                                        [](const std::string&) { return platform::entryKind::folder; });
        std::vector<std::string> lines;
        for (const finding& item : report.findings) {
            // With an empty file name the line begins with the ":" that separates the name from
            // the place, as in ":2:13: error: ...". Taking off that one character leaves the form
            // in which the rows are written; it relies on each finding here having a place.
            lines.push_back(formatFinding(item, "").substr(1));
        }
        EXPECT_EQ(lines, row.findings);
    }
}

} // namespace
} // namespace quorba::check
