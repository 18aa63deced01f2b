#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::platform {

/// One word of a command line, kept in the pieces whose characters stood
/// side by side in the line: a quote or an escaping backslash that the split
/// removes ends a piece. The word the program gets is the pieces joined.
/// Placeholders are filled within a piece, so none is formed across a quote.
struct commandWord {
    std::vector<std::string> pieces;

    std::string text() const;
};

/// Gathers a word from the characters of a line, each with its position there.
class commandWordBuilder {
public:
    commandWordBuilder() = default;
    /// Every character added is line's at its position: each piece is taken
    /// from line whole once it ends, at its size (a line may be very long).
    explicit commandWordBuilder(std::string_view line) : source(line) {}
    /// Only where the words are is wanted: pieces taken from line are not made.
    static commandWordBuilder placesOnly(std::string_view line) {
        commandWordBuilder builder(line);
        builder.makePieces = false;
        return builder;
    }

    /// The character at position at of the line; it continues the current
    /// piece when it follows the last one added directly.
    void add(char c, std::size_t at);
    /// Characters that stand for something else in the line (as the
    /// backslashes before a quote do): a piece of their own.
    void addApart(std::size_t count, char c);
    /// Quotes make a word even when they hold nothing.
    void begin() { started = true; }
    bool inWord() const { return started; }
    /// The word gathered so far; the builder starts afresh.
    commandWord take();

private:
    /// The piece under way in source, into the word.
    void settle();

    std::string_view source;
    bool makePieces = true;
    std::size_t runStart = 0;
    std::size_t runLength = 0;
    commandWord word;
    std::size_t next = 0;
    bool apart = true;
    bool started = false;
};

/// The texts of the words.
std::vector<std::string> wordTexts(const std::vector<commandWord>& words);
/// The same, taking the pieces over.
std::vector<std::string> wordTexts(std::vector<commandWord>&& words);

} // namespace quorba::platform
