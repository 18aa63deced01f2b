#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::testing {

/// Every entry below a folder, by relative path, as a description of what
/// a run could change: kind, permission bits, link target, and for a file
/// its length, last-write time and content. Links are not followed.
using treeSnapshot = std::map<std::string, std::string>;

treeSnapshot snapshotOf(const std::string& folder);

/// The relative paths that were added, removed or changed between two
/// snapshots, leaving out those that equal one of allowed or lie below an
/// allowed entry that ends with "/".
std::vector<std::string> touchedOutside(const treeSnapshot& before, const treeSnapshot& after,
                                        const std::vector<std::string>& allowed);

} // namespace quorba::testing
