/*
 * Holds the splitter and the joiner against CommandLineToArgvW itself, which needs Windows. Lines
 * and words pass through UTF-16 and back on the way.
 */
#include "platform/win32Text.h"
#include "platform/windowsCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

namespace quorba::platform {
namespace {

std::vector<std::string> systemSplit(const std::string& line) {
    int count = 0;
    // Null on failure; the loop is then skipped and the result is empty. The array and its strings
    // are one allocation, so a single LocalFree releases them.
    wchar_t** words = ::CommandLineToArgvW(win32::wide(line).c_str(), &count);
    std::vector<std::string> result;
    for (int i = 0; words && i < count; ++i) {
        result.push_back(win32::narrow(words[i]));
    }
    ::LocalFree(words);
    return result;
}

// The split of a command line is the one the system gives.
TEST(windowsCommandLine, SplitsAsCommandLineToArgvW) {
    // An empty line has no place here: for it the system gives the path of the running program
    // instead of no words.
    for (const char* line : {
             R"(cc -c a.c)",
             "cc \t a.c \t",
             R"(tool C:\src\a.c C:\out\)",
             R"(tool "C:\My Files\a.c")",
             R"(tool "C:\out\\" next)",
             R"(tool a\"b a\\\"b a\\b \\\\"x y")",
             R"(tool "" x)",
             R"(tool a"b c"d)",
             R"(tool "unclosed rest)",
             R"("C:\Program Files\x\" a)",
             R"(C:\bin\tool.exe a)",
             "tool \xC3\xA4 \"\xE6\x97\xA5 \xE6\x9C\xAC\"",
         }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(splitWindowsCommandLine(line), systemSplit(line));
    }
}

// Only the system reads the joined line, so an error shared by the splitter and the joiner cannot
// hide.
TEST(windowsCommandLine, JoinedWordsAreReadBackByTheSystem) {
    const std::vector<std::string> words = {
        "C:\\Program Files\\tool.exe", "a b", "", R"(q"uote)", R"(C:\trailing\)", R"(\\"\\)", "\xC3\xA4 \xE6\x97\xA5"};
    EXPECT_EQ(systemSplit(*joinWindowsCommandLine(words)), words);
}

} // namespace
} // namespace quorba::platform
