/*
 * Converts text between the program's UTF-8 and the UTF-16 of the W functions, and builds system
 * error texts and system paths on these conversions. Each conversion calls the system twice, first
 * to count the units and then to fill a string of that size.
 */
#include "platform/win32Text.h"

#include <windows.h>

namespace quorba::platform::win32 {

std::wstring wide(std::string_view text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), needed);
    return result;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), needed, nullptr, nullptr);
    return result;
}

std::string reasonOf(unsigned long error) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address through the cast pointer, so LocalFree
    // has to wait until narrow has copied it.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
    if (buffer) {
        ::LocalFree(buffer);
    }
    // MAX_WIDTH_MASK turns the message's own line breaks into blanks, so blanks are trimmed as
    // well.
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

namespace {

// "\\server\share" alone: the system names a share's root with a final "\".
bool isShareRoot(std::wstring_view path) {
    // The shortest share root, such as \\a\b, has five characters.
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') {
        return false;
    }
    const std::size_t serverEnd = path.find(L'\\', 2);
    return serverEnd != std::wstring_view::npos && serverEnd > 2 && serverEnd + 1 < path.size() &&
           path.find(L'\\', serverEnd + 1) == std::wstring_view::npos;
}

} // namespace

std::wstring systemPath(std::string_view path) {
    std::wstring result = wide(path);
    for (wchar_t& c : result) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // This follows the loop so that //server/share is recognised too. A bare "c:" would mean the
    // drive's current folder.
    if (result.empty() || (result.size() == 2 && result[1] == L':') || isShareRoot(result)) {
        result += L'\\';
    }
    return result;
}

} // namespace quorba::platform::win32
