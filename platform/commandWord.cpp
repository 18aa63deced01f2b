/*
 * Gathers the words of a command line in pieces and joins them into plain strings. A builder with
 * a source line only tracks a run of positions, which settle cuts out once it ends; one without a
 * source appends each character to the last piece. take hands the word over and readies the
 * builder for the next.
 */
#include "platform/commandWord.h"

namespace quorba::platform {

std::string commandWord::text() const {
    std::string joined;
    std::size_t length = 0;
    for (const std::string& piece : pieces) {
        length += piece.size();
    }
    joined.reserve(length);
    for (const std::string& piece : pieces) {
        joined += piece;
    }
    return joined;
}

void commandWordBuilder::settle() {
    if (runLength > 0 && makePieces) {
        word.pieces.emplace_back(source.substr(runStart, runLength));
    }
    runLength = 0;
}

void commandWordBuilder::add(char c, std::size_t at) {
    if (!source.empty()) {
        // A gap ends the run: positions 3, 4 and 6 give one piece for 3 and 4 and another for 6.
        if (apart || at != next || runLength == 0) {
            settle();
            runStart = at;
        }
        ++runLength;
        next = at + 1;
        apart = false;
        started = true;
        return;
    }
    // apart starts true, so the first character opens a piece and back() has one to append to.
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
    settle();
    word.pieces.emplace_back(count, c);
    apart = true;
    started = true;
}

commandWord commandWordBuilder::take() {
    settle();
    commandWord taken = std::move(word);
    word = commandWord{};
    // next keeps its old value, so without this a new word could try to continue a piece that is
    // gone.
    apart = true;
    started = false;
    return taken;
}

std::vector<std::string> wordTexts(std::vector<commandWord>&& words) {
    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (commandWord& word : words) {
        // A word of one piece (most are) is that piece: moved, never copied.
        texts.push_back(word.pieces.size() == 1 ? std::move(word.pieces.front()) : word.text());
        word.pieces.clear();
        word.pieces.shrink_to_fit();
    }
    return texts;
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
