/*
 * Splits the process's own UTF-16 command line and narrows each word, using argv only when the
 * split fails.
 */
#include "platform/programArguments.h"
#include "platform/win32Text.h"

#include <windows.h>

#include <shellapi.h>

namespace quorba::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    // Pointers and text share one block, so a single LocalFree releases them all.
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!words) {
        return {argv, argv + argc};
    }
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.push_back(win32::narrow(words[i]));
    }
    ::LocalFree(words);
    return result;
}

} // namespace quorba::platform
