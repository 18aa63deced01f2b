// The walk on a real tree in Windows style: subfolders as NTFS lists them
// (ordinal order of the upper-cased names), visited in reverse; folders with
// the hidden or system attribute never listed; patterns case-sensitive.
#include "platform/win32Text.h"
#include "run/folderWalker.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace quorba::run {
namespace {

struct recordingVisitor : folderVisitor {
    std::vector<std::string> processed;
    std::vector<std::string> failures;
    bool stop = false;

    void processFolder(const std::string& folderPath) override { processed.push_back(folderPath); }
    void walkFailure(const std::string& description) override {
        failures.push_back(description);
        stop = true;
    }
};

TEST(folderWalkerWin32, WalkOrderAndAttributesOnARealTree) {
    testing::tempFolder temp;
    // Byte order would give A, _x, b; NTFS order is A, B, _X.
    for (const char* folder : {"w/b/a", "w/A/x", "w/_x", "w/hidden/a", "w/system/a"})
        temp.makeFolder(folder);
    temp.writeFile("w/a.txt");
    ASSERT_TRUE(::SetFileAttributesW(platform::win32::wide(temp / "w/hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesW(platform::win32::wide(temp / "w/system").c_str(), FILE_ATTRIBUTE_SYSTEM));
    const std::string w = temp / "w";

    struct row {
        const char* name;
        const char* selector;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"the children in reverse order", "*", {w + "\\_x", w + "\\b", w + "\\A"}},
        {"the folder itself and all below, each before its children",
         "\\*",
         {w, w + "\\_x", w + "\\b", w + "\\b\\a", w + "\\A", w + "\\A\\x"}},
        {"names are case-sensitive", "\\a", {w + "\\b\\a"}},
        {"a chain", "b\\*", {w + "\\b\\a"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        recordingVisitor visitor;
        folderWalker walker(platform::realSystem(), model::PathStyle::windows(), visitor.stop, visitor);
        walker.walkFolders(r.selector, w);
        EXPECT_EQ(visitor.processed, r.expected);
        EXPECT_TRUE(visitor.failures.empty());
    }
}

} // namespace
} // namespace quorba::run
