#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::check {

/// A text that remembers, for each byte, where it came from: the offset in
/// the text it was made from, and which parameter's value (if any) put it
/// there. Substitution changes offsets; findings are traced back through it.
struct trackedText {
    std::string text;
    std::vector<std::size_t> origin;
    /// 0 for a byte of the original text, else the 1-based position of the
    /// parameter whose value brought it in (the last one, when nested).
    std::vector<std::uint32_t> insertedBy;

    static trackedText of(std::string_view original);
    /// Every byte keeps the origin of its position in original, or of the
    /// last byte when the texts differ in length (an approximate mapping).
    static trackedText alignedTo(std::string_view text, const trackedText& original);
};

/// Replaces find (never empty) as model::replaceAll does, with the same
/// result: the search restarts so that occurrences formed by a replacement
/// and its neighbours are replaced too, and a replacement that holds find is
/// applied once from left to right. Inserted bytes take the origin of the
/// first byte of the occurrence they replace and insertedBy = by.
void replaceAllTracked(trackedText& tracked, std::string_view find, std::string_view replacement, std::uint32_t by);

/// Each CR LF pair, then each TAB, then each NUL becomes a blank, as the
/// instruction parser does before it cuts the text.
void blankLineEnds(trackedText& tracked);

} // namespace quorba::check
