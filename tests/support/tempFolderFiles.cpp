/*
 * Holds the file work shared by both platforms: operator/ joins the relative path to root and
 * nativePath converts the result, and each platform's own source defines those two.
 */
#include "tests/support/tempFolder.h"
#include "tests/support/tempFolderPath.h"

#include <fstream>
#include <sstream>

namespace quorba::testing {

namespace fs = std::filesystem;

void tempFolder::makeFolder(std::string_view relative) const { fs::create_directories(nativePath(*this / relative)); }

void tempFolder::writeFile(std::string_view relative, std::string_view content, long long seconds) const {
    const fs::path path = nativePath(*this / relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // The stream is closed before this, as a later flush would move the write time again. The
    // default of -1 keeps the current time.
    if (seconds >= 0) {
        setTime(relative, seconds);
    }
}

std::string tempFolder::readFile(std::string_view relative) const {
    std::ifstream in(nativePath(*this / relative), std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string, just as an empty file does; exists()
    // tells them apart.
    content << in.rdbuf();
    return content.str();
}

bool tempFolder::exists(std::string_view relative) const { return fs::exists(nativePath(*this / relative)); }

} // namespace quorba::testing
