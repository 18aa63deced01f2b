/*
 * Runs the walker over small trees, partly in memory and partly on disk, and compares the exact
 * sequence of processed folders. One table of selectors serves both kinds of tree and both path
 * styles, with its paths written with "/" relative to the decided folder and converted for each
 * run. The other tests cover what the table cannot show: a stop during the walk, folders created
 * meanwhile, links, failures and the root. The visitor that records the calls also owns the stop
 * flag, so it must exist before the walker that refers to it.
 */
#include "run/folderWalker.h"

#include "tests/support/fakeSystem.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorba::run {
namespace {

using testing::fakeSystem;
using testing::tempFolder;

// Records what the walker hands over and plays the visitor's part in a failure by setting the flag
// that ends the walk.
struct recordingVisitor : folderVisitor {
    std::vector<std::string> processed;
    std::vector<std::string> failures;
    bool stop = false;
    // Lets a test act in the middle of a walk, for example set the stop flag or create a folder.
    // Left empty, it is not called.
    std::function<void(const std::string&)> onProcess;

    void processFolder(const std::string& folderPath) override {
        // Recorded before the hook runs, so the folder at which a test stops the walk is still in
        // the list.
        processed.push_back(folderPath);
        if (onProcess) {
            onProcess(folderPath);
        }
    }
    void walkFailure(const std::string& description) override {
        failures.push_back(description);
        stop = true;
    }
};

// Works on its own copy of the text. In POSIX style nothing changes; in Windows style "b/a"
// becomes "b\a", and the mode words hold no "/" and stay as they are.
std::string inStyle(std::string text, model::PathStyle style) {
    std::replace(text.begin(), text.end(), '/', style.separator);
    return text;
}

// Folders below the decided folder, "." for the decided folder itself.
std::vector<std::string> absolute(const std::vector<std::string>& relative, const std::string& decided,
                                  model::PathStyle style) {
    // With the decided folder "D:\w", "b/a" becomes "D:\w\b\a" and "." becomes "D:\w". The order
    // is kept, since the tests compare sequences and not sets.
    std::vector<std::string> paths;
    for (const std::string& name : relative) {
        paths.push_back(name == "." ? decided : decided + style.separator + inStyle(name, style));
    }
    return paths;
}

// The selector and the expected folders are written with "/"; a test in another style has to
// convert both.
struct walkRow {
    const char* name;
    const char* selector;
    std::vector<std::string> expected;
};

// The tree w holding a, b, c; w/a holds b; w/b holds a; w/b/a holds x.
const std::array<walkRow, 14> walkRows{{
    {"single asterisk: the children in reverse order", "*", {"c", "b", "a"}},
    {"leading separator: the folder itself and all below, each before its children",
     "/*",
     {".", "c", "b", "b/a", "b/a/x", "a", "a/b"}},
    {"descendant-or-self word equals the leading separator",
     "descendant-or-self::node()/*",
     {".", "c", "b", "b/a", "b/a/x", "a", "a/b"}},
    {"any depth by name, not the start that does not match", "/a", {"b/a", "a"}},
    {"plain chain", "a/*", {"a/b"}},
    {"descendant with a chain", "descendant::node()/a/*", {"b/a/x", "a/b"}},
    {"the start counts only when the pattern is the last segment", "descendant-or-self::node()/w/*", {}},
    {"empty selector selects nothing", "", {}},
    {"names are case-sensitive", "A", {}},
    {"a trailing separator is no extra segment", "a/", {"a"}},
    {"descendant as last segment: matching folders below the start", "descendant::node()/a", {"b/a", "a"}},
    {"descendant everything: all below, not the start", "descendant::node()/*", {"c", "b", "b/a", "b/a/x", "a", "a/b"}},
    {"descendant never selects the start itself", "descendant::node()/w", {}},
    {"a walk-mode word after a word is a pattern", "descendant::node()/descendant::node()", {}},
}};

// Only the deepest folders are named, and the rows expect those above them, such as b/a, to exist
// too. The file lies beside them to show that the walk passes over what is no folder.
void buildFakeTree(fakeSystem& system, const std::string& decided, model::PathStyle style) {
    for (const char* folder : {"a/b", "b/a/x", "c"}) {
        system.addFolder(decided + style.separator + inStyle(folder, style));
    }
    system.addFile(decided + style.separator + "file.txt");
}

TEST(folderWalkerTest, WalkOrderOnTheFakeInBothStyles) {
    for (model::PathStyle style : {model::PathStyle::posix(), model::PathStyle::windows()}) {
        // The decided folder is itself named w, which the rows that look for "w" rely on: they
        // show when the start may match its own name.
        const std::string decided = style.driveLetters ? "D:\\w" : "/w";
        fakeSystem system(style);
        buildFakeTree(system, decided, style);
        for (const walkRow& row : walkRows) {
            SCOPED_TRACE(std::string(row.name) + (style.driveLetters ? " (Windows)" : " (POSIX)"));
            // A new visitor for each row, because the list of processed folders and the stop flag
            // would otherwise carry over.
            recordingVisitor visitor;
            folderWalker walker(system, style, visitor.stop, visitor);
            walker.walkFolders(inStyle(row.selector, style), decided);
            EXPECT_EQ(visitor.processed, absolute(row.expected, decided, style));
            EXPECT_TRUE(visitor.failures.empty());
        }
    }
}

// The same rows must hold on disk, where the listing also meets hidden names, a file and a named
// pipe. None of these may change the results.
TEST(folderWalkerTest, WalkOrderOnARealTree) {
    tempFolder temp;
    for (const char* folder : {"w/a/b", "w/b/a/x", "w/c", "w/.hidden/a", "w/c/.a"}) {
        temp.makeFolder(folder);
    }
    temp.writeFile("w/file.txt");
    ASSERT_EQ(::mkfifo((temp / "w/a/fifo").c_str(), 0600), 0);
    const std::string decided = temp / "w";
    for (const walkRow& row : walkRows) {
        SCOPED_TRACE(row.name);
        recordingVisitor visitor;
        folderWalker walker(platform::realSystem(), model::PathStyle::posix(), visitor.stop, visitor);
        walker.walkFolders(row.selector, decided);
        EXPECT_EQ(visitor.processed, absolute(row.expected, decided, model::PathStyle::posix()));
        EXPECT_TRUE(visitor.failures.empty());
    }
}

// A blank is an ordinary character in a folder name, and the pattern has to cover the name from
// start to end.
TEST(folderWalkerTest, NamesWithBlanksAreMatchedWhole) {
    tempFolder temp;
    for (const char* folder : {"web pages/old pages", "web pages/x/new pages", "web pages/pages x"}) {
        temp.makeFolder(folder);
    }
    const std::string decided = temp / "web pages";
    // "*pages" takes "old pages" but not "pages x", where text follows the word. With the leading
    // separator the start is tested by its own name, "web pages", and so comes first.
    const std::array<walkRow, 2> rows{{
        {"any depth includes the decided folder", "/*pages", {".", "x/new pages", "old pages"}},
        {"plain mode matches a child", "*pages", {"old pages"}},
    }};
    for (const walkRow& row : rows) {
        SCOPED_TRACE(row.name);
        recordingVisitor visitor;
        folderWalker walker(platform::realSystem(), model::PathStyle::posix(), visitor.stop, visitor);
        walker.walkFolders(row.selector, decided);
        EXPECT_EQ(visitor.processed, absolute(row.expected, decided, model::PathStyle::posix()));
    }
}

// The flag is looked at after each child, so the result depends on where it is set.
TEST(folderWalkerTest, StopEndsTheWalkAfterTheCurrentChild) {
    fakeSystem system;
    buildFakeTree(system, "/w", model::PathStyle::posix());
    recordingVisitor visitor;
    // c is the last name in the listing and therefore the first one visited; b and a must not
    // follow.
    visitor.onProcess = [&](const std::string& path) {
        if (path == "/w/c") {
            visitor.stop = true;
        }
    };
    folderWalker walker(system, model::PathStyle::posix(), visitor.stop, visitor);
    walker.walkFolders("*", "/w");
    EXPECT_EQ(visitor.processed, (std::vector<std::string>{"/w/c"}));

    // After the self test the first child is still visited, with all below it.
    visitor.processed.clear();
    // Without this reset the second walk would begin with the flag already set, and the test would
    // no longer show where the stop came from.
    visitor.stop = false;
    visitor.onProcess = [&](const std::string& path) {
        if (path == "/w") {
            visitor.stop = true;
        }
    };
    // The walker is the same one, and /w/c was already processed in its first walk. That it
    // appears again shows that the record of processed folders is emptied at the start of each
    // walk.
    walker.walkFolders("/*", "/w");
    EXPECT_EQ(visitor.processed, (std::vector<std::string>{"/w", "/w/c"}));
}

// A command run for a folder may create new ones beside the folders still to be walked; they must
// stay out of the current walk.
TEST(folderWalkerTest, ListingIsCompleteBeforeTheFolderIsProcessed) {
    tempFolder temp;
    temp.makeFolder("w/a");
    recordingVisitor visitor;
    visitor.onProcess = [&](const std::string& path) {
        if (path == temp / "w") {
            // Made after w has been listed. A listing taken later would hold "new", which in
            // reverse order would come even before a.
            temp.makeFolder("w/new");
        }
    };
    folderWalker walker(platform::realSystem(), model::PathStyle::posix(), visitor.stop, visitor);
    walker.walkFolders("/*", temp / "w");
    EXPECT_EQ(visitor.processed, (std::vector<std::string>{temp / "w", temp / "w/a"}));
}

// Covers a link back up the current path and a second name for a folder already walked, which are
// stopped by two different checks.
TEST(folderWalkerTest, LinkLoopsAreNotEnteredAgain) {
    tempFolder temp;
    temp.makeFolder("w/a/b");
    // A link's target is resolved from the folder that holds the link, so "../.." in w/a/b leads
    // to w, and "b" in w/a leads to w/a/b.
    ASSERT_EQ(::symlink("../..", (temp / "w/a/b/up").c_str()), 0);
    ASSERT_EQ(::symlink("b", (temp / "w/a/side").c_str()), 0);
    recordingVisitor visitor;
    folderWalker walker(platform::realSystem(), model::PathStyle::posix(), visitor.stop, visitor);
    walker.walkFolders("/*", temp / "w");
    // "side" is met first (reverse listing order) and stands for b; "up" leads back up.
    EXPECT_EQ(visitor.processed, (std::vector<std::string>{temp / "w", temp / "w/a", temp / "w/a/side"}));

    fakeSystem system;
    system.addFolder("/w/a");
    system.addFolderLink("/w/a/loop", "/w");
    recordingVisitor fakeVisitor;
    folderWalker fakeWalker(system, model::PathStyle::posix(), fakeVisitor.stop, fakeVisitor);
    // In descendant mode the start was entered as a start, and the link would bring it in again as
    // a folder below. Those are two different keys in the record of entries, so only the check
    // against the current path keeps /w/a/loop out.
    fakeWalker.walkFolders("descendant::node()/*", "/w");
    EXPECT_EQ(fakeVisitor.processed, (std::vector<std::string>{"/w/a"}));
}

// Forty levels, each with two links to the next: without the rule a walk
// meets the last level 2^40 times.
TEST(folderWalkerTest, EachRealFolderIsProcessedOnceWhateverTheLinks) {
    fakeSystem system;
    // Must stay a constant: the rows below put it from int into std::size_t inside braces, which
    // compiles only for a constant value that fits.
    const int levels = 40;
    for (int level = 0; level < levels; ++level) {
        // Level 0 is the start and level 40 the last folder, so there are 41 real folders, and
        // both links of a level lead to the same one.
        const std::string here = "/l" + std::to_string(level);
        const std::string next = "/l" + std::to_string(level + 1);
        system.addFolder(next);
        system.addFolderLink(here + "/a", next);
        system.addFolderLink(here + "/b", next);
    }
    struct row {
        const char* selector;
        std::size_t processed;
    };
    for (const row& r :
         {row{"/*", levels + 1}, row{"*/*/*", 1}, row{"descendant::node()/*", levels}, row{"/b/*", levels - 1}}) {
        SCOPED_TRACE(r.selector);
        recordingVisitor visitor;
        folderWalker walker(system, model::PathStyle::posix(), visitor.stop, visitor);
        walker.walkFolders(r.selector, "/l0");
        EXPECT_EQ(visitor.processed.size(), r.processed);
        // adjacent_find sees only equal neighbours, so the paths are sorted first, in a copy. It
        // compares texts; one real folder processed under two different paths would show in the
        // count above instead.
        std::vector<std::string> sorted = visitor.processed;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        // Each where it is first met: the b links come first in reverse listing order.
        for (const std::string& path : visitor.processed) {
            EXPECT_EQ(path.find("/a"), std::string::npos) << path;
        }
    }
}

// Without links a folder may be entered for two parts of the selector
// (w/a as the start of "*" and as a folder below the start), and both count.
TEST(folderWalkerTest, AFolderMetForAnotherPartOfTheSelectorIsStillWalked) {
    // Guards against a record of entered folders that looks at the folder alone, which would lose
    // results in a tree without any links.
    tempFolder temp;
    temp.makeFolder("w/a/a/b");
    temp.makeFolder("w/c");
    struct row {
        const char* selector;
        std::vector<std::string> expected;
    };
    for (const row& r : {row{"/a/*", {"a/a", "a/a/b"}},
                         // Two routes reach a/a and a/a/b: each is processed where first met.
                         row{"/*//*", {"c", "a", "a/a", "a/a/b"}}}) {
        SCOPED_TRACE(r.selector);
        recordingVisitor visitor;
        folderWalker walker(platform::realSystem(), model::PathStyle::posix(), visitor.stop, visitor);
        walker.walkFolders(r.selector, temp / "w");
        EXPECT_EQ(visitor.processed, absolute(r.expected, temp / "w", model::PathStyle::posix()));
    }
}

// Two kinds of failure, a folder that cannot be listed and a pattern that cannot be compiled, each
// reported once.
TEST(folderWalkerTest, FailuresAreReportedAndStopTheWalk) {
    fakeSystem system;
    buildFakeTree(system, "/w", model::PathStyle::posix());
    // The children come as c, b, a. So c is processed before the failure, b is not processed
    // although "*" matches it, and a is never reached.
    system.failListing("/w/b", "cannot list /w/b: Input/output error");
    recordingVisitor visitor;
    folderWalker walker(system, model::PathStyle::posix(), visitor.stop, visitor);
    walker.walkFolders("/*", "/w");
    EXPECT_EQ(visitor.processed, (std::vector<std::string>{"/w", "/w/c"}));
    EXPECT_EQ(visitor.failures, (std::vector<std::string>{"cannot list /w/b: Input/output error"}));

    recordingVisitor invalid;
    folderWalker patternWalker(system, model::PathStyle::posix(), invalid.stop, invalid);
    // The bad segment is "[a", compiled when the first child is tested. The other two children
    // would ask for it again, so the single report shows that the walk ended there.
    patternWalker.walkFolders("[a/*", "/w");
    EXPECT_TRUE(invalid.processed.empty());
    // Ends the test on a wrong count, as the next line reads the first element.
    ASSERT_EQ(invalid.failures.size(), 1u);
    EXPECT_NE(invalid.failures[0].find("[a"), std::string::npos) << invalid.failures[0];
}

// A child's path is the folder path, a separator and the name, so the empty text gives "/x".
// Passing "/" as the start would give "//x".
TEST(folderWalkerTest, TheRootIsTheEmptyText) {
    fakeSystem system;
    system.addFolder("/x/y");
    recordingVisitor visitor;
    folderWalker walker(system, model::PathStyle::posix(), visitor.stop, visitor);
    walker.walkFolders("*", "");
    EXPECT_EQ(visitor.processed, (std::vector<std::string>{"/x"}));
}

} // namespace
} // namespace quorba::run
