/*
 * Looks a name up by binary search, so entries must be sorted by name in ascending order; an
 * absent name gives null.
 */
#include "platform/system.h"

#include <algorithm>

namespace quorba::platform {

const folderEntry* folderContents::find(std::string_view name) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                  [](const folderEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

} // namespace quorba::platform
