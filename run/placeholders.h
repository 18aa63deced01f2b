#pragma once

#include "model/pathStyle.h"
#include "platform/system.h"
#include "platform/windowsCommandLine.h"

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

    /// Gives filled the text with its file placeholders replaced in one pass
    /// from left to right, a longer placeholder before the one it begins
    /// with. Only the author's text is searched: a value goes in as it is, so
    /// a name holding "$@" or "$yy" reaches the target, source or command
    /// unchanged. filled keeps its storage from file to file.
    void apply(std::string_view text, std::string& filled) const;

    /// The value of the file placeholder text begins with, its length in
    /// placeholderLength; nullptr (length 0) when text begins with none.
    const std::string* valueAt(std::string_view text, std::size_t& placeholderLength) const;

    /// The six detail lines "NAME TAB VALUE CR LF", in display order.
    void appendDetail(std::string& detail) const;
};

/// The texts of "$yyyy", "$yy", "$mm" and "$dd" for one date.
struct datePlaceholders {
    explicit datePlaceholders(const platform::localDate& date);

    std::string year;
    std::string shortYear;
    std::string month;
    std::string day;
};

/// Words first, then names: fills the file and date placeholders the author
/// wrote into each piece of each word of a split command line, in one pass,
/// so a value never adds, joins or splits a word, no placeholder is formed
/// across a quote and no value is searched for placeholders. The date is
/// asked for only when a piece holds a date placeholder. names, when given,
/// gets for each word where the file placeholders' values stand in it.
void fillCommandWords(const std::vector<platform::commandWord>& words, const filePlaceholders& values,
                      platform::system& sys, std::vector<std::string>& filled,
                      std::vector<std::vector<platform::nameSpan>>* names = nullptr);
/// The same, taking over a long word (over 64 KiB) of one piece without a
/// placeholder instead of copying it: true when it took one, and words must
/// be split afresh before they are filled again.
bool fillCommandWordsTakingLong(std::vector<platform::commandWord>& words, const filePlaceholders& values,
                                platform::system& sys, std::vector<std::string>& filled,
                                std::vector<std::vector<platform::nameSpan>>* names = nullptr);

} // namespace quorba::run
