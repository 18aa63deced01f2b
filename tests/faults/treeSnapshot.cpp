/*
 * Turns a folder tree into a map with one text per entry and compares two such maps. snapshotOf
 * starts walk, which recurses through the folders and stores what describe says about an entry
 * under its relative path. Because everything to be compared is in that text, touchedOutside needs
 * only map lookups and string comparison. The folder given to snapshotOf gets no entry of its own.
 */
#include "tests/faults/treeSnapshot.h"

#include <fstream>
#include <functional>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::testing {

namespace {

std::string describe(const std::string& path, const struct stat& info) {
    std::ostringstream text;
    text << std::oct << (info.st_mode & 07777) << std::dec << ' ';
    if (S_ISDIR(info.st_mode)) {
        // A folder's own time changes with its entries, which are compared one by one.
        text << "folder";
    } else if (S_ISLNK(info.st_mode)) {
        std::string target(4096, '\0');
        // readlink writes no terminating zero and returns the length, so the string is cut to
        // that; on failure the target is left empty.
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        text << "link to " << target;
    } else if (S_ISREG(info.st_mode)) {
        std::string content;
        if (info.st_size > 0) {
            std::ifstream in(path, std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        text << "file " << info.st_size << " bytes, written " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec
             << ", content " << std::hash<std::string>{}(content);
    } else if (S_ISFIFO(info.st_mode)) {
        text << "fifo";
    } else {
        text << "other " << (info.st_mode & S_IFMT);
    }
    return text.str();
}

void walk(const std::string& root, const std::string& relative, treeSnapshot& into) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    // A subfolder that cannot be opened adds nothing below it, but keeps the entry that the walk
    // of its parent stored.
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // The names were collected first so that dir is closed before the recursion, which keeps one
    // folder open at a time at any depth.
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string key = relative.empty() ? name : relative + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            continue;
        }
        into[key] = describe(path, info);
        if (S_ISDIR(info.st_mode)) {
            walk(root, key, into);
        }
    }
}

bool isAllowed(const std::string& path, const std::vector<std::string>& allowed) {
    for (const std::string& entry : allowed) {
        // With the entry "out/", the paths "out" and "out/a.txt" are allowed but "outer" is not;
        // with "out", just "out" itself is.
        if (path == entry || (!entry.empty() && entry.back() == '/' && path.rfind(entry, 0) == 0) ||
            path + "/" == entry) {
            return true;
        }
    }
    return false;
}

} // namespace

treeSnapshot snapshotOf(const std::string& folder) {
    treeSnapshot snapshot;
    walk(folder, "", snapshot);
    return snapshot;
}

std::vector<std::string> touchedOutside(const treeSnapshot& before, const treeSnapshot& after,
                                        const std::vector<std::string>& allowed) {
    std::vector<std::string> touched;
    for (const auto& [path, description] : before) {
        const auto now = after.find(path);
        if ((now == after.end() || now->second != description) && !isAllowed(path, allowed)) {
            touched.push_back(path + (now == after.end() ? " (removed)" : " (changed)"));
        }
    }
    // Paths in both maps were compared above, so this pass looks only for new ones; additions
    // therefore follow removals and changes in the result.
    for (const auto& [path, description] : after) {
        if (before.find(path) == before.end() && !isAllowed(path, allowed)) {
            touched.push_back(path + " (added)");
        }
    }
    return touched;
}

} // namespace quorba::testing
