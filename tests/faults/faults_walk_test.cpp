#include "tests/faults/faultFixture.h"

#include <chrono>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

// Copies tree/$@ to out/$@ with whatever name it has; step.sh may first do
// something to the tree (per row), given the file's relative path.
constexpr const char* copyCommand = "sh @R/bin/step.sh '@R/tree/$@' '@R/out/$@' '$@'";
constexpr const char* copyScript = "case \"$3\" in c/*) %STEP% ;; esac\n"
                                   "mkdir -p \"$(dirname \"$2\")\" && cp \"$1\" \"$2\"\n";

struct walkRow {
    const char* name;
    std::function<void(faultRun&)> setUp;
    const char* selector; // the folder selector, below @R/tree
    const char* step;     // what step.sh does when it copies a file of c/
    bool asNobody;
    std::size_t processed;
    std::size_t failed;
    int exitStatus;
    std::vector<std::string> logHolds; // pieces of standard output ("@R" allowed)
    const char* errHolds;              // a piece of standard error, or empty
    std::vector<std::string> mayTouch; // besides out/
};

void threeFolders(faultRun& run) {
    for (const char* name : {"tree/a/x.txt", "tree/b/x.txt", "tree/c/x.txt"}) {
        run.writeFile(name, name);
    }
}

// A folder of that name holding a file of that name (cut to fit 255 bytes
// with its ".txt").
void nameRow(faultRun& run, const std::string& name) {
    run.writeFile("tree/" + name + "/" + name.substr(0, 251) + ".txt", "content of " + name);
}

const std::string blank = "with blank";
const std::string newline = "new\nline";
const std::string invalidUtf8 = "bad\xff\xfe\xc3(utf8";
const std::string longName(255, 'n');

const walkRow rows[] = {
    {"FolderRemovedByAnEarlierCommand",
     threeFolders,
     "/*",
     "rm -rf @R/tree/a",
     false,
     2,
     0,
     0,
     {"c/\n", "b/\n", "a/\n\n"},
     "",
     {"tree/a", "tree/a/x.txt"}},
    {"FolderMadeUnreadableByAnEarlierCommand",
     threeFolders,
     "/*",
     "chmod 000 @R/tree/a",
     true,
     2,
     0,
     1,
     {"c/\n", "b/\n", "a/\n\n"},
     "@R/tree/a",
     {"tree/a"}},
    {"FolderUnreadableFromTheStart",
     [](faultRun& run) {
         threeFolders(run);
         run.writeFile("tree/b/deeper/y.txt", "y");
         ::chmod((run.folder / "tree/b").c_str(), 0);
     },
     "//*",
     "true",
     true,
     1,
     0,
     1,
     {"c/\n"},
     "@R/tree/b",
     {}},
    {"SymbolicLinkLoop",
     [](faultRun& run) {
         threeFolders(run);
         std::filesystem::create_directory_symlink("..", run.folder / "tree/a/up");
         std::filesystem::create_directory_symlink(".", run.folder / "tree/b/self");
         std::filesystem::create_directory_symlink(run.folder / "tree", run.folder / "tree/c/root");
     },
     "//*",
     "true",
     false,
     3,
     0,
     0,
     {"c/\n", "b/\n", "a/\n"},
     "",
     {}},
    {"FiftyThousandEntries",
     [](faultRun& run) {
         threeFolders(run);
         run.folder.makeFolder("tree/big");
         for (int i = 0; i < 40000; ++i) {
             ::close(
                 ::open((run.folder / "tree/big/f" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0644));
         }
         for (int i = 0; i < 10000; ++i) {
             run.folder.makeFolder("tree/big/d" + std::to_string(i));
         }
     },
     "//*",
     "true",
     false,
     3,
     0,
     0,
     {"big/d9999/\n", "big/\n"},
     "",
     {}},
    {"NameWithABlank",
     [](faultRun& run) { nameRow(run, blank); },
     "/*",
     "true",
     false,
     1,
     0,
     0,
     {blank + "/\n", "\t" + blank.substr(0, 251) + ".txt\n"},
     "",
     {}},
    {"NameWithANewline",
     [](faultRun& run) { nameRow(run, newline); },
     "/*",
     "true",
     false,
     1,
     0,
     0,
     // The line break in the names is shown as an escape.
     {"new\\x0Aline/\n", "\tnew\\x0Aline.txt\n"},
     "",
     {}},
    {"NameOfInvalidUtf8",
     [](faultRun& run) { nameRow(run, invalidUtf8); },
     "/*",
     "true",
     false,
     1,
     0,
     0,
     {invalidUtf8 + "/\n", "\t" + invalidUtf8.substr(0, 251) + ".txt\n"},
     "",
     {}},
    {"NameOf255Bytes",
     [](faultRun& run) { nameRow(run, longName); },
     "/*",
     "true",
     false,
     1,
     0,
     0,
     {longName + "/\n", "\t" + longName.substr(0, 251) + ".txt\n"},
     "",
     {}},
};

void PrintTo(const walkRow& row, std::ostream* out) { *out << row.name; }

class FolderWalkFaults : public faultRun, public ::testing::WithParamInterface<walkRow> {};

TEST_P(FolderWalkFaults, RunEndsIdleAndTouchesOnlyItsTargets) {
    const walkRow& row = GetParam();
    if (row.asNobody && cannotRunAsNobody()) {
        return;
    }
    row.setUp(*this);
    std::string script = copyScript;
    script.replace(script.find("%STEP%"), 6, row.step);
    writeScript("step.sh", script);
    writeDefinition(std::string("[instructions]\n@R/tree") + row.selector + " {\n  *.txt : none ( @R/out/$@ : ) " +
                    copyCommand + " ;\n  * : old ( @R/tree/$@ : @R/tree/$@ ) true ;\n}\n");
    if (row.asNobody) {
        giveToNobody();
    }
    launchOptions options;
    options.asNobody = row.asNobody;
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, row.processed, row.failed, row.exitStatus);
    for (const std::string& piece : row.logHolds) {
        EXPECT_NE(outcome.out.find(expected(piece)), std::string::npos) << "no \"" << piece << "\" in:\n"
                                                                        << outcome.out;
    }
    if (*row.errHolds != '\0') {
        EXPECT_NE(outcome.err.find(expected(row.errHolds)), std::string::npos) << outcome.err;
    } else {
        EXPECT_EQ(outcome.err, "");
    }
    std::vector<std::string> allowed = row.mayTouch;
    allowed.push_back("out/");
    expectTouchedOnly(allowed);
    // Every file the run selected was copied whole.
    for (const auto& [path, description] : after) {
        if (path.rfind("out/", 0) == 0 && description.find(" file ") != std::string::npos) {
            EXPECT_EQ(folder.readFile(path), folder.readFile("tree/" + path.substr(4))) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderWalkFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<walkRow>& row) { return std::string(row.param.name); });

// Forty levels, each holding two links to the next: a walk that entered a
// folder again for each route would meet the last level 2^40 times.
TEST_F(faultRun, LinksInEveryLevelAreWalkedOnce) {
    constexpr int levels = 40;
    folder.makeFolder("levels/n0");
    for (int level = 0; level < levels; ++level) {
        const std::string next = "n" + std::to_string(level + 1);
        folder.makeFolder("levels/" + next);
        for (const char* link : {"a", "b"}) {
            std::filesystem::create_directory_symlink("../" + next,
                                                      folder / ("levels/n" + std::to_string(level) + "/" + link));
        }
    }
    writeFile("levels/n" + std::to_string(levels) + "/x.txt", "deep");
    // The start is the first level itself: the kernel follows at most 40 links in a path.
    writeDefinition("[instructions]\n@R/levels/n0//* {\n  *.txt : none ( @R/out/$@ : ) true ;\n}\n");
    launchOptions options;
    options.arguments = {"--level", "2"};
    options.limit = std::chrono::seconds(30);
    const launchOutcome outcome = sync(options);

    // Level 2 lists what is stale without running it, so the one file counts as failed.
    expectIdleEnd(outcome, 1, 1);
    EXPECT_LT(outcome.took, std::chrono::seconds(1));
    // Each real folder once, where the walk first meets it: through the b links.
    std::string deepest = "\nb";
    for (int level = 1; level < levels; ++level) {
        deepest += "/b";
    }
    EXPECT_NE(outcome.out.find(deepest + "/\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("/a/"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("\na/"), std::string::npos) << outcome.out;
    expectTouchedOnly({});
}

// /sys links back and across at every depth.
TEST_F(faultRun, WalkOfTheSysTreeEnds) {
    if (!std::filesystem::is_directory("/sys/devices")) {
        GTEST_SKIP() << "no /sys here";
    }
    writeDefinition("[instructions]\n/sys//* { *.none-such : none ( @R/out/$@ : ) true ; }\n");
    launchOptions options;
    options.limit = std::chrono::seconds(60);
    const launchOutcome outcome = sync(options);
    expectIdleEnd(outcome, 0, 0, -1, true);
    EXPECT_NE(outcome.out.find("devices/\n"), std::string::npos);
}

} // namespace
} // namespace quorba::testing
