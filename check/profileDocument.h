#pragma once

#include "settings/profileFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::check {

/// A place in a definition file. Lines count from 1; columns count
/// characters from 1, with tab stops every 8 columns (the GNU rule, so
/// editors jump to the right place).
struct filePlace {
    std::size_t line = 1;
    std::size_t column = 1;
    bool operator==(const filePlace&) const = default;
};

/// A definition file read by the profile reader, with the places of its
/// offsets. Not copied: the layout's texts point into the profile's text.
class profileDocument {
public:
    explicit profileDocument(std::string bytes) : profile(std::move(bytes)), layout(profile.layout()) {}
    profileDocument(const profileDocument&) = delete;
    profileDocument& operator=(const profileDocument&) = delete;

    /// The text the places refer to: UTF-16 decoded, byte-order mark removed.
    const std::string& text() const { return profile.decodedText(); }
    /// Every section in file order, repeated ones included.
    const std::vector<settings::profileSection>& sections() const { return layout.sections; }
    /// The first section of that name, as the readers read it; nullptr when there is none.
    const settings::profileSection* section(std::string_view name) const { return layout.section(name); }

    /// A key's value as the readers read it, a view into text().
    std::optional<std::string_view> value(std::string_view sectionName, std::string_view key) const {
        return profile.valueOf(sectionName, key);
    }

    filePlace placeOf(std::size_t offset) const;

private:
    settings::profileText profile;
    settings::profileLayout layout;
};

} // namespace quorba::check
