// Input: a command line. The words must come back unchanged when quoted
// again in any of the three ways the splitter knows, and a line without
// quotes or backslashes must split exactly at its blanks and tabs. The line
// shown for the words (quotedCommandLine) must split back to them too.
#include "fuzz/propertyCheck.h"
#include "platform/system.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using quorba::fuzz::require;
using quorba::platform::splitCommandLine;

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

std::string joined(const std::vector<std::string>& words, std::string (*quote)(const std::string&)) {
    std::string line;
    for (const std::string& word : words) {
        line += quote(word);
        line += ' ';
    }
    return line;
}

std::string singleQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string doubleQuoted(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string backslashed(const std::string& word) {
    std::string quoted;
    for (const char c : word) {
        quoted += '\\';
        quoted += c;
    }
    // An empty word needs quotes to exist at all.
    return word.empty() ? "''" : quoted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = splitCommandLine(line);

    std::size_t characters = 0;
    for (const std::string& word : words) {
        characters += word.size();
    }
    require(characters <= line.size(), "words never hold more than the line");

    const bool quoting = line.find_first_of("'\"\\") != std::string::npos;
    if (!quoting) {
        std::vector<std::string> expected;
        std::string word;
        for (const char c : line) {
            if (isSeparator(c)) {
                if (!word.empty()) {
                    expected.push_back(word);
                }
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) {
            expected.push_back(word);
        }
        require(words == expected, "without quotes, words are the runs between blanks and tabs");
        for (const std::string& w : words) {
            require(!w.empty() && w.find_first_of(" \t") == std::string::npos, "a word never holds an unquoted blank");
        }
    }
    require(splitCommandLine(joined(words, singleQuoted)) == words, "single-quoted words split back unchanged");
    require(splitCommandLine(joined(words, doubleQuoted)) == words, "double-quoted words split back unchanged");
    require(splitCommandLine(joined(words, backslashed)) == words, "backslashed words split back unchanged");
    require(splitCommandLine(quorba::platform::quotedCommandLine(words)) == words,
            "the line shown for the words splits back unchanged");
    const std::vector<quorba::platform::commandWord> pieces = quorba::platform::splitCommandWords(line);
    require(quorba::platform::wordTexts(pieces) == words, "the pieces of each word make the word");
    for (const quorba::platform::commandWord& word : pieces) {
        for (const std::string& piece : word.pieces) {
            require(!piece.empty(), "no piece is empty");
        }
    }
    // Separators in front change nothing; behind, only where no quote is left open.
    require(splitCommandLine(" \t " + line) == words, "leading separators change nothing");
    if (!quoting) {
        require(splitCommandLine(line + " \t ") == words, "trailing separators change nothing");
    }
    return 0;
}
