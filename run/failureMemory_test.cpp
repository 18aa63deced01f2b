/*
 * Checks the text form of the memory and the rules of tell without touching a file: results are
 * told to a fresh memory, which is then asked for its text or its reasons. The last test feeds
 * parse texts that break the format one way at a time.
 */
#include "run/failureMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace quorba::run {
namespace {

// Builds the end of a command that ran and gave this status, which tell takes as a failure by its
// own account.
commandResult failedWith(int status) {
    commandResult failed;
    failed.end = commandEnd::failed;
    failed.exitStatus = status;
    failed.reason = "exit status " + std::to_string(status);
    return failed;
}

// A name is data: whatever it holds, it stays on its own line and reads back whole.
TEST(FailureMemoryText, NamesOfEveryKindReadBackWhole) {
    failureMemory memory;
    const commandResult failed = failedWith(2);
    // The fourth name holds the literal characters \x41, which must not read back as "A"; the
    // others bring a TAB, line breaks, and bytes at both ends of the range.
    const std::array paths{std::string("/w/a b.txt"), std::string("/w/tab\there"), std::string("/w/line\nbreak\r"),
                           std::string("/w/back\\slash\\x41"), std::string("/w/\x7f\x01\xff")};
    for (const std::string& path : paths)
        memory.tell(path, failed);
    const std::string text = memory.text();
    // One line for the header and one for each path: a raw line feed from a name would raise the
    // count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + long(paths.size())) << text;
    std::map<std::string, std::string> read;
    ASSERT_TRUE(failureMemory::parse(text, read)) << text;
    ASSERT_EQ(read.size(), paths.size());
    for (const std::string& path : paths)
        EXPECT_EQ(read[path], "exit status 2") << path;
}

// The launcher's failure is not the command's: it neither adds a file nor forgets one.
TEST(FailureMemoryText, ALauncherFailureChangesNothing) {
    failureMemory memory;
    const commandResult failed = failedWith(3);
    memory.tell("/w/a", failed);
    commandResult notLaunched;
    notLaunched.end = commandEnd::launcherFailed;
    notLaunched.reason = "srun could not run the command (exit status 251)";
    memory.tell("/w/a", notLaunched);
    memory.tell("/w/b", notLaunched);
    ASSERT_NE(memory.failedBefore("/w/a"), nullptr);
    EXPECT_EQ(*memory.failedBefore("/w/a"), "exit status 3");
    EXPECT_EQ(memory.failedBefore("/w/b"), nullptr);
}

TEST(FailureMemoryText, TextThatIsNoMemoryIsRefused) {
    const std::string header = "quorba failures 1\n";
    // In turn: no header, another number in it, no TAB, no closing line feed, an unknown escape,
    // an empty path, and \x with one digit.
    for (const std::string& text : {std::string(), std::string("quorba failures 2\n"), header + "/a\n",
                                    header + "/a\texit status 1", header + "/a\\q\texit status 1\n",
                                    header + "\texit status 1\n", header + "/a\\x4\texit status 1\n"}) {
        std::map<std::string, std::string> read;
        EXPECT_FALSE(failureMemory::parse(text, read)) << text;
    }
    std::map<std::string, std::string> none;
    // The header alone is valid and means that no file is remembered.
    EXPECT_TRUE(failureMemory::parse(header, none));
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace quorba::run
