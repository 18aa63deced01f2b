/*
 * Makes a folder of its own under the system's temporary folder, builds paths below it and takes
 * the whole tree away at the end. The constructor stores root only once the folder exists; the
 * other members start from it. Cleanup reports through an error code that is not looked at, so a
 * failed removal does not throw out of the destructor.
 */
#include "tests/support/tempFolder.h"
#include "tests/support/tempFolderPath.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {

namespace fs = std::filesystem;

fs::path nativePath(const std::string& text) { return text; }

tempFolder::tempFolder() {
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real name.
    std::string pattern = (fs::temp_directory_path() / "quorba-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    root = pattern;
}

tempFolder::~tempFolder() {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder gets its permissions before increment() descends into it, so a locked one can
        // still be emptied. Links are left out because permissions would follow them to a target
        // that may lie elsewhere.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

std::string tempFolder::operator/(std::string_view relative) const {
    std::string path = root;
    path.push_back('/');
    path.append(relative);
    return path;
}

void tempFolder::setTime(std::string_view relative, long long seconds, long nanoseconds) const {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, (*this / relative).c_str(), times, 0);
}

} // namespace quorba::testing
