#include "tests/e2e/e2eFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace quorba::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* debounce = "400";

// Splits at line breaks. A final break adds no empty entry, but a blank line inside stays:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& word) {
    std::size_t found = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++found;
    return found;
}

/// The files a log lists as selected, as "folder/name" below the decided folder.
std::vector<std::string> listedFiles(const std::string& log) {
    std::vector<std::string> files;
    std::string folder;
    for (const std::string& line : lines(log)) {
        // A file line starts with two spaces and has tabs, with the name after the last one. Below
        // the folder line "sub/", the line "  none \tsh\t\tb.c" gives "sub/b.c".
        if (line.rfind("  ", 0) == 0 && line.find('\t') != std::string::npos)
            files.push_back(folder + line.substr(line.rfind('\t') + 1));
        else if (!line.empty() && line.back() == '/' && line.front() != '[')
            folder = line == "/" ? "" : line;
    }
    // Sorted, as ranSince sorts too, so the two lists compare equal whatever order the walk or the
    // commands took.
    std::sort(files.begin(), files.end());
    return files;
}

/// quorba with these arguments, watched over by the test.
launchOptions watching(std::vector<std::string> arguments,
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
    launchOptions options;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    return options;
}

class Watch : public quorbaE2E {
protected:
    void SetUp() override {
        adoptOrphans(); // the end command outlives the watch
        // A second application folder with the same definition: its --level 2
        // run lists what a full sync would run, while the watch still waits.
        writeDefinition("w.quorba.ini", definition("*.c"));
        folder.makeFolder("full");
        writeScript("build.sh", "cp \"@R/src/$1\" \"@R/src/${1%.*}.o\"\necho \"$1\" >> @R/ran.log\n");
        writeFile("lib/common.h");
        writeFile("src/a.c");
        writeFile("src/sub/b.c");
        writeFile("src/readme.txt");
    }

    static std::string definition(const std::string& pattern) {
        return "[command]\nend=sh @R/bin/end.sh\n[instructions]\n@R/src//* {\n  " + pattern +
               " : old none ( @R/src/$@.o : @R/src/$@ @R/lib/common.h ) sh @R/bin/build.sh $@ ;\n}\n";
    }
    void editDefinition(const std::string& pattern) const {
        // Through a new file renamed over the old, as editors save.
        writeFile("app/new.tmp", expected(definition(pattern)));
        fs::rename(folder / "app/new.tmp", folder / "app/w.quorba.ini");
    }
    std::vector<std::string> fullListing() const {
        fs::copy_file(folder / "app/w.quorba.ini", folder / "full/w.quorba.ini", fs::copy_options::overwrite_existing);
        return listedFiles(runQuorba({"--sync", "--app-dir", folder / "full", "--level", "2"}).out);
    }
    std::vector<std::string> ranSince(std::size_t& seen) const {
        std::vector<std::string> all =
            folder.exists("ran.log") ? lines(folder.readFile("ran.log")) : std::vector<std::string>{};
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        std::sort(fresh.begin(), fresh.end());
        return fresh;
    }
    /// An end command that notes each of its runs.
    static constexpr const char* endScript = "echo end >> @R/end.log\n";
    /// What the end commands noted. The end command is started, not waited
    /// for: the note is read once every command the watch left has ended.
    std::string endCommandsRun() {
        if (!waitForOrphans())
            return "(a command still running)";
        return folder.exists("end.log") ? folder.readFile("end.log") : "(no end command)";
    }
    /// The output once it ends in a sync that found nothing and has not grown
    /// for a while (the watch is idle again). Quiet time alone is not enough
    /// on a loaded machine, where the sync the commands' writes bring can
    /// start late.
    static std::string settled(quorbaProcess& watch, std::size_t atLeast) {
        const auto idle = [](const std::string& text) {
            const std::string last = "processing:0files\n";
            return text.size() >= last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
        };
        std::string last = watch.outputSoFar();
        auto quietSince = std::chrono::steady_clock::now();
        const auto deadline = quietSince + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            std::string now = watch.outputSoFar();
            if (now != last) {
                last = now;
                quietSince = std::chrono::steady_clock::now();
            } else if (now.size() >= atLeast && idle(now) && std::chrono::steady_clock::now() - quietSince > 1200ms) {
                break;
            }
        }
        return last;
    }
};

TEST_F(Watch, EachChangeRunsWhatAFullSyncWouldAndTheCommandsWritesEndInOneQuietSync) {
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", debounce}));
    std::string output = settled(watch, 1);
    std::size_t seen = 0;
    EXPECT_EQ(ranSince(seen), (std::vector<std::string>{"a.c", "sub/b.c"}));
    // The first sync shows as --sync does; the targets it wrote bring one quiet sync.
    EXPECT_EQ(output, expected("[ @R/src//* ]\n/\n  none \tsh\t\ta.c\nsub/\n  none \tsh\t\tb.c\n\n") + summary(2) +
                          "processing:0files\n");

    struct change {
        const char* what;
        std::function<void()> make;
    };
    const auto now = [this](const char* relative) {
        fs::last_write_time(folder / relative, fs::file_time_type::clock::now());
    };
    const std::vector<change> changes = {
        {"a source touched", [&] { now("src/a.c"); }},
        {"a source created", [&] { writeFile("src/c.c", "", -1); }},
        {"a source renamed", [&] { fs::rename(folder / "src/c.c", folder / "src/d.c"); }},
        {"a source removed", [&] { fs::remove(folder / "src/a.c"); }},
        {"a folder created", [&] { folder.makeFolder("src/new"); }},
        {"the folder filled", [&] { writeFile("src/new/n.c", "", -1); }},
        {"a target deleted", [&] { fs::remove(folder / "src/sub/b.o"); }},
        {"a source outside the tree changed", [&] { now("lib/common.h"); }},
        {"the definition edited to a new pattern", [&] { editDefinition("*.txt"); }},
    };
    for (const change& c : changes) {
        c.make();
        const std::vector<std::string> wanted = fullListing();
        const std::string after = settled(watch, output.size() + 1);
        const std::string shown = after.substr(output.size());
        output = after;
        EXPECT_EQ(ranSince(seen), wanted) << c.what << "\n" << shown;
        // Commands that ran bring one more sync, which finds nothing; none runs again.
        EXPECT_EQ(count(shown, "processing:"), wanted.empty() ? 1u : 2u) << c.what << "\n" << shown;
        EXPECT_TRUE(shown.size() >= 18 && shown.substr(shown.size() - 18) == "processing:0files\n") << c.what << "\n"
                                                                                                    << shown;
        EXPECT_EQ(listedFiles(shown), wanted) << c.what << ": it shows what it ran\n" << shown;
        if (!wanted.empty()) {
            EXPECT_EQ(shown.rfind("-- ", 0), 0u) << c.what << ": a line with the time first\n" << shown;
        }
    }

    writeScript("end.sh", endScript);
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(endCommandsRun(), "end\n") << "the end command once";
    EXPECT_EQ(outcome.out, output) << "nothing after the last sync";
}

TEST_F(Watch, OnlyTheFoldersWithFilesToRunAreShownAndTheReportIsRewritten) {
    for (int i = 0; i < 5; ++i)
        writeFile("src/f" + std::to_string(i) + "/x.c");
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "200", "--level", "1"}));
    std::string output = settled(watch, 1);
    fs::remove(folder / "src/f3/x.o");
    const std::string shown = settled(watch, output.size() + 1).substr(output.size());
    const std::vector<std::string> shownLines = lines(shown);
    ASSERT_GE(shownLines.size(), 3u) << shown;
    EXPECT_EQ(shownLines[1], "f3/");
    EXPECT_EQ(shownLines[2], "  0002 none \tsh\t\tx.c");
    EXPECT_EQ(count(shown, "/\n"), 1u) << "no other folder line\n" << shown;
    // Each sync rewrites the report as a --sync would write it: the last one,
    // which the target written brought, found nothing, every folder's line included.
    const std::string written = report();
    EXPECT_NE(written.find("\r\nf0/\r\n"), std::string::npos) << written;
    runQuorba({"--sync", "--app-dir", app(), "--level", "1"});
    EXPECT_EQ(written, report());
    // Settled, the watch waits for changes: a signal ends the watch, no command.
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_NE(outcome.err.find("quorba: ending the watch\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("again ends"), std::string::npos) << outcome.err;
}

// Commands that overlap keep their entries open while the walk goes on: the
// watch still shows what one job would, folder by folder, and a folder in
// which nothing was selected shows nothing, also after a folder whose command runs.
TEST_F(Watch, WithJobsEachSyncShowsWhatOneJobWould) {
    writeScript("build.sh", "sleep 0.3\ncp \"@R/src/$1\" \"@R/src/${1%.*}.o\"\necho \"$1\" >> @R/ran.log\n");
    for (int i = 0; i < 4; ++i)
        writeFile("src/f" + std::to_string(i) + "/x.c");
    const std::string oneJob = runQuorba({"--sync", "--app-dir", app(), "--level", "1"}).out;
    ASSERT_NE(oneJob.find("processing:6files\n"), std::string::npos) << oneJob;
    // The folders in walk order, each with the target its source makes.
    std::vector<std::pair<std::string, std::string>> walked;
    for (const std::string& line : lines(oneJob)) {
        if (!line.empty() && line.back() == '/' && line.front() != '[')
            walked.emplace_back(line, "src/" + (line == "/" ? "" : line) +
                                          (line == "sub/" ? "b.o"
                                           : line == "/"  ? "a.o"
                                                          : "x.o"));
    }
    ASSERT_EQ(walked.size(), 6u) << oneJob;
    for (const auto& [shown, target] : walked)
        fs::remove(folder / target);

    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "200", "--level", "1", "-j", "4"}));
    std::string output = settled(watch, 1);
    EXPECT_EQ(output, oneJob + "processing:0files\n");
    std::size_t seen = 0;
    ranSince(seen);

    // Every other folder gets a stale target, the others a file no expression selects.
    std::set<std::string> stale;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        if (i % 2 == 0) {
            fs::remove(folder / walked[i].second);
            stale.insert(walked[i].first);
        } else {
            writeFile(walked[i].second.substr(0, walked[i].second.rfind('/') + 1) + "notes.txt", "", -1);
        }
    }
    const std::string shown = settled(watch, output.size() + 1).substr(output.size());
    EXPECT_EQ(ranSince(seen).size(), 3u);
    // The blocks of those folders as the one-job log has them, in its order.
    std::string blocks;
    bool kept = false;
    for (const std::string& line : lines(oneJob.substr(0, oneJob.find("\n\n_")))) {
        if (!line.empty() && line.back() == '/' && line.front() != '[')
            kept = stale.count(line) > 0;
        if (kept)
            blocks += line + "\n";
    }
    ASSERT_EQ(shown.rfind("-- ", 0), 0u) << shown;
    // The last folder shows nothing, nor the blank line that ends the instruction.
    EXPECT_EQ(shown.substr(shown.find('\n') + 1), blocks + summary(3) + "processing:0files\n");
    watch.interrupt();
    EXPECT_EQ(watch.finish().exitStatus, 0);
}

// src and its seven subfolders are more than the three watches allowed here, so changes in some
// folders can only be noticed by the rescan.
TEST_F(Watch, PastTheLimitOfWatchesItSaysSoOnceAndRescansTheRest) {
    for (int i = 0; i < 6; ++i)
        writeFile("src/f" + std::to_string(i) + "/x.c");
    quorbaProcess watch(
        watching({"--watch", "--app-dir", app(), "--debounce", "100", "--poll", "0.3"}, {{"QUORBA_WATCH_LIMIT", "3"}}));
    std::string output = settled(watch, 1);
    std::size_t seen = 0;
    // The result is dropped: the call only moves seen past the first sync, so the loop counts new
    // runs alone.
    ranSince(seen);
    for (const char* source : {"src/f0/x.c", "src/f5/x.c", "src/sub/b.c"}) {
        fs::last_write_time(folder / source, fs::file_time_type::clock::now());
        output = settled(watch, output.size() + 1);
        // substr(4) drops "src/", which leaves the name as the build script logs it: "src/f0/x.c"
        // becomes "f0/x.c".
        EXPECT_EQ(ranSince(seen), std::vector<std::string>{std::string(source).substr(4)}) << source;
    }
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(count(outcome.err, "limit of watched folders"), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("fs.inotify.max_user_watches"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("rescanned every 0.3 s"), std::string::npos) << outcome.err;
}

TEST_F(Watch, CtrlCDuringASyncEndsTheWatchAfterItWithTheEndCommandOnce) {
    writeScript("end.sh", endScript);
    writeScript("build.sh", "touch @R/started\nsleep 1\necho \"$1\" >> @R/ran.log\n");
    quorbaProcess watch(watching({"--watch", "--app-dir", app()}));
    ASSERT_TRUE(waitForFile(folder / "started"));
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_NE(outcome.err.find("stopping the run after the current command"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("processing:"), std::string::npos) << "the sync ends with its summary";
    EXPECT_EQ(endCommandsRun(), "end\n");
    EXPECT_EQ(outcome.signal, 0);
}

// After Ctrl+C the watch exits as its last sync would as --sync: 1 when a
// file failed. The commands write nothing, so the first sync is the last.
// Its failed files are the same memory --sync reads.
TEST_F(Watch, CtrlCEndsWithTheLastSyncsStatusAndTheFailuresAreRemembered) {
    writeDefinition("w.quorba.ini", "[instructions]\n@R/src//* {\n  *.c : none ( @R/made/$@.o : ) sh @R/bin/build.sh $@ ;\n}\n");
    writeScript("build.sh", "case \"$1\" in sub/*) exit 3 ;; esac\n");
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", debounce}));
    // Interrupted once the sync is over, so that its status is its own, not a Cancel's.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (watch.outputSoFar().find("processing:2files failure:1files\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_NE(outcome.out.find("b.c - failure\n   - exit status 3\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(fs::status(folder / "app/w.quorba.failures").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // With its target made by hand, only the watch's memory selects b.c.
    writeFile("made/sub/b.o");
    writeFile("made/a.o");
    const launchOutcome listed = runQuorba({"--sync", "--app-dir", app(), "-n"});
    EXPECT_EQ(listedFiles(listed.out), std::vector<std::string>{"sub/b.c"}) << listed.out;
    EXPECT_NE(listed.out.find("  0008 \tsh\t\tb.c\n"), std::string::npos) << listed.out;
}

// A parameter that grows past its bound is the definition's fault: the watch
// ends with the status a sync gives for it.
TEST_F(Watch, ADefinitionThatExpandsPastItsBoundEndsAsASyncDoes) {
    // Each value is the one before repeated: the last grows past 64 MiB.
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    writeDefinition("w.quorba.ini", "[parameters]\na=" + std::string(1024, 'x') + "\nb=" + repeated("$(a)", 64) +
                                        "\nc=" + repeated("$(b)", 64) + "\nd=" + repeated("$(c)", 32) +
                                        "\n[instructions]\n@R/src { * : none ( : ) echo $(d) ; }\n");
    EXPECT_EQ(runQuorba({"--sync", "--app-dir", app()}).exitStatus, 2);
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", debounce}));
    settled(watch, 1);
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_NE(outcome.err.find("grows by more than 64 MiB"), std::string::npos) << outcome.err;
}

// Each watch sync writes the report a --sync right after it writes, at every
// level: a file left to run in a folder no change reached (a failed command,
// `( : ) none`) runs again, and every folder has its line.
class WatchAsSync : public Watch, public ::testing::WithParamInterface<int> {
protected:
    static std::string tableDefinition(const std::string& ext, const std::string& more) {
        return "[parameters]\next=" + ext + "\n[instructions]\n@R/src//* {\n"
               "  *.c : old none ( @R/src/$@.$(ext) : @R/src/$@ @R/lib/common.h ) sh @R/bin/build.sh $@ "
               "@R/src/$@.$(ext) ;\n"
               "  *.bad : none ( @R/out/$@.o : ) sh @R/bin/fail.sh $@ ;\n"
               "  *.always : none ( : ) sh @R/bin/note.sh $@ ;\n" +
               more + "}\n";
    }
    void replaceDefinition(const std::string& text) const {
        writeFile("app/new.tmp", expected(text));
        fs::rename(folder / "app/new.tmp", folder / "app/w.quorba.ini");
    }
    /// The output once it grew to atLeast, ends in a summary and has not
    /// grown for a while: every sync always selects a file here.
    static void quiet(quorbaProcess& watch, std::size_t atLeast) {
        const auto summaryLast = [](const std::string& text) {
            const std::size_t lineStart = text.rfind('\n', text.size() - 2);
            return text.size() > 1 && text.back() == '\n' &&
                   text.compare(lineStart == std::string::npos ? 0 : lineStart + 1, 11, "processing:") == 0;
        };
        std::string last = watch.outputSoFar();
        auto quietSince = std::chrono::steady_clock::now();
        for (const auto deadline = quietSince + 20s; std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(50ms);
            const std::string& now = watch.outputSoFar();
            if (now != last) {
                last = now;
                quietSince = std::chrono::steady_clock::now();
            } else if (now.size() >= atLeast && summaryLast(now) &&
                       std::chrono::steady_clock::now() - quietSince > 1200ms) {
                return;
            }
        }
    }
};

TEST_P(WatchAsSync, EachSyncsReportIsTheReportOfASyncRightAfterIt) {
    const std::string level = std::to_string(GetParam());
    writeDefinition("w.quorba.ini", tableDefinition("o", ""));
    writeScript("build.sh", "cp \"@R/src/$1\" \"$2\"\necho \"$1\" >> @R/ran.log\n");
    writeScript("fail.sh", "echo \"$1\" >> @R/ran.log\nexit 3\n");
    writeScript("note.sh", "echo \"$1\" >> @R/ran.log\n");
    writeFile("src/sub/b.o", "", -1); // b.c is fresh at every level
    writeFile("rel1/r.c");
    writeFile("rel2/r.c");
    writeFile("rel2/s.c");
    fs::create_directory_symlink("../rel1", folder / "src/linked");

    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "100", "--level", level}));
    quiet(watch, 1);
    const auto now = [this](const char* relative) {
        fs::last_write_time(folder / relative, fs::file_time_type::clock::now());
    };
    struct change {
        const char* what;
        std::function<void()> make;
        bool firstFailure = false; // a --sync right after finds it remembered: status bit 8 (at level 1)
    };
    const std::vector<change> changes = {
        {"nothing yet", [] {}},
        {"a source edited", [&] { now("src/a.c"); }},
        {"a source created", [&] { writeFile("src/c.c", "", -1); }},
        {"a source renamed", [&] { fs::rename(folder / "src/c.c", folder / "src/d.c"); }},
        {"a source deleted", [&] { fs::remove(folder / "src/a.c"); }},
        {"a target deleted", [&] { fs::remove(folder / "src/sub/b.o"); }},
        {"a failing command elsewhere", [&] { writeFile("src/far/x.bad", "", -1); }, true},
        {"( : ) none", [&] { writeFile("src/sub/n.always", "", -1); }},
        {"a file nothing selects edited", [&] { now("src/readme.txt"); }},
        {"a source outside the tree edited", [&] { now("lib/common.h"); }},
        {"the definition edited",
         [&] { replaceDefinition(tableDefinition("o", "  *.txt : none ( @R/out/$@ : ) sh @R/bin/note.sh $@ ;\n")); }},
        {"a parameter edited", [&] { replaceDefinition(tableDefinition("obj", "")); }},
        {"a folder created", [&] { folder.makeFolder("src/new"); }},
        {"the folder removed", [&] { fs::remove(folder / "src/new"); }},
        {"a linked folder swapped",
         [&] {
             fs::create_directory_symlink("../rel2", folder / "src/linked.new");
             fs::rename(folder / "src/linked.new", folder / "src/linked");
         }},
    };
    for (const change& c : changes) {
        const std::size_t before = watch.outputSoFar().size();
        c.make();
        quiet(watch, &c == &changes.front() ? before : before + 1);
        const std::string watchReport = report();
        const launchOutcome sync = runQuorba({"--sync", "--app-dir", app(), "--level", level});
        std::string wanted = report();
        if (const std::size_t remembered = wanted.find("000A none"); c.firstFailure && remembered != std::string::npos)
            wanted.replace(remembered, 4, "0002");
        EXPECT_EQ(watchReport, wanted) << c.what << "\n" << sync.err;
    }
    // Ctrl+C: the status of the last sync, which the last change did not bring
    // to x.bad's folder, yet it selected x.bad (a failure, or a file listed).
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Levels, WatchAsSync, ::testing::Values(0, 1, 2, 3));

// The watch under attack: each row a way it went wrong.
class WatchFaults : public Watch {};

// A second Ctrl+C ends the running command and the watch, as --sync's does: 130.
TEST_F(WatchFaults, ASecondCtrlCEndsTheWatchWith130) {
    writeScript("build.sh", "touch @R/started\nsleep 30\n");
    quorbaProcess watch(watching({"--watch", "--app-dir", app()}));
    ASSERT_TRUE(waitForFile(folder / "started"));
    watch.interrupt();
    ASSERT_TRUE(watch.waitForError("stopping the run")) << "the first Ctrl+C answered";
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    EXPECT_NE(outcome.err.find("ending the running command"), std::string::npos) << outcome.err;
}

// A definition deleted during the watch ends it with the reason, as a
// missing one refuses the start; one turned into a folder too.
TEST_F(WatchFaults, ADefinitionDeletedOrUnreadableEndsTheWatch) {
    struct row {
        const char* name;
        std::function<void(const tempFolder&)> spoil;
        const char* reason;
    };
    const row rows[] = {
        {"deleted", [](const tempFolder& f) { fs::remove(f / "app/w.quorba.ini"); }, "was deleted"},
        {"turned into a folder",
         [](const tempFolder& f) {
             fs::remove(f / "app/w.quorba.ini");
             fs::create_directory(f / "app/w.quorba.ini");
         },
         "w.quorba.ini"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (fs::is_directory(folder / "app/w.quorba.ini"))
            fs::remove(folder / "app/w.quorba.ini");
        writeDefinition("w.quorba.ini", definition("*.c"));
        launchOptions options = watching({"--watch", "--app-dir", app(), "--debounce", "100"});
        options.limit = 30s;
        quorbaProcess watch(options);
        settled(watch, 1);
        r.spoil(folder);
        const launchOutcome outcome = watch.finish();
        EXPECT_FALSE(outcome.killedAtLimit) << "the watch went on";
        EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(r.reason), std::string::npos) << outcome.err;
    }
}

// A folder where a new name came every 100 ms held a real change back for as
// long as the stream lasted: past the ceiling the sync starts anyway.
TEST_F(WatchFaults, AStreamOfNewNamesHoldsNoSyncBackPastTheCeiling) {
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "300", "--debounce-max", "1500"}));
    settled(watch, 1);
    std::size_t seen = 0;
    ranSince(seen);
    std::atomic<bool> stop{false};
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            writeFile("src/sub/noise" + std::to_string(i) + ".txt", "", -1);
            std::this_thread::sleep_for(100ms);
        }
        writing = false;
    });
    fs::last_write_time(folder / "src/a.c", fs::file_time_type::clock::now());
    std::vector<std::string> ran;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         ran.empty() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        ran = ranSince(seen);
    }
    const bool stillWriting = writing;
    stop = true;
    writer.join();
    EXPECT_EQ(ran, std::vector<std::string>{"a.c"});
    EXPECT_TRUE(stillWriting) << "the sync waited for the stream of names to end";
    watch.interrupt();
    watch.finish();
}

// Commands that write into the watched tree without making their targets
// brought a sync about five times a second without end: what a sync's own
// commands change brings one more sync at most, said once, and the watch
// then waits for a change from elsewhere, which it still follows.
TEST_F(WatchFaults, ADefinitionThatKeepsMakingItselfStaleSyncsOnceMoreThenWaits) {
    writeDefinition("w.quorba.ini",
                    "[instructions]\n@R/src//* { *.c : none ( @R/never/$@.o : ) sh @R/bin/note.sh $@ ; }\n");
    writeScript("note.sh", "echo \"$1\" >> @R/ran.log\ndate +%N > @R/src/stamp.txt\n");
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "100"}));
    const std::string said = "keep changing what it watches";
    const auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return done();
    };
    ASSERT_TRUE(until([&] { return watch.errorSoFar().find(said) != std::string::npos; })) << watch.outputSoFar();
    std::size_t seen = 0;
    // The first sync, and the one its writes brought: each runs every file, as a --sync would.
    EXPECT_EQ(ranSince(seen), (std::vector<std::string>{"a.c", "a.c", "sub/b.c", "sub/b.c"}));
    EXPECT_EQ(count(watch.outputSoFar(), "processing:"), 2u);

    writeFile("src/c.c", "", -1);
    EXPECT_TRUE(until([&] { return count(watch.outputSoFar(), "processing:") == 4; })) << watch.outputSoFar();
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(count(outcome.out, "processing:"), 4u) << outcome.out;
    EXPECT_EQ(ranSince(seen), (std::vector<std::string>{"a.c", "a.c", "c.c", "c.c", "sub/b.c", "sub/b.c"}));
    EXPECT_EQ(count(outcome.err, said), 1u) << outcome.err;
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
}

// An atomic swap of a linked root (current -> rel1, then a link to rel2
// renamed over it) was never seen: it is a change of the whole tree.
TEST_F(WatchFaults, ASwapOfALinkedRootIsAChangeOfTheWholeTree) {
    writeFile("rel1/src/a.c");
    writeFile("rel2/src/a.c");
    writeFile("rel2/src/b.c");
    fs::create_directory_symlink("rel1", folder / "current");
    writeDefinition(
        "w.quorba.ini",
        "[instructions]\n@R/current/src//* { *.c : none ( @R/current/src/$@_o : ) sh @R/bin/mark.sh $@ ; }\n");
    writeScript("mark.sh", "touch \"@R/current/src/$1_o\"\necho \"$(readlink @R/current) $1\" >> @R/ran.log\n");
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "100"}));
    settled(watch, 1);
    std::size_t seen = 0;
    EXPECT_EQ(ranSince(seen), std::vector<std::string>{"rel1 a.c"});

    fs::create_directory_symlink("rel2", folder / "current.new");
    fs::rename(folder / "current.new", folder / "current");
    std::vector<std::string> ran;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         ran.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        const std::vector<std::string> fresh = ranSince(seen);
        ran.insert(ran.end(), fresh.begin(), fresh.end());
    }
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"rel2 a.c", "rel2 b.c"}));
    // The new tree is watched: a change there is followed too.
    writeFile("rel2/src/c.c", "", -1);
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         ran.size() < 3 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        const std::vector<std::string> fresh = ranSince(seen);
        ran.insert(ran.end(), fresh.begin(), fresh.end());
    }
    EXPECT_NE(std::find(ran.begin(), ran.end(), "rel2 c.c"), ran.end());
    watch.interrupt();
    EXPECT_EQ(watch.finish().exitStatus, 0);
}

// A plain folder on the way to the tree, or the tree itself, renamed away and
// replaced by another is a change of the whole tree, as a swapped link is; the
// new folders are followed in their turn.
TEST_F(WatchFaults, AFolderOnTheWayReplacedIsAChangeOfTheWholeTree) {
    writeFile("srv/a/src/a.c", "first");
    writeDefinition("w.quorba.ini",
                    "[instructions]\n@R/srv/a/src//* { *.c : none ( @R/srv/a/src/$@_o : ) sh @R/bin/mark.sh $@ ; }\n");
    writeScript("mark.sh", "touch \"@R/srv/a/src/$1_o\"\necho \"$(cat @R/srv/a/src/$1) $1\" >> @R/ran.log\n");
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "100"}));
    settled(watch, 1);
    std::size_t seen = 0;
    EXPECT_EQ(ranSince(seen), std::vector<std::string>{"first a.c"});
    const std::string replacedFolders[] = {"srv/a/src", "srv/a", "srv"};
    for (std::size_t i = 0; i < std::size(replacedFolders); ++i) {
        const std::string& moved = replacedFolders[i];
        const std::string mark = "new" + std::to_string(i);
        // The new tree is made beside, then renamed into the old one's place.
        const std::string below = std::string("srv/a/src").substr(moved.size());
        writeFile("next" + below + "/a.c", mark);
        writeFile("next" + below + "/b.c", mark);
        const std::size_t shown = watch.outputSoFar().size();
        fs::rename(folder / moved, folder / (moved + ".old"));
        fs::rename(folder / "next", folder / moved);
        settled(watch, shown + 1); // a change while a sync runs may count as its own commands' doing
        EXPECT_EQ(ranSince(seen), (std::vector<std::string>{mark + " a.c", mark + " b.c"})) << moved << " replaced";
    }
    const std::size_t shown = watch.outputSoFar().size();
    writeFile("srv/a/src/c.c", "last", -1);
    settled(watch, shown + 1);
    EXPECT_EQ(ranSince(seen), std::vector<std::string>{"last c.c"}) << "the new tree is watched";
    watch.interrupt();
    EXPECT_EQ(watch.finish().exitStatus, 0);
}

/// How often the process's threads have been switched out so far: an idle
/// process that nothing wakes does not add to it.
long wakeUps(int pid) {
    long total = 0;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Every entry on the way to the tree was watched in its parent, so an idle
// watch under a busy folder such as /tmp woke for each change beside the
// way; only a link there can bring another tree.
TEST_F(WatchFaults, ChangesBesideTheWayToTheTreeDoNotWakeTheWatch) {
    quorbaProcess watch(watching({"--watch", "--app-dir", app(), "--debounce", "100"}));
    const std::string output = settled(watch, 1);
    const long before = wakeUps(watch.id());
    int made = 0;
    for (const auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until; ++made) {
        const std::string name = "busy" + std::to_string(made % 10);
        writeFile(name, "", -1);
        writeFile("other/" + name, "", -1);
        fs::remove(folder / name);
        std::this_thread::sleep_for(2ms);
    }
    const long woken = wakeUps(watch.id()) - before;
    EXPECT_LT(woken, 20) << made << " changes beside the tree";
    watch.interrupt();
    const launchOutcome outcome = watch.finish();
    EXPECT_EQ(outcome.out, output) << "no sync";
}

} // namespace
} // namespace quorba::testing
