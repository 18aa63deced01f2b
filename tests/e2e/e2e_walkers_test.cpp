#include "tests/e2e/e2eFixture.h"

#include <array>
#include <filesystem>
#include <functional>
#include <regex>

namespace quorba::testing {
namespace {

std::string withoutHandles(const std::string& text) {
    return std::regex_replace(text, std::regex("(hProcess|lnghFile):-?[0-9]+"), "$1:N");
}

// Folders enough that the walkers are well ahead of the run when its
// commands change what they have already looked at.
void fillTree(const appFolderRun& run, const std::string& top) {
    for (int f = 0; f < 24; ++f) {
        for (int i = 0; i < 12; ++i) {
            run.writeFile(top + "/fill" + std::to_string(f) + "/f" + std::to_string(i) + ".txt", "x");
        }
    }
}

class Walkers;
void prepareChain(const Walkers& run);

class Walkers : public quorbaE2E {
public:
    struct row {
        const char* name;
        std::function<void(const Walkers&)> prepare; // the tree, the scripts, the definition
        std::vector<std::string> options;
    };

    /// A run with walkers on a freshly prepared tree: its log and its report.
    std::pair<launchOutcome, std::string> runWith(const row& r, const char* walkers) const {
        std::filesystem::remove_all(folder / "t");
        std::filesystem::remove_all(folder / "out");
        folder.makeFolder("out");
        r.prepare(*this);
        std::vector<std::string> options{"--level", "1", "--walkers", walkers};
        options.insert(options.end(), r.options.begin(), r.options.end());
        launchOutcome outcome = sync(options);
        return {std::move(outcome), report()};
    }

    void link(const std::string& target, const std::string& name) const {
        std::filesystem::create_directory_symlink(target, folder / name);
    }
};

// *.c to *.o, then a second instruction puts the *.o files into a program.
void prepareChain(const Walkers& run) {
    fillTree(run, "t");
    for (const char* name : {"t/x/a.c", "t/x/b.c", "t/y/c.c", "t/y/z/d.c"}) {
        run.writeFile(name, name);
    }
    run.writeDefinition("steps.quorba.ini",
                        "[instructions]\n"
                        "@R/t//*{ *.c : old none ( @R/t/$@.o : @R/t/$@ ) cp @R/t/$@ @R/t/$@.o ; }\n"
                        "@R/t//*{ *.o : old none ( @R/out/prog : @R/t/$@ ) "
                        "sh -c 'cat \"$1\" >> @R/out/prog' x @R/t/$@ ; }\n");
}

// Every row is run with one walker and with eight, each on a tree made anew:
// a command may change anything, and what it changed is looked at again, so
// the log and the report are byte for byte the same.
TEST_F(Walkers, EightWalkersWriteTheLogAndReportOfOne) {
    const std::array rows{
        row{"a chain: *.c to *.o, then the *.o files to a program",
            [](const Walkers& run) { prepareChain(run); },
            {}},
        row{"the chain with three jobs", [](const Walkers& run) { prepareChain(run); }, {"--jobs", "3"}},
        row{"a command makes files and folders where the walk goes next",
            [](const Walkers& run) {
                fillTree(run, "t/a");
                fillTree(run, "t/b");
                run.writeFile("t/c/go.txt", "go");
                run.writeScript("spread.sh", "mkdir -p @R/t/a/new/deeper @R/t/b/fill3/made\n"
                                             "echo n > @R/t/a/new/deeper/n.txt\n"
                                             "echo m > @R/t/b/fill3/made/m.txt\n"
                                             "echo f > @R/t/b/fill5/f9.txt.out\n"
                                             "echo g > @R/t/b/fill7/late.txt\n");
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n@R/t//*{\n"
                                    "  go.txt : none ( @R/out/go : ) sh @R/bin/spread.sh ;\n"
                                    "  *.txt : none ( @R/t/$@.out : ) touch @R/t/$@.out ;\n}\n");
            },
            {}},
        row{"a command deletes the next file, the next target and the next folder",
            [](const Walkers& run) {
                fillTree(run, "t/a");
                for (const char* name : {"t/b/1.txt", "t/b/2.txt", "t/b/3.txt", "t/b/4.txt"}) {
                    run.writeFile(name, "n");
                }
                run.writeFile("t/b/3.txt.out", "fresh", appFolderRun::baseTime + 100);
                run.writeScript("delete.sh", "rm -f @R/t/b/2.txt @R/t/b/3.txt.out\nrm -rf @R/t/a/fill20\n");
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n@R/t//*{\n"
                                    "  1.txt : none ( @R/t/$@.out : ) sh @R/bin/delete.sh ;\n"
                                    "  *.txt : old none ( @R/t/$@.out : @R/t/$@ ) touch @R/t/$@.out ;\n}\n");
            },
            {}},
        row{"links, a link back up and two links to one folder",
            [](const Walkers& run) {
                fillTree(run, "t/real");
                run.writeFile("t/real/deep/page.txt", "p");
                run.link(run.folder / "t", "t/real/deep/up");
                run.link(run.folder / "t/real", "t/again");
                run.link(run.folder / "t/real/fill2", "t/second");
                run.link(run.folder / "t/nowhere", "t/dangling");
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n@R/t//*{ *.txt : none ( @R/t/$@.out : ) touch @R/t/$@.out ; }\n");
            },
            {}},
        row{"the descendant selectors",
            [](const Walkers& run) {
                fillTree(run, "t/w");
                for (const char* name : {"t/w/a/b/x.txt", "t/w/b/a/y.txt", "t/w/fill3/a/z.txt"}) {
                    run.writeFile(name, "d");
                }
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n"
                                    "@R/t/*/descendant::node()/a/*{ * : none ( @R/t/$@.out : ) touch @R/t/$@.out ; }\n"
                                    "@R/t//a{ * : none ( @R/t/$@.o2 : ) touch @R/t/$@.o2 ; }\n"
                                    "@R/t/*/descendant::node()/fill1{ * : ( : ) ; }\n");
            },
            {}},
        row{"a folder that cannot be listed stops the run at the failure handler",
            [](const Walkers& run) {
                fillTree(run, "t/a");
                run.link(run.folder / "t/loop2", "t/loop1");
                run.link(run.folder / "t/loop1", "t/loop2");
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n"
                                    "@R/t//*{ *.txt : none ( @R/t/$@.out : ) touch @R/t/$@.out ; }\n"
                                    "@R/t/loop1//*{ * : ( : ) ; }\n"
                                    "@R/t//*{ * : none ( @R/t/$@.never : ) touch @R/t/$@.never ; }\n");
            },
            {}},
        row{"an invalid pattern met halfway stops the run",
            [](const Walkers& run) {
                fillTree(run, "t");
                run.writeFile("t/fill4/odd.q", "q");
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n@R/t//*{\n  *.txt : none ( @R/t/$@.out : ) touch @R/t/$@.out ;\n"
                                    "  *.q[ : ( : ) ;\n}\n");
            },
            {}},
        row{"a cancel from a command halfway through",
            [](const Walkers& run) {
                fillTree(run, "t");
                run.writeFile("t/fill6/stop.txt", "s");
                run.writeScript("cancel.sh", "kill -INT $PPID\n");
                run.writeDefinition("steps.quorba.ini",
                                    "[instructions]\n@R/t//*{\n"
                                    "  stop.txt : none ( @R/t/$@.out : ) sh @R/bin/cancel.sh ;\n"
                                    "  *.txt : none ( @R/t/$@.out : ) touch @R/t/$@.out ;\n}\n");
            },
            {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto [one, oneReport] = runWith(r, "1");
        const auto [eight, eightReport] = runWith(r, "8");
        EXPECT_EQ(eight.out, one.out);
        EXPECT_EQ(eightReport, oneReport);
        // The failure handler's process id and descriptor are the system's to choose.
        EXPECT_EQ(withoutHandles(eight.err), withoutHandles(one.err));
        EXPECT_EQ(eight.exitStatus, one.exitStatus);
        EXPECT_NE(one.out.find("files"), std::string::npos) << one.out; // the run reached its summary
    }
}

TEST_F(Walkers, OptionRefusesWhatIsNoNumberOfWalkers) {
    writeDefinition("steps.quorba.ini", "[instructions]\n@R/t{ * : ( : ) ; }\n");
    for (const char* given : {"0", "65", "-1", "two", ""}) {
        SCOPED_TRACE(given);
        const launchOutcome outcome = sync({"--walkers", given});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_NE(outcome.err.find("--walkers takes a number of walker threads from 1 to 64"), std::string::npos)
            << outcome.err;
    }
}

} // namespace
} // namespace quorba::testing
