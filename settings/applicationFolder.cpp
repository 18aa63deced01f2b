#include "settings/applicationFolder.h"
#include "model/pathStyle.h"
#include "model/textHelpers.h"
#include "settings/profileFile.h"

#include <algorithm>
#include <utility>

namespace quorba::settings {

namespace {

/// An absolute folder without "." segments, empty segments and trailing
/// separators, so the root becomes the empty text; ".." stays, since a link
/// may stand before it.
std::string tidyFolder(std::string_view folder, model::PathStyle style) {
    const char slash = style.separator;
    // A share's root is kept whole: its leading "\\" is no empty segment.
    const std::size_t share = model::shareRootLength(folder, style);
    std::string tidy(folder.substr(0, share));
    std::size_t start = share == 0 ? 0 : share + 1;
    while (start <= folder.size()) {
        std::size_t end = std::min(folder.find(slash, start), folder.size());
        std::string_view segment = folder.substr(start, end - start);
        if (segment == "." || (segment.empty() && start > 0)) {
            // nothing to keep
        } else if (start == 0 && share == 0) {
            tidy.append(segment); // empty for an absolute folder, the drive on Windows
        } else {
            tidy += slash;
            tidy.append(segment);
        }
        start = end + 1;
    }
    return tidy;
}

/// Rooted as the style roots a path: "/x" on POSIX, "d:\x" or
/// "\\server\share" on Windows.
bool isAbsolute(std::string_view folder, model::PathStyle style) {
    if (style.driveLetters) {
        return (folder.size() >= 3 && folder[1] == ':' && folder[2] == style.separator) ||
               model::shareRootLength(folder, style) != 0;
    }
    return !folder.empty() && folder.front() == style.separator;
}

/// "\x" is x on the current folder's drive (a "\\server" name is left alone); "d:x" is x in the current folder
/// when that is on d:, else in d:'s root (the folder Windows keeps for each
/// other drive is not known here). Nullopt for a plain relative folder.
std::optional<std::string> onCurrentDrive(const std::string& folder, const std::string& current, char slash) {
    if (!folder.empty() && folder.front() == slash) {
        if (folder.size() > 1 && folder[1] == slash) {
            return std::nullopt;
        }
        return current.substr(0, 2) + folder;
    }
    if (folder.size() >= 2 && folder[1] == ':') {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        const bool sameDrive = current.size() >= 2 && upper(current[0]) == upper(folder[0]);
        return (sameDrive ? current : folder.substr(0, 2)) + slash + folder.substr(2);
    }
    return std::nullopt;
}

std::string absoluteFolder(platform::system& system, const std::string& folder) {
    const model::PathStyle style = model::PathStyle::native();
    if (isAbsolute(folder, style)) {
        return tidyFolder(folder, style);
    }
    std::optional<std::string> current = system.currentFolder();
    if (current && style.driveLetters) {
        if (std::optional<std::string> onDrive = onCurrentDrive(folder, *current, style.separator)) {
            return tidyFolder(*onDrive, style);
        }
    }
    if (!current) {
        std::string relative = folder; // the best that can be done without a current folder
        while (relative.size() > 1 && relative.back() == style.separator) {
            relative.pop_back();
        }
        return relative;
    }
    return tidyFolder(*current + style.separator + folder, style);
}

/// A variable that is set and not empty.
std::optional<std::string> givenVariable(platform::system& system, const std::string& name) {
    std::optional<std::string> value = system.environmentVariable(name);
    return value && !value->empty() ? value : std::nullopt;
}

bool holdsQuorbaFiles(platform::system& system, const std::string& folder) {
    const model::result<std::vector<std::string>> names = system.listFolder(folder, platform::listing::filesOnly);
    if (!names) {
        return false;
    }
    return std::any_of(names->begin(), names->end(),
                       [](const std::string& name) { return name == settingsFileName || isDefinitionName(name); });
}

/// $XDG_CONFIG_HOME/quorba, else $HOME/.config/quorba; a relative
/// XDG_CONFIG_HOME is ignored, as the XDG rules ask. nullopt without either.
std::optional<std::string> userConfigFolder(platform::system& system) {
    const model::PathStyle style = model::PathStyle::native();
    std::optional<std::string> base = givenVariable(system, "XDG_CONFIG_HOME");
    if (!base || !isAbsolute(*base, style)) {
        std::optional<std::string> home = givenVariable(system, "HOME");
        if (!home || !isAbsolute(*home, style)) {
            return std::nullopt;
        }
        base = *home + style.separator + ".config";
    }
    return tidyFolder(*base + style.separator + "quorba", style);
}

} // namespace

bool isDefinitionName(std::string_view name) {
    static constexpr std::string_view ending = definitionPattern.substr(1); // ".quorba.ini"
    return name.size() >= ending.size() && model::equalIgnoringCase(name.substr(name.size() - ending.size()), ending);
}

std::string definitionStem(std::string_view definitionName) {
    static constexpr std::string_view ending = definitionPattern.substr(1); // ".quorba.ini"
    std::string name(definitionName);
    if (isDefinitionName(name))
        name.resize(name.size() - ending.size());
    return name;
}

std::string failureMemoryName(std::string_view definitionName) { return definitionStem(definitionName) + ".quorba.failures"; }

applicationFolder::applicationFolder(platform::system& system, std::string path)
    : sys(system), appPath(std::move(path)) {}

appFolderChoice applicationFolder::locate(platform::system& system, const std::optional<std::string>& appDirOption) {
    if (appDirOption && !appDirOption->empty()) {
        return {absoluteFolder(system, *appDirOption), appFolderReason::option};
    }
    if (std::optional<std::string> fromEnvironment = givenVariable(system, "QUORBA_APP_DIR")) {
        return {absoluteFolder(system, *fromEnvironment), appFolderReason::variable};
    }
    const model::PathStyle style = model::PathStyle::native();
    std::string executable = tidyFolder(system.executableFolder(), style);
    // Windows keeps the executable's folder, as a program folder holds its own files there.
    if (!style.driveLetters && !holdsQuorbaFiles(system, executable)) {
        if (std::optional<std::string> user = userConfigFolder(system)) {
            return {*user, appFolderReason::userConfig};
        }
        return {std::move(executable), appFolderReason::noUserFolder};
    }
    return {std::move(executable), appFolderReason::executable};
}

std::string applicationFolder::findAppPath(platform::system& system, const std::optional<std::string>& appDirOption,
                                           std::string* problem) {
    appFolderChoice choice = locate(system, appDirOption);
    if (choice.reason == appFolderReason::userConfig) {
        if (const model::result<void> prepared = prepareUserFolder(system, choice.path); !prepared && problem) {
            *problem = prepared.reason();
        }
    }
    return std::move(choice.path);
}

std::string applicationFolder::pathOf(std::string_view name) const {
    const char slash = model::PathStyle::native().separator;
    std::string path = appPath;
    if (name.empty() || name.front() != slash) {
        path += slash;
    }
    path.append(name);
    return path;
}

namespace {

// A missing file reads as an empty one; one that exists and cannot be read
// (unreadable, a folder, a FIFO, no descriptor left) fails, saying why, so
// that no caller takes it as empty.
model::result<profileText> readProfile(platform::system& system, const std::string& path) {
    model::result<std::string> bytes = system.readWholeFile(path);
    if (bytes.failedAs(model::failureKind::missing)) {
        return profileText(std::string());
    }
    if (!bytes) {
        return model::failure{bytes.reason()};
    }
    return profileText(std::move(*bytes));
}

} // namespace

model::result<std::int32_t> applicationFolder::readIniInt(std::string_view section, std::string_view key,
                                                          std::int32_t defaultValue, std::string_view fileName) const {
    const model::result<profileText> profile = readProfile(sys, pathOf(fileName));
    if (!profile) {
        return model::failure{profile.reason()};
    }
    return profile->readInt(section, key, defaultValue);
}

model::result<std::string> applicationFolder::readIniString(std::string_view section, std::string_view key,
                                                            std::string_view defaultValue,
                                                            std::string_view fileName) const {
    const model::result<profileText> profile = readProfile(sys, pathOf(fileName));
    if (!profile) {
        return model::failure{profile.reason()};
    }
    return profile->readString(section, key, defaultValue);
}

model::result<std::string> applicationFolder::readIniSection(std::string_view section,
                                                             std::string_view fileName) const {
    const model::result<profileText> profile = readProfile(sys, pathOf(fileName));
    if (!profile) {
        return model::failure{profile.reason()};
    }
    return profile->readSection(section);
}

model::result<std::vector<std::string>> applicationFolder::listDefinitionFiles() const {
    model::result<std::vector<std::string>> names = sys.listFolder(appPath, platform::listing::filesOnly);
    if (!names) {
        return names;
    }
    std::erase_if(*names, [](const std::string& name) { return !isDefinitionName(name); });
    return names;
}

platform::entryKind applicationFolder::kind() const {
    const std::string root(1, model::PathStyle::native().separator);
    return sys.kindOf(appPath.empty() ? root : appPath);
}

bool applicationFolder::isFolder() const { return kind() == platform::entryKind::folder; }

namespace {

// The folder as the messages name it: the root as the separator.
std::string shownFolder(const std::string& appPath) {
    return appPath.empty() ? std::string(1, model::PathStyle::native().separator) : appPath;
}

} // namespace

std::string applicationFolder::noDefinitionHere() const {
    return "no definition (" + std::string(definitionPattern) + ") in " + shownFolder(appPath);
}

std::string applicationFolder::noDefinitionReason() const {
    const std::string shown = shownFolder(appPath);
    switch (kind()) {
    case platform::entryKind::folder:
        break;
    case platform::entryKind::missing:
        return "the application folder " + shown + " does not exist";
    default:
        return "the application folder " + shown + " is not a folder";
    }
    const model::result<std::vector<std::string>> listed = listDefinitionFiles();
    if (!listed) {
        return listed.reason();
    }
    if (listed->empty()) {
        return noDefinitionHere();
    }
    return {};
}

} // namespace quorba::settings
