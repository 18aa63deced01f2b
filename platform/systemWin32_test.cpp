/*
 * Drives the object that realSystem() returns against real files on disk and checks the outcome by
 * a second route, such as raw Win32 calls or the temporary folder's own readFile. The tests that
 * touch files each make their own tempFolder, so no test depends on what another left behind.
 * Failures come back as result values: an empty reason() means success, and valueOr gets a
 * fallback that can't be mistaken for a right answer. Leftover files are looked for with
 * everyEntry, because listFolder hides some entries by design.
 */
#include "platform/system.h"
#include "platform/win32Text.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quorba::platform {
namespace {

using names = std::vector<std::string>;
using win32::wide;

// A failed ASSERT in here leaves only this helper; the calling test is marked as failed but runs
// on.
void setAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), attributes)) << path;
}

/// Every entry of a folder, hidden ones too, as the system lists them.
names everyEntry(const std::string& folder) {
    // Stays empty when the search can't start, so a comparison with expected names then fails.
    // Nothing is sorted: callers compare against the order in which the file system returns the
    // names.
    names found;
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW(wide(folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    // FindFirstFileW has already filled entry with the first match, so the body must run once
    // before FindNextFileW overwrites it.
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            found.push_back(win32::narrow(name));
        }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return found;
}

TEST(win32System, ListsInNtfsOrderWithoutHiddenOrSystemEntries) {
    testing::tempFolder temp;
    // The names are UTF-8: \xC3\x84 is "Ä", and the escape ends there because "p" is no hex digit.
    // "_x" tells upper-casing from lower-casing: "_" is 0x5F, after "Z" (0x5A) but before "a"
    // (0x61).
    for (const char* name : {"b.txt", "A.txt", "a2.txt", "_x", "\xC3\x84pfel.txt", "zz", "hidden.txt", "system.txt"}) {
        temp.writeFile(name, "x");
    }
    temp.makeFolder("Sub");
    // A hidden folder beside a plain one shows that the attribute filter covers folders as well as
    // files.
    temp.makeFolder("hiddenFolder");
    setAttributes(temp / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    setAttributes(temp / "system.txt", FILE_ATTRIBUTE_SYSTEM);
    setAttributes(temp / "hiddenFolder", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);

    system& sys = realSystem();
    // Windows allows no "?" in a file name, so a failed listing can't equal an expected one.
    names listed = sys.listFolder(temp.path(), listing::filesOnly).valueOr({"?"});
    // Upper-cased ordinal order: "." < "2" < letters < "_" < "Ä". (A name
    // beginning with "." is hidden only by its attribute; Wine gives that
    // attribute to such names itself, Windows does not, so none is here.)
    EXPECT_EQ(listed, (names{"A.txt", "a2.txt", "b.txt", "zz", "_x", "\xC3\x84pfel.txt"}));
    listed = sys.listFolder(temp.path(), listing::foldersOnly).valueOr({"?"});
    EXPECT_EQ(listed, names{"Sub"});
    listed = sys.listFolder(temp.path(), listing::filesAndFolders).valueOr({"?"});
    EXPECT_EQ(listed, (names{"A.txt", "a2.txt", "b.txt", "Sub", "zz", "_x", "\xC3\x84pfel.txt"}));
}

TEST(win32System, AMissingFolderOrAFileListsAsEmpty) {
    testing::tempFolder temp;
    temp.writeFile("file.txt", "x");
    for (const std::string& path : {temp / "missing", temp / "file.txt"}) {
        const model::result<names> listed = realSystem().listFolder(path, listing::filesAndFolders);
        // Both checks are needed: the empty reason shows that the call succeeded, and the next
        // line that it found nothing. A failure would yield the one-element fallback.
        EXPECT_EQ(listed.reason(), "") << path;
        EXPECT_TRUE(listed.valueOr({"?"}).empty()) << path;
    }
}

TEST(win32System, KindsAndFolderIdentity) {
    testing::tempFolder temp;
    temp.writeFile("Dir/file.txt", "x");
    temp.makeFolder("Other");
    system& sys = realSystem();
    EXPECT_EQ(sys.kindOf(temp / "Dir"), entryKind::folder);
    EXPECT_EQ(sys.kindOf(temp / "Dir/file.txt"), entryKind::file);
    EXPECT_EQ(sys.kindOf(temp / "missing"), entryKind::missing);

    const auto one = sys.identify(temp / "Dir");
    // Stops here if there is no identity; otherwise two empty results would compare equal below
    // and prove nothing.
    ASSERT_TRUE(one);
    // Another spelling of the same folder is the same folder.
    EXPECT_EQ(sys.identify(temp / "dir\\.\\"), one);
    EXPECT_NE(sys.identify(temp / "Other"), one);
    // Only folders have an identity, so an existing file gives the same empty result as a missing
    // path.
    EXPECT_FALSE(sys.identify(temp / "Dir/file.txt"));
    EXPECT_FALSE(sys.identify(temp / "missing"));
}

TEST(win32System, OpeningForReadingGivesTimeAndLength) {
    testing::tempFolder temp;
    temp.writeFile("a.c", "12345", 1700000000);
    // Adds a quarter of a second to the whole-second time. Windows file times count units of 100
    // ns, so 250000000 ns is exactly 2500000 units and comes back unrounded.
    temp.setTime("a.c", 1700000000, 250000000);
    temp.makeFolder("folder");
    system& sys = realSystem();
    const fileStatus status = sys.openForReading(temp / "a.c");
    EXPECT_TRUE(status.opens);
    EXPECT_EQ(status.seconds, 1700000000);
    EXPECT_EQ(status.nanoseconds, 250000000);
    EXPECT_EQ(status.length, 5u);
    EXPECT_FALSE(sys.openForReading(temp / "folder").opens);
    EXPECT_FALSE(sys.openForReading(temp / "missing.c").opens);
    // Before 1970 as well.
    temp.setTime("a.c", 0, 0);
    EXPECT_EQ(sys.openForReading(temp / "a.c").seconds, 0);

    EXPECT_EQ(sys.readWholeFile(temp / "a.c").valueOr("?"), "12345");
    const model::result<std::string> folder = sys.readWholeFile(temp / "folder");
    EXPECT_TRUE(folder.reason().starts_with("cannot read " + (temp / "folder") + ": ")) << folder.reason();
    // The folder exists but can't be read as a file, so callers can tell this failure from an
    // absent file.
    EXPECT_FALSE(folder.failedAs(model::failureKind::missing));
    const model::result<std::string> missing = sys.readWholeFile(temp / "missing.c");
    EXPECT_TRUE(missing.reason().starts_with("cannot read " + (temp / "missing.c") + ": ")) << missing.reason();
    EXPECT_TRUE(missing.failedAs(model::failureKind::missing));
    // Here the parent folder is absent, which Windows reports with a different error code than an
    // absent file; both must count as missing.
    EXPECT_TRUE(sys.readWholeFile(temp / "missing\\a.c").failedAs(model::failureKind::missing));
}

TEST(win32System, ReplacingAFileLeavesNothingBesideItAndKeepsItsAttributes) {
    testing::tempFolder temp;
    system& sys = realSystem();
    ASSERT_EQ(sys.writeFileReplacing(temp / "new.log", "first\r\n").reason(), "");
    // GetFileAttributesW returns all bits set on failure, so this also fails if the file was never
    // created.
    EXPECT_EQ(::GetFileAttributesW(wide(temp / "new.log").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    temp.writeFile("kept.log", "old");
    setAttributes(temp / "kept.log", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(sys.writeFileReplacing(temp / "kept.log", "new").reason(), "");
    EXPECT_EQ(temp.readFile("kept.log"), "new");
    EXPECT_NE(::GetFileAttributesW(wide(temp / "kept.log").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // kept.log is hidden by now, so listFolder would leave it out; everyEntry shows it, and would
    // show a hidden temporary file too.
    EXPECT_EQ(everyEntry(temp.path()), (names{"kept.log", "new.log"}));

    const model::result<void> missing = sys.writeFileReplacing(temp / "missing\\x.log", "x");
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.reason().starts_with("cannot write " + (temp / "missing\\x.log") + ": ")) << missing.reason();
}

// A report written as it goes takes its name only at finish, with the
// attributes of what has the name by then; dropped before, it leaves the
// name as it was and nothing beside it.
TEST(win32System, AReportTakesItsNameOnlyAtFinish) {
    testing::tempFolder temp;
    system& sys = realSystem();
    const std::string path = temp / "run.log";
    temp.writeFile("run.log", "earlier");
    // The stream is a temporary, destroyed at the end of this statement without finish(), which
    // drops the report.
    sys.startReport(path)->write("dropped");
    EXPECT_EQ(temp.readFile("run.log"), "earlier");
    EXPECT_EQ(everyEntry(temp.path()), names{"run.log"});

    const std::unique_ptr<reportStream> report = sys.startReport(path);
    // A large block followed by a single byte: finish must deliver all 100001 bytes in the order
    // written.
    report->write(std::string(100000, 'a'));
    report->write("b");
    EXPECT_EQ(temp.readFile("run.log"), "earlier");
    // Changed after the report was started, so attributes copied at startReport would lack the
    // hidden bit checked below.
    setAttributes(path, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(report->finish().reason(), "");
    EXPECT_EQ(temp.readFile("run.log"), std::string(100000, 'a') + "b");
    EXPECT_NE(::GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(everyEntry(temp.path()), names{"run.log"});
}

TEST(win32System, AFreshFileIsNewEvenWhileTheOldOneIsStillWritten) {
    testing::tempFolder temp;
    system& sys = realSystem();
    const std::string path = temp / "quorba.log";
    const int first = sys.createFresh(path).valueOr(-1);
    ASSERT_GE(first, 0);
    // A command that outlived its wait keeps writing into the first file.
    const int second = sys.createFresh(path).valueOr(-1);
    ASSERT_GE(second, 0);
    // The name already belongs to the second file, yet the first descriptor must still accept
    // writes.
    ASSERT_EQ(::_write(first, "late", 4), 4);
    EXPECT_EQ(sys.readDescriptor(second).valueOr("(failed)"), "");
    // The write left the position at 4, so getting "late" back means that reading doesn't begin at
    // the current position.
    EXPECT_EQ(sys.readDescriptor(first).valueOr("(failed)"), "late");
    ASSERT_EQ(::_write(second, "mine", 4), 4);
    sys.closeDescriptor(first);
    sys.closeDescriptor(second);
    // The name leads to the second file alone; the first one's text is gone and no entry for it
    // remains.
    EXPECT_EQ(temp.readFile("quorba.log"), "mine");
    EXPECT_EQ(everyEntry(temp.path()), names{"quorba.log"});

    const model::result<int> missing = sys.createFresh(temp / "missing\\quorba.log");
    EXPECT_FALSE(missing);
    EXPECT_TRUE(missing.reason().starts_with("cannot create ")) << missing.reason();
}

TEST(win32System, TodayAndTheProgramsFolder) {
    // Local time, not UTC, and wMonth counts January as 1, so today() has to follow both
    // conventions.
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const localDate today = realSystem().today();
    EXPECT_EQ(today.year, now.wYear);
    EXPECT_EQ(today.month, now.wMonth);
    EXPECT_EQ(today.day, now.wDay);

    const std::string folder = realSystem().executableFolder();
    // Ties the test to its build layout: the program must sit in a folder called platform under
    // the file name below, and the returned path has no trailing backslash.
    EXPECT_TRUE(folder.ends_with("\\platform")) << folder;
    EXPECT_EQ(realSystem().kindOf(folder + "\\quorba_platform_win32_test.exe"), entryKind::file);
}

} // namespace
} // namespace quorba::platform
