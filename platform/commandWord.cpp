/*
 * Gathers a command-line word in pieces: characters that stood side by side grow one piece, a gap
 * in positions or a run added apart starts another, and joining the pieces gives the plain word.
 */
#include "platform/commandWord.h"

namespace quorba::platform {

std::string commandWord::text() const {
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += piece;
    }
    return joined;
}

void commandWordBuilder::add(char c, std::size_t at) {
    // Position 0 then 2 (a quote skipped at 1): next is 1, so a new piece opens.
    if (apart || at != next) {
        word.pieces.emplace_back();
    }
    word.pieces.back() += c;
    next = at + 1;
    apart = false;
    started = true;
}

void commandWordBuilder::addApart(std::size_t count, char c) {
    if (count == 0) {
        return;
    }
    word.pieces.emplace_back(count, c);
    apart = true;
    started = true;
}

commandWord commandWordBuilder::take() {
    commandWord taken = std::move(word);
    word = commandWord{};
    // Makes the next add() open a piece: back() on an empty vector is undefined.
    apart = true;
    started = false;
    return taken;
}

std::vector<std::string> wordTexts(const std::vector<commandWord>& words) {
    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (const commandWord& word : words) {
        texts.push_back(word.text());
    }
    return texts;
}

} // namespace quorba::platform
