#include "run/lookAhead.h"

#include "run/folderWalker.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quorba::run {
namespace {

namespace fs = std::filesystem;
using testing::tempFolder;

// A random tree of folders, files and links (back up, sideways, dangling).
void makeTree(const tempFolder& temp, std::mt19937& random, const std::string& folder, int depth) {
    static constexpr std::array names{"a", "b", "c", "x", "fill"};
    const int count = depth == 0 ? 0 : 1 + int(random() % 4);
    for (int i = 0; i < count; ++i) {
        const std::string child = folder + "/" + names[random() % names.size()] + std::to_string(random() % 3);
        if (fs::exists(fs::symlink_status(temp / child))) {
            continue;
        }
        switch (random() % 8) {
        case 0:
            fs::create_directory_symlink(temp / folder, temp / child); // back up
            break;
        case 1:
            fs::create_directory_symlink(temp / "t/nowhere", temp / child);
            break;
        default:
            temp.makeFolder(child);
            makeTree(temp, random, child, depth - 1);
        }
    }
    for (int i = 1 + int(random() % 4); i > 0; --i) {
        temp.writeFile(folder + "/f" + std::to_string(i) + ".c", std::string(random() % 3, 'x'));
    }
}

// Visits as the run does: the folder's files, a look at a target beside
// each and at one elsewhere, and now and then a change to the tree, as a
// command may make anywhere, after which the count of ended commands grows.
struct changingVisitor : folderVisitor {
    changingVisitor(const tempFolder& folder, lookAhead& walkLook, unsigned seed)
        : temp(folder), look(walkLook), random(seed) {}

    void processFolder(const std::string& folderPath) override {
        seen.push_back("folder " + folderPath);
        const std::shared_ptr<const folderLook> found = look.contentsNow(folderPath);
        for (const platform::folderEntry& entry : found->contents.entries) {
            if (entry.isFolder) {
                continue;
            }
            for (const std::string& path : {folderPath + "/" + entry.name + ".o", temp / "t/a0/f1.c"}) {
                const platform::fileStatus status = look.lookAt(path);
                seen.push_back(path + (status.opens ? " " + std::to_string(status.length) : " -"));
            }
            if (random() % 6 == 0) {
                change(folderPath + "/" + entry.name + ".o");
            }
        }
    }
    void change(const std::string& target) {
        const std::string somewhere = temp / ("t/" + std::string(1, "abcx"[random() % 4]) + std::to_string(random() % 3));
        std::error_code ignored; // a link may stand in the way, as it may for a command
        switch (random() % 4) {
        case 0:
            fs::create_directories(somewhere + "/made", ignored);
            break;
        case 1:
            // Gone from the tree, but moved aside rather than deleted: a deleted
            // folder's inode may be given to a folder made later, which the walk
            // then takes for one it has entered, in either walk or neither.
            fs::create_directories(temp / "gone", ignored);
            fs::rename(somewhere, temp / ("gone/" + std::to_string(++moved)), ignored);
            break;
        case 2:
            temp.writeFile(somewhere.substr(temp.path().size() + 1) + ".o", "made");
            break;
        default:
            std::FILE* out = std::fopen(target.c_str(), "w");
            if (out) {
                std::fputs("made", out);
                std::fclose(out);
            }
        }
        ++ended;
    }
    void walkFailure(const std::string& description) override {
        seen.push_back("failure " + description);
        stop = true;
    }

    const tempFolder& temp;
    lookAhead& look;
    std::mt19937 random;
    std::vector<std::string> seen;
    std::size_t ended = 0;
    std::size_t moved = 0;
    bool stop = false;
};

std::vector<std::string> walkWith(std::size_t walkers, unsigned seed, const char* selector) {
    tempFolder temp;
    std::mt19937 random(seed);
    temp.makeFolder("t");
    makeTree(temp, random, "t", 4);
    changingVisitor* visitor = nullptr;
    lookAhead look(platform::realSystem(), model::PathStyle::posix(), walkers,
                   [&visitor] { return visitor ? visitor->ended : 0; });
    changingVisitor changing(temp, look, seed);
    visitor = &changing;
    folderWalker walker(look, model::PathStyle::posix(), changing.stop, changing);
    walker.walkFolders(selector, temp / "t");
    // The same temporary name in both walks, so the paths compare.
    for (std::string& line : changing.seen) {
        for (std::size_t at = line.find(temp.path()); at != std::string::npos; at = line.find(temp.path())) {
            line.replace(at, temp.path().size(), "@");
        }
    }
    return changing.seen;
}

// Whatever the tree, the selector and the changes made during the walk, the
// walk with eight walkers sees, in the same order, what the walk with one sees.
TEST(lookAheadTest, EightWalkersSeeWhatOneSeesOnRandomChangingTrees) {
    static constexpr std::array selectors{"*", "/*", "a0/*", "/a1", "descendant::node()/b0/*",
                                          "descendant-or-self::node()/*", "*/*", "/x[", "fill2"};
    for (unsigned seed = 1; seed <= 100; ++seed) {
        const char* selector = selectors[seed % selectors.size()];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", selector " + selector);
        const std::vector<std::string> one = walkWith(1, seed, selector);
        EXPECT_EQ(walkWith(8, seed, selector), one);
    }
}

} // namespace
} // namespace quorba::run
