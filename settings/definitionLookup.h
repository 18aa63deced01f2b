#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::settings {

/// Position in names (as listDefinitionFiles gives them) of the definition
/// a user names: the name as listed, else the same without its ".quorba.ini"
/// ending, whose case is ignored as the listing ignores it. nullopt when
/// nothing fits.
std::optional<std::size_t> findDefinition(const std::vector<std::string>& names, std::string_view wanted);

} // namespace quorba::settings
