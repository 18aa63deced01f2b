#include "platform/gatheredPieces.h"
#include "platform/processPosix.h"
#include "platform/readPermission.h"
#include "platform/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iterator>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quorba::platform {

namespace {

std::string reasonOf(int error) { return std::generic_category().message(error); }

// Hidden, so that no listing shows it.
constexpr const char* lockFileName = ".quorba.lock";

// The entries a thread's listing buffer keeps room for between folders.
constexpr std::size_t keptEntries = 4096;

// The root is written as the empty text (a path is that text, "/" and a name).
const char* folderArgument(const std::string& folder) { return folder.empty() ? "/" : folder.c_str(); }

class descriptorGuard {
public:
    explicit descriptorGuard(int descriptor) : fd(descriptor) {}
    descriptorGuard(const descriptorGuard&) = delete;
    descriptorGuard& operator=(const descriptorGuard&) = delete;
    ~descriptorGuard() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int get() const { return fd; }
    /// Closes now, giving the result of close (an error there can mean lost data).
    int closeNow() {
        int result = ::close(fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

bool writeAll(int fd, std::string_view bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// What a file being replaced passes on to the one that replaces it.
struct replacedFile {
    bool present = false;
    struct stat status {};
};

replacedFile lookAtReplaced(const std::string& path) {
    replacedFile old;
    // Not through a link: what a link leads to passes nothing on.
    old.present = ::lstat(path.c_str(), &old.status) == 0 && S_ISREG(old.status.st_mode);
    return old;
}

replacedFile lookAtReplaced(int dirfd, const std::string& name) {
    replacedFile old;
    old.present = ::fstatat(dirfd, name.c_str(), &old.status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.status.st_mode);
    return old;
}

// Gives the new file the permission bits of the old one, and its owner and
// group where this process may. The set-id bits are not kept on a text file.
// false when the bits could not be set: the file would be open to more
// than the old one was.
bool passOn(int fd, const replacedFile& old) {
    if (!old.present) {
        return true;
    }
    mode_t mode = old.status.st_mode & 0777;
    const uid_t owner = ::geteuid() == 0 ? old.status.st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, old.status.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG); // the group bits would grant to another group
    }
    return ::fchmod(fd, mode) == 0;
}

std::atomic<unsigned> temporaryCounter{0};

std::string temporaryName(const std::string& name) {
    return "." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter.fetch_add(1));
}

// Gives an unnamed file (O_TMPFILE) a hidden name beside name in the folder
// of dirfd; false with errno.
bool nameUnnamed(int fd, int dirfd, const std::string& name, std::string& temporary) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        if (::linkat(AT_FDCWD, self.c_str(), dirfd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", dirfd, temporary.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporary.clear();
    return false;
}

// A new named file beside name, for file systems without unnamed files; -1 with errno.
int openNamedTemporary(int dirfd, const std::string& name, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        const int fd = ::openat(dirfd, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) {
                temporary.clear();
            }
            return fd;
        }
    }
    temporary.clear();
    return -1;
}

// The hidden files ".NAME.new-PID-N" of runs that ended (killed, or a power
// cut) between naming their new file and renaming it over NAME.
void removeDeadLeftovers(const std::string& folderPart, const std::string& name) {
    DIR* dir = ::opendir(folderPart.empty() ? "." : folderPart.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = "." + name + ".new-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName(entry->d_name);
        if (!entryName.starts_with(prefix)) {
            continue;
        }
        const std::string_view rest = entryName.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The standard output or error that the entry (followed) is, else -1: such
// a path (/dev/stdout, /proc/self/fd/2) is written through the descriptor
// this process holds, which works where opening the name again would not
// (a pipe of another user, a socket, a file opened for appending).
int standardDescriptorAt(int dirfd, const std::string& name) {
    struct stat named {};
    if (::fstatat(dirfd, name.c_str(), &named, 0) != 0) {
        return -1;
    }
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat held {};
        if (::fstat(fd, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
    }
    return -1;
}

// Where a report at name (in the folder of dirfd) goes; see reportPlace.
model::result<reportPlace> classifyReport(int dirfd, const std::string& name, const std::string& path) {
    struct stat status {};
    if (::fstatat(dirfd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return reportPlace::replaced;
        }
        return model::failure{"cannot write " + path + ": " + reasonOf(errno)};
    }
    if (S_ISREG(status.st_mode)) {
        return reportPlace::replaced;
    }
    const bool link = S_ISLNK(status.st_mode);
    if (link && standardDescriptorAt(dirfd, name) >= 0) {
        return reportPlace::direct;
    }
    if (link && ::fstatat(dirfd, name.c_str(), &status, 0) != 0) {
        return model::failure{"cannot write " + path + ": it is a symbolic link that leads nowhere"};
    }
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        return reportPlace::direct; // a pipe, a terminal, /dev/null: the reader takes it as it comes
    }
    if (S_ISDIR(status.st_mode)) {
        return model::failure{"cannot write " + path + ": " + reasonOf(EISDIR)};
    }
    const char* what = S_ISREG(status.st_mode)    ? "a symbolic link to a regular file (give the file's own path)"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                                                  : "no file a report can be written to";
    return model::failure{"cannot write " + path + ": it is " + what};
}

// A private file replaces only a regular file of its name, or none: it is
// never written into a FIFO or a device, as a report may be.
model::result<reportPlace> privatePlace(int dirfd, const std::string& name, const std::string& path) {
    model::result<reportPlace> place = classifyReport(dirfd, name, path);
    if (place && *place == reportPlace::direct) {
        return model::failure{"cannot write " + path + ": it is no regular file"};
    }
    return place;
}

// Opens the FIFO or device at name for writing, blocking once open; the
// standard output or error it is comes back as that descriptor (*owned
// false). A FIFO without a reader is refused rather than waited for:
// nothing may block the run. -1 with *error.
int openDirectly(int dirfd, const std::string& name, const std::string& path, bool* owned, std::string* error) {
    *owned = false;
    if (const int standard = standardDescriptorAt(dirfd, name); standard >= 0) {
        return standard;
    }
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (fd < 0 || (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        if (error) {
            *error = "cannot write " + path + ": " + (errno == ENXIO ? std::string("nothing reads from it") : reasonOf(errno));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    *owned = true;
    return fd;
}

// Writes bytes straight into the FIFO or device at name.
bool writeDirectly(int dirfd, const std::string& name, const std::string& bytes, const std::string& path,
                   std::string* error) {
    bool owned = false;
    const int fd = openDirectly(dirfd, name, path, &owned, error);
    if (fd < 0) {
        return false;
    }
    int reason = writeAll(fd, bytes) ? 0 : errno;
    if (owned && ::close(fd) != 0 && reason == 0) {
        reason = errno;
    }
    if (reason != 0 && error) {
        *error = "cannot write " + path + ": " + reasonOf(reason);
    }
    return reason == 0;
}

// Puts the complete new file (temporary, beside name in the folder of
// dirfd) at name. The entry there is exchanged, not overwritten, and looked
// at once it is out of the way: anything but a regular file, swapped in since
// it was looked at, goes back to its name and the write is refused (EEXIST).
bool placeOver(int dirfd, const std::string& temporary, const std::string& name) {
    if (::renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) {
            return ::renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE) == 0;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        // A file system without exchange: look just before the rename.
        struct stat status {};
        if (::fstatat(dirfd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) {
            errno = EEXIST;
            return false;
        }
        return ::renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) == 0;
    }
    struct stat replaced {};
    if (::fstatat(dirfd, temporary.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(replaced.st_mode)) {
        ::renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE);
        errno = EEXIST;
        return false;
    }
    ::unlinkat(dirfd, temporary.c_str(), 0);
    return true;
}

// The process that holds the flock on the file behind fd, from the kernel's
// table of locks; 0 when it is not to be found.
int flockHolder(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return 0;
    }
    const std::string key = [&] {
        char text[64];
        std::snprintf(text, sizeof text, "%02x:%02x:%llu", ::major(status.st_dev), ::minor(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino));
        return std::string(text);
    }();
    std::string table;
    const int locks = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (locks < 0) {
        return 0;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(locks, buffer, sizeof buffer)) > 0) {
        table.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(locks);
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; waiters read "1: -> FLOCK ...".
    std::size_t from = 0;
    while (from < table.size()) {
        std::size_t end = table.find('\n', from);
        end = end == std::string::npos ? table.size() : end;
        char kind[16] = {};
        int pid = 0;
        char where[64] = {};
        if (std::sscanf(table.c_str() + from, "%*s %15s %*s %*s %d %63s", kind, &pid, where) == 3 &&
            std::string_view(kind) == "FLOCK" && key == where) {
            return pid;
        }
        from = end + 1;
    }
    return 0;
}

// A run lock: an exclusive flock on the lock file and one on the folder
// itself, which the kernel drops when the descriptors close, also when the
// process dies. The folder's lock outlives a lock file deleted or replaced
// while a run holds it.
class lockFile final : public folderLock {
public:
    lockFile(int file, int folder) : fd(file), folderFd(folder) {}
    lockFile(const lockFile&) = delete;
    lockFile& operator=(const lockFile&) = delete;
    ~lockFile() override {
        ::close(fd);
        if (folderFd >= 0) {
            ::close(folderFd);
        }
    }

private:
    int fd;
    int folderFd;
};

// A folder that takes no new file: no run there can write its files anyway.
constexpr int noLockFileHere = -2;
// The name went away between two looks: look again.
constexpr int lockFileGone = -3;

// The lock file, made for every user of the folder (a umask must not keep
// another user's run out) or opened as it is, never through a link. -1 with
// *problem where the name holds what no run can lock.
int openLockFile(const std::string& path, std::string* problem) {
    constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    if (fd >= 0) {
        ::fchmod(fd, 0666);
        return fd;
    }
    if (errno != EEXIST) {
        return noLockFileHere;
    }
    fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_RDONLY | flags); // made by another user: flock needs no write
    }
    if (fd < 0) {
        if (errno == ENOENT) {
            return lockFileGone;
        }
        *problem = "cannot open the run lock " + path + ": " +
                   (errno == ELOOP ? std::string("it is a symbolic link") : reasonOf(errno));
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *problem = "cannot use the run lock " + path + ": it is not a regular file";
        return -1;
    }
    return fd;
}

// true when fd took its exclusive flock; false with errno set otherwise.
bool lockExclusively(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Whether the name still gives the file behind fd: a run that deleted or
// replaced it between the open and the flock holds another file.
bool stillNamed(int fd, const std::string& path) {
    struct stat mine {};
    struct stat named {};
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

// The flock of the lock file taken (fd is then owned by the result), or busy
// with its holder; *again when the name moved on meanwhile.
lockAttempt lockOpenedFile(int fd, const std::string& folder, const std::string& path, bool* again) {
    if (!lockExclusively(fd)) {
        const bool busy = errno == EWOULDBLOCK;
        const int holder = busy ? flockHolder(fd) : 0;
        ::close(fd);
        if (!busy) {
            return {std::make_unique<folderLock>(), 0}; // a file system without locks
        }
        return {nullptr, holder};
    }
    if (!stillNamed(fd, path)) {
        ::close(fd);
        *again = true;
        return {};
    }
    const int folderFd = ::open(folderArgument(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0 && !lockExclusively(folderFd)) {
        const bool busy = errno == EWOULDBLOCK;
        const int holder = busy ? flockHolder(folderFd) : 0;
        ::close(folderFd);
        if (busy) {
            ::close(fd);
            return {nullptr, holder};
        }
        return {std::make_unique<lockFile>(fd, -1), 0};
    }
    return {std::make_unique<lockFile>(fd, folderFd), 0};
}

// The new content goes into a file beside the old one, so that the rename
// stays within one file system: an unnamed one, so that a run killed while
// writing leaves nothing behind, given a hidden name only once complete.
// The new file keeps the old one's mode, or gets ownerOnly's 0600. false with errno.
bool replaceInFolder(int dirfd, const std::string& name, const std::string& bytes, bool ownerOnly = false) {
    const replacedFile old = lookAtReplaced(dirfd, name);
    std::string temporary;
    int fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        fd = openNamedTemporary(dirfd, name, temporary);
    }
    if (fd < 0) {
        return false;
    }
    descriptorGuard guard(fd);
    const bool modeSet = ownerOnly ? ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 : passOn(fd, old);
    if (!writeAll(fd, bytes) || !modeSet || (unnamed && !nameUnnamed(fd, dirfd, name, temporary)) ||
        guard.closeNow() != 0 || !placeOver(dirfd, temporary, name)) {
        const int reason = errno;
        if (!temporary.empty()) {
            ::unlinkat(dirfd, temporary.c_str(), 0);
        }
        errno = reason;
        return false;
    }
    return true;
}

// A report written as the run goes (see reportStream): into an unnamed new
// file in the folder as opened at the start, which is given a hidden name and
// exchanged with the report's name only at finish; or straight into a FIFO
// or a device. A run that ends before finish leaves nothing behind (a named
// new file, on a file system without unnamed ones, is removed by the next
// run's removeDeadLeftovers).
class streamedReport final : public reportStream {
public:
    explicit streamedReport(const std::string& where) : path(where) {
        const std::size_t slash = path.rfind('/');
        folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        dirfd = ::open(folderPart.empty() ? "." : folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) {
            failWith(errno);
            return;
        }
        const model::result<reportPlace> place = classifyReport(dirfd, name, path);
        if (!place) {
            problem = place.reason();
            return;
        }
        switch (*place) {
        case reportPlace::direct:
            fd = openDirectly(dirfd, name, path, &owned, &problem);
            return;
        case reportPlace::replaced:
            break;
        }
        replacing = true;
        fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
        if (!unnamed) {
            fd = openNamedTemporary(dirfd, name, temporary);
        }
        owned = fd >= 0;
        if (fd < 0) {
            failWith(errno);
        }
    }
    streamedReport(const streamedReport&) = delete;
    streamedReport& operator=(const streamedReport&) = delete;
    ~streamedReport() override {
        if (owned) {
            ::close(fd);
        }
        if (!temporary.empty()) {
            ::unlinkat(dirfd, temporary.c_str(), 0);
        }
        if (dirfd >= 0) {
            ::close(dirfd);
        }
    }

    void write(std::string_view bytes) override {
        if (!problem.empty()) {
            return;
        }
        if (!replacing) { // a reader may be waiting on a FIFO or a terminal
            writeOut(bytes);
            return;
        }
        pieces.add(bytes, [this](std::string_view piece) { writeOut(piece); });
    }

    model::result<void> finish() override {
        pieces.flush([this](std::string_view piece) { writeOut(piece); });
        if (problem.empty() && replacing) {
            // The mode of what has the name now: the earlier report put back,
            // or the short one that stood in its place.
            if (!passOn(fd, lookAtReplaced(dirfd, name)) || (unnamed && !nameUnnamed(fd, dirfd, name, temporary))) {
                failWith(errno);
            }
        }
        const bool closed = !owned || ::close(fd) == 0;
        owned = false;
        if (!closed && problem.empty()) {
            failWith(errno);
        }
        if (problem.empty() && replacing && !placeOver(dirfd, temporary, name)) {
            failWith(errno);
        }
        if (!problem.empty()) {
            return model::failure{problem};
        }
        temporary.clear(); // exchanged: what it names now is the replaced file, already gone
        if (replacing) {
            removeDeadLeftovers(folderPart, name);
        }
        return {};
    }

private:
    void failWith(int reason) {
        if (problem.empty()) {
            problem = "cannot write " + path + ": " + reasonOf(reason);
        }
    }

    void writeOut(std::string_view bytes) {
        if (problem.empty() && !writeAll(fd, bytes)) {
            failWith(errno);
        }
    }

    gatheredPieces pieces;
    std::string path;
    std::string folderPart;
    std::string name;
    int dirfd = -1;
    int fd = -1;
    bool owned = false;     // fd is this report's to close
    bool replacing = false; // a new file, put at the name at finish
    bool unnamed = false;   // made with O_TMPFILE
    std::string temporary;  // the new file's hidden name, once it has one
    std::string problem;    // the first failure, told at finish
};

bool wanted(listing what, bool isFolder) {
    return what == listing::filesAndFolders || (what == listing::foldersOnly) == isFolder;
}

class posixSystem final : public system {
public:
    posixSystem() : user(::geteuid()), group(::getegid()) {
        // A full disk or a file-size limit fails a write with EFBIG, and a
        // closed pipe on standard output fails it with EPIPE, instead of
        // killing the program halfway through its run; every started command
        // gets the defaults back. A parent that ignored SIGCHLD would have
        // the kernel reap our commands before their status is read.
        ::signal(SIGXFSZ, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGCHLD, SIG_DFL);
        int count = ::getgroups(0, nullptr);
        if (count > 0) {
            groups.resize(static_cast<std::size_t>(count));
            count = ::getgroups(count, groups.data());
            groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        }
    }

    std::string executableFolder() override {
        std::string target(256, '\0');
        for (;;) {
            ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
            if (length < 0) {
                return {};
            }
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        std::size_t slash = target.rfind('/');
        return slash == std::string::npos ? std::string() : target.substr(0, slash);
    }

    std::optional<std::string> environmentVariable(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::optional<std::string> currentFolder() override {
        std::string folder(256, '\0');
        while (::getcwd(folder.data(), folder.size()) == nullptr) {
            if (errno != ERANGE) {
                return std::nullopt;
            }
            folder.resize(folder.size() * 2);
        }
        folder.resize(std::char_traits<char>::length(folder.c_str()));
        return folder;
    }

    model::result<void> createFolder(const std::string& folder) override {
        // Each missing parent in turn, from the top; one that exists already
        // (made by a second run meanwhile, too) is no failure.
        std::string error;
        for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
            const std::string part = folder.substr(0, end);
            if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                refuseCreation(folder, errno, &error);
                return model::failure{std::move(error)};
            }
            if (end == std::string::npos) {
                break;
            }
        }
        if (kindOf(folder) != entryKind::folder) {
            refuseCreation(folder, ENOTDIR, &error);
            return model::failure{std::move(error)};
        }
        return {};
    }

    model::result<std::vector<std::string>> listFolder(const std::string& folder, listing what) override {
        std::vector<std::string> names;
        int fd = ::open(folderArgument(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return names;
            }
            return refuseListing(folder, errno);
        }
        descriptorGuard guard(fd);
        const int reason = readEntries(fd, [&](const char* name, const struct stat* status, bool isFolder) {
            (void)status;
            if (wanted(what, isFolder)) {
                names.emplace_back(name);
            }
        });
        if (reason != 0) {
            return refuseListing(folder, reason);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    model::result<void> examineFolder(const std::string& folder, folderContents& contents) override {
        contents.identity.reset();
        contents.entries.clear();
        contents.looked = false;
        int fd = ::open(folderArgument(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int reason = errno;
            if (reason == ENOENT || reason == ENOTDIR) {
                return {};
            }
            contents.identity = identify(folder);
            return refuseListing(folder, reason);
        }
        descriptorGuard guard(fd);
        struct stat own;
        if (::fstat(fd, &own) == 0) {
            contents.identity = folderIdentity{static_cast<std::uint64_t>(own.st_dev),
                                               static_cast<std::uint64_t>(own.st_ino)};
        }
        // Gathered in a buffer the thread keeps, then moved into a vector of
        // the right size: a listing held ahead of the walk wastes no room,
        // and the buffer grows once per thread, not once per folder.
        thread_local std::vector<folderEntry> gathered;
        gathered.clear();
        // Each file is looked at relative to the folder's descriptor: the
        // path above it is not resolved again for every name.
        const int reason = readEntries(fd, [&](const char* name, const struct stat* status, bool isFolder) {
            folderEntry entry{name, isFolder, !isFolder, {}};
            if (!isFolder) {
                struct stat looked;
                if (!status && ::fstatat(fd, name, &looked, 0) == 0) {
                    status = &looked;
                }
                if (status && S_ISREG(status->st_mode)) {
                    entry.status = statusOf(*status, fd, name);
                }
            }
            gathered.push_back(std::move(entry));
        });
        if (reason == 0) {
            std::sort(gathered.begin(), gathered.end(),
                      [](const folderEntry& left, const folderEntry& right) { return left.name < right.name; });
            contents.entries.reserve(gathered.size());
            std::move(gathered.begin(), gathered.end(), std::back_inserter(contents.entries));
        }
        if (gathered.capacity() > keptEntries) {
            gathered = {}; // a huge folder's room is given back
        }
        if (reason != 0) {
            return refuseListing(folder, reason);
        }
        contents.looked = true;
        return {};
    }

    entryKind kindOf(const std::string& path) override {
        struct stat status;
        if (::stat(folderArgument(path), &status) != 0) {
            return entryKind::missing;
        }
        if (S_ISREG(status.st_mode)) {
            return entryKind::file;
        }
        return S_ISDIR(status.st_mode) ? entryKind::folder : entryKind::other;
    }

    bool isLink(const std::string& path) override {
        struct stat status;
        return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }

    std::optional<folderIdentity> identify(const std::string& folder) override {
        struct stat status;
        if (::stat(folderArgument(folder), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return std::nullopt;
        }
        return folderIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }

    fileStatus openForReading(const std::string& path) override {
        struct stat status;
        if (::fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
            return {};
        }
        return statusOf(status, AT_FDCWD, path.c_str());
    }

    model::result<std::string> readWholeFile(const std::string& path) override {
        // Look first, so that a device or FIFO is never even opened.
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) {
            return refuseRead(path, errno);
        }
        if (!S_ISREG(status.st_mode)) {
            return refuseRead(path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return refuseRead(path, errno);
        }
        descriptorGuard guard(fd);
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            return refuseRead(path, EINVAL); // replaced between the two looks
        }
        try {
            // One byte more than the size, so the end shows without growing.
            std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
            std::size_t used = 0;
            for (;;) {
                if (used == bytes.size()) {
                    bytes.resize(bytes.size() * 2); // the file grew while read
                }
                ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
                if (got < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return refuseRead(path, errno);
                }
                if (got == 0) {
                    break;
                }
                used += static_cast<std::size_t>(got);
            }
            bytes.resize(used);
            return bytes;
        } catch (const std::exception&) {
            return refuseRead(path, ENOMEM); // larger than memory allows
        }
    }

    model::result<void> writeFileReplacing(const std::string& path, const std::string& bytes) override {
        std::string error;
        if (writeReplacing(path, bytes, &error, false)) {
            return {};
        }
        return model::failure{std::move(error)};
    }

    model::result<void> writePrivateFileReplacing(const std::string& path, const std::string& bytes) override {
        std::string error;
        if (writeReplacing(path, bytes, &error, true)) {
            return {};
        }
        return model::failure{std::move(error)};
    }

    bool writeReplacing(const std::string& path, const std::string& bytes, std::string* error, bool ownerOnly) {
        const std::size_t slash = path.rfind('/');
        const std::string folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Everything below happens in the folder as opened now: no swap of a
        // folder on the way moves the file elsewhere.
        const int dirfd = ::open(folderPart.empty() ? "." : folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) {
            return refuseWrite(path, errno, error);
        }
        descriptorGuard folderGuard(dirfd);
        const model::result<reportPlace> place =
            ownerOnly ? privatePlace(dirfd, name, path) : classifyReport(dirfd, name, path);
        if (!place) {
            if (error) {
                *error = place.reason();
            }
            return false;
        }
        switch (*place) {
        case reportPlace::direct:
            return writeDirectly(dirfd, name, bytes, path, error);
        case reportPlace::replaced:
            break;
        }
        if (!replaceInFolder(dirfd, name, bytes, ownerOnly)) {
            return refuseWrite(path, errno, error);
        }
        removeDeadLeftovers(folderPart, name);
        return true;
    }

    model::result<reportPlace> reportPlaceOf(const std::string& path) override {
        const std::size_t slash = path.rfind('/');
        const std::string folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const int dirfd = ::open(folderPart.empty() ? "." : folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) {
            return reportPlace::replaced; // as a missing file: the write says why it cannot be made
        }
        descriptorGuard folderGuard(dirfd);
        return classifyReport(dirfd, slash == std::string::npos ? path : path.substr(slash + 1), path);
    }

    std::unique_ptr<reportStream> startReport(const std::string& path) override {
        return std::make_unique<streamedReport>(path);
    }

    model::result<int> createFresh(const std::string& path) override {
        const replacedFile old = lookAtReplaced(path);
        // Unlink first: a command still running from an earlier wait keeps
        // writing into its own old file, never into this one. Never through a
        // link, which could lead the capture into any file.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                break;
            }
            int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd >= 0) {
                if (passOn(fd, old)) {
                    return fd;
                }
                const int reason = errno;
                ::close(fd);
                ::unlink(path.c_str());
                errno = reason;
                break;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        const int reason = errno;
        return model::failure{"cannot create " + path + ": " + reasonOf(reason),
                              reason == EMFILE || reason == ENFILE ? model::failureKind::shortage
                                                                   : model::failureKind::other};
    }

    model::result<void> renameReplacing(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            return {};
        }
        return model::failure{"cannot rename " + from + " to " + to + ": " + reasonOf(errno)};
    }

    model::result<std::string> readDescriptor(int fd) override {
        const auto refused = [fd](const std::string& why) {
            return model::failure{"cannot read descriptor " + std::to_string(fd) + ": " + why};
        };
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            return refused(reasonOf(errno));
        }
        if (!S_ISREG(status.st_mode)) {
            return refused("not a regular file");
        }
        try {
            // Up to the length now: a command past its wait may still be writing.
            std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
            std::size_t used = 0;
            while (used < bytes.size()) {
                const ssize_t got = ::pread(fd, bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
                if (got < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return refused(reasonOf(errno));
                }
                if (got == 0) {
                    break; // cut short meanwhile
                }
                used += static_cast<std::size_t>(got);
            }
            bytes.resize(used);
            return bytes;
        } catch (const std::exception&) {
            return refused(reasonOf(ENOMEM)); // larger than memory allows
        }
    }

    model::result<lockAttempt> tryLockFolder(const std::string& folder) override {
        const std::string path = folder + "/" + lockFileName;
        // Each round that finds the name moved on was overtaken by a change
        // of the name; a few rounds outlast any run that is not at war with us.
        for (int round = 0; round < 100; ++round) {
            std::string problem;
            const int fd = openLockFile(path, &problem);
            if (fd == noLockFileHere) {
                return lockAttempt{std::make_unique<folderLock>(), 0};
            }
            if (fd == -1) {
                return model::failure{std::move(problem)};
            }
            bool again = false;
            if (fd >= 0) {
                lockAttempt attempt = lockOpenedFile(fd, folder, path, &again);
                if (!again) {
                    return attempt;
                }
            }
        }
        return model::failure{"cannot use the run lock " + path + ": its name keeps changing"};
    }

    void closeDescriptor(int fd) override {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    localDate today() override {
        std::time_t now = std::time(nullptr);
        struct tm local {};
        ::localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }

    startResult start(const processRequest& request) override {
        return startPosixProcess(request);
    }

private:
    /// What opening a regular file for reading gives, from its status; name
    /// is relative to the folder descriptor at (or AT_FDCWD).
    fileStatus statusOf(const struct stat& status, int at, const char* name) const {
        // The bits settle nearly every case; privilege and ACLs need the kernel's word.
        if (!modeGrantsRead(status.st_mode, status.st_uid, status.st_gid, {user, group, groups}) &&
            ::faccessat(at, name, R_OK, AT_EACCESS) != 0) {
            return {};
        }
        fileStatus result;
        result.opens = true;
        result.seconds = status.st_mtim.tv_sec;
        result.nanoseconds = status.st_mtim.tv_nsec;
        result.length = static_cast<std::uint64_t>(status.st_size);
        return result;
    }

    /// Reads the raw entries of the open folder fd and hands each listed one
    /// (no hidden entry, no system entry) to take as (name, its status when
    /// a look was needed to tell its kind, whether it is a folder). Returns
    /// 0, or the reason the listing failed.
    template <typename receiver>
    static int readEntries(int fd, receiver&& take) {
        // d_type decides most entries without a stat, and no directory
        // stream is allocated per folder.
        alignas(dirent64) char buffer[32768];
        for (;;) {
            ssize_t filled = ::getdents64(fd, buffer, sizeof buffer);
            if (filled < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            if (filled == 0) {
                return 0;
            }
            for (ssize_t offset = 0; offset < filled;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (entry->d_name[0] == '.') {
                    continue; // hidden, and "." and ".."
                }
                if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
                    take(entry->d_name, nullptr, entry->d_type == DT_DIR);
                } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                    struct stat status;
                    if (::fstatat(fd, entry->d_name, &status, 0) == 0 &&
                        (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
                        take(entry->d_name, &status, S_ISDIR(status.st_mode));
                    } // else dangling, gone since it was listed, or a system entry
                } // else a FIFO, socket or device
            }
        }
    }

    static model::failure refuseRead(const std::string& path, int reason) {
        if (reason == EINVAL) {
            return {"cannot read " + path + ": not a regular file"};
        }
        return {"cannot read " + path + ": " + reasonOf(reason),
                reason == ENOENT ? model::failureKind::missing : model::failureKind::other};
    }

    static model::failure refuseListing(const std::string& folder, int reason) {
        return {"cannot list " + std::string(folderArgument(folder)) + ": " + reasonOf(reason)};
    }

    static bool refuseCreation(const std::string& folder, int reason, std::string* error) {
        if (error) {
            *error = "cannot create " + std::string(folderArgument(folder)) + ": " + reasonOf(reason);
        }
        return false;
    }

    static bool refuseWrite(const std::string& path, int reason, std::string* error) {
        if (error) {
            *error = "cannot write " + path + ": " + reasonOf(reason);
        }
        return false;
    }

    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;
};

} // namespace

system& realSystem() {
    static posixSystem instance;
    return instance;
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

namespace {

bool sameStatus(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

bool sameFileAs(const std::string& path, std::FILE* stream) {
    struct stat named {};
    struct stat held {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(::fileno(stream), &held) == 0 && sameStatus(named, held);
}

bool sameFile(std::FILE* one, std::FILE* other) {
    struct stat first {};
    struct stat second {};
    return ::fstat(::fileno(one), &first) == 0 && ::fstat(::fileno(other), &second) == 0 && sameStatus(first, second);
}

void keepSignalsAway() {
    sigset_t signals;
    ::sigfillset(&signals);
    // A fault in this thread is still its own.
    for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
        ::sigdelset(&signals, own);
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void shareTheHeap() {
#ifdef M_ARENA_MAX
    // Every thread allocates from the one arena; its own cache still takes
    // the small blocks without a lock.
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace quorba::platform
