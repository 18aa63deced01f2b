#pragma once

#include "platform/system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::settings {

inline constexpr std::string_view settingsFileName = "quorba.ini";
inline constexpr std::string_view commandOutputFileName = "quorba.log";
inline constexpr std::string_view runReportFileName = "processing.quorba.log";
inline constexpr std::string_view definitionPattern = "*.quorba.ini";

/// The application folder and the files kept there. File names passed to the
/// readers begin with the separator ("/quorba.ini"); the reader puts APP_PATH
/// in front. Every call reads the file afresh.
class applicationFolder {
public:
    applicationFolder(platform::system& system, std::string appPath);

    /// The folder from --app-dir, else QUORBA_APP_DIR, else the executable's
    /// folder; never ending in a separator (the root is the empty text). An
    /// empty option or variable counts as not given; a relative folder is
    /// taken from the current folder and made absolute.
    static std::string findAppPath(platform::system& system, const std::optional<std::string>& appDirOption);

    const std::string& APP_PATH() const { return appPath; }
    /// APP_PATH followed by the separator and name (a name that already
    /// begins with the separator gets no second one).
    std::string pathOf(std::string_view name) const;

    std::int32_t readIniInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                            std::string_view fileName) const;
    std::string readIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName) const;
    std::string readIniSection(std::string_view section, std::string_view fileName) const;

    /// Regular files of the application folder whose name matches
    /// "*.quorba.ini" without regard to case, in listing order; empty when
    /// the folder cannot be listed.
    std::vector<std::string> listDefinitionFiles() const;
    /// Whether APP_PATH names a folder (following links).
    bool isFolder() const;
    /// Why the folder offers no definition, in the words every front end
    /// uses: it is no folder, or it holds no definition; empty when it holds some.
    std::string noDefinitionReason() const;

    platform::system& system() const { return sys; }

private:
    platform::system& sys;
    std::string appPath;
};

} // namespace quorba::settings
