#include "platform/processWin32.h"
#include "platform/win32Text.h"
#include "platform/windowsCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <io.h>
#include <windows.h>

namespace quorba::platform {

namespace {

using std::chrono::milliseconds;

/// A started process. Windows keeps no zombie: once the handle is closed the
/// process runs on and its record goes when it ends, so there is nothing to
/// reap beyond closing the handle.
class win32Process final : public process {
public:
    /// job holds the process and what it starts; null where the system gave none.
    win32Process(HANDLE processHandle, DWORD processId, HANDLE processJob)
        : handle(processHandle), pid(processId), job(processJob) {}
    ~win32Process() override {
        ::CloseHandle(handle);
        if (job != nullptr) {
            ::CloseHandle(job); // no kill on close: a left process runs on
        }
    }
    win32Process(const win32Process&) = delete;
    win32Process& operator=(const win32Process&) = delete;

    int id() const override { return static_cast<int>(pid); }
    int exitStatus() const override { return status; }
    HANDLE waitHandle() const { return handle; }

    // Once the end has been seen the answer comes from the ended flag, without asking Windows
    // again. A failed wait or a failed read of the exit code leaves the flag unset, so a later
    // call tries afresh.
    waitOutcome wait(milliseconds timeout) override {
        if (ended) {
            return waitOutcome::ended;
        }
        // INFINITE is one past the longest wait; anything longer waits without limit.
        const auto count = std::max<milliseconds::rep>(timeout.count(), 0);
        // A timeout of -5 ms becomes 0 and only polls; 50 ms stays 50; 4294967295 ms or more
        // becomes INFINITE, where a plain cast would wrap 4294967296 to 0 and return at once.
        const DWORD limit = count >= static_cast<milliseconds::rep>(INFINITE) ? INFINITE : static_cast<DWORD>(count);
        switch (::WaitForSingleObject(handle, limit)) {
        case WAIT_OBJECT_0:
            break;
        case WAIT_TIMEOUT:
            return waitOutcome::timedOut;
        default:
            return waitOutcome::failed;
        }
        DWORD code = 0;
        if (!::GetExitCodeProcess(handle, &code)) {
            return waitOutcome::failed;
        }
        ended = true;
        // Exit codes are unsigned 32-bit values, so large ones turn negative here: 0xC0000005 is
        // stored as -1073741819.
        status = static_cast<int>(code);
        return waitOutcome::ended;
    }

    /// Ends the process and what it started: Ctrl+Break to its process
    /// group first (a console program's way to be asked), then, after grace,
    /// the job that holds them all.
    void endGroup(milliseconds grace) override {
        if (wait(milliseconds::zero()) != waitOutcome::timedOut) {
            return;
        }
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
        if (wait(grace) != waitOutcome::timedOut) {
            return;
        }
        if (job == nullptr || !::TerminateJobObject(job, controlCExit)) {
            ::TerminateProcess(handle, controlCExit);
        }
        wait(milliseconds(10000));
    }

private:
    // STATUS_CONTROL_C_EXIT, what Windows gives a program that Ctrl+C ended.
    static constexpr UINT controlCExit = 0xC000013A;

    HANDLE handle;
    DWORD pid;
    HANDLE job;
    bool ended = false;
    // Stays -1 until wait has returned ended. A child may itself exit with 0xFFFFFFFF, which also
    // reads as -1, so the outcome of wait is what tells the two apart.
    int status = -1;
};

/// The handles one start hands to the child: inheritable copies made for
/// it alone, closed on every way out.
class inheritedHandles {
public:
    inheritedHandles() = default;
    inheritedHandles(const inheritedHandles&) = delete;
    inheritedHandles& operator=(const inheritedHandles&) = delete;
    ~inheritedHandles() {
        for (HANDLE copy : copies) {
            ::CloseHandle(copy);
        }
    }

    /// The child's handle for one stream, or nullptr with GetLastError set.
    HANDLE forStream(const streamTarget& target, DWORD standard) {
        HANDLE source = nullptr;
        switch (target.how) {
        case streamTarget::kind::inherit:
            source = ::GetStdHandle(standard);
            if (source == nullptr || source == INVALID_HANDLE_VALUE) {
                return nullptr; // this program has none to give; no failure
            }
            break;
        case streamTarget::kind::nullDevice:
            // The child reads from its input and writes to the other two streams, so the device is
            // opened for that one direction.
            return nullDevice(standard == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE);
        case streamTarget::kind::descriptor:
            source = reinterpret_cast<HANDLE>(::_get_osfhandle(target.descriptor));
            if (source == INVALID_HANDLE_VALUE) {
                ::SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            break;
        }
        // Output and error often share one file: one copy serves both.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // If output and error both name descriptor 5, the second call finds the source of the
            // first and returns the same copy, leaving one entry in the list.
            if (sources[i] == source) {
                return copies[i];
            }
        }
        HANDLE copy = nullptr;
        const HANDLE self = ::GetCurrentProcess();
        // The copy is made within this process and marked inheritable by TRUE; the source handle
        // keeps its own inheritance setting. DUPLICATE_SAME_ACCESS makes the access argument of 0
        // irrelevant.
        if (!::DuplicateHandle(self, source, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            return nullptr;
        }
        sources.push_back(source);
        copies.push_back(copy);
        return copy;
    }

    std::vector<HANDLE>& list() { return copies; }

private:
    HANDLE nullDevice(DWORD access) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE device =
            ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        // A null source keeps both vectors the same length. It matches no later stream, since an
        // inherited null handle returns before the search, so two null-device streams get a handle
        // each.
        sources.push_back(nullptr);
        copies.push_back(device);
        return device;
    }

    // Parallel to copies: sources[i] is the handle that copies[i] was made from, so both must grow
    // together. The sources are not owned and are never closed here.
    std::vector<HANDLE> sources;
    std::vector<HANDLE> copies;
};

/// The attribute list that limits inheritance to the given handles.
class handleListAttribute {
public:
    // The attribute list keeps a pointer to the vector's storage, not a copy of the handles. The
    // vector must outlive this object and must not grow after this point.
    explicit handleListAttribute(std::vector<HANDLE>& handles) {
        // The first call is expected to fail: given no buffer, it only reports how many bytes a
        // list with one attribute needs.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        ready = ::InitializeProcThreadAttributeList(list, 1, 0, &size) != 0;
        if (ready && !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                                  handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            // Keeps the destructor from deleting the list a second time.
            ready = false;
        }
    }
    ~handleListAttribute() {
        if (ready) {
            ::DeleteProcThreadAttributeList(get());
        }
    }
    handleListAttribute(const handleListAttribute&) = delete;
    handleListAttribute& operator=(const handleListAttribute&) = delete;

    bool valid() const { return ready; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data()); }

private:
    std::vector<char> storage;
    bool ready = false;
};

std::wstring systemCmdPath() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"C:\\Windows\\System32\\cmd.exe";
    }
    return std::wstring(folder, length) + L"\\cmd.exe";
}

} // namespace

startResult startWin32Process(const processRequest& request) {
    if (request.words.empty()) {
        return model::failure{std::string(emptyCommandLine)};
    }
    const std::string& program = request.words.front();
    const auto failure = [&](const std::string& reason) { return model::failure{cannotStart(program, reason)}; };
    for (const std::string& word : request.words) {
        // The program would see the word cut short at the NUL.
        if (word.find('\0') != std::string::npos) {
            return failure(std::string(nulInCommandLine));
        }
    }
    const std::optional<std::string> line =
        request.cmdLine ? std::optional(request.cmdLine->line) : joinWindowsCommandLine(request.words);
    if (!line) {
        return failure("a program name cannot hold a quote");
    }
    std::wstring commandLine = win32::wide(*line); // CreateProcessW may write into it
    // A batch file runs in the system's own cmd.exe, never one in the working folder.
    const std::wstring systemCmd = request.cmdLine && request.cmdLine->systemCmd ? systemCmdPath() : std::wstring();

    inheritedHandles handles;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    const streamTarget* targets[] = {&request.input, &request.output, &request.error};
    const DWORD standards[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE* slots[] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput, &startup.StartupInfo.hStdError};
    for (int stream = 0; stream < 3; ++stream) {
        *slots[stream] = handles.forStream(*targets[stream], standards[stream]);
        if (*slots[stream] == nullptr && targets[stream]->how != streamTarget::kind::inherit) {
            return failure(win32::reasonOf(::GetLastError()));
        }
    }
    std::unique_ptr<handleListAttribute> attribute;
    // Suspended until it is in its job, so nothing it starts escapes the job.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
    if (!handles.list().empty()) {
        attribute = std::make_unique<handleListAttribute>(handles.list());
        if (!attribute->valid()) {
            return failure(win32::reasonOf(::GetLastError()));
        }
        startup.lpAttributeList = attribute->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(systemCmd.empty() ? nullptr : systemCmd.c_str(), commandLine.data(), nullptr, nullptr, handles.list().empty() ? FALSE : TRUE, flags,
                          nullptr, nullptr, &startup.StartupInfo, &started)) {
        return failure(win32::reasonOf(::GetLastError()));
    }
    // Without a job (a system that refuses nested jobs) only the process itself can be ended.
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr && !::AssignProcessToJobObject(job, started.hProcess)) {
        ::CloseHandle(job);
        job = nullptr;
    }
    if (::ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(started.hProcess, 1);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        if (job != nullptr) {
            ::CloseHandle(job);
        }
        return failure(win32::reasonOf(error));
    }
    ::CloseHandle(started.hThread);
    return std::unique_ptr<process>(std::make_unique<win32Process>(started.hProcess, started.dwProcessId, job));
}

void waitForAny(std::span<process* const> running, milliseconds timeout) {
    // One wait takes at most MAXIMUM_WAIT_OBJECTS handles; past that, the
    // rest are looked at again after a short wait.
    std::vector<HANDLE> handles;
    // With 70 running processes, the first 64 handles are waited on and the other six cut the
    // timeout to 10 ms. A null entry or another kind of process cuts it too; a timeout already
    // shorter, such as 3 ms, is kept.
    for (process* one : running) {
        const auto* started = dynamic_cast<const win32Process*>(one);
        if (started == nullptr || handles.size() == MAXIMUM_WAIT_OBJECTS) {
            timeout = std::min(timeout, milliseconds(10));
        } else {
            handles.push_back(started->waitHandle());
        }
    }
    const auto count = std::max<milliseconds::rep>(timeout.count(), 0);
    const DWORD limit = count >= static_cast<milliseconds::rep>(INFINITE) ? INFINITE : static_cast<DWORD>(count);
    // WaitForMultipleObjects rejects a count of zero, so this case sleeps instead. An unlimited
    // timeout becomes 10 ms, because with no handle to wake it the sleep would never end.
    if (handles.empty()) {
        ::Sleep(limit == INFINITE ? 10 : limit);
        return;
    }
    ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, limit);
}

model::result<void> setEnvironmentVariable(const std::string& name, const std::string& value) {
    if (::SetEnvironmentVariableW(win32::wide(name).c_str(), win32::wide(value).c_str()) == 0) {
        return model::failure{"cannot set " + name + ": " + win32::reasonOf(::GetLastError())};
    }
    return {};
}

unsigned processorCount() {
    // The library may return 0 when the number is unknown; callers get at least 1.
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1u;
}

// Windows ends no process by a signal: endSignal is always 0 here.
std::string signalName(int signal) { return "signal " + std::to_string(signal); }

namespace {

struct statusName {
    DWORD code;
    const char* name;
};

// The exceptions that end programs, with the names the system's headers give them.
constexpr statusName statusNames[] = {
    {0xC0000005, "STATUS_ACCESS_VIOLATION"},
    {0xC0000006, "STATUS_IN_PAGE_ERROR"},
    {0xC0000008, "STATUS_INVALID_HANDLE"},
    {0xC0000017, "STATUS_NO_MEMORY"},
    {0xC000001D, "STATUS_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "STATUS_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "STATUS_INVALID_DISPOSITION"},
    {0xC000008C, "STATUS_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "STATUS_FLOAT_DENORMAL_OPERAND"},
    {0xC000008E, "STATUS_FLOAT_DIVIDE_BY_ZERO"},
    {0xC000008F, "STATUS_FLOAT_INEXACT_RESULT"},
    {0xC0000090, "STATUS_FLOAT_INVALID_OPERATION"},
    {0xC0000091, "STATUS_FLOAT_OVERFLOW"},
    {0xC0000092, "STATUS_FLOAT_STACK_CHECK"},
    {0xC0000093, "STATUS_FLOAT_UNDERFLOW"},
    {0xC0000094, "STATUS_INTEGER_DIVIDE_BY_ZERO"},
    {0xC0000095, "STATUS_INTEGER_OVERFLOW"},
    {0xC0000096, "STATUS_PRIVILEGED_INSTRUCTION"},
    {0xC00000FD, "STATUS_STACK_OVERFLOW"},
    {0xC0000135, "STATUS_DLL_NOT_FOUND"},
    {0xC0000138, "STATUS_ORDINAL_NOT_FOUND"},
    {0xC0000139, "STATUS_ENTRYPOINT_NOT_FOUND"},
    {0xC000013A, "STATUS_CONTROL_C_EXIT"},
    {0xC0000142, "STATUS_DLL_INIT_FAILED"},
    {0xC00002B4, "STATUS_FLOAT_MULTIPLE_FAULTS"},
    {0xC00002B5, "STATUS_FLOAT_MULTIPLE_TRAPS"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
    {0xC0000417, "STATUS_INVALID_CRUNTIME_PARAMETER"},
    {0xC0000420, "STATUS_ASSERTION_FAILURE"},
};

} // namespace

std::string exitStatusText(int status) {
    // GetExitCodeProcess gives a DWORD; an exception's code reads negative as an int.
    const auto code = static_cast<DWORD>(status);
    if (code < 0xC0000000u) {
        return "exit status " + std::to_string(code);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    std::string text = std::string("exit status ") + hex;
    for (const statusName& known : statusNames) {
        if (known.code == code) {
            text.append(" (").append(known.name).append(")");
        }
    }
    return text;
}

} // namespace quorba::platform
