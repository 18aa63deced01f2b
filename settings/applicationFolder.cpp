#include "settings/applicationFolder.h"
#include "model/pathStyle.h"
#include "model/textHelpers.h"
#include "settings/profileFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quorba::settings {

namespace {

/// An absolute folder without "." segments, empty segments and trailing
/// separators, so the root becomes the empty text; ".." stays, since a link
/// may stand before it.
std::string tidyFolder(std::string_view folder) {
    std::string tidy;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = std::min(folder.find('/', start), folder.size());
        std::string_view segment = folder.substr(start, end - start);
        if (segment == "." || (segment.empty() && start > 0)) {
            // nothing to keep
        } else if (start == 0) {
            tidy.append(segment); // empty for an absolute folder
        } else {
            tidy += '/';
            tidy.append(segment);
        }
        start = end + 1;
    }
    return tidy;
}

std::string absoluteFolder(const std::string& folder) {
    if (!folder.empty() && folder.front() == '/') {
        return tidyFolder(folder);
    }
    std::error_code failure;
    std::filesystem::path current = std::filesystem::current_path(failure);
    if (failure) {
        std::string relative = folder; // the best that can be done without a current folder
        while (relative.size() > 1 && relative.back() == '/') {
            relative.pop_back();
        }
        return relative;
    }
    return tidyFolder(current.string() + "/" + folder);
}

} // namespace

applicationFolder::applicationFolder(platform::system& system, std::string path)
    : sys(system), appPath(std::move(path)) {}

std::string applicationFolder::findAppPath(platform::system& system, const std::optional<std::string>& appDirOption) {
    if (appDirOption && !appDirOption->empty()) {
        return absoluteFolder(*appDirOption);
    }
    const char* fromEnvironment = std::getenv("QUORBA_APP_DIR");
    if (fromEnvironment && *fromEnvironment) {
        return absoluteFolder(fromEnvironment);
    }
    return tidyFolder(system.executableFolder());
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

profileText readProfile(platform::system& system, const std::string& path) {
    // Missing, unreadable, a folder, a FIFO: all read as an empty file.
    std::optional<std::string> bytes = system.readWholeFile(path);
    return profileText(bytes ? std::move(*bytes) : std::string());
}

} // namespace

std::int32_t applicationFolder::readIniInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                                           std::string_view fileName) const {
    return readProfile(sys, pathOf(fileName)).readInt(section, key, defaultValue);
}

std::string applicationFolder::readIniString(std::string_view section, std::string_view key,
                                             std::string_view defaultValue, std::string_view fileName) const {
    return readProfile(sys, pathOf(fileName)).readString(section, key, defaultValue);
}

std::string applicationFolder::readIniSection(std::string_view section, std::string_view fileName) const {
    return readProfile(sys, pathOf(fileName)).readSection(section);
}

std::vector<std::string> applicationFolder::listDefinitionFiles() const {
    static constexpr std::string_view ending = definitionPattern.substr(1); // ".quorba.ini"
    std::vector<std::string> names;
    if (!sys.listFolder(appPath, platform::listing::filesOnly, names)) {
        return {}; // an application folder that cannot be read holds no definitions
    }
    std::erase_if(names, [](const std::string& name) {
        return name.size() < ending.size() ||
               !model::equalIgnoringCase(std::string_view(name).substr(name.size() - ending.size()), ending);
    });
    return names;
}

bool applicationFolder::isFolder() const {
    const std::string root(1, model::PathStyle::native().separator);
    return sys.kindOf(appPath.empty() ? root : appPath) == platform::entryKind::folder;
}

std::string applicationFolder::noDefinitionReason() const {
    if (!isFolder())
        return "the application folder " + appPath + " is not a folder";
    if (listDefinitionFiles().empty())
        return "no definition (" + std::string(definitionPattern) + ") in " + appPath;
    return {};
}

} // namespace quorba::settings
