#include "platform/processPosix.h"
#include "platform/readPermission.h"
#include "platform/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::platform {

namespace {

std::string reasonOf(int error) { return std::generic_category().message(error); }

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

bool writeAll(int fd, const std::string& bytes) {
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

bool wanted(listing what, bool isFolder) {
    return what == listing::filesAndFolders || (what == listing::foldersOnly) == isFolder;
}

class posixSystem final : public system {
public:
    posixSystem() : user(::geteuid()), group(::getegid()) {
        // A full disk or a file-size limit fails a write with EFBIG instead
        // of killing the program halfway through its report; every started
        // command gets the default back.
        ::signal(SIGXFSZ, SIG_IGN);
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

    bool createFolder(const std::string& folder, std::string* error) override {
        // Each missing parent in turn, from the top; one that exists already
        // (made by a second run meanwhile, too) is no failure.
        for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
            const std::string part = folder.substr(0, end);
            if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return refuseCreation(folder, errno, error);
            }
            if (end == std::string::npos) {
                break;
            }
        }
        if (kindOf(folder) != entryKind::folder) {
            return refuseCreation(folder, ENOTDIR, error);
        }
        return true;
    }

    bool listFolder(const std::string& folder, listing what, std::vector<std::string>& names,
                    std::string* error) override {
        names.clear();
        int fd = ::open(folderArgument(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return true;
            }
            return refuseListing(folder, errno, names, error);
        }
        descriptorGuard guard(fd);
        // Read the raw entries: d_type decides most entries without a stat,
        // and no directory stream is allocated per folder.
        alignas(dirent64) char buffer[32768];
        for (;;) {
            ssize_t filled = ::getdents64(fd, buffer, sizeof buffer);
            if (filled < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return refuseListing(folder, errno, names, error);
            }
            if (filled == 0) {
                break;
            }
            for (ssize_t offset = 0; offset < filled;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (entry->d_name[0] == '.') {
                    continue; // hidden, and "." and ".."
                }
                bool isFolder;
                switch (entry->d_type) {
                case DT_REG:
                    isFolder = false;
                    break;
                case DT_DIR:
                    isFolder = true;
                    break;
                case DT_LNK:
                case DT_UNKNOWN: {
                    struct stat status;
                    if (::fstatat(fd, entry->d_name, &status, 0) != 0) {
                        continue; // dangling, or gone since it was listed
                    }
                    if (S_ISREG(status.st_mode)) {
                        isFolder = false;
                    } else if (S_ISDIR(status.st_mode)) {
                        isFolder = true;
                    } else {
                        continue;
                    }
                    break;
                }
                default:
                    continue; // FIFO, socket, device
                }
                if (wanted(what, isFolder)) {
                    names.emplace_back(entry->d_name);
                }
            }
        }
        std::sort(names.begin(), names.end());
        return true;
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
        // The bits settle nearly every case; privilege and ACLs need the kernel's word.
        if (!modeGrantsRead(status.st_mode, status.st_uid, status.st_gid, {user, group, groups}) &&
            ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
            return {};
        }
        fileStatus result;
        result.opens = true;
        result.seconds = status.st_mtim.tv_sec;
        result.nanoseconds = status.st_mtim.tv_nsec;
        result.length = static_cast<std::uint64_t>(status.st_size);
        return result;
    }

    std::optional<std::string> readWholeFile(const std::string& path) override {
        // Look first, so that a device or FIFO is never even opened.
        struct stat status;
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return std::nullopt;
        }
        descriptorGuard guard(fd);
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt; // replaced between the two looks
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
                    return std::nullopt;
                }
                if (got == 0) {
                    break;
                }
                used += static_cast<std::size_t>(got);
            }
            bytes.resize(used);
            return bytes;
        } catch (const std::exception&) {
            return std::nullopt; // larger than memory allows
        }
    }

    bool writeFileReplacing(const std::string& path, const std::string& bytes, std::string* error) override {
        // The new content goes into a hidden file beside the old one, so that
        // no listing shows it and the rename stays within one file system.
        std::size_t slash = path.rfind('/');
        std::string folderPart = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        static std::atomic<unsigned> counter{0};
        std::string temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = folderPart + "." + name + ".new-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1));
            fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            return refuseWrite(path, errno, error);
        }
        descriptorGuard guard(fd);
        if (!writeAll(fd, bytes) || guard.closeNow() != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
            int reason = errno;
            ::unlink(temporary.c_str());
            return refuseWrite(path, reason, error);
        }
        return true;
    }

    int createFresh(const std::string& path, std::string* error) override {
        // Unlink first: a command still running from an earlier wait keeps
        // writing into its own old file, never into this one.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                break;
            }
            int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0644);
            if (fd >= 0) {
                return fd;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        if (error) {
            *error = "cannot create " + path + ": " + reasonOf(errno);
        }
        return -1;
    }

    void closeDescriptor(int fd) override {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    std::optional<std::uint64_t> descriptorLength(int fd) override {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    localDate today() override {
        std::time_t now = std::time(nullptr);
        struct tm local {};
        ::localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }

    startResult start(const processRequest& request) override { return startPosixProcess(request); }

private:
    static bool refuseListing(const std::string& folder, int reason, std::vector<std::string>& names,
                              std::string* error) {
        names.clear();
        if (error) {
            *error = "cannot list " + std::string(folderArgument(folder)) + ": " + reasonOf(reason);
        }
        return false;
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

} // namespace quorba::platform
