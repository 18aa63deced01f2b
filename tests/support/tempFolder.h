#pragma once

#include <string>
#include <string_view>

namespace quorba::testing {

/// A real folder under the system's temporary folder, removed with all it
/// holds when the object goes (permissions restored first).
class tempFolder {
public:
    tempFolder();
    ~tempFolder();
    tempFolder(const tempFolder&) = delete;
    tempFolder& operator=(const tempFolder&) = delete;

    const std::string& path() const { return root; }
    /// path() + "/" + relative
    std::string operator/(std::string_view relative) const;

    /// Creates the folder and its parents below path().
    void makeFolder(std::string_view relative) const;
    /// Writes the file (its folders created), optionally with a last-write time in seconds.
    void writeFile(std::string_view relative, std::string_view content = {}, long long seconds = -1) const;
    void setTime(std::string_view relative, long long seconds, long nanoseconds = 0) const;
    std::string readFile(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::string root;
};

} // namespace quorba::testing
