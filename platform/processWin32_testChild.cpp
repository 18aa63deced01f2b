// A small program the Windows tables start: what it does is named by its
// first argument, so one helper serves the process tests and the run tables.
//   args WORD...           writes each word in UTF-8, each followed by a NUL
//   exit N                 ends with status N
//   sleep MS               waits, then ends with 0
//   await PATH             waits until PATH exists (a minute at most), then ends with 0
//   stdin                  writes how many bytes standard input gave
//   err TEXT [N]           writes TEXT to standard error, ends with N (0)
//   out TEXT               writes TEXT to standard output
//   lines BYTES            writes numbered lines (CR LF) to standard error, BYTES
//                          or a line more
// In TEXT, \r and \n stand for CR and LF (a line break cannot stand in a
// definition's command line).
//   copy FROM TO           copies a file, ends with 1 when it cannot
//   caption DESKTOP CLASS ID  writes the text of the control ID of the first
//                          shown window of CLASS on the desktop; 1 without one
//   crash                  writes through a null pointer; ends with the
//                          access violation's code, no debugger asked
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(needed > 0 ? needed - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), needed, nullptr, nullptr);
    return result;
}

int copyFile(const wchar_t* from, const wchar_t* to) { return ::CopyFileW(from, to, FALSE) ? 0 : 1; }

std::string unescaped(const wchar_t* text) {
    std::string result = utf8(text);
    std::string plain;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (result[i] == '\\' && i + 1 < result.size() && (result[i + 1] == 'r' || result[i + 1] == 'n')) {
            plain += result[++i] == 'r' ? '\r' : '\n';
        } else {
            plain += result[i];
        }
    }
    return plain;
}

// What a script on the X side cannot see of a window under Wine's desktop.
int writeCaption(const wchar_t* desktopName, const wchar_t* windowClass, int id) {
    struct search {
        const wchar_t* windowClass;
        HWND found;
    } wanted{windowClass, nullptr};
    HDESK desktop = ::OpenDesktopW(desktopName, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (!desktop)
        return 1;
    ::EnumDesktopWindows(
        desktop,
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<search*>(data);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            // Shown: its own style, since another desktop is never visible from here.
            if (std::wcscmp(name, s->windowClass) != 0 || !(::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&wanted));
    ::CloseDesktop(desktop);
    HWND control = wanted.found ? ::GetDlgItem(wanted.found, id) : nullptr;
    if (!control)
        return 1;
    wchar_t text[256] = {};
    ::SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    std::fputs(utf8(text).c_str(), stdout);
    return 0;
}

LONG WINAPI endWithTheCode(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

// A real crash: the process ends with the exception's code, as an unhandled
// exception ends it once no debugger is to be started.
void crash() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(endWithTheCode);
    // Read at run time, so the compiler cannot turn the write into a trap of its own.
    volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) {
            const std::string word = utf8(argv[i]);
            std::fwrite(word.data(), 1, word.size() + 1, stdout);
        }
        return 0;
    }
    if (mode == L"exit" && argc > 2) {
        return std::wcstol(argv[2], nullptr, 10);
    }
    if (mode == L"sleep" && argc > 2) {
        ::Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"tree" && argc > 2) { // starts "sleep MS", tells its pid, and sleeps as long
        std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" sleep " + argv[2];
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            return 2;
        std::printf("%lu\n", static_cast<unsigned long>(started.dwProcessId));
        std::fflush(stdout);
        ::Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"await" && argc > 2) { // then MARK, made once it waits
        if (argc > 3) {
            ::CloseHandle(::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        }
        for (int tries = 0; tries < 6000 && ::GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++tries) {
            ::Sleep(10);
        }
        return 0;
    }
    if (mode == L"stdin") {
        char buffer[4096];
        std::size_t total = 0;
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
            total += got;
        }
        std::printf("%zu", total);
        return 0;
    }
    if (mode == L"err" && argc > 2) {
        std::fputs(unescaped(argv[2]).c_str(), stderr);
        return argc > 3 ? std::wcstol(argv[3], nullptr, 10) : 0;
    }
    if (mode == L"out" && argc > 2) {
        std::fputs(unescaped(argv[2]).c_str(), stdout);
        return 0;
    }
    if (mode == L"fill" && argc > 2) { // as many bytes on standard error
        const std::string bytes(static_cast<std::size_t>(std::wcstol(argv[2], nullptr, 10)), 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        return 0;
    }
    if (mode == L"lines" && argc > 2) {
        const long long total = std::wcstoll(argv[2], nullptr, 10);
        std::string chunk;
        for (long long done = 0, line = 1000000; done < total; done += (long long)chunk.size()) {
            chunk.clear();
            while (chunk.size() < 60000 && done + (long long)chunk.size() < total)
                chunk += std::to_string(line++) + "\r\n";
            std::fwrite(chunk.data(), 1, chunk.size(), stderr);
        }
        return 0;
    }
    if (mode == L"copy" && argc > 3) {
        return copyFile(argv[2], argv[3]);
    }
    if (mode == L"caption" && argc > 4) {
        return writeCaption(argv[2], argv[3], int(std::wcstol(argv[4], nullptr, 10)));
    }
    if (mode == L"crash") {
        crash();
    }
    std::fputs("usage: args|exit|sleep|await|stdin|err|out|fill|lines|copy|caption|crash ...\n", stderr);
    return 64;
}
