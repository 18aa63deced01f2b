/*
 * Answers questions about a C stream's console through its Windows handle. Only enableEscapes
 * changes anything: the console's output mode, which it does not put back.
 */
#include "cli/terminal.h"

#include <io.h>
#include <windows.h>

namespace quorba::cli {

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool sameTerminal(std::FILE* one, std::FILE* other) {
    // A process has one console: two streams that are both on it share it.
    return isTerminal(one) && isTerminal(other);
}

bool enableEscapes(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // This fails for a stream redirected to a file or pipe, so such a stream gets no escapes.
    if (!GetConsoleMode(handle, &mode)) {
        return false;
    }
    // The other mode bits are kept, and a mode that already has the flag is not set again.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int ownProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

int terminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetConsoleScreenBufferInfo(handle, &info)) {
        // Both edges are inclusive: 0 to 119 is 120 columns. The visible window counts, not the
        // buffer, which may be wider.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

} // namespace quorba::cli
