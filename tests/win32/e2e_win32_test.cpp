// quorba.exe run headless on real folders, with commands that are small
// helper programs (qtool.exe beside quorba.exe, found as CreateProcessW
// finds a program). Each table copies both into an application folder of
// its own, as a user unpacks them. Reports are compared byte for byte, in
// Windows style.
#include "platform/system.h"
#include "platform/win32Text.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <windows.h>

#include <psapi.h>

namespace quorba::testing {
namespace {

using namespace std::chrono_literals;

struct outcome {
    // Stays -1 when the program did not start or did not end within the wait in run().
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// The search resumes behind the inserted text, so a replacement that contains what is not replaced
// again: in "a\nb" the break at 1 becomes CR LF and the search goes on at 3. what must not be
// empty.
std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Takes text with LF alone; a CR LF already in it would become CR CR LF.
std::string crLf(std::string_view text) { return replacedAll(std::string(text), "\n", "\r\n"); }

// The failure part appears only above zero: summary(6, 2) ends in "processing:6files
// failure:2files". There is no final line break, so the comparisons below add their own.
std::string summary(int processed, int failed = 0) {
    std::string text(64, '_');
    text += "\nprocessing:" + std::to_string(processed) + "files";
    if (failed > 0) {
        text += " failure:" + std::to_string(failed) + "files";
    }
    return text;
}

// A named pipe the test serves: a thread of its own reads all that is written into it.
class pipeReader {
public:
    explicit pipeReader(const std::wstring& tag)
        : name(L"\\\\.\\pipe\\quorba-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId())),
          pipe(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0,
                                  nullptr)),
          reader([this] { read(); }) {}
    ~pipeReader() { end(); }
    pipeReader(const pipeReader&) = delete;
    pipeReader& operator=(const pipeReader&) = delete;

    bool made() const { return pipe != INVALID_HANDLE_VALUE; }
    std::string path() const { return platform::win32::narrow(name); }
    std::string sofar() const {
        const std::lock_guard<std::mutex> hold(guard);
        return received;
    }
    /// All that came, once the writer has gone (a writer that never came is stood in for).
    std::string end() {
        if (reader.joinable()) {
            if (!connected) {
                ::CloseHandle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            }
            reader.join();
            ::CloseHandle(pipe);
        }
        return sofar();
    }

private:
    void read() {
        if (::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
            connected = true;
            char buffer[4096];
            DWORD got = 0;
            while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                const std::lock_guard<std::mutex> hold(guard);
                received.append(buffer, got);
            }
        }
    }

    std::wstring name;
    HANDLE pipe;
    mutable std::mutex guard;
    std::string received;
    std::atomic<bool> connected{false};
    std::thread reader;
};

class quorbaWin32 : public ::testing::Test {
protected:
    // A copy that fails is a fatal failure here, so googletest skips the test body instead of
    // running it without its programs.
    void SetUp() override {
        const std::string built = platform::realSystem().executableFolder();
        for (const char* program : {"quorba.exe", "qtool.exe"}) {
            ASSERT_TRUE(::CopyFileW(platform::win32::wide(built + "\\" + program).c_str(),
                                    platform::win32::wide(app / program).c_str(), FALSE));
        }
    }

    // The two times lie 100 seconds apart and are both long past, so their order is clear and a
    // file written during the test is newer than either.
    static constexpr long long oldTime = 1600000000;
    static constexpr long long newTime = 1600000100;

    /// "@R" in a text stands for the tree's folder.
    std::string rooted(std::string_view text) const { return replacedAll(std::string(text), "@R", tree.path()); }

    // The folder is put in before the line breaks are converted. Writing the same name again
    // replaces the earlier definition, which the table test relies on.
    void writeDefinition(std::string_view name, std::string_view text) const {
        app.writeFile(name, crLf(rooted(text)));
    }

    outcome run(std::vector<std::string> arguments, const std::string& folder = {}) const {
        platform::system& sys = platform::realSystem();
        std::vector<std::string> words{(folder.empty() ? app.path() : folder) + "\\quorba.exe"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const int out = sys.createFresh(streams / "out").valueOr(-1);
        const int err = sys.createFresh(streams / "err").valueOr(-1);
        platform::processRequest request;
        request.words = words;
        request.output = platform::streamTarget::to(out);
        request.error = platform::streamTarget::to(err);
        platform::startResult started = sys.start(request);
        outcome result;
        if (started && (*started)->wait(60s) == platform::waitOutcome::ended) {
            result.exitStatus = (*started)->exitStatus();
        }
        sys.closeDescriptor(out);
        sys.closeDescriptor(err);
        EXPECT_EQ(started.reason(), "");
        result.out = streams.readFile("out");
        result.err = streams.readFile("err");
        return result;
    }

    /// quorba.exe started, not waited for; its standard streams go to files named after tag.
    platform::startResult start(std::vector<std::string> arguments, const std::string& tag) const {
        platform::system& sys = platform::realSystem();
        std::vector<std::string> words{app.path() + "\\quorba.exe"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const int out = sys.createFresh(streams / (tag + ".out")).valueOr(-1);
        const int err = sys.createFresh(streams / (tag + ".err")).valueOr(-1);
        platform::processRequest request;
        request.words = words;
        request.output = platform::streamTarget::to(out);
        request.error = platform::streamTarget::to(err);
        platform::startResult started = sys.start(request);
        sys.closeDescriptor(out);
        sys.closeDescriptor(err);
        return started;
    }

    outcome sync(const std::string& level = "0") const { return run({"--sync", "--level", level}); }

    // The log lies beside the definitions in app. A further run replaces it, so a test that
    // compares two runs must keep the first text.
    std::string report() const { return app.readFile("processing.quorba.log"); }

    tempFolder app;
    tempFolder tree;
    tempFolder streams;
};

// The instruction of the worked example, the copy made by a helper program.
TEST_F(quorbaWin32, TheWorkedExampleOnARealTree) {
    writeDefinition("web.quorba.ini",
                    "[parameters]\nroot=@R\n[instructions]\n"
                    "@R\\*\\data\\ { *.txt : old none ( $(root)\\$@.bak : $(root)\\$@ ) qtool copy $(root)\\$@ "
                    "$(root)\\$@.bak ; }\n");
    // "$@." is the name up to its first dot: a.txt has the target a.bak.
    tree.writeFile("site/data/a.txt", "a", oldTime);
    // b.bak is older than b.txt, which makes b "old"; c.bak is newer than c.txt, so c must not
    // appear in the report. a and d have no .bak and count as "none".
    tree.writeFile("site/data/b.txt", "b", newTime);
    tree.writeFile("site/data/b.bak", "old b", oldTime);
    tree.writeFile("site/data/c.txt", "c", oldTime);
    tree.writeFile("site/data/c.bak", "c", newTime);
    tree.writeFile("other/data/d.txt", "d", oldTime);
    // The pattern's data has to match the whole folder name, so nodata is left out although it
    // ends the same way.
    tree.writeFile("other/nodata/e.txt", "e", oldTime);

    const outcome first = sync("1");
    // At level 1 a code stands before the status, 0002 with none and 0001 with old, and a ruled
    // line follows each file. Three of the five pages are processed, hence summary(3).
    const std::string log = rooted("[ @R\\*\\data\\ ]\n"
                                   "site\\data\\\n"
                                   "  0002 none \tqtool\t\ta.txt\n\n"
                                   " -------------------------------------------------------------------\n"
                                   "  0001 old \tqtool\t\tb.txt\n\n"
                                   " -------------------------------------------------------------------\n"
                                   "other\\data\\\n"
                                   "  0002 none \tqtool\t\td.txt\n\n"
                                   " -------------------------------------------------------------------\n\n") +
                            summary(3);
    EXPECT_EQ(report(), crLf(log) + "\r\n");
    // Standard output is a text stream: its line breaks are CR LF on Windows.
    EXPECT_EQ(first.out, crLf(log) + "\r\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(tree.readFile("site/data/a.bak"), "a");
    // b.bak held "old b" before, so this also shows that an existing target is overwritten.
    EXPECT_EQ(tree.readFile("site/data/b.bak"), "b");
    EXPECT_EQ(tree.readFile("other/data/d.bak"), "d");
    EXPECT_FALSE(tree.exists("other/nodata/e.bak"));

    // Every copy is now as new as its page: nothing is stale.
    const outcome second = sync();
    // The matching folders are still listed when none of their files needs work, and a run that
    // processes nothing for that reason exits with 0.
    EXPECT_EQ(report(), crLf(rooted("[ @R\\*\\data\\ ]\nsite\\data\\\nother\\data\\\n\n") + summary(0)) + "\r\n");
    EXPECT_EQ(second.exitStatus, 0);
}

// The same folder as a share names it: "\\quorba-share\c\x" for "c:\x",
// which wine-run maps; empty where no such share can be reached.
std::string onShare(const std::string& path) {
    if (path.size() < 3 || path[1] != ':') {
        return {};
    }
    const char drive = static_cast<char>(path[0] | 0x20);
    const std::string shared = std::string("\\\\quorba-share\\") + drive + path.substr(2);
    return ::GetFileAttributesW(platform::win32::wide(shared).c_str()) == INVALID_FILE_ATTRIBUTES ? std::string()
                                                                                                  : shared;
}

// A share's names work as the application folder, as the instruction folder
// (walked from the share's names, never above them) and in targets and
// sources, whose times are compared across the share.
TEST_F(quorbaWin32, ASharesNamesWorkWhereverAFolderIsNamed) {
    tree.writeFile("files/a.txt", "a", oldTime);
    tree.writeFile("files/sub/b.txt", "b", oldTime);
    tree.writeFile("out/keep", "", oldTime);
    const std::string share = onShare(tree.path());
    const std::string appShare = onShare(app.path());
    if (share.empty() || appShare.empty()) {
        GTEST_SKIP() << "no share \\\\quorba-share maps the drives here (wine-run sets it up)";
    }
    writeDefinition("share.quorba.ini", "[instructions]\n" + share + "\\files\\\\* { *.txt : old none ( " + share +
                                            "\\out\\$/@ : " + share + "\\files\\$@ ) qtool copy " + share +
                                            "\\files\\$@ " + share + "\\out\\$/@ ; }\n");
    const std::vector<std::string> arguments{"--sync", "--app-dir", appShare};
    const std::string header = "[ " + share + "\\files\\\\* ]\n";

    const outcome first = run(arguments);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(report(),
              crLf(header + "\\\n  none \tqtool\t\ta.txt\nsub\\\n  none \tqtool\t\tb.txt\n\n" + summary(2)) + "\r\n");
    EXPECT_EQ(tree.readFile("out/a.txt"), "a");
    EXPECT_EQ(tree.readFile("out/b.txt"), "b");

    // Each copy is newer than its page, until a page changes.
    EXPECT_EQ(run(arguments).exitStatus, 0);
    EXPECT_EQ(report(), crLf(header + "\\\nsub\\\n\n" + summary(0)) + "\r\n");
    tree.writeFile("files/sub/b.txt", "b2", newTime + 1000000000);
    EXPECT_EQ(run(arguments).exitStatus, 0);
    EXPECT_EQ(report(), crLf(header + "\\\nsub\\\n  old \tqtool\t\tb.txt\n\n" + summary(1)) + "\r\n");
    EXPECT_EQ(tree.readFile("out/b.txt"), "b2");
}

// A name with blanks, semicolons, dashes or letters beyond ASCII, inside a
// quoted word, stays one word: the copy lands under the same name.
TEST_F(quorbaWin32, FileNamesReachTheCommandAsOneWord) {
    writeDefinition("names.quorba.ini", "[parameters]\nroot=@R\n[instructions]\n"
                                        "@R\\files { *.* : none ( $(root)\\$@_copy : ) qtool copy "
                                        "\"$(root)\\$@\" \"$(root)\\$@_copy\" ; }\n");
    // The last name contains the placeholder itself: once inserted it must not be expanded again,
    // so its copy has to be called "$@x.txt_copy".
    const std::vector<std::string> names = {"a b.txt",      "\xC3\xA4rger \xE6\x97\xA5\xE6\x9C\xAC.txt",
                                            "semi;colon.c", "trailing dots..txt",
                                            "-dash.txt",    "$@x.txt"};
    for (const std::string& name : names) {
        // The content is the file's own name, so a copy made from the wrong source would show up
        // in the comparison below.
        tree.writeFile("files/" + name, name);
    }
    const outcome result = sync();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tree.readFile("files/" + name + "_copy"), name);
    }
}

// cmd.exe reads its command line once more, a batch file's too: each name
// reaches the copy as it is, through cmd /c and through a .bat file, and
// the part a name would inject (md;INJECTED makes a folder) never runs. A name that
// cmd may still expand ("!" while delayed expansion may be on) fails with
// the reason and nothing starts for it.
TEST_F(quorbaWin32, CmdAndBatchFilesGetEveryNameAsItIs) {
    const std::vector<std::string> names = {"Tom & Jerry.mp4", "a&md;INJECTED&.txt", "a^b.txt", "(1).txt",
                                            "it's.txt",        "a;b=c,d.txt",           "plain.txt"};
    const std::vector<std::string> percent = {"%OS%.txt", "50%.txt"};
    for (const std::vector<std::string>& group : {names, percent, {"Wow!.txt"}}) {
        for (const std::string& name : group) {
            tree.writeFile("files/" + name, name);
        }
    }
    const std::string qtool = app / "qtool.exe";
    tree.writeFile("copy.bat", "@cd /d \"" + tree.path() + "\" && \"" + qtool + "\" copy %1 %2\r\n");
    const struct {
        const char* name;
        std::string command;
        bool percentCompared;
        bool bangPasses; // the batch file runs with delayed expansion off
    } rows[] = {
        {"cmd /c", "cmd /c cd /d @R && \"" + qtool + "\" copy $@ out$/@", true, false},
        // The command as cmd's own text: the names stand outside cmd's quotes there.
        {"cmd's own text", "cmd /c \"cd /d @R && " + qtool + " copy $@ out$/@\"", true, false},
        // Wine's cmd expands %VAR% once more in the text of a batch file's %1
        // (Windows does not): there only the names without "%" are compared.
        {"batch file", "@R\\copy.bat $@ out$/@", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tempFolder out;
        writeDefinition("cmd.quorba.ini", "[instructions]\n@R\\files { *.* : none ( " + out.path() +
                                              "$/@ : ) " + replacedAll(row.command, "out$", out.path() + "$") +
                                              " ; }\n");
        const outcome result = sync();
        EXPECT_EQ(result.exitStatus, row.bangPasses && row.percentCompared ? 0 : 1) << result.out << result.err;
        std::vector<std::string> asIs = names;
        if (row.percentCompared) {
            asIs.insert(asIs.end(), percent.begin(), percent.end());
        }
        if (row.bangPasses) {
            asIs.push_back("Wow!.txt");
        } else {
            EXPECT_NE(report().find("Wow!.txt - failure\r\n   - cannot pass files\\Wow!.txt safely to cmd.exe: "),
                      std::string::npos)
                << report();
        }
        for (const std::string& name : asIs) {
            SCOPED_TRACE(name);
            EXPECT_EQ(out.readFile(name), name);
        }
        EXPECT_EQ(::GetFileAttributesW(platform::win32::wide(tree / "INJECTED").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// The JSON report goes where its path allows: into a device (NUL) or a pipe
// as it is, never by a new file renamed over it; a folder is refused before
// anything runs.
TEST_F(quorbaWin32, ReportJsonGoesWhereItsPathAllows) {
    writeDefinition("copy.quorba.ini", "[parameters]\nroot=@R\n[instructions]\n"
                                       "@R\\files { *.txt : none ( $(root)\\$@_copy : ) qtool copy $(root)\\$@ "
                                       "$(root)\\$@_copy ; }\n");
    // Each run copies anew: the copy is gone before it.
    const auto copied = [this] {
        const std::string copy = tree.readFile("files/a.txt_copy");
        ::DeleteFileW(platform::win32::wide(tree / "files/a.txt_copy").c_str());
        return copy;
    };
    tree.writeFile("files/a.txt", "a");

    const outcome toNul = run({"--sync", "--report-json", "NUL"});
    EXPECT_EQ(toNul.exitStatus, 0) << toNul.err;
    EXPECT_EQ(toNul.err, "");
    EXPECT_EQ(copied(), "a");

    pipeReader pipe(L"report");
    ASSERT_TRUE(pipe.made());
    tree.writeFile("files/a.txt", "a2");
    const outcome toPipe = run({"--sync", "--report-json", pipe.path()});
    const std::string received = pipe.end();
    EXPECT_EQ(toPipe.exitStatus, 0) << toPipe.err;
    EXPECT_NE(received.find("\"finished\""), std::string::npos) << received;
    EXPECT_EQ(copied(), "a2");

    streams.makeFolder("aFolder");
    const outcome toFolder = run({"--sync", "--report-json", streams / "aFolder"});
    EXPECT_EQ(toFolder.exitStatus, 2);
    EXPECT_NE(toFolder.err.find("quorba: --report-json: cannot write " + streams / "aFolder" +
                                ": it is a folder; nothing ran"),
              std::string::npos)
        << toFolder.err;
    EXPECT_EQ(copied(), "");
}

// The hidden new files a replaced report at path has beside it, with their sizes.
std::vector<std::pair<std::string, DWORD>> newFilesOf(const std::string& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(platform::win32::wide(path + ".new-*").c_str(), &found);
    std::vector<std::pair<std::string, DWORD>> files;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            files.emplace_back(platform::win32::narrow(found.cFileName), found.nFileSizeLow);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    return files;
}

// Waits (up to 30 s) until done() holds.
template <class Done>
bool waitUntil(Done done) {
    for (int tries = 0; tries < 3000; ++tries) {
        if (done()) {
            return true;
        }
        ::Sleep(10);
    }
    return done();
}

// The JSON report goes out as the run goes: while a late command still
// runs, a pipe's reader has what the first files filled it with, and a
// replaced file's new copy holds it in a hidden file beside the name; a run
// killed then leaves neither that copy nor the earlier report at the name,
// only the short one saying it ran.
TEST_F(quorbaWin32, TheReportIsWrittenAsTheRunGoes) {
    for (const char* name : {"f1.txt", "f2.txt", "z.txt"}) {
        tree.writeFile(std::string("files/") + name, "f");
    }
    const std::string marker = tree / "marker";
    const std::string release = tree / "release";
    writeDefinition("hold.quorba.ini", "[instructions]\n@R\\files { f*.txt : none ( : ) qtool fill 100000 ; }\n"
                                       "@R\\files { z.txt : none ( : ) qtool await " +
                                           release + " " + marker + " ; }\n");
    // Once marker is there, the run waits on its last command until release is.
    const auto awaiting = [&] { return waitUntil([&] { return tree.exists("marker"); }); };

    pipeReader pipe(L"stream");
    ASSERT_TRUE(pipe.made());
    platform::startResult toPipe = start({"--sync", "hold", "--timeout", "0", "--report-json", pipe.path()}, "pipe");
    ASSERT_TRUE(toPipe.ok()) << toPipe.reason();
    EXPECT_TRUE(awaiting());
    const bool begun = waitUntil([&] { return pipe.sofar().find("\"instructions\"") != std::string::npos; });
    const std::string whileRunning = pipe.sofar();
    tree.writeFile("release", "");
    EXPECT_EQ((*toPipe)->wait(60s), platform::waitOutcome::ended);
    const std::string received = pipe.end();
    EXPECT_TRUE(begun) << whileRunning;
    EXPECT_EQ(whileRunning.find("\"summary\""), std::string::npos) << whileRunning;
    EXPECT_NE(received.find("\"summary\""), std::string::npos) << received;
    EXPECT_EQ((*toPipe)->exitStatus(), 1) << streams.readFile("pipe.err"); // the fills fail

    ::DeleteFileW(platform::win32::wide(release).c_str());
    ::DeleteFileW(platform::win32::wide(marker).c_str());
    const std::string json = streams / "report.json";
    streams.writeFile("report.json", "the earlier report");
    platform::startResult killed = start({"--sync", "hold", "--timeout", "0", "--report-json", json}, "killed");
    ASSERT_TRUE(killed.ok()) << killed.reason();
    EXPECT_TRUE(awaiting());
    const auto meanwhile = newFilesOf(json);
    ASSERT_EQ(meanwhile.size(), 1u);
    EXPECT_GE(meanwhile[0].second, 100000u); // the captured text of the first file at least
    EXPECT_NE(streams.readFile("report.json").find("\"state\": \"running\""), std::string::npos);
    const HANDLE running = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>((*killed)->id()));
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(::TerminateProcess(running, 9));
    ::CloseHandle(running);
    EXPECT_EQ((*killed)->wait(60s), platform::waitOutcome::ended);
    tree.writeFile("release", ""); // the command it left
    EXPECT_TRUE(waitUntil([&] { return newFilesOf(json).empty(); })) << newFilesOf(json).at(0).first;
    EXPECT_NE(streams.readFile("report.json").find("\"state\": \"running\""), std::string::npos)
        << streams.readFile("report.json");
}

// The report costs no memory that grows with the files: a run of 100 files
// that each put 200 KB into the JSON report and the run report peaks about
// where a run of 4 such files does (held whole, the reports alone are 40 MB).
TEST_F(quorbaWin32, TheReportOfManyFilesIsNotHeldWhole) {
    const auto peakOf = [this](int files) -> std::size_t {
        const std::string folder = "many" + std::to_string(files);
        for (int file = 0; file < files; ++file) {
            tree.writeFile(folder + "/f" + std::to_string(1000 + file) + ".txt", "f");
        }
        tree.writeFile(folder + "/z.txt", "z");
        const std::string marker = tree / (folder + "/marker");
        const std::string release = tree / (folder + "/release");
        writeDefinition(folder + ".quorba.ini",
                        "[instructions]\n@R\\" + folder + " { f*.txt : none ( : ) qtool fill 200000 ; }\n@R\\" +
                            folder + " { z.txt : none ( : ) qtool await " + release + " " + marker + " ; }\n");
        platform::startResult running =
            start({"--sync", folder, "--report-json", streams / (folder + ".json")}, folder);
        EXPECT_TRUE(running.ok()) << running.reason();
        if (!running) {
            return 0;
        }
        // Every file that fills the reports is done once the marker is there.
        EXPECT_TRUE(waitUntil([&] { return tree.exists(folder + "/marker"); }));
        const HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                                            static_cast<DWORD>((*running)->id()));
        PROCESS_MEMORY_COUNTERS counters{};
        const bool measured = handle != nullptr && ::GetProcessMemoryInfo(handle, &counters, sizeof counters);
        if (handle != nullptr) {
            ::CloseHandle(handle);
        }
        tree.writeFile(folder + "/release", "");
        EXPECT_EQ((*running)->wait(60s), platform::waitOutcome::ended);
        EXPECT_EQ((*running)->exitStatus(), 1) << streams.readFile(folder + ".err"); // the fills fail
        const std::string json = streams.readFile(folder + ".json");
        EXPECT_NE(json.find("\"processed\": " + std::to_string(files + 1)), std::string::npos) << json.substr(0, 400);
        EXPECT_TRUE(measured);
        return counters.PeakWorkingSetSize;
    };
    const std::size_t few = peakOf(4);
    const std::size_t many = peakOf(100);
    EXPECT_GT(few, 0u);
    EXPECT_LT(many, few + 8u * 1024 * 1024) << "4 files: " << few << " bytes, 100 files: " << many << " bytes";
}

// One run at a time in an application folder: while a run holds the lock,
// a second with --no-wait is refused naming the holder, and no one can
// delete the lock file under it; a folder at the lock's name refuses every
// run with the reason, never letting one go on unlocked; a read-only lock
// file still locks.
TEST_F(quorbaWin32, RunLockKeepsASecondRunOut) {
    tree.writeFile("files/a.txt", "a");
    const std::string release = tree / "release";
    writeDefinition("hold.quorba.ini", "[instructions]\n@R\\files { *.txt : none ( : ) qtool await " + release +
                                           " ; }\n");
    const std::wstring lock = platform::win32::wide(app / ".quorba.lock");
    platform::startResult held = start({"--sync"}, "held");
    ASSERT_TRUE(held.ok()) << held.reason();
    // The holder writes its process id into the lock file once it has the lock.
    for (int tries = 0; tries < 3000 && app.readFile(".quorba.lock").empty(); ++tries) {
        ::Sleep(10);
    }
    EXPECT_EQ(app.readFile(".quorba.lock"), std::to_string((*held)->id()));

    const outcome second = run({"--sync", "--no-wait"});
    EXPECT_EQ(second.exitStatus, 2) << second.err;
    EXPECT_NE(second.err.find("not waiting for the run of process " + std::to_string((*held)->id())),
              std::string::npos)
        << second.err;
    EXPECT_FALSE(::DeleteFileW(lock.c_str()));

    tree.writeFile("release", "");
    ASSERT_EQ((*held)->wait(60s), platform::waitOutcome::ended);
    EXPECT_EQ((*held)->exitStatus(), 0) << streams.readFile("held.err");

    ASSERT_TRUE(::DeleteFileW(lock.c_str()));
    ASSERT_TRUE(::CreateDirectoryW(lock.c_str(), nullptr));
    const outcome refused = run({"--sync"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("cannot use the run lock " + app.path() + "\\.quorba.lock: it is a folder; no run can start in"),
              std::string::npos)
        << refused.err;

    // A lock file this user may only read still locks.
    ASSERT_TRUE(::RemoveDirectoryW(lock.c_str()));
    app.writeFile(".quorba.lock", "");
    ASSERT_TRUE(::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    tree.writeFile("release", "");
    const outcome readOnly = run({"--sync"});
    EXPECT_EQ(readOnly.exitStatus, 0) << readOnly.err;
    ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Unquoted placeholders too: the line is split into words before the names
// go in, and the command line is built from those words.
TEST_F(quorbaWin32, UnquotedNamesStayOneWord) {
    writeDefinition("bare.quorba.ini", "[parameters]\nroot=@R\n[instructions]\n"
                                       "@R\\files { *.* : none ( $(root)\\$@_copy : ) qtool copy $(root)\\$@ "
                                       "$(root)\\$@_copy ; }\n");
    // Split again after insertion, "x -r . .txt" would become four words, one of them looking like
    // an option. The third name has a quote, an ampersand and a percent sign, which a command
    // shell would act on.
    const std::vector<std::string> names = {"a b.txt", "x -r . .txt", "it's & 100%.txt", "plain.txt"};
    for (const std::string& name : names) {
        tree.writeFile("files/" + name, name);
    }

    EXPECT_EQ(sync("3").exitStatus, 1); // nothing ran, so nothing succeeded
    // Level 3 writes the command lines into the report without running them, so the copies are
    // still missing when the sync below does the work.
    const std::string listed = report();
    // A word with a blank is quoted in the listed command line, while plain.txt below goes without
    // quotes.
    EXPECT_NE(listed.find(rooted("\r\ncmd\tqtool copy \"@R\\files\\a b.txt\" \"@R\\files\\a b.txt_copy\"\r\n")),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find(rooted("\r\ncmd\tqtool copy @R\\files\\plain.txt @R\\files\\plain.txt_copy\r\n")),
              std::string::npos)
        << listed;

    const outcome result = sync();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tree.readFile("files/" + name + "_copy"), name);
    }
}

TEST_F(quorbaWin32, CapturedOutputAndFailures) {
    struct row {
        const char* name;
        const char* command;
        const char* level;
        const char* afterFileLine;
        int exitStatus;
    };
    const row rows[] = {
        {"nothing written: success", "qtool exit 0", "0", "\n", 0},
        {"standard error is captured", "qtool err \"error one\\r\\nerror two\\r\\n\"", "0",
         " - failure\n   - error one\n      error two\n", 1},
        {"LF alone reads as a line break", "qtool err one\\ntwo", "0", " - failure\n   - one\n      two", 1},
        {"letters beyond ASCII",
         "qtool err \"Gr\xC3\xB6\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC\"",
         "0",
         " - failure\n   - Gr\xC3\xB6\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC",
         1},
        {"a crash reads with the system's name", "qtool crash", "0",
         " - failure\n   - exit status 0xC0000005 (STATUS_ACCESS_VIOLATION)\n", 1},
        {"standard output at level 1", "qtool out banner", "1",
         " - failure\n   - banner\n -------------------------------------------------------------------\n", 1},
    };
    tree.writeFile("files/a.txt", "a");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ::DeleteFileW(platform::win32::wide(app / "capture.quorba.failures").c_str()); // each row a first run
        writeDefinition("capture.quorba.ini",
                        std::string("[instructions]\n@R\\files { * : none ( : ) ") + r.command + " ; }\n");
        const outcome result = sync(r.level);
        const std::string status = r.level[0] == '1' ? "0002 " : "";
        const int failed = r.exitStatus == 0 ? 0 : 1;
        const std::string log = rooted("[ @R\\files ]\nfiles\\\n  " + status + "none \tqtool\t\ta.txt") +
                                r.afterFileLine +
                                (r.level[0] == '1' && failed == 0
                                     ? "\n -------------------------------------------------------------------\n"
                                     : "") +
                                "\n" + summary(1, failed);
        EXPECT_EQ(report(), crLf(log) + "\r\n");
        EXPECT_EQ(result.exitStatus, r.exitStatus);
        EXPECT_EQ(result.err, "");
    }
}

// The JSON report gives a crash as the log does, and its code unsigned.
TEST_F(quorbaWin32, ACrashInTheJsonReport) {
    writeDefinition("crash.quorba.ini", "[instructions]\n@R\\files { * : none ( : ) qtool crash ; }\n");
    tree.writeFile("files/a.txt", "a");
    const outcome result = run({"--sync", "--report-json", streams / "report.json"});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string json = streams.readFile("report.json");
    EXPECT_NE(json.find("\"exitStatus\": 3221225477"), std::string::npos) << json;
    EXPECT_NE(json.find("\"reason\": \"exit status 0xC0000005 (STATUS_ACCESS_VIOLATION)\""), std::string::npos) << json;
}

TEST_F(quorbaWin32, ACommandThatCannotStartFailsWithItsReason) {
    writeDefinition("start.quorba.ini", "[instructions]\n@R\\files { * : none ( : ) quorba-no-such-program $@ ; }\n");
    tree.writeFile("files/a.txt", "a");
    const outcome result = sync();
    // The reason after the colon is not compared, only the text up to it and the end of the
    // report. One tab follows the long command name where the short qtool has two.
    const std::string line = rooted("[ @R\\files ]\r\nfiles\\\r\n  none \tquorba-no-such-program\ta.txt - failure\r\n"
                                    "   - cannot start quorba-no-such-program: ");
    EXPECT_EQ(report().substr(0, line.size()), line);
    EXPECT_TRUE(report().ends_with("\r\n\r\n" + crLf(summary(1, 1)) + "\r\n")) << report();
    EXPECT_EQ(result.exitStatus, 1);
}

// Several commands at once, waited for together: the same report as one at a time.
TEST_F(quorbaWin32, SeveralCommandsAtOnceReportAsOneAtATime) {
    // Three kinds of result are mixed so that commands finish out of order: four that pause and
    // succeed, one that writes an error and one that exits with 3.
    writeDefinition("jobs.quorba.ini", "[instructions]\n@R\\files {\n"
                                       "  s*.txt : none ( : ) qtool sleep 600 ;\n"
                                       "  e*.txt : none ( : ) qtool err \"went wrong\" ;\n"
                                       "  x*.txt : none ( : ) qtool exit 3 ;\n}\n");
    for (const char* name : {"e1.txt", "s1.txt", "s2.txt", "s3.txt", "s4.txt", "x1.txt"}) {
        tree.writeFile(std::string("files/") + name, "a");
    }
    const auto begun = std::chrono::steady_clock::now();
    const outcome one = run({"--sync", "--jobs", "1"});
    const auto oneTook = std::chrono::steady_clock::now() - begun;
    // Copied now because the second run writes its report to the same file.
    const std::string oneReport = report();
    const auto again = std::chrono::steady_clock::now();
    const outcome four = run({"--sync", "--jobs", "4"});
    const auto fourTook = std::chrono::steady_clock::now() - again;
    EXPECT_EQ(report(), oneReport);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.exitStatus, 1);
    // Six files are processed; e1 fails through its output and x1 through its exit status alone,
    // which gives the 2 failures and the exit status 1.
    EXPECT_TRUE(oneReport.ends_with(crLf(summary(6, 2)) + "\r\n")) << oneReport;
    // Four pauses side by side take about one.
    EXPECT_LT(fourTook, oneTook);
}

// An application folder that is missing or no folder, or a definition that
// cannot be read (here held open by another program without sharing), is an
// error with the reason and status 2: never "no definition", never a run of
// an empty definition.
TEST_F(quorbaWin32, AnApplicationFolderOrDefinitionThatCannotBeReadIsAnError) {
    writeDefinition("faults.quorba.ini", "[command]\nbegin=qtool copy @R\\f.txt @R\\begun\n[instructions]\n"
                                         "@R { *.txt : none ( @R\\out\\$@ : ) qtool copy @R\\f.txt @R\\ran ; }\n");
    tree.writeFile("f.txt", "f");
    struct row {
        std::vector<std::string> arguments;
        std::string told;
    };
    const std::string missing = rooted("@R\\none");
    const std::string file = rooted("@R\\f.txt");
    const row rows[] = {
        {{"--sync", "--app-dir", missing}, "quorba: the application folder " + missing + " does not exist\r\n"},
        {{"--list", "--app-dir", missing}, "quorba: the application folder " + missing + " does not exist\r\n"},
        {{"--list", "--app-dir", file}, "quorba: the application folder " + file + " is not a folder\r\n"},
    };
    for (const row& each : rows) {
        const outcome result = run(each.arguments);
        EXPECT_EQ(result.exitStatus, 2) << each.arguments[0] << " " << each.arguments[2];
        EXPECT_EQ(result.err, each.told);
        EXPECT_EQ(result.out, "");
    }

    const std::string definition = app.path() + "\\faults.quorba.ini";
    HANDLE held = ::CreateFileW(platform::win32::wide(definition).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const outcome unread = sync();
    ::CloseHandle(held);
    EXPECT_EQ(unread.exitStatus, 2);
    EXPECT_NE(unread.err.find("cannot read " + definition + ": "), std::string::npos) << unread.err;
    EXPECT_EQ(unread.err.find("no definition"), std::string::npos) << unread.err;
    EXPECT_FALSE(tree.exists("begun")) << "the begin command ran";
    EXPECT_FALSE(tree.exists("ran")) << "a file command ran";
}

// Definition names and the application folder beyond ASCII, through the
// UTF-16 command line and back out as UTF-8.
TEST_F(quorbaWin32, NamesBeyondAsciiInTheApplicationFolder) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape before it.
    app.writeFile("\xC3\xBC"
                  "bersicht.quorba.ini",
                  "[instructions]\r\n");
    app.writeFile("B.quorba.ini", "[instructions]\r\n");
    app.writeFile("a.QUORBA.INI", "[instructions]\r\n");
    // Lacks the .quorba part of the ending, so the list below must leave it out.
    app.writeFile("notes.ini", "");
    // The program's own folder named beyond ASCII.
    tempFolder named;
    const std::string folder = named / "\xE6\x97\xA5\xE6\x9C\xAC";
    // Also creates the folder, which has to exist before the program is copied into it. qtool.exe
    // is not needed there, as that copy is only asked for its list.
    named.writeFile("\xE6\x97\xA5\xE6\x9C\xAC/x.quorba.ini", "[instructions]\r\n");
    ASSERT_TRUE(::CopyFileW(platform::win32::wide(app / "quorba.exe").c_str(),
                            platform::win32::wide(folder + "\\quorba.exe").c_str(), FALSE));

    const outcome listed = run({"--list"});
    // The order ignores case: by byte value "B" would come before "a". The ending is matched
    // without regard to case too, and the names are shown as they are written on disk.
    EXPECT_EQ(listed.out, "a.QUORBA.INI\r\nB.quorba.ini\r\n\xC3\xBC"
                          "bersicht.quorba.ini\r\n");
    EXPECT_EQ(listed.exitStatus, 0);
    // The definition is chosen by its name without the ending. It has no instructions, so finding
    // it is enough for exit status 0.
    const outcome chosen = run({"--sync", "\xC3\xBC"
                                          "bersicht"});
    EXPECT_EQ(chosen.exitStatus, 0) << chosen.err;
    // The second copy lists the definition beside itself and none of those in app, so the folder
    // of the executable decides.
    EXPECT_EQ(run({"--list"}, folder).out, "x.quorba.ini\r\n");
}

} // namespace
} // namespace quorba::testing
