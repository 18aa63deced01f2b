/*
 * Creates a uniquely named folder below the system's temporary folder, builds backslash paths
 * inside it, stamps times and deletes the whole tree in the destructor. Paths stay UTF-8 in root
 * and become wide strings through nativePath just before a Win32 call. The constructor throws when
 * it gets no folder, so the destructor runs only with a root that was really created.
 */
#include "tests/support/tempFolder.h"
#include "tests/support/tempFolderPath.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include <windows.h>

namespace quorba::testing {

namespace fs = std::filesystem;

// Paths are UTF-8 inside the program; std::filesystem takes them as such only as char8_t.
fs::path nativePath(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

tempFolder::tempFolder() {
    static std::atomic<unsigned> counter{0};
    const std::u8string utf8 = fs::temp_directory_path().u8string();
    const std::string base(utf8.begin(), utf8.end());
    // create_directory returns false for a name that exists already, so a folder left by an
    // earlier process with the same id only costs one attempt: after quorba-test-1234-0 comes
    // quorba-test-1234-1.
    for (int attempt = 0; attempt < 100 && root.empty(); ++attempt) {
        std::string candidate = base + (base.ends_with('\\') ? "" : "\\") + "quorba-test-" +
                                std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1));
        std::error_code failure;
        if (fs::create_directory(nativePath(candidate), failure)) {
            root = candidate;
        }
    }
    if (root.empty()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
}

namespace {

// Each entry is tried once, whatever happens: under Wine, libstdc++'s
// remove_all was seen asking for good after a file it had just deleted, one
// that a command past its wait had held open.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following these two would recurse without end or climb out of the tree.
            if (name == L"." || name == L"..") {
                continue;
            }
            // A read-only file cannot be deleted, hence the attribute reset. The tests below use
            // entry, which still holds the attributes as found.
            const std::wstring path = folder + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            if (isFolder) {
                removeTree(path);
            } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ::RemoveDirectoryW(path.c_str()); // a link to a folder: the link alone
            } else {
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

} // namespace

tempFolder::~tempFolder() { removeTree(nativePath(root).wstring()); }

// With root C:\T, "site/a.txt" gives C:\T\site\a.txt.
std::string tempFolder::operator/(std::string_view relative) const {
    std::string path = root;
    path.push_back('\\');
    for (char c : relative) {
        path.push_back(c == '/' ? '\\' : c);
    }
    return path;
}

void tempFolder::setTime(std::string_view relative, long long seconds, long nanoseconds) const {
    const std::wstring path = nativePath(*this / relative).wstring();
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS. What cannot be opened keeps its time,
    // and the caller is not told.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    // FILETIME counts steps of 100 ns, so one second adds 10000000 and 250 ns adds 2.
    const unsigned long long ticks = 116444736000000000ULL + static_cast<unsigned long long>(seconds) * 10000000ULL +
                                     static_cast<unsigned long long>(nanoseconds) / 100;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ::SetFileTime(file, nullptr, &time, &time);
    ::CloseHandle(file);
}

} // namespace quorba::testing
