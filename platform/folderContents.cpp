#include "platform/system.h"

#include <algorithm>
#include <unordered_set>

namespace quorba::platform {

const folderEntry* folderContents::find(std::string_view name) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                  [](const folderEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

bool system::examineFolder(const std::string& folder, folderContents& contents, std::string* error) {
    contents.entries.clear();
    contents.looked = false;
    contents.identity = identify(folder);
    // Both listings in the system's own order, which need not be byte order.
    std::vector<std::string> folders;
    std::vector<std::string> names;
    if (!listFolder(folder, listing::foldersOnly, folders, error) ||
        !listFolder(folder, listing::filesAndFolders, names, error)) {
        return false;
    }
    const std::unordered_set<std::string> isFolder(folders.begin(), folders.end());
    for (std::string& name : names) {
        const bool folderEntry = isFolder.count(name) > 0;
        contents.entries.push_back({std::move(name), folderEntry, false, {}});
    }
    return true;
}

} // namespace quorba::platform
