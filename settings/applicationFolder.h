#pragma once

#include "model/result.h"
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

/// A name that ends in ".quorba.ini", without regard to case.
bool isDefinitionName(std::string_view name);

/// A definition's name as people say it: "web.quorba.ini" gives "web".
std::string definitionStem(std::string_view definitionName);

/// The name of the file that remembers the failed files of a definition:
/// "web.quorba.ini" gives "web.quorba.failures".
std::string failureMemoryName(std::string_view definitionName);

/// Why the application folder is the one it is.
enum class appFolderReason {
    option,     // --app-dir
    variable,   // QUORBA_APP_DIR
    executable, // the executable's folder holds the settings or a definition
    userConfig, // an installed program: the per-user settings folder (XDG)
    noUserFolder // the executable's folder holds nothing, but no per-user folder can be named
};

struct appFolderChoice {
    std::string path; // as APP_PATH writes it: absolute, no trailing separator
    appFolderReason reason = appFolderReason::executable;
};

/// The application folder and the files kept there. File names passed to the
/// readers begin with the separator ("/quorba.ini"); the reader puts APP_PATH
/// in front. Every call reads the file afresh.
class applicationFolder {
public:
    applicationFolder(platform::system& system, std::string appPath);

    /// The folder from --app-dir, else QUORBA_APP_DIR, else the executable's
    /// folder when it holds quorba.ini or a definition, else the per-user
    /// folder $XDG_CONFIG_HOME/quorba (~/.config/quorba), as an installed
    /// program has no files beside it. Never ending in a separator (the root
    /// is the empty text). An empty option or variable counts as not given; a
    /// relative folder is taken from the current folder and made absolute.
    /// Only looks: nothing is created.
    static appFolderChoice locate(platform::system& system, const std::optional<std::string>& appDirOption);

    /// locate's folder, the per-user folder created on first use with an
    /// example definition and settings file (prepareUserFolder). A folder
    /// that cannot be created is still given, with the reason in *problem.
    static std::string findAppPath(platform::system& system, const std::optional<std::string>& appDirOption,
                                   std::string* problem = nullptr);

    /// Creates a per-user application folder that does not exist yet, with a
    /// commented example definition and settings file; a folder that exists
    /// is left as it is. Fails, saying why, when it cannot be made.
    static model::result<void> prepareUserFolder(platform::system& system, const std::string& folder);

    /// The names of the two files prepareUserFolder writes.
    static constexpr std::string_view exampleDefinitionName = "example.quorba.ini";

    const std::string& APP_PATH() const { return appPath; }
    /// APP_PATH followed by the separator and name (a name that already
    /// begins with the separator gets no second one).
    std::string pathOf(std::string_view name) const;

    /// The readers take a missing file as empty, so a value read from it is
    /// the default. One that exists and cannot be read fails, saying why
    /// ("cannot read PATH: REASON").
    model::result<std::int32_t> readIniInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                                           std::string_view fileName) const;
    model::result<std::string> readIniString(std::string_view section, std::string_view key,
                                             std::string_view defaultValue, std::string_view fileName) const;
    model::result<std::string> readIniSection(std::string_view section, std::string_view fileName) const;

    /// Regular files of the application folder whose name matches
    /// "*.quorba.ini" without regard to case, in listing order. Fails when
    /// the folder cannot be listed ("cannot list FOLDER: REASON").
    model::result<std::vector<std::string>> listDefinitionFiles() const;
    /// Whether APP_PATH names a folder (following links).
    bool isFolder() const;
    /// Why the folder offers no definition, in the words every front end
    /// uses: it does not exist, is no folder, cannot be listed (with the
    /// system's reason), or holds no definition; empty when it holds some.
    std::string noDefinitionReason() const;
    /// "no definition (*.quorba.ini) in FOLDER", the reason of a folder that holds none.
    std::string noDefinitionHere() const;

    platform::system& system() const { return sys; }

private:
    platform::entryKind kind() const;

    platform::system& sys;
    std::string appPath;
};

} // namespace quorba::settings
