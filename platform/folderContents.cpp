#include "platform/system.h"

#include <algorithm>

namespace quorba::platform {

const folderEntry* folderContents::find(std::string_view name) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                  [](const folderEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

bool system::examineFolder(const std::string& folder, folderContents& contents, std::string* error) {
    contents.entries.clear();
    contents.identity = identify(folder);
    std::vector<std::string> names;
    if (!listFolder(folder, listing::foldersOnly, names, error)) {
        return false;
    }
    for (std::string& name : names) {
        contents.entries.push_back({std::move(name), true, false, {}});
    }
    if (!listFolder(folder, listing::filesOnly, names, error)) {
        contents.entries.clear();
        return false;
    }
    for (std::string& name : names) {
        contents.entries.push_back({std::move(name), false, false, {}});
    }
    std::sort(contents.entries.begin(), contents.entries.end(),
              [](const folderEntry& left, const folderEntry& right) { return left.name < right.name; });
    return true;
}

} // namespace quorba::platform
