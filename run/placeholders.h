#pragma once

#include "model/pathStyle.h"
#include "platform/system.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

/// The values of the file placeholders for one claimed file. Kept as one
/// object per folder so that its texts reuse their storage from file to file.
struct filePlaceholders {
    std::string atFile;    // "$@"   relative folder and name
    std::string atFolder;  // "$@/"  relative folder
    std::string slashName; // "$/@"  separator and name
    std::string slashStem; // "$/@." separator and name up to its first "."
    std::string extension; // "$.@"  name from its first "."
    std::string stem;      // "$@."  relative folder and name up to its first "."

    /// relativeFolder is empty or ends with the separator.
    void compute(std::string_view relativeFolder, std::string_view name, model::PathStyle style);

    /// Replaces the placeholders in text in their fixed order, longer ones
    /// before the ones they begin with. A value that holds its own
    /// placeholder is inserted once, not searched again by that placeholder.
    void apply(std::string& text) const;

    /// The six detail lines "NAME TAB VALUE CR LF", in display order.
    void appendDetail(std::string& detail) const;
};

/// Replaces "$yyyy", "$yy", "$mm" and "$dd" by the date, in this order.
void applyDatePlaceholders(std::string& text, const platform::localDate& date);

/// Words first, then names: fills the file placeholders, then the date ones,
/// into each piece of each word of a split command line, so a value never
/// adds, joins or splits a word, and no placeholder is formed across a quote.
/// The date is asked for only when a "$" is left after the file placeholders.
void fillCommandWords(const std::vector<platform::commandWord>& words, const filePlaceholders& values,
                      platform::system& sys, std::vector<std::string>& filled);

} // namespace quorba::run
