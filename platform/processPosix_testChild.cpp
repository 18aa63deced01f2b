// A program for the process tests: it records what it was given.
//   QUORBA_TEST_ARGV=FILE  its arguments (not argv[0]), each followed by a NUL
//   QUORBA_TEST_FDS=FILE   its open descriptors as it found them, "0 1 2"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>

namespace {

std::vector<int> openDescriptors() {
    std::vector<int> found;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return found;
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
            found.push_back(std::atoi(entry->d_name));
        }
    }
    closedir(folder);
    std::sort(found.begin(), found.end());
    return found;
}

bool writeFile(const char* path, const std::string& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    // Looked at first, before this program opens anything of its own.
    const std::vector<int> descriptors = openDescriptors();

    if (const char* path = std::getenv("QUORBA_TEST_FDS")) {
        std::string text;
        for (int fd : descriptors) {
            text += (text.empty() ? "" : " ") + std::to_string(fd);
        }
        if (!writeFile(path, text)) {
            return 2;
        }
    }
    if (const char* path = std::getenv("QUORBA_TEST_ARGV")) {
        std::string text;
        for (int i = 1; i < argc; ++i) {
            text += argv[i];
            text += '\0';
        }
        if (!writeFile(path, text)) {
            return 2;
        }
    }
    return 0;
}
