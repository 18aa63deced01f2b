#include "tests/faults/faultFixture.h"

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
