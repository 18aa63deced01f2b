#include "tests/e2e/e2eFixture.h"

#include <array>

namespace quorba::testing {
namespace {

class WalkOrder : public quorbaE2E {
protected:
    void SetUp() override {
        // tree/w lists a, b, c; w/a holds b; w/b holds a, which holds x.
        for (const char* path : {"tree/w/a/b", "tree/w/b/a/x", "tree/w/c", "tree/w/.hidden/a"})
            folder.makeFolder(path);
        writeFile("tree/w/c/page.txt", "text");
    }
};

// The selector goes behind "*/", which the walk takes from tree/ down to w
// alone, so a walk-mode word begins the selector that w is walked with.
TEST_F(WalkOrder, FoldersComeInTheWalksOrderOnARealTree) {
    struct row {
        const char* name;
        const char* selector;
        const char* folderLines;
    };
    const std::array rows{
        row{"plain star: children in reverse listing order", "*", "w/c/\nw/b/\nw/a/\n"},
        row{"doubled separator: the folder, then each below it", "/*",
            "w/\nw/c/\nw/b/\nw/b/a/\nw/b/a/x/\nw/a/\nw/a/b/\n"},
        row{"descendant-or-self word as the doubled separator", "descendant-or-self::node()/*",
            "w/\nw/c/\nw/b/\nw/b/a/\nw/b/a/x/\nw/a/\nw/a/b/\n"},
        row{"any depth, by name, the start not matching", "/a", "w/b/a/\nw/a/\n"},
        row{"a name, then its children", "a/*", "w/a/b/\n"},
        row{"descendant word, then a chain", "descendant::node()/a/*", "w/b/a/x/\nw/a/b/\n"},
        row{"the start counts only for a last pattern", "descendant-or-self::node()/w/*", ""},
        row{"descendant word as last: below the start only", "descendant::node()/a", "w/b/a/\nw/a/\n"},
        row{"names are case-sensitive", "A", ""},
        row{"hidden folders are never walked", "/.hidden", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        writeDefinition("walk.quorba.ini",
                        std::string("[instructions]\n@R/tree/*/") + r.selector + " { * : ( : ) ; }\n");
        const launchOutcome outcome = sync({"--level", "2"});
        EXPECT_EQ(outcome.out, expected("[ @R/tree/*/") + r.selector + " ]\n" + r.folderLines + "\n" + summary(0));
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitStatus, 0);
    }
}

} // namespace
} // namespace quorba::testing
