#include "tests/faults/faultFixture.h"

#include <cstdio>
#include <string>

namespace quorba::testing {
namespace {

// A name reaches the command as exactly one argument, whatever it holds and
// however the author quoted the placeholder.
struct nameRow {
    const char* name;
    std::string fileName;
};

const nameRow nameRows[] = {
    {"Blanks", "a b .txt"},
    {"BothQuotes", "it's \"q\".txt"},
    {"Backslash", "back\\slash\\.txt"},
    {"LeadingDash", "-r.txt"},
    {"Newline", "new\nline.txt"},
    {"Tab", "tab\there.txt"},
    {"CommandSubstitution", "$(touch pwned).txt"},
    {"Semicolon", "a;b.txt"},
    {"Star", "*.txt"},
    {"AllAtOnce", "x' \"-r\" \\ $(x) ; *.txt"},
};

void PrintTo(const nameRow& row, std::ostream* out) { *out << row.name; }

class NameFaults : public faultRun, public ::testing::WithParamInterface<nameRow> {};

TEST_P(NameFaults, NameArrivesAsOneArgument) {
    const nameRow& row = GetParam();
    const std::string fileName = expected(row.fileName);
    writeFile("tree/" + fileName, "a");
    writeScript("args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> @R/args.txt\n");
    writeDefinition("[instructions]\n"
                    "@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/args.sh -x $/@ '@R/$@' \"<$@>\" ; }\n");
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, 0);
    EXPECT_EQ(folder.readFile("args.txt"),
              "[-x]\n[/" + fileName + "]\n[" + expected("@R/tree/") + fileName + "]\n[<tree/" + fileName + ">]\n");
    expectTouchedOnly({"args.txt"});
}

INSTANTIATE_TEST_SUITE_P(Rows, NameFaults, ::testing::ValuesIn(nameRows),
                         [](const ::testing::TestParamInfo<nameRow>& row) { return std::string(row.param.name); });

// A page named to smuggle in "-r ." had gzip compress the whole working folder.
TEST_F(NameFaults, GzipGetsThePageAloneNotTheFolder) {
    writeFile("site/x -r . .html", "<p>");
    writeFile("keep.txt", "kept");
    writeDefinition("[instructions]\n@R/site { *.html : none ( @R/$@.gz : ) gzip -kf9 @R/$@ ; }\n");
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, 0);
    EXPECT_TRUE(folder.exists("site/x -r . .html.gz"));
    EXPECT_EQ(folder.readFile("keep.txt"), "kept");
    expectTouchedOnly({"site/x -r . .html.gz"});
}

// A file named to close the author's quotes had rm delete a folder beside it.
TEST_F(NameFaults, RemoveTakesTheUploadAloneNotTheFolderItNames) {
    const std::string fileName = "x' '-r' 'precious' 'y.tmp";
    writeFile("uploads/" + fileName, "junk");
    writeFile("precious/data.txt", "data");
    writeDefinition("[instructions]\n@R/uploads { *.tmp : none ( @R/none/$@ : ) rm -f '@R/$@' ; }\n");

    // The cmd line shows the words as a shell would read them back.
    const launchOutcome listed = sync({}, {"--level", "3"});
    expectIdleEnd(listed, 1, 1); // nothing ran, so nothing succeeded
    const std::string cmdLine = expected("\r\ncmd\trm -f \"@R/uploads/x' '-r' 'precious' 'y.tmp\"\r\n");
    EXPECT_NE(report().find(cmdLine), std::string::npos) << report();
    expectTouchedOnly({});

    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, 0);
    EXPECT_FALSE(folder.exists("uploads/" + fileName));
    EXPECT_EQ(folder.readFile("precious/data.txt"), "data");
    expectTouchedOnly({"uploads/"});
}

// A name that holds a placeholder's text is data: the date and the file
// placeholders are filled into the author's text only, so "$yy.c" never
// reaches a command as "27.c", another user's file, and never changes the
// target or source a file is tested against, at any level.
struct placeholderNameRow {
    const char* name;
    const char* fileName;
    const char* stem; // "$/@." of the name
};

const placeholderNameRow placeholderNameRows[] = {
    {"ShortYear", "$yy.c", "/$yy."}, {"LongYear", "$yyyy.c", "/$yyyy."}, {"Month", "note-$mm.c", "/note-$mm."},
    {"Day", "$dd.c", "/$dd."},       {"WholeName", "x$@y.c", "/x$@y."},  {"Extension", "a$.@.c", "/a$."},
};

void PrintTo(const placeholderNameRow& row, std::ostream* out) { *out << row.name; }

class PlaceholderNameFaults : public faultRun, public ::testing::WithParamInterface<placeholderNameRow> {};

TEST_P(PlaceholderNameFaults, NameHoldingAPlaceholderStaysAsItIs) {
    const placeholderNameRow& row = GetParam();
    const std::string fileName = row.fileName;
    // The target is older than its source, so the file is "old" only when
    // both are the files the name gives.
    writeFile("tree/" + fileName, "a", baseTime + 100);
    writeFile("out/" + fileName, "o");
    writeScript("args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> @R/args.txt\n");
    writeDefinition("[instructions]\n"
                    "@R/tree { *.c : old ( @R/out$/@ : @R/tree$/@ ) sh @R/bin/args.sh $@ $/@. @R/out$/@ ; }\n");
    const std::string target = expected("@R/out/") + fileName;
    for (const int level : {0, 1, 2, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const launchOutcome outcome = sync({}, {"--level", std::to_string(level)});
        const bool runs = level < 2;
        expectIdleEnd(outcome, 1, runs ? 0 : 1);
        const std::string status = level == 0 ? "  old \tsh" : "  0001 old \tsh";
        EXPECT_NE(report().find("\r\n" + status + "\t\t" + fileName), std::string::npos) << report();
        if (runs) {
            EXPECT_EQ(folder.readFile("args.txt"), "[tree/" + fileName + "]\n[" + row.stem + "]\n[" + target + "]\n");
            expectTouchedOnly({"args.txt"});
            std::remove((folder / "args.txt").c_str());
        } else {
            expectTouchedOnly({});
        }
        if (level == 3) {
            const std::string lines = "target\t" + target + "\r\nsource\t" + expected("@R/tree/") + fileName +
                                      "\r\ncmd\tsh " + expected("@R/bin/args.sh") + " 'tree/" + fileName + "' '" +
                                      row.stem + "' '" + target + "'\r\n";
            EXPECT_NE(report().find(lines), std::string::npos) << report();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaceholderNameFaults, ::testing::ValuesIn(placeholderNameRows),
                         [](const ::testing::TestParamInfo<placeholderNameRow>& row) {
                             return std::string(row.param.name);
                         });

// A control character in a name reaches neither the terminal nor the report
// raw: each is written as \xHH, so no name moves a terminal or forges a line.
struct escapeRow {
    const char* name;
    std::string folderName; // below tree/, or empty
    std::string fileName;
    std::string shownFolder; // the folder line
    std::string shownFile;   // the name at the end of the file line
};

const escapeRow escapeRows[] = {
    {"SetsTheTerminalTitle", "", "\x1b]0;owned\x07.txt", "/", "\\x1B]0;owned\\x07.txt"},
    {"ClearsTheScreen", "", "\x1b[2J\x1b[H.txt", "/", "\\x1B[2J\\x1B[H.txt"},
    {"ForgesTheSummaryAHeaderAndAFileLine", "",
     "a.txt\r\n" + std::string(64, '_') + "\r\nprocessing:0files\r\n[ x ]\r\n  none \tsh\t\tb.txt", "/",
     "a.txt\\x0D\\x0A" + std::string(64, '_') +
         "\\x0D\\x0Aprocessing:0files\\x0D\\x0A[ x ]\\x0D\\x0A  "
         "none \\x09sh\\x09\\x09b.txt"},
    {"C1ControlsAndDelete", "",
     "csi\xc2\x9b"
     "2J del\x7f.txt",
     "/", "csi\\x9B2J del\\x7F.txt"},
    {"InAFolderName", "\x1b[2Jdir\n", "a.txt", "\\x1B[2Jdir\\x0A/", "a.txt"},
};

void PrintTo(const escapeRow& row, std::ostream* out) { *out << row.name; }

class EscapeFaults : public faultRun, public ::testing::WithParamInterface<escapeRow> {};

TEST_P(EscapeFaults, ControlCharactersInNamesAreShownEscaped) {
    const escapeRow& row = GetParam();
    const std::string folderPart = row.folderName.empty() ? "" : row.folderName + "/";
    writeFile("tree/" + folderPart + row.fileName, "a");
    writeDefinition("[instructions]\n@R/tree//* { *.txt : none ( @R/none/$@ : ) sh -c 'exit 0' ; }\n");
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, 0);
    const std::string written = report();
    const std::string lines = "\r\n" + row.shownFolder + "\r\n  none \tsh\t\t" + row.shownFile + "\r\n";
    EXPECT_NE(written.find(lines), std::string::npos) << written;
    // Nothing of the raw name is left, in the report or on standard output.
    for (const std::string* text : {&written, &outcome.out}) {
        for (const char c : *text) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 || c == '\r' || c == '\n' || c == '\t') << "raw byte " << int(byte);
        }
        EXPECT_EQ(text->find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(text->find("\nprocessing:"), text->rfind("\nprocessing:")) << "a second summary line";
    }
    expectTouchedOnly({});
}

INSTANTIATE_TEST_SUITE_P(Rows, EscapeFaults, ::testing::ValuesIn(escapeRows),
                         [](const ::testing::TestParamInfo<escapeRow>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorba::testing
