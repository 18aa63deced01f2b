#include "platform/folderWatch.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorba::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderWatchTest : public ::testing::Test {
public:
    void SetUp() override {
        temporary = std::make_unique<testing::tempFolder>();
        root = temporary->path();
    }
    void TearDown() override { temporary.reset(); }

    std::string path(const std::string& name) const { return root + "/" + name; }
    void write(const std::string& name, const std::string& bytes = "x") const {
        // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file is closed before write returns.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // What settles within a second, each change as "folder-relative/name".
    static std::vector<std::string> names(const watchBatch& batch, const std::string& base) {
        std::vector<std::string> seen;
        for (const watchedChange& change : batch.changes) {
            // With base "/t", the folder "/t/sub" becomes "sub": the + 1 skips the slash. The base
            // itself becomes ".", so a file in it reads "./new".
            std::string folder = change.folder == base ? "." : change.folder.substr(base.size() + 1);
            // A change of the watched folder itself is expected with an empty name, which gives
            // strings such as "new/ dir".
            seen.push_back(folder + "/" + change.name + (change.isFolder ? " dir" : ""));
        }
        // The order inside a batch is not tested, so expected lists must be written in sorted
        // order: "new/ dir" comes before "new/a.c" because a blank sorts before a letter.
        std::sort(seen.begin(), seen.end());
        return seen;
    }
    std::vector<std::string> settle(folderWatch& watch, std::chrono::milliseconds timeout = 1000ms) const {
        return names(watch.waitForChanges(timeout, 50ms), root);
    }

    // Deleted in TearDown, when the watch, a local of the test body, is already gone.
    std::unique_ptr<testing::tempFolder> temporary;
    std::string root;
};

// A pipe's two ends, as the interrupt descriptor is given.
bool makePipe(int (&ends)[2]) {
#ifdef _WIN32
    // Asks for a 64-byte buffer and binary mode, so that no byte is translated on its way through.
    return ::_pipe(ends, 64, _O_BINARY) == 0;
#else
    return ::pipe(ends) == 0;
#endif
}

using list = std::vector<std::string>;

TEST_F(FolderWatchTest, TellsOfEachKindOfChangeOnceUntilTheySettle) {
    write("old");
    write("gone");
    write("kept");
    fs::create_directory(path("sub"));
    struct step {
        const char* what;
        std::function<void(FolderWatchTest&)> act;
        list expected;
    };
    const std::vector<step> steps = {
        {"created", [](FolderWatchTest& t) { t.write("new"); }, {"./new"}},
        {"written twice", [](FolderWatchTest& t) { t.write("kept", "a"), t.write("kept", "bb"); }, {"./kept"}},
        {"touched",
         [](FolderWatchTest& t) { fs::last_write_time(t.path("kept"), fs::file_time_type::clock::now()); },
         {"./kept"}},
        {"renamed", [](FolderWatchTest& t) { fs::rename(t.path("old"), t.path("older")); }, {"./old", "./older"}},
        {"removed", [](FolderWatchTest& t) { fs::remove(t.path("gone")); }, {"./gone"}},
        {"folder created", [](FolderWatchTest& t) { fs::create_directory(t.path("made")); }, {"./made dir"}},
        {"folder removed", [](FolderWatchTest& t) { fs::remove(t.path("made")); }, {"./made dir"}},
    };
    auto watch = makeFolderWatch();
    ASSERT_EQ(watch->watchFolder(root), watchResult::watching);
    for (const step& s : steps) {
        s.act(*this);
        EXPECT_EQ(settle(*watch), s.expected) << s.what;
    }
    // Nothing left over: a later change comes alone.
    write("later");
    EXPECT_EQ(settle(*watch), list{"./later"});
}

TEST_F(FolderWatchTest, FolderCreatedThenFilledIsSeenOnceWatchedAndDroppedWhenRemoved) {
    auto watch = makeFolderWatch();
    ASSERT_EQ(watch->watchFolder(root), watchResult::watching);
    fs::create_directory(path("new"));
    EXPECT_EQ(settle(*watch), list{"./new dir"});
    // The root's watch told of the folder only. Its content needs a watch of its own, set before
    // a.c is written, which brings the count to 2.
    ASSERT_EQ(watch->watchFolder(path("new")), watchResult::watching);
    EXPECT_EQ(watch->watchCount(), 2u);
    write("new/a.c");
    EXPECT_EQ(settle(*watch), list{"new/a.c"});

    fs::remove_all(path("new"));
    if (fs::exists(path("new"))) {
        // Wine keeps a watched folder until its watch's handle closes, and tells nobody.
        GTEST_SKIP() << "this system cannot remove a folder while it is watched";
    }
    // The parent tells of the folder, the folder of its file and of itself.
    EXPECT_EQ(settle(*watch), (list{"./new dir", "new/ dir", "new/a.c"}));
    EXPECT_EQ(watch->watchCount(), 1u) << "a removed folder's watch is dropped";
}

TEST_F(FolderWatchTest, EntryWatchTellsOnlyOfItsNameAndUnwatchEndsIt) {
    fs::create_directory(path("lib"));
    auto watch = makeFolderWatch();
    ASSERT_EQ(watch->watchEntry(path("lib"), "dep.h"), watchResult::watching);
    write("lib/other.h");
    write("lib/dep.h"); // created later: a source that did not exist yet
    EXPECT_EQ(settle(*watch), list{"lib/dep.h"});

    EXPECT_EQ(watch->watchFolder(path("lib")), watchResult::watching) << "widened to every entry";
    write("lib/other.h", "y");
    EXPECT_EQ(settle(*watch), list{"lib/other.h"});

    // Unwatched: a later change in a folder still watched comes alone.
    fs::create_directory(path("other"));
    ASSERT_EQ(watch->watchFolder(path("other")), watchResult::watching);
    watch->unwatchFolder(path("lib"));
    write("lib/dep.h", "z");
    write("other/later");
    EXPECT_EQ(settle(*watch), list{"other/later"});
    EXPECT_EQ(watch->watchFolder(path("missing")), watchResult::failed);
}

// A folder on the way to a tree: its own move is told, its entries are not
// (they change beside the way), until a name in it is asked for.
TEST_F(FolderWatchTest, SelfWatchTellsOnlyOfTheFoldersOwnMoveAndWidens) {
    fs::create_directories(path("way/beside"));
    auto watch = makeFolderWatch();
    watch->setPollInterval(100ms);
    ASSERT_NE(watch->watchSelf(path("way")), watchResult::failed);
    EXPECT_EQ(watch->polledCount(), 0u) << "no folder over the limit";
    write("way/new");
    write("way/beside/x");
    fs::rename(path("way"), path("way.old"));
    EXPECT_EQ(settle(*watch), list{"way/ dir"}) << "the changes before the move are not told";

    fs::create_directory(path("way"));
    ASSERT_NE(watch->watchSelf(path("way")), watchResult::failed);
    ASSERT_EQ(watch->watchEntry(path("way"), "dep.h"), watchResult::watching) << "widened";
    write("way/other.h");
    write("way/dep.h");
    EXPECT_EQ(settle(*watch), list{"way/dep.h"});
    EXPECT_EQ(watch->watchSelf(path("missing")), watchResult::failed);
}

#ifndef _WIN32
// The system's watches this process holds, in every inotify instance.
std::size_t kernelWatches() {
    std::size_t count = 0;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);) {
            count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return count;
}
#endif

// The walkers begin the watches of the folders they list side by side; two
// may begin the same folder. Each is then watched once, and ends when unwatched.
TEST_F(FolderWatchTest, WatchesBegunOnSeveralThreadsAreTakenOverOnce) {
    auto watch = makeFolderWatch();
    const std::vector<std::string> folders = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
    for (const std::string& folder : folders) {
        fs::create_directory(path(folder));
    }
    std::vector<std::thread> walkers;
    for (int i = 0; i < 8; ++i) {
        walkers.emplace_back([&] {
            for (const std::string& folder : folders) {
                watch->beginWatch(path(folder));
            }
        });
    }
    for (std::thread& walker : walkers) {
        walker.join();
    }
    for (const std::string& folder : folders) {
        ASSERT_EQ(watch->watchFolder(path(folder)), watchResult::watching) << folder;
    }
    EXPECT_EQ(watch->watchCount(), folders.size());
#ifndef _WIN32
    EXPECT_EQ(kernelWatches(), folders.size()) << "a watch begun twice is held twice";
#endif
    for (const std::string& folder : folders) {
        write(folder + "/x");
    }
    EXPECT_EQ(settle(*watch), (list{"f0/x", "f1/x", "f2/x", "f3/x", "f4/x", "f5/x", "f6/x", "f7/x"}));

    // Unwatched: a later change in a folder still watched comes alone.
    for (const char* folder : {"f0", "f1", "f2", "f3"}) {
        watch->unwatchFolder(path(folder));
    }
#ifndef _WIN32
    EXPECT_EQ(kernelWatches(), 4u);
#endif
    write("f0/y");
    write("f4/y");
    EXPECT_EQ(settle(*watch), list{"f4/y"});
}

TEST_F(FolderWatchTest, OverTheLimitFoldersAreRescannedAndTellTheSameChanges) {
    for (const char* folder : {"a", "b", "c"}) {
        fs::create_directory(path(folder));
    }
    write("c/kept");
    auto watch = makeFolderWatch(1);
    watch->setPollInterval(100ms);
    EXPECT_EQ(watch->watchFolder(path("a")), watchResult::watching);
    EXPECT_FALSE(watch->limitReached());
    EXPECT_EQ(watch->watchFolder(path("b")), watchResult::polled);
    EXPECT_EQ(watch->watchFolder(path("c")), watchResult::polled);
    EXPECT_TRUE(watch->limitReached());
    EXPECT_EQ(watch->watchCount(), 1u);
    EXPECT_EQ(watch->polledCount(), 2u);

    write("a/x");
    write("b/y");
    fs::rename(path("c/kept"), path("c/moved"));
    fs::create_directory(path("b/sub"));
    EXPECT_EQ(settle(*watch), (list{"a/x", "b/sub dir", "b/y", "c/kept", "c/moved"}));
    write("b/y", "longer");
    EXPECT_EQ(settle(*watch), list{"b/y"});

    // Idle rescans find nothing: the next change a rescan finds comes alone.
    write("b/later");
    EXPECT_EQ(settle(*watch), list{"b/later"});
    // A removed polled folder is told and dropped.
    fs::remove_all(path("c"));
    EXPECT_EQ(settle(*watch), list{"c/ dir"});
    EXPECT_EQ(watch->polledCount(), 1u);
}

TEST_F(FolderWatchTest, WaitEndsAtTheTimeoutOrTheInterruptDescriptor) {
    auto watch = makeFolderWatch();
    ASSERT_EQ(watch->watchFolder(root), watchResult::watching);
    const auto start = std::chrono::steady_clock::now();
    watchBatch batch = watch->waitForChanges(150ms, 20ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(batch.empty());
    EXPECT_FALSE(batch.interrupted);
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 1000ms);

    int pipeEnds[2];
    ASSERT_TRUE(makePipe(pipeEnds));
    // The byte is in the pipe before the wait starts, so the outcome does not depend on a race
    // between writer and waiter.
    ASSERT_EQ(::write(pipeEnds[1], "!", 1), 1);
    batch = watch->waitForChanges(-1ms, 20ms, pipeEnds[0]);
    EXPECT_TRUE(batch.interrupted);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(FolderWatchTest, ChangesKeepTheBatchOpenUntilTheyPause) {
    auto watch = makeFolderWatch();
    ASSERT_EQ(watch->watchFolder(root), watchResult::watching);
    // A change every 30 ms, each well within the settle of the one before,
    // also on a loaded machine.
    std::thread writer([this] {
        for (int i = 0; i < 6; ++i) {
            write("n" + std::to_string(i));
            std::this_thread::sleep_for(30ms);
        }
    });
    watchBatch batch = watch->waitForChanges(10s, 1000ms);
    writer.join();
    EXPECT_EQ(batch.changes.size(), 6u);
}

// Changes that never pause still give a batch at the ceiling: a stream of new
// names cannot hold a sync back for as long as it lasts.
TEST_F(FolderWatchTest, AStreamOfChangesIsGivenAtTheCeiling) {
    auto watch = makeFolderWatch();
    ASSERT_EQ(watch->watchFolder(root), watchResult::watching);
    watch->setSettleCeiling(300ms);
    std::atomic<bool> stop{false};
    std::atomic<bool> writing{true};
    // A change every 20 ms, each within the 100 ms settle, for up to 20 s.
    std::thread writer([&] {
        for (int i = 0; i < 1000 && !stop; ++i) {
            write("n" + std::to_string(i));
            std::this_thread::sleep_for(20ms);
        }
        writing = false;
    });
    const watchBatch batch = watch->waitForChanges(-1ms, 100ms);
    const bool stillWriting = writing;
    stop = true;
    writer.join();
    EXPECT_TRUE(stillWriting) << "the batch waited for the stream to end";
    EXPECT_FALSE(batch.empty());
}

} // namespace
} // namespace quorba::platform
