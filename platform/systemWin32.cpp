#include "platform/gatheredPieces.h"
#include "platform/processWin32.h"
#include "platform/system.h"
#include "platform/win32Text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quorba::platform {

namespace {

using win32::narrow;
using win32::reasonOf;
using win32::systemPath;
using win32::wide;

// Owns a HANDLE and closes it at the end of the scope, so early returns need no CloseHandle of
// their own. Copying is deleted because two guards over one handle would close it twice.
class handleGuard {
public:
    explicit handleGuard(HANDLE value) : handle(value) {}
    handleGuard(const handleGuard&) = delete;
    handleGuard& operator=(const handleGuard&) = delete;
    ~handleGuard() {
        if (valid()) {
            ::CloseHandle(handle);
        }
    }
    // Both values are ruled out because CreateFileW reports failure as INVALID_HANDLE_VALUE, while
    // other Win32 calls use null.
    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE get() const { return handle; }
    /// Closes now, giving whether the close succeeded (an error there can mean lost data).
    bool closeNow() {
        const bool closed = ::CloseHandle(handle) != 0;
        // Empties the guard whatever the close gave, so that the destructor does not close the
        // same handle again.
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle;
};

// Lets others read, write, rename or delete the file while a handle opened with it is in use.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Last-write times as the engine compares them: seconds and nanoseconds since 1970.
void setTime(fileStatus& status, const FILETIME& time) {
    constexpr std::int64_t ticksTo1970 = 116444736000000000LL; // 100 ns ticks from 1601
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
        ticksTo1970;
    // Division rounds towards zero, so a time before 1970 can leave a negative rest. One tick
    // before 1970, ticks is -1: seconds is 0 and rest is -1, which the correction turns into -1
    // and 9999999, stored as 999999900 nanoseconds.
    std::int64_t seconds = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    status.seconds = seconds;
    status.nanoseconds = rest * 100;
}

// high is widened before the shift, since shifting a 32-bit value by 32 is undefined. A high of 1
// and a low of 5 give 4294967301.
std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

/// What one look through a handle gives, links followed; nullopt when the
/// path leads nowhere.
std::optional<BY_HANDLE_FILE_INFORMATION> followedInformation(const std::wstring& path) {
    // FILE_READ_ATTRIBUTES asks for no access to the content, and FILE_FLAG_BACKUP_SEMANTICS is
    // what lets CreateFileW open a folder. Links are followed because FILE_FLAG_OPEN_REPARSE_POINT
    // is not given.
    handleGuard handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information)) {
        return std::nullopt;
    }
    return information;
}

/// The attributes of path with links followed; INVALID_FILE_ATTRIBUTES when missing.
DWORD followedAttributes(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // GetFileAttributesW describes a link itself, so only a reparse point needs the costlier look
    // through a handle. INVALID_FILE_ATTRIBUTES is tested first because it has all bits set and
    // would pass for a reparse point.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return attributes;
    }
    const auto information = followedInformation(path);
    return information ? information->dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Callers must rule out INVALID_FILE_ATTRIBUTES first: with all its bits set it would read as a
// folder.
bool isFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

/// Opens a regular file for reading as a command's source would be opened:
/// a folder or a device does not open.
HANDLE openRegularFile(const std::wstring& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_BAD_FILE_TYPE); // a device or a pipe
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

model::failure refuseRead(const std::string& path, DWORD reason) {
    if (reason == ERROR_BAD_FILE_TYPE) {
        return {"cannot read " + path + ": not a regular file"};
    }
    const bool missing = reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND;
    return {"cannot read " + path + ": " + reasonOf(reason),
            missing ? model::failureKind::missing : model::failureKind::other};
}

// For filesOnly the inner comparison is false and so matches entries that are not folders; for
// foldersOnly it is true and matches folders.
bool wanted(listing what, bool folder) {
    return what == listing::filesAndFolders || (what == listing::foldersOnly) == folder;
}

// NTFS lists names in the order of their upper-cased forms; equal forms keep
// an order of their own so that every listing is the same.
bool listedBefore(const std::wstring& a, const std::wstring& b) {
    const int folded =
        ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
    if (folded != CSTR_EQUAL) {
        return folded == CSTR_LESS_THAN;
    }
    // Reached by names that differ only in case: "A.txt" comes before "a.txt" because the code
    // unit of "A" is smaller.
    return a < b;
}

bool writeAll(HANDLE handle, std::string_view bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, next, chunk, &written, nullptr)) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// The system's full path of target; empty when it has none.
std::wstring fullPathOf(const std::wstring& target) {
    const DWORD needed = ::GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : ::GetFullPathNameW(target.c_str(), needed, full.data(), nullptr);
    full.resize(length > 0 && length < needed ? length : 0);
    return full;
}

// Devices (NUL, CON, COM1, and on older systems nul.txt as well) and pipes:
// the system's full path of their name is \\.\NAME.
bool isDevicePath(const std::wstring& target) { return fullPathOf(target).starts_with(L"\\\\.\\"); }

// Where a report at path goes; see reportPlace. A device or a pipe is
// written into; a missing path or a regular file is replaced; a link (a
// reparse point), a folder or anything else is refused.
model::result<reportPlace> reportPlaceAt(const std::wstring& target, const std::string& path) {
    if (isDevicePath(target)) {
        return reportPlace::direct;
    }
    handleGuard handle(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.valid()) {
        const DWORD reason = ::GetLastError();
        if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) {
            return reportPlace::replaced; // the write says why it cannot be made
        }
        return model::failure{"cannot write " + path + ": " + reasonOf(reason)};
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return reportPlace::direct;
    }
    if (!::GetFileInformationByHandle(handle.get(), &information)) {
        return model::failure{"cannot write " + path + ": " + reasonOf(::GetLastError())};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return model::failure{"cannot write " + path + ": it is a link (a reparse point); give the file's own path"};
    }
    if (isFolder(information.dwFileAttributes)) {
        return model::failure{"cannot write " + path + ": it is a folder"};
    }
    return reportPlace::replaced;
}

std::wstring uniqueSuffix(const wchar_t* kind) {
    // The process id separates processes and the atomic counter separates calls within one. In
    // process 1234 a first call with L".new-" and a second with L".old-" give .new-1234-0 and
    // .old-1234-1.
    static std::atomic<unsigned> counter{0};
    return std::wstring(kind) + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1));
}

// A report written as it goes (see reportStream): into a hidden new file
// beside the report's name, renamed over it only at finish, or straight into
// a device or a pipe. Until finish the new file is marked for deletion, so
// the system removes it when a run ends early in any way (killed too); on a
// file system that cannot mark it, it is removed when the report is dropped.
class streamedReport final : public reportStream {
public:
    /// fileOnly: a device or a pipe is refused, for a file of the program's own.
    streamedReport(const std::string& where, bool fileOnly) : path(where), target(systemPath(where)) {
        const model::result<reportPlace> place = reportPlaceAt(target, path);
        if (!place) {
            problem = place.reason();
        } else if (*place == reportPlace::direct && fileOnly) {
            problem = "cannot write " + path + ": it is no regular file";
        } else if (*place == reportPlace::direct) {
            handle = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                failWith(::GetLastError());
            }
        } else {
            replacing = true;
            temporary = target + uniqueSuffix(L".new-");
            handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                failWith(::GetLastError());
                temporary.clear();
            } else {
                deletePending = markForDeletion(true);
            }
        }
    }
    streamedReport(const streamedReport&) = delete;
    streamedReport& operator=(const streamedReport&) = delete;
    ~streamedReport() override {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle); // a new file marked for deletion goes with it
        }
        if (!temporary.empty() && !deletePending) {
            ::DeleteFileW(temporary.c_str());
        }
    }

    void write(std::string_view bytes) override {
        if (!replacing) { // a reader may be waiting on a pipe or a console
            writeOut(bytes);
            return;
        }
        pieces.add(bytes, [this](std::string_view piece) { writeOut(piece); });
    }

    model::result<void> finish() override {
        pieces.flush([this](std::string_view piece) { writeOut(piece); });
        if (replacing && problem.empty()) {
            placeAtName();
        }
        if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle)) {
            failWith(::GetLastError());
        }
        handle = INVALID_HANDLE_VALUE;
        if (!problem.empty()) {
            return model::failure{problem};
        }
        return {};
    }

private:
    bool markForDeletion(bool deleted) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = deleted ? TRUE : FALSE;
        return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }

    // The complete new file takes the name, with the attributes of what
    // holds it now (the earlier report put back, or the short one that stood
    // in its place); a new one is plain. The rename replaces what has the
    // name then, never writing through it, and no folder.
    void placeAtName() {
        if (deletePending && !markForDeletion(false)) {
            failWith(::GetLastError());
            return;
        }
        deletePending = false;
        const DWORD before = ::GetFileAttributesW(target.c_str());
        const bool closed = ::CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        if (!closed || !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            failWith(::GetLastError());
            return;
        }
        temporary.clear();
        ::SetFileAttributesW(target.c_str(), before == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : before);
    }

    void failWith(DWORD reason) {
        if (problem.empty()) {
            const bool noReader =
                !replacing && (reason == ERROR_PIPE_BUSY || reason == ERROR_NO_DATA || reason == ERROR_FILE_NOT_FOUND);
            problem =
                "cannot write " + path + ": " + (noReader ? std::string("nothing reads from it") : reasonOf(reason));
        }
    }

    void writeOut(std::string_view bytes) {
        if (problem.empty() && !writeAll(handle, bytes)) {
            failWith(::GetLastError());
        }
    }

    gatheredPieces pieces;
    std::string path;
    std::wstring target;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool replacing = false;     // a new file, put at the name at finish
    bool deletePending = false; // the new file goes when its handle closes
    std::wstring temporary;     // the new file's name until it has the report's
    std::string problem;        // the first failure, told at finish
};

class win32System final : public system {
public:
    std::string executableFolder() override {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            // When the buffer is too small the call cuts the path and returns the buffer's size,
            // so only a smaller length proves the path whole. Otherwise the buffer doubles, from
            // 260 to 520 and so on.
            const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) {
                return {};
            }
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);
        }
        const std::size_t separator = path.rfind(L'\\');
        // The result has no trailing backslash: c:\tools\x.exe gives c:\tools.
        return separator == std::wstring::npos ? std::string() : narrow(path.substr(0, separator));
    }

    // The environment, the current folder and new folders, asked of the W functions.
    std::optional<std::string> environmentVariable(const std::string& name) override {
        const std::wstring wideName = wide(name);
        std::wstring value(256, L'\0');
        for (;;) {
            ::SetLastError(ERROR_SUCCESS);
            // The return value has two meanings: the length without the terminating null if the
            // value fits, the size needed with it if not. A value of 300 characters gives 301 at
            // first, the buffer grows to that, and the second pass gives 300. Looping also covers
            // a value that grows between the calls.
            const DWORD length =
                ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
            // An empty value gives zero as well; the last error, cleared before the call, tells it
            // from a variable that is not set.
            if (length == 0) {
                if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                    return std::nullopt;
                }
                return std::string();
            }
            if (length < value.size()) {
                value.resize(length);
                return narrow(value);
            }
            value.resize(length);
        }
    }

    std::optional<std::string> currentFolder() override {
        const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
        std::wstring folder(needed, L'\0');
        const DWORD length = needed == 0 ? 0 : ::GetCurrentDirectoryW(needed, folder.data());
        // needed counts the terminating null and a successful length does not, so success is
        // always below needed. A length that is not means the current folder became a longer one
        // between the two calls.
        if (length == 0 || length >= needed) {
            return std::nullopt;
        }
        folder.resize(length);
        while (folder.size() > 2 && folder.back() == L'\\') {
            folder.pop_back(); // a drive's root is "c:", as APP_PATH writes it
        }
        return narrow(folder);
    }

    model::result<void> createFolder(const std::string& folder) override;

    model::result<std::vector<std::string>> listFolder(const std::string& folder, listing what) override;
    model::result<void> examineFolder(const std::string& folder, folderContents& contents) override;

    entryKind kindOf(const std::string& path) override {
        const DWORD attributes = followedAttributes(systemPath(path));
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return entryKind::missing;
        }
        return isFolder(attributes) ? entryKind::folder : entryKind::file;
    }

    bool isLink(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }

    // Paths lead to the same folder when both numbers agree; a file index is unique only within
    // its volume, hence the serial number.
    std::optional<folderIdentity> identify(const std::string& folder) override {
        const auto information = followedInformation(systemPath(folder));
        if (!information || !isFolder(information->dwFileAttributes)) {
            return std::nullopt;
        }
        return folderIdentity{information->dwVolumeSerialNumber,
                              joined(information->nFileIndexHigh, information->nFileIndexLow)};
    }

    // Time and length come from one open handle, so they belong to the same file even if the name
    // is given to another meanwhile.
    fileStatus openForReading(const std::string& path) override {
        handleGuard handle(openRegularFile(systemPath(path)));
        BY_HANDLE_FILE_INFORMATION information;
        if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information) ||
            isFolder(information.dwFileAttributes)) {
            return {};
        }
        fileStatus result;
        result.opens = true;
        setTime(result, information.ftLastWriteTime);
        result.length = joined(information.nFileSizeHigh, information.nFileSizeLow);
        return result;
    }

    model::result<std::string> readWholeFile(const std::string& path) override;
    model::result<void> writeFileReplacing(const std::string& path, const std::string& bytes) override {
        return replacing(path, bytes, false);
    }
    model::result<void> writePrivateFileReplacing(const std::string& path, const std::string& bytes) override {
        return replacing(path, bytes, true);
    }
    model::result<void> replacing(const std::string& path, const std::string& bytes, bool ownerOnly) {
        streamedReport whole(path, ownerOnly);
        whole.write(bytes);
        return whole.finish();
    }
    model::result<reportPlace> reportPlaceOf(const std::string& path) override {
        return reportPlaceAt(systemPath(path), path);
    }
    std::unique_ptr<reportStream> startReport(const std::string& path) override {
        return std::make_unique<streamedReport>(path, false);
    }
    model::result<int> createFresh(const std::string& path) override;
    model::result<void> renameReplacing(const std::string& from, const std::string& to) override;
    model::result<lockAttempt> tryLockFolder(const std::string& folder) override;

    // A negative descriptor, such as the -1 of a failed createFresh, is ignored.
    void closeDescriptor(int fd) override {
        if (fd >= 0) {
            ::_close(fd);
        }
    }

    model::result<std::string> readDescriptor(int fd) override;

    localDate today() override {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        return {now.wYear, now.wMonth, now.wDay};
    }

    startResult start(const processRequest& request) override {
        return startWin32Process(request);
    }
};

model::result<void> win32System::createFolder(const std::string& folder) {
    // Parents first; a folder that is there already is no failure.
    const std::wstring path = systemPath(folder);
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    const bool created = ::CreateDirectoryW(path.c_str(), nullptr) != 0;
    const DWORD reason = ::GetLastError();
    if (!created && reason != ERROR_ALREADY_EXISTS) {
        return model::failure{"cannot create " + folder + ": " + reasonOf(reason)};
    }
    const DWORD attributes = followedAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !isFolder(attributes)) {
        return model::failure{"cannot create " + folder + ": not a folder"};
    }
    return {};
}

model::failure refuseListing(const std::string& folder, DWORD reason) {
    return {"cannot list " + (folder.empty() ? std::string("\\") : folder) + ": " + reasonOf(reason)};
}

// One FindFirstFileExW pass over folder: the listed entries (hidden and system
// ones left out, links as what they lead to) with whether each is a folder,
// in NTFS order. false with the reason in *reason.
bool listEntries(const std::string& folder, std::vector<std::pair<std::wstring, bool>>& found, DWORD* reason) {
    std::wstring prefix = systemPath(folder);
    if (prefix.back() != L'\\') {
        prefix += L'\\';
    }
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        *reason = ::GetLastError();
        // No such folder, or not a folder: an empty listing.
        return *reason == ERROR_FILE_NOT_FOUND || *reason == ERROR_PATH_NOT_FOUND || *reason == ERROR_DIRECTORY ||
               *reason == ERROR_INVALID_NAME;
    }
    *reason = ERROR_NO_MORE_FILES;
    do {
        const std::wstring_view name(entry.cFileName);
        if (name == L"." || name == L".." ||
            (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
            continue;
        }
        DWORD attributes = entry.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link counts as what it leads to; one that leads nowhere is not listed.
            const auto target = followedInformation(prefix + entry.cFileName);
            if (!target) {
                continue;
            }
            attributes = target->dwFileAttributes;
        }
        found.emplace_back(std::wstring(name), isFolder(attributes));
    } while (::FindNextFileW(search, &entry) || (*reason = ::GetLastError()) != ERROR_NO_MORE_FILES);
    ::FindClose(search);
    std::sort(found.begin(), found.end(),
              [](const auto& left, const auto& right) { return listedBefore(left.first, right.first); });
    return *reason == ERROR_NO_MORE_FILES;
}

model::result<std::vector<std::string>> win32System::listFolder(const std::string& folder, listing what) {
    std::vector<std::string> names;
    std::vector<std::pair<std::wstring, bool>> found;
    DWORD reason = 0;
    if (!listEntries(folder, found, &reason)) {
        return refuseListing(folder, reason);
    }
    for (const auto& [name, folderEntry] : found) {
        if (wanted(what, folderEntry)) {
            names.push_back(narrow(name));
        }
    }
    return names;
}

model::result<void> win32System::examineFolder(const std::string& folder, folderContents& contents) {
    contents.entries.clear();
    contents.looked = false; // opening a file decides whether it opens: each is still looked at
    contents.identity = identify(folder);
    std::vector<std::pair<std::wstring, bool>> found;
    DWORD reason = 0;
    if (!listEntries(folder, found, &reason)) {
        return refuseListing(folder, reason);
    }
    for (const auto& [name, folderEntry] : found) {
        contents.entries.push_back({narrow(name), folderEntry, false, {}});
    }
    return {};
}

model::result<std::string> win32System::readWholeFile(const std::string& path) {
    handleGuard handle(openRegularFile(systemPath(path)));
    BY_HANDLE_FILE_INFORMATION information;
    if (!handle.valid()) {
        return refuseRead(path, ::GetLastError());
    }
    if (!::GetFileInformationByHandle(handle.get(), &information)) {
        return refuseRead(path, ::GetLastError());
    }
    if (isFolder(information.dwFileAttributes)) {
        return refuseRead(path, ERROR_BAD_FILE_TYPE);
    }
    try {
        // One byte more than the size, so the end shows without growing.
        std::string bytes(static_cast<std::size_t>(joined(information.nFileSizeHigh, information.nFileSizeLow)) + 1,
                          '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                bytes.resize(bytes.size() * 2); // the file grew while read
            }
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(handle.get(), bytes.data() + used, chunk, &got, nullptr)) {
                return refuseRead(path, ::GetLastError());
            }
            if (got == 0) {
                break;
            }
            used += got;
        }
        bytes.resize(used);
        return bytes;
    } catch (const std::exception&) {
        return refuseRead(path, ERROR_NOT_ENOUGH_MEMORY); // larger than memory allows
    }
}

model::result<std::string> win32System::readDescriptor(int fd) {
    const auto refused = [fd](const std::string& why) {
        return model::failure{"cannot read descriptor " + std::to_string(fd) + ": " + why};
    };
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return refused(reasonOf(ERROR_INVALID_HANDLE));
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return refused("not a regular file");
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle, &size)) {
        return refused(reasonOf(::GetLastError()));
    }
    try {
        // Up to the length now, each piece read at its own offset: a command
        // past its wait may still be writing.
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t used = 0;
        while (used < bytes.size()) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(used) & 0xffffffffu);
            at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(used) >> 32);
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(handle, bytes.data() + used, chunk, &got, &at)) {
                const DWORD reason = ::GetLastError();
                if (reason == ERROR_HANDLE_EOF) {
                    break;
                }
                return refused(reasonOf(reason));
            }
            if (got == 0) {
                break;
            }
            used += got;
        }
        bytes.resize(used);
        return bytes;
    } catch (const std::exception&) {
        return refused(reasonOf(ERROR_NOT_ENOUGH_MEMORY)); // larger than memory allows
    }
}

model::result<void> win32System::renameReplacing(const std::string& from, const std::string& to) {
    // Output files are opened sharing delete, so a command still writing keeps its file.
    if (::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return {};
    }
    return model::failure{"cannot rename " + from + " to " + to + ": " + reasonOf(::GetLastError())};
}

model::result<int> win32System::createFresh(const std::string& path) {
    const std::wstring target = systemPath(path);
    DWORD reason = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Shared for deleting too, so that the next command's file can take
        // this name while a command that outlived its wait still writes here.
        HANDLE handle = ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Read and write: the capture is read back through this handle, never by name.
            const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
            if (fd >= 0) {
                return fd;
            }
            ::CloseHandle(handle);
            reason = ERROR_TOO_MANY_OPEN_FILES;
            break;
        }
        reason = ::GetLastError();
        if (reason != ERROR_FILE_EXISTS && reason != ERROR_ALREADY_EXISTS) {
            break;
        }
        // The old file is moved aside before it goes: a command still
        // writing into it keeps its own file, and the name is free at once.
        const std::wstring aside = target + uniqueSuffix(L".old-");
        if (::MoveFileExW(target.c_str(), aside.c_str(), 0)) {
            if (!::DeleteFileW(aside.c_str())) {
                ::SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_HIDDEN);
            }
        } else if (!::DeleteFileW(target.c_str())) {
            reason = ::GetLastError();
            break;
        }
    }
    return model::failure{"cannot create " + path + ": " + reasonOf(reason)};
}

constexpr const char* lockFileName = ".quorba.lock";

// Closing the handle gives the lock back, as the end of the process does.
class win32FolderLock final : public folderLock {
public:
    explicit win32FolderLock(HANDLE held) : handle(held) {}
    win32FolderLock(const win32FolderLock&) = delete;
    win32FolderLock& operator=(const win32FolderLock&) = delete;
    ~win32FolderLock() override { ::CloseHandle(handle); }

private:
    HANDLE handle;
};

// The byte a run locks lies far past the content, so that the holder's
// process id at the start stays readable to the run that waits.
OVERLAPPED lockedByte() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x7fffffff;
    return at;
}

// Never through a link (the reparse point itself opens, and is refused), and
// not shared for deleting: while any run has it open, no one can delete or
// rename it, so the name always gives the file that is locked.
HANDLE openLockFile(const std::wstring& path, DWORD access, DWORD disposition) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Why what stands at the lock's name cannot be a lock.
std::string lockProblem(const std::wstring& path, const std::string& shown, DWORD reason) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "cannot open the run lock " + shown + ": it is a link (a reparse point)";
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && isFolder(attributes)) {
        return "cannot use the run lock " + shown + ": it is a folder";
    }
    return "cannot open the run lock " + shown + ": " + reasonOf(reason);
}

// The lock file opened, made where it is missing; nullptr with *problem (or
// none when the folder takes no new file), *gone when it went meanwhile.
HANDLE openOrMakeLock(const std::wstring& path, const std::string& shown, std::string* problem, bool* gone) {
    HANDLE handle = openLockFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    DWORD reason = ::GetLastError();
    if (reason != ERROR_FILE_EXISTS && reason != ERROR_ALREADY_EXISTS) {
        // Nothing there, and none can be made: no run here can write its files anyway.
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            *problem = lockProblem(path, shown, reason);
        }
        return nullptr;
    }
    handle = openLockFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        handle = openLockFile(path, GENERIC_READ, OPEN_EXISTING); // read-only: a lock needs no write
    }
    if (handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    reason = ::GetLastError();
    *gone = reason == ERROR_FILE_NOT_FOUND;
    if (!*gone) {
        *problem = lockProblem(path, shown, reason);
    }
    return nullptr;
}

// Whether the name still gives the file behind handle.
bool stillNamed(HANDLE handle, const std::wstring& path) {
    handleGuard named(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION other;
    return named.valid() && ::GetFileInformationByHandle(handle, &mine) &&
           ::GetFileInformationByHandle(named.get(), &other) &&
           mine.dwVolumeSerialNumber == other.dwVolumeSerialNumber && mine.nFileIndexHigh == other.nFileIndexHigh &&
           mine.nFileIndexLow == other.nFileIndexLow;
}

// The process id the holder wrote at the start of the lock file; 0 when unknown.
int lockHolder(HANDLE handle) {
    char text[16] = {};
    DWORD got = 0;
    OVERLAPPED start{};
    if (!::ReadFile(handle, text, sizeof text - 1, &got, &start)) {
        return 0;
    }
    return std::atoi(text);
}

// The lock of the opened file taken or busy, or why it cannot be used; *again
// when the name moved on.
model::result<lockAttempt> lockOpened(HANDLE handle, const std::wstring& path, const std::string& shown, bool* again) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        const bool link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        ::CloseHandle(handle);
        return model::failure{link ? lockProblem(path, shown, ERROR_CANT_ACCESS_FILE)
                                   : "cannot use the run lock " + shown + ": it is not a regular file"};
    }
    OVERLAPPED at = lockedByte();
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD reason = ::GetLastError();
        const int holder = lockHolder(handle);
        ::CloseHandle(handle);
        if (reason != ERROR_LOCK_VIOLATION && reason != ERROR_IO_PENDING) {
            return lockAttempt{std::make_unique<folderLock>(), 0}; // a file system without locks
        }
        return lockAttempt{nullptr, holder};
    }
    if (!stillNamed(handle, path)) {
        ::CloseHandle(handle);
        *again = true;
        return lockAttempt{};
    }
    const std::string id = std::to_string(::GetCurrentProcessId());
    DWORD written = 0;
    OVERLAPPED start{};
    if (::WriteFile(handle, id.data(), static_cast<DWORD>(id.size()), &written, &start)) {
        ::SetFilePointer(handle, static_cast<LONG>(id.size()), nullptr, FILE_BEGIN);
        ::SetEndOfFile(handle);
    }
    return lockAttempt{std::make_unique<win32FolderLock>(handle), 0};
}

model::result<lockAttempt> win32System::tryLockFolder(const std::string& folder) {
    const std::string shown = folder + "\\" + lockFileName;
    const std::wstring path = systemPath(shown);
    // A round that finds the name moved on was overtaken by a change of it.
    for (int round = 0; round < 100; ++round) {
        std::string problem;
        bool gone = false;
        const HANDLE handle = openOrMakeLock(path, shown, &problem, &gone);
        if (handle == nullptr) {
            if (gone) {
                continue;
            }
            if (problem.empty()) {
                return lockAttempt{std::make_unique<folderLock>(), 0};
            }
            return model::failure{std::move(problem)};
        }
        bool again = false;
        model::result<lockAttempt> attempt = lockOpened(handle, path, shown, &again);
        if (!again) {
            return attempt;
        }
    }
    return model::failure{"cannot use the run lock " + shown + ": its name keeps changing"};
}

} // namespace

system& realSystem() {
    // Built at the first call; the language makes this initialization happen once even when
    // threads race.
    static win32System instance;
    return instance;
}

// _isatty is nonzero for a character device such as a console, so output sent to a file or a pipe
// gives false.
bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

namespace {

// A disk file's identity; false for a console, a pipe or anything else,
// which cannot be told apart and so count as the same.
bool diskFileOf(std::FILE* stream, BY_HANDLE_FILE_INFORMATION& information) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(handle, &information) != 0;
}

} // namespace

// Only the console can be told to be where a stream goes: a pipe given by
// its name cannot be matched with a handle, and a disk file is replaced.
bool sameFileAs(const std::string& path, std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return false;
    }
    const std::wstring full = fullPathOf(systemPath(path));
    return ::CompareStringOrdinal(full.c_str(), -1, L"\\\\.\\CON", -1, TRUE) == CSTR_EQUAL ||
           ::CompareStringOrdinal(full.c_str(), -1, L"\\\\.\\CONOUT$", -1, TRUE) == CSTR_EQUAL;
}

bool sameFile(std::FILE* one, std::FILE* other) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (!diskFileOf(one, first) || !diskFileOf(other, second)) {
        return true;
    }
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// A console's Ctrl+C comes on a thread of its own, whichever threads run.
void keepSignalsAway() {}

// The process heap is shared by every thread already.
void shareTheHeap() {}

} // namespace quorba::platform
