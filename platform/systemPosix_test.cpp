/*
 * Runs the object that realSystem() returns against real files, links, FIFOs and sockets in a
 * scratch folder, and compares results, reason texts and failure kinds with what is expected. The
 * fixture gives each test its own folder, and makeMixedFolder fills it with a fixed set of entries
 * that several expectation tables depend on. Some tests change state of the whole process, such as
 * the umask, a size limit or the current folder, and put it back after the calls concerned. Others
 * fork a child, so that used-up descriptors, a dead process id or a killed lock holder leave the
 * test process intact.
 */
#include "platform/readPermission.h"
#include "platform/system.h"

#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorba::platform {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new object of this class for each test, so the scratch folder and socketFd
// never carry over from one test to the next.
class SystemPosixTest : public ::testing::Test {
protected:
    // Also runs when an ASSERT has ended the test body early, so the socket is closed on that way
    // out too; -1 means that none was made.
    void TearDown() override {
        if (socketFd >= 0) {
            ::close(socketFd);
        }
    }

    std::string path(const std::string& name) const { return root + "/" + name; }

    void writeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the next call looks at it. A file already there is emptied but stays the
        // same file, with its mode.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::string readFile(const std::string& name) const {
        // A file that cannot be opened gives an empty string and no failure, so a comparison with
        // non-empty text is what notices a missing file.
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A failed ASSERT in a helper returns from the helper alone: the failure is recorded, but the
    // calling test goes on.
    void makeFifo(const std::string& name) const { ASSERT_EQ(::mkfifo(path(name).c_str(), 0644), 0); }

    // Keeps the descriptor in socketFd for TearDown to close. There is room for one, so a second
    // call in the same test would lose the first.
    void makeSocket(const std::string& name) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socketFd, 0);
        // Zeroed in full because copy() below adds no terminating NUL; the zero after the copied
        // bytes ends the path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string where = path(name);
        // Strictly less, to leave room for that NUL. sun_path is a short fixed array, so a very
        // long scratch path fails here instead of overrunning it.
        ASSERT_LT(where.size(), sizeof address.sun_path);
        where.copy(address.sun_path, where.size());
        // bind is what creates the entry in the folder; nothing has to listen for the listing and
        // reading tests.
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    /// A folder holding one entry of every kind a listing must sort out.
    void makeMixedFolder() {
        // The names are picked so that byte order differs from dictionary order: "B" is 0x42, "_"
        // 0x5F, "a" 0x61, and the accented name starts with 0xC3, which must sort last and not as
        // a negative char.
        for (const char* name : {"b", "a", "B", "_x", "\xC3\xA9t\xC3\xA9", ".hidden", "empty"}) {
            // The 7 bytes of "content" are the length that the OpenForReading table expects;
            // "empty" has 0.
            writeFile(name, name == std::string("empty") ? "" : "content");
        }
        fs::create_directory(path("sub"));
        fs::create_directory(path(".hiddenFolder"));
        makeFifo("fifo");
        makeSocket("socket");
        fs::create_symlink(path("missing-target"), path("dangling"));
        fs::create_symlink(path("a"), path("linkToFile"));
        // A relative target is resolved from the folder that holds the link, so this leads to
        // root's "sub" whatever the current folder is.
        fs::create_symlink("sub", path("linkToFolder"));
        fs::create_symlink(path("fifo"), path("linkToFifo"));
        fs::create_symlink("/dev/null", path("linkToDevice"));
    }

    system& sys = realSystem();
    quorba::testing::tempFolder scratch;
    // Must stay below scratch: members are initialised in the order of their declaration, and this
    // one reads scratch.
    std::string root = scratch.path();
    int socketFd = -1;
};

// Links are sorted by what they lead to, so linkToFile counts as a file and linkToFolder as a
// folder. The FIFO, the socket, the dangling link and the links to a FIFO or device appear in no
// row, not even in "both".
TEST_F(SystemPosixTest, ListFolderSortsByBytesAndLeavesOutHiddenAndSystemEntries) {
    makeMixedFolder();
    struct row {
        const char* name;
        listing what;
        std::vector<std::string> expected;
    };
    const std::array rows{
        row{"files", listing::filesOnly, {"B", "_x", "a", "b", "empty", "linkToFile", "\xC3\xA9t\xC3\xA9"}},
        row{"folders", listing::foldersOnly, {"linkToFolder", "sub"}},
        row{"both",
            listing::filesAndFolders,
            {"B", "_x", "a", "b", "empty", "linkToFile", "linkToFolder", "sub", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const model::result<std::vector<std::string>> names = sys.listFolder(root, r.what);
        // Ends the test on failure because the next line dereferences the result.
        ASSERT_TRUE(names) << names.reason();
        EXPECT_EQ(*names, r.expected);
    }
}

TEST_F(SystemPosixTest, ListFolderOfManyEntriesGivesEveryOne) {
    // More entries than one read of the folder returns.
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        // Counting from 100000 to 102999 keeps every number at six digits, so byte order equals
        // counting order and expected needs no sorting.
        std::string name = "file-with-a-longer-name-" + std::to_string(100000 + i);
        writeFile(name, "");
        expected.push_back(name);
    }
    const model::result<std::vector<std::string>> names = sys.listFolder(root, listing::filesOnly);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, expected);
}

// A path that is missing or is no folder counts as a folder with nothing in it and is a success.
// The link loop is the case here that must come back as a failure.
TEST_F(SystemPosixTest, ListFolderMissingIsEmptyAndBrokenIsAnError) {
    writeFile("file", "x");
    makeFifo("fifo");
    // The link names itself, so following it ends in ELOOP for root as well, which a folder
    // without read permission would not guarantee.
    fs::create_symlink("loop", path("loop"));
    struct row {
        const char* name;
        std::string folder;
        bool listed;
        std::string error;
    };
    const std::array rows{
        row{"missing folder", path("nothing"), true, ""},
        row{"missing parent", path("nothing/below"), true, ""},
        row{"a file, not a folder", path("file"), true, ""},
        row{"a FIFO is never opened", path("fifo"), true, ""},
        row{"link loop", path("loop"), false, "cannot list " + path("loop") + ": Too many levels of symbolic links"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const model::result<std::vector<std::string>> names = sys.listFolder(r.folder, listing::filesAndFolders);
        EXPECT_EQ(names.ok(), r.listed);
        EXPECT_TRUE(names.valueOr({}).empty());
        // Holds for the successful rows too: their reason must be the empty text.
        EXPECT_EQ(names.reason(), r.error);
    }
}

// The walk's one listing must say what the separate looks say, for every
// kind of entry, so that the run decides as it did with them.
TEST_F(SystemPosixTest, ExamineFolderAgreesWithListingAndOpeningEachFile) {
    makeMixedFolder();
    ::chmod(path("b").c_str(), 0);
    folderContents contents;
    // An entry from an earlier use, which the call has to drop. The mixed folder lists 9 entries,
    // so keeping it would make 10 and fail the size check below.
    contents.entries.push_back({"left over", false, true, {}});
    const model::result<void> examined = sys.examineFolder(root, contents);
    ASSERT_TRUE(examined) << examined.reason();
    EXPECT_TRUE(contents.looked);
    EXPECT_EQ(contents.identity, sys.identify(root));

    // A failed listing becomes the single name "?", which matches no entry of the mixed folder, so
    // two failures cannot pass as agreement.
    const std::vector<std::string> folders = sys.listFolder(root, listing::foldersOnly).valueOr({"?"});
    const std::vector<std::string> names = sys.listFolder(root, listing::filesAndFolders).valueOr({"?"});
    // Has to end the test on a mismatch, since the loop indexes entries by the length of names.
    ASSERT_EQ(contents.entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const folderEntry& entry = contents.entries[i];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name, names[i]);
        EXPECT_EQ(entry.isFolder, std::find(folders.begin(), folders.end(), entry.name) != folders.end());
        if (!entry.isFolder) {
            ASSERT_TRUE(entry.looked);
            // Asking openForReading instead of a fixed table keeps the check valid for any user:
            // "b" has mode 0, which stops an ordinary user but not root.
            const fileStatus opened = sys.openForReading(path(entry.name));
            EXPECT_EQ(entry.status.opens, opened.opens);
            EXPECT_EQ(entry.status.seconds, opened.seconds);
            EXPECT_EQ(entry.status.nanoseconds, opened.nanoseconds);
            EXPECT_EQ(entry.status.length, opened.length);
        }
        // Compares addresses: find must point at the element inside contents, not at some equal
        // entry.
        EXPECT_EQ(contents.find(entry.name), &entry);
    }
    EXPECT_EQ(contents.find("fifo"), nullptr);
    EXPECT_EQ(contents.find(".hidden"), nullptr);
}

TEST_F(SystemPosixTest, ExamineFolderMissingIsEmptyAndBrokenIsAnError) {
    fs::create_symlink("loop", path("loop"));
    writeFile("file", "x");
    // One object goes through all the calls, so each call must leave it right whatever the call
    // before put there.
    folderContents contents;
    for (const std::string& missing : {path("nothing"), path("file")}) {
        SCOPED_TRACE(missing);
        EXPECT_TRUE(sys.examineFolder(missing, contents));
        // Without a folder there is no identity, yet the call itself succeeds, as listFolder does
        // for the same two paths.
        EXPECT_FALSE(contents.identity);
        EXPECT_TRUE(contents.entries.empty());
    }
    const model::result<void> loop = sys.examineFolder(path("loop"), contents);
    EXPECT_FALSE(loop);
    EXPECT_EQ(loop.reason(), "cannot list " + path("loop") + ": Too many levels of symbolic links");
}

TEST_F(SystemPosixTest, EmptyFolderTextIsTheRoot) {
    const std::vector<std::string> fromEmpty = sys.listFolder("", listing::foldersOnly).valueOr({});
    const std::vector<std::string> fromSlash = sys.listFolder("/", listing::foldersOnly).valueOr({});
    EXPECT_EQ(fromEmpty, fromSlash);
    // Both listings fall back to an empty list on failure, so without this line two failures would
    // compare as equal.
    EXPECT_FALSE(fromEmpty.empty());
    EXPECT_EQ(sys.kindOf(""), entryKind::folder);
    EXPECT_EQ(sys.identify(""), sys.identify("/"));
}

// The answer is about the target of a link, never the link: a dangling one is missing, and one to
// /dev/null is other. "a/below" passes through a regular file and counts as missing, not as an
// error.
TEST_F(SystemPosixTest, KindOfFollowsLinks) {
    makeMixedFolder();
    struct row {
        const char* name;
        entryKind expected;
    };
    const std::array rows{
        row{"a", entryKind::file},
        row{"empty", entryKind::file},
        row{"sub", entryKind::folder},
        row{"fifo", entryKind::other},
        row{"socket", entryKind::other},
        row{"dangling", entryKind::missing},
        row{"nothing", entryKind::missing},
        row{"linkToFile", entryKind::file},
        row{"linkToFolder", entryKind::folder},
        row{"linkToDevice", entryKind::other},
        row{"a/below", entryKind::missing},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(sys.kindOf(path(r.name)), r.expected);
    }
}

TEST_F(SystemPosixTest, IdentifyTellsFoldersApartAndSeesThroughLinks) {
    makeMixedFolder();
    fs::create_directory(path("other"));
    std::optional<folderIdentity> sub = sys.identify(path("sub"));
    // Needed before the comparisons: if sub were empty, two unanswered calls would look like the
    // same folder.
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sys.identify(path("linkToFolder")), sub);
    EXPECT_EQ(sys.identify(path("sub/")), sub);
    EXPECT_NE(sys.identify(path("other")), sub);
    // A regular file exists but has no folder identity, so it answers just as a missing path does.
    EXPECT_EQ(sys.identify(path("a")), std::nullopt);
    EXPECT_EQ(sys.identify(path("nothing")), std::nullopt);
}

// Refusal is reported through opens alone, with length 0. The link rows matter because the kind
// has to be judged after following: linkToFifo is refused while linkToFile opens.
TEST_F(SystemPosixTest, OpenForReadingTakesOnlyReadableRegularFiles) {
    makeMixedFolder();
    struct row {
        const char* name;
        bool opens;
        std::uint64_t length;
    };
    const std::array rows{
        row{"a", true, 7},           row{"empty", true, 0},         row{"linkToFile", true, 7},
        row{"sub", false, 0},        row{"linkToFolder", false, 0}, row{"fifo", false, 0},
        row{"linkToFifo", false, 0}, row{"socket", false, 0},       row{"linkToDevice", false, 0},
        row{"dangling", false, 0},   row{"nothing", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fileStatus status = sys.openForReading(path(r.name));
        EXPECT_EQ(status.opens, r.opens);
        EXPECT_EQ(status.length, r.length);
    }
}

TEST_F(SystemPosixTest, OpenForReadingGivesTheLastWriteTimeToTheNanosecond) {
    writeFile("older", "x");
    writeFile("newer", "x");
    // The first element is the access time and the second the modification time. The two files
    // differ by one nanosecond, 5 against 6, so a time cut to microseconds would make them equal
    // and fail newerThan. The scratch file system must store nanoseconds.
    const timespec olderTimes[2] = {{1700000000, 5}, {1700000000, 5}};
    const timespec newerTimes[2] = {{1700000000, 6}, {1700000000, 6}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("older").c_str(), olderTimes, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, path("newer").c_str(), newerTimes, 0), 0);
    fileStatus older = sys.openForReading(path("older"));
    fileStatus newer = sys.openForReading(path("newer"));
    EXPECT_EQ(older.seconds, 1700000000);
    EXPECT_EQ(older.nanoseconds, 5);
    EXPECT_TRUE(newer.newerThan(older));
    EXPECT_FALSE(older.newerThan(newer));
    EXPECT_FALSE(older.newerThan(older)); // equal times are not older
}

TEST_F(SystemPosixTest, OpenForReadingDecidesPermissionAsOpenWould) {
    // As root the kernel grants every read, as an ordinary user the bits
    // decide: either way the answer must be open's own.
    for (mode_t mode : {0000, 0200, 0400, 0040, 0004, 0044, 0644}) {
        SCOPED_TRACE(mode);
        // Made anew in each round, as the round ends by unlinking it. Left in place with mode
        // 0000, it could not be opened for writing again by an ordinary user.
        writeFile("guarded", "x");
        ASSERT_EQ(::chmod(path("guarded").c_str(), mode), 0);
        int fd = ::open(path("guarded").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        bool openWouldOpen = fd >= 0;
        if (fd >= 0) {
            ::close(fd);
        }
        EXPECT_EQ(sys.openForReading(path("guarded")).opens, openWouldOpen);
        EXPECT_EQ(sys.readWholeFile(path("guarded")).ok(), openWouldOpen);
        ::unlink(path("guarded").c_str());
    }
}

// One class of bits decides, the first that fits: owner, then group, then others, with no falling
// back to a more generous one. With mode 0044 the owner is refused although others may read; with
// 0404 a group member is refused for the same reason.
TEST(ModeGrantsRead, FollowsTheClassOfTheReader) {
    // The file belongs to user 100; the reader is user 100, 200 or 300.
    const std::array<gid_t, 2> extraGroups{20, 30};
    struct row {
        const char* name;
        mode_t mode;
        gid_t fileGroup;
        readerIdentity reader;
        bool granted;
    };
    const std::array rows{
        row{"owner with owner read", 0400, 10, {100, 10, {}}, true},
        row{"owner without owner read, others may", 0044, 10, {100, 10, {}}, false},
        row{"group member with group read", 0040, 10, {200, 10, {}}, true},
        row{"group member without group read, others may", 0404, 10, {200, 10, {}}, false},
        row{"supplementary group read", 0040, 30, {200, 11, extraGroups}, true},
        row{"supplementary group without group read", 0004, 30, {200, 11, extraGroups}, false},
        row{"others read", 0004, 99, {300, 11, extraGroups}, true},
        row{"no read bit for the others", 0773, 99, {300, 11, extraGroups}, false},
        row{"write and execute only", 0300, 10, {100, 10, {}}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // 100 is the file's owner in each row. In the row with 0773 the reader is neither owner
        // nor group member, and the last digit 3 is write and execute without read, so the answer
        // is false.
        EXPECT_EQ(modeGrantsRead(r.mode, 100, r.fileGroup, r.reader), r.granted);
    }
}

TEST_F(SystemPosixTest, ReadWholeFileReadsRegularFilesOnly) {
    makeMixedFolder();
    // The length is given because the text holds a NUL: built from the literal alone, the string
    // would stop after "a" and have 1 byte instead of 8.
    const std::string binary("a\0b\r\n\xFF\xFE\x80", 8);
    writeFile("binary", binary);
    const std::string noSuchFile = ": No such file or directory";
    struct row {
        const char* name;
        std::string where;
        std::optional<std::string> expected; // nullopt: it fails with reason
        std::string reason;
        // Tells "it is not there" from other failures. A dangling link or a missing folder on the
        // way counts as missing; a regular file on the way, as in "a/b", does not.
        bool missing = false;
    };
    const std::array rows{
        row{"text", path("a"), "content", ""},
        row{"binary with NULs", path("binary"), binary, ""},
        row{"empty file", path("empty"), "", ""},
        row{"link to a file", path("linkToFile"), "content", ""},
        row{"folder", path("sub"), std::nullopt, "cannot read " + path("sub") + ": Is a directory"},
        row{"socket", path("socket"), std::nullopt, "cannot read " + path("socket") + ": not a regular file"},
        row{"dangling link", path("dangling"), std::nullopt, "cannot read " + path("dangling") + noSuchFile, true},
        row{"missing", path("nothing"), std::nullopt, "cannot read " + path("nothing") + noSuchFile, true},
        row{"missing folder on the way", path("nothing/a"), std::nullopt,
            "cannot read " + path("nothing/a") + noSuchFile, true},
        row{"a file on the way", path("a/b"), std::nullopt, "cannot read " + path("a/b") + ": Not a directory"},
        row{"endless device", "/dev/zero", std::nullopt, "cannot read /dev/zero: not a regular file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const model::result<std::string> read = sys.readWholeFile(r.where);
        EXPECT_EQ(read.ok(), r.expected.has_value());
        EXPECT_EQ(read.valueOr("(failed)"), r.expected.value_or("(failed)"));
        EXPECT_EQ(read.reason(), r.reason);
        EXPECT_EQ(read.failedAs(model::failureKind::missing), r.missing);
    }
}

// A reader that trusted the reported length would return nothing here, so the content has to be
// read until the end of the file.
TEST_F(SystemPosixTest, ReadWholeFileReadsPastTheSizeTheFileReports) {
    // Files of /proc report a length of 0 and still have content.
    const model::result<std::string> status = sys.readWholeFile("/proc/self/status");
    ASSERT_TRUE(status.ok());
    EXPECT_NE(status->find("Name:"), std::string::npos);
}

TEST_F(SystemPosixTest, FifoWithoutWriterNeverBlocks) {
    makeFifo("fifo");
    // launch::async forces a thread of its own, so a blocked open can be noticed from here. The
    // future's destructor waits for that thread, which is why a stuck reader must be released
    // before the test may return.
    auto attempt = std::async(std::launch::async, [&] {
        return std::make_pair(sys.readWholeFile(path("fifo")).ok(), sys.openForReading(path("fifo")).opens);
    });
    if (attempt.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the stuck reader so that the test can end at all.
        int writer = ::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "reading a FIFO blocked";
    }
    EXPECT_EQ(attempt.get(), std::make_pair(false, false));
}

TEST_F(SystemPosixTest, WriteFileReplacingReplacesWholeAndLeavesNoTemporaryFile) {
    ASSERT_EQ(sys.writeFileReplacing(path("report"), "first\r\n").reason(), "");
    EXPECT_EQ(readFile("report"), "first\r\n");
    // The second text is one byte shorter than the first, so overwriting in place without cutting
    // the file would leave the old final byte behind.
    ASSERT_EQ(sys.writeFileReplacing(path("report"), "second").reason(), "");
    EXPECT_EQ(readFile("report"), "second");
    std::vector<std::string> entries;
    // Read with directory_iterator because listFolder leaves out hidden names, and a temporary
    // file with a leading dot would go unseen.
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"report"});
}

TEST_F(SystemPosixTest, WriteFileReplacingKeepsTheOldFileOnFailure) {
    writeFile("report", "old report");
    fs::create_directory(path("folder"));
    writeFile("folder/inside", "x");

    // A file size limit makes the write itself fail part-way, even for root.
    std::signal(SIGXFSZ, SIG_IGN);
    // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead and the error path can be seen.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Lowers the soft limit and leaves the hard one, so that an ordinary user can raise it again
    // below. 100 bytes is well under the 5000 to be written.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const model::result<void> tooLong = sys.writeFileReplacing(path("report"), std::string(5000, 'n'));
    // Put back before any expectation runs, since the limit holds for every file the process
    // writes, its own test output included.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.reason(), "cannot write " + path("report") + ": File too large");
    EXPECT_EQ(readFile("report"), "old report");

    EXPECT_EQ(sys.writeFileReplacing(path("folder"), "x").reason(),
              "cannot write " + path("folder") + ": Is a directory");
    EXPECT_EQ(readFile("folder/inside"), "x");

    EXPECT_EQ(sys.writeFileReplacing(path("nothing/report"), "x").reason(),
              "cannot write " + path("nothing/report") + ": No such file or directory");

    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        entries.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before the comparison. After
    // three failed writes nothing but the two original entries may remain.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"folder", "report"}));
}

// The descriptor of a file made anew, or -1 with the reason as a test failure.
int createdFresh(system& sys, const std::string& file) {
    // The caller owns the descriptor and has to close it.
    const model::result<int> created = sys.createFresh(file);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles in
    // void functions only.
    EXPECT_TRUE(created) << created.reason();
    return created.valueOr(-1);
}

// The attempt to take folder's lock where the lock can be used, else a test failure.
lockAttempt lockTried(system& sys, const std::string& folder) {
    model::result<lockAttempt> attempt = sys.tryLockFolder(folder);
    EXPECT_TRUE(attempt) << attempt.reason();
    // Moved out, so the lock passes to the caller and lasts as long as held does. Dropping the
    // returned value gives the lock back at once.
    return attempt ? std::move(*attempt) : lockAttempt{};
}

TEST_F(SystemPosixTest, CreateFreshGivesANewFileAndTheOldWriterKeepsItsOwn) {
    int first = createdFresh(sys, path("quorba.log"));
    ASSERT_GE(first, 0);
    struct stat firstStatus {};
    ASSERT_EQ(::fstat(first, &firstStatus), 0);
    EXPECT_EQ(
        firstStatus.st_mode & 0777, 0666 & ~[] {
            // The umask can be read only by setting it, so it is set to 0 and put straight back.
            // With a umask of 022 the expected mode is 0644.
            mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());

    // A command that outlived its wait still holds the first file.
    int second = createdFresh(sys, path("quorba.log"));
    ASSERT_GE(second, 0);
    struct stat secondStatus {};
    ASSERT_EQ(::fstat(second, &secondStatus), 0);
    // The first file is still open here, so its inode number cannot have been given to the second;
    // different numbers prove different files.
    EXPECT_NE(secondStatus.st_ino, firstStatus.st_ino);
    EXPECT_EQ(sys.readDescriptor(second).valueOr("(failed)"), "");
    ASSERT_EQ(::write(first, "late", 4), 4);
    ASSERT_EQ(::write(second, "new", 3), 3);
    // The write left the descriptor's offset at 4, yet the whole text comes back: readDescriptor
    // reads from the start of the file, not from the current position.
    EXPECT_EQ(sys.readDescriptor(first).valueOr("(failed)"), "late");
    EXPECT_EQ(sys.readDescriptor(second).valueOr("(failed)"), "new");
    sys.closeDescriptor(first);
    sys.closeDescriptor(second);
    EXPECT_EQ(readFile("quorba.log"), "new");
    EXPECT_EQ(sys.readDescriptor(-1).reason(), "cannot read descriptor -1: Bad file descriptor");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // An empty pipe with its writer open would block a plain read, so it has to be refused by its
    // kind before reading.
    EXPECT_EQ(sys.readDescriptor(pipeEnds[0]).reason(),
              "cannot read descriptor " + std::to_string(pipeEnds[0]) + ": not a regular file");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    const model::result<int> missing = sys.createFresh(path("nothing/quorba.log"));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.reason(), "cannot create " + path("nothing/quorba.log") + ": No such file or directory");
    EXPECT_FALSE(missing.failedAs(model::failureKind::shortage));
}

// Out of descriptors, making a file anew fails as a shortage, which a run
// answers by waiting for a command to end and trying again; its other
// failures (above) are final.
TEST_F(SystemPosixTest, WantOfDescriptorsIsAShortageWorthAnotherTry) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors beyond the limit";
#endif
    const std::string file = path("quorba.log");
    // The limit is lowered in a child, as the hard limit goes down too and an ordinary user could
    // not raise it again.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{32, 32};
        ::setrlimit(RLIMIT_NOFILE, &few);
        // Uses up every descriptor the limit allows, so the open inside createFresh fails with
        // EMFILE.
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        const model::result<int> created = sys.createFresh(file);
        // The child answers through its exit status, 0 for a shortage with the right text. It
        // leaves by _exit so that it neither runs the fixture's cleanup nor carries on as a second
        // copy of the test run.
        const bool told = created.reason() == "cannot create " + file + ": Too many open files";
        ::_exit(created.failedAs(model::failureKind::shortage) && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The capture is read from quorba's own descriptor: a link put in place of
// the output file, or a file written over its name, changes nothing read.
TEST_F(SystemPosixTest, CreateFreshNeverFollowsALinkAndReadsBackItsOwnFile) {
    writeFile("secret", "secret");
    // The link stands under the output name before the file is made. Opening that name with
    // truncation would empty "secret"; createFresh has to put a new file in the link's place.
    ASSERT_EQ(::symlink(path("secret").c_str(), path("quorba.log").c_str()), 0);
    const int fd = createdFresh(sys, path("quorba.log"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readFile("secret"), "secret");
    ASSERT_EQ(::write(fd, "own", 3), 3);

    // Another run, or someone who may write the folder, swaps the name.
    ASSERT_EQ(::unlink(path("quorba.log").c_str()), 0);
    ASSERT_EQ(::symlink(path("secret").c_str(), path("quorba.log").c_str()), 0);
    // The name now leads to "secret", so reading by name would give the wrong text; the descriptor
    // still refers to the file made above.
    EXPECT_EQ(sys.readDescriptor(fd).valueOr("(failed)"), "own");
    sys.closeDescriptor(fd);
    EXPECT_EQ(readFile("secret"), "secret");
}

mode_t modeOf(const std::string& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    // The mask 07777 keeps the set-id and sticky bits; with 0777 the check on 04750 below could
    // not notice a set-id bit being passed on.
    return status.st_mode & 07777;
}

TEST_F(SystemPosixTest, FilesWrittenKeepTheModeOfTheFileTheyReplace) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // 0666 is the telling case: under a umask of 022 a newly created file gets 0644, so the old
    // mode must be set explicitly to survive.
    for (const mode_t mode : {0600, 0640, 0604, 0666}) {
        SCOPED_TRACE(mode);
        writeFile("report", "old");
        writeFile("quorba.log", "old");
        ASSERT_EQ(::chmod(path("report").c_str(), mode), 0);
        ASSERT_EQ(::chmod(path("quorba.log").c_str(), mode), 0);
        ASSERT_EQ(sys.writeFileReplacing(path("report"), "new").reason(), "");
        const int fd = createdFresh(sys, path("quorba.log"));
        ASSERT_GE(fd, 0);
        sys.closeDescriptor(fd);
        EXPECT_EQ(modeOf(path("report")), mode);
        EXPECT_EQ(modeOf(path("quorba.log")), mode);
    }
    // A new file gets what the umask gives; set-id bits are not passed on.
    ASSERT_TRUE(sys.writeFileReplacing(path("fresh"), "new").ok());
    EXPECT_EQ(modeOf(path("fresh")), 0666 & ~mask);
    ASSERT_EQ(::chmod(path("report").c_str(), 04750), 0);
    ASSERT_TRUE(sys.writeFileReplacing(path("report"), "new").ok());
    // From 04750 the permission bits 0750 are kept and the set-user-id bit is dropped.
    EXPECT_EQ(modeOf(path("report")), 0750u);
}

TEST_F(SystemPosixTest, FilesWrittenByRootKeepTheOwnerOfTheFileTheyReplace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    writeFile("report", "old");
    writeFile("quorba.log", "old");
    // An owner other than root, the user running this test, so a replacement that did not carry
    // the owner over would show user 0.
    ASSERT_EQ(::chown(path("report").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path("quorba.log").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(sys.writeFileReplacing(path("report"), "new").ok());
    const int fd = createdFresh(sys, path("quorba.log"));
    ASSERT_GE(fd, 0);
    sys.closeDescriptor(fd);
    for (const char* name : {"report", "quorba.log"}) {
        struct stat status {};
        ASSERT_EQ(::stat(path(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u) << name;
        EXPECT_EQ(status.st_gid, 65534u) << name;
    }
}

TEST_F(SystemPosixTest, WriteFileReplacingRemovesWhatDeadRunsLeftBehind) {
    // A process that has ended: its id is free.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) {
        ::_exit(0);
    }
    // Until it is waited for, an ended child remains as a zombie and its id still counts as in
    // use.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    // The name is a dot, the target's name, ".new-", the writer's process id and a number: for
    // process 4321 it is ".report.new-4321-0". The id is what tells a dead writer from a living
    // one.
    const std::string leftover = ".report.new-" + std::to_string(dead) + "-0";
    const std::string living = ".report.new-1-0"; // init lives
    writeFile(leftover, "half");
    writeFile(living, "busy");
    // Carries the same dead id but belongs to another target, so writing "report" must leave it
    // alone.
    writeFile(".other.new-" + std::to_string(dead) + "-0", "not ours");
    ASSERT_TRUE(sys.writeFileReplacing(path("report"), "new").ok());
    EXPECT_FALSE(fs::exists(path(leftover)));
    EXPECT_TRUE(fs::exists(path(living)));
    EXPECT_TRUE(fs::exists(path(".other.new-" + std::to_string(dead) + "-0")));
}

TEST_F(SystemPosixTest, FolderLockIsHeldOnceAndReleasedAtTheHoldersEnd) {
    lockAttempt first = lockTried(sys, root);
    ASSERT_NE(first.held, nullptr);
    // The same process asks again and is refused, with its own id as the holder: the lock is not
    // granted twice even within one process.
    lockAttempt second = lockTried(sys, root);
    EXPECT_EQ(second.held, nullptr);
    EXPECT_EQ(second.holder, ::getpid());
    first.held.reset();
    // The lock taken here ends with the temporary at the end of the statement, which leaves the
    // folder free for the child below.
    EXPECT_NE(lockTried(sys, root).held, nullptr);

    // A holder that is killed gives the lock back with its end.
    int ready[2];
    // The child writes one byte after its attempt, so the parent does not ask for the lock before
    // the child has it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // mine stays in scope during the pause, so the child keeps the lock until it is killed.
        model::result<lockAttempt> mine = realSystem().tryLockFolder(root);
        const char held = mine && mine->held ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(held, 'y');
    lockAttempt busy = lockTried(sys, root);
    EXPECT_EQ(busy.held, nullptr);
    EXPECT_EQ(busy.holder, holder);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The kill is followed by waitpid, so the child has fully ended and the kernel has closed its
    // descriptors before this attempt.
    EXPECT_NE(lockTried(sys, root).held, nullptr);
}

TEST_F(SystemPosixTest, ExecutableFolderHoldsThisTest) {
    std::string folder = sys.executableFolder();
    ASSERT_FALSE(folder.empty());
    // Without a trailing slash, "/" and a name can be added as the next line does.
    EXPECT_NE(folder.back(), '/');
    EXPECT_EQ(sys.kindOf(folder + "/" + program_invocation_short_name), entryKind::file);
}

TEST_F(SystemPosixTest, EnvironmentVariableTellsEmptyFromUnset) {
    ::setenv("QUORBA_TEST_VARIABLE", "", 1);
    EXPECT_EQ(sys.environmentVariable("QUORBA_TEST_VARIABLE"), std::optional<std::string>(""));
    ::unsetenv("QUORBA_TEST_VARIABLE");
    EXPECT_EQ(sys.environmentVariable("QUORBA_TEST_VARIABLE"), std::nullopt);

    ASSERT_TRUE(setEnvironmentVariable("QUORBA_TEST_VARIABLE", "set").ok());
    EXPECT_EQ(sys.environmentVariable("QUORBA_TEST_VARIABLE"), std::optional<std::string>("set"));
    ::unsetenv("QUORBA_TEST_VARIABLE");
    // A name containing "=" could not be told from its value in the environment, and setenv
    // rejects it with EINVAL.
    EXPECT_EQ(setEnvironmentVariable("A=B", "x").reason(), "cannot set A=B: Invalid argument");
}

TEST_F(SystemPosixTest, CurrentFolderIsAbsoluteAndUnknownOnceRemoved) {
    // Saved before the move, because the current folder belongs to the whole process and cannot be
    // asked for once it has been removed.
    const fs::path before = fs::current_path();
    EXPECT_EQ(sys.currentFolder(), before.string());
    fs::create_directory(path("gone"));
    fs::current_path(path("gone"));
    fs::remove(path("gone"));
    EXPECT_EQ(sys.currentFolder(), std::nullopt);
    fs::current_path(before);
}

TEST_F(SystemPosixTest, CreateFolderMakesParentsForItsOwnerOnly) {
    EXPECT_EQ(sys.createFolder(path("a/b/c")).reason(), "");
    EXPECT_EQ(sys.kindOf(path("a/b/c")), entryKind::folder);
    // Checks the parent made on the way and not just the last folder: it too must have mode 0700.
    EXPECT_EQ(fs::status(path("a/b")).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(sys.createFolder(path("a/b/c")).ok()) << "an existing folder is no failure";

    writeFile("file", "x");
    // The path exists but is a file, so it must not pass as the existing folder that the check
    // above accepts.
    EXPECT_EQ(sys.createFolder(path("file")).reason(), "cannot create " + path("file") + ": Not a directory");
    EXPECT_EQ(sys.createFolder(path("file/below")).reason(),
              "cannot create " + path("file/below") + ": Not a directory");
}

TEST_F(SystemPosixTest, TodayIsAPlausibleDate) {
    // The ranges would catch raw struct tm fields: tm_year counts from 1900, so 2024 would read
    // 124, and tm_mon counts from 0, so January would read 0.
    localDate date = sys.today();
    EXPECT_GE(date.year, 2024);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
    EXPECT_GE(date.day, 1);
    EXPECT_LE(date.day, 31);
}

} // namespace
} // namespace quorba::platform
