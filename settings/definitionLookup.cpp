/*
 * Finds which listed definition a user's name means by two passes over the list, so an exact match
 * late in the list still beats a short form met earlier.
 */
#include "settings/definitionLookup.h"

#include "model/textHelpers.h"
#include "settings/applicationFolder.h"

namespace quorba::settings {

std::optional<std::size_t> findDefinition(const std::vector<std::string>& names, std::string_view wanted) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) {
            return i;
        }
    }
    constexpr std::string_view ending = definitionPattern.substr(1); // ".quorba.ini"
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        // Equal sizes ensure that what follows the prefix is exactly as long as the ending.
        if (name.size() == wanted.size() + ending.size() && name.starts_with(wanted) &&
            model::equalIgnoringCase(name.substr(wanted.size()), ending)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace quorba::settings
