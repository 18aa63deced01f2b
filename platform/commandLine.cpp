#include "platform/system.h"

namespace quorba::platform {

namespace {

// Only blanks and tabs separate: a newline is ordinary text, so a file name or a
// parameter value that holds one reaches the program as it stands.
bool isSeparator(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    std::vector<std::string> words;
    bool unclosed = false;
    std::string word;
    // '' and "" make a word even when nothing else does.
    bool inWord = false;
    const std::size_t size = commandLine.size();

    for (std::size_t i = 0; i < size; ++i) {
        const char c = commandLine[i];
        if (isSeparator(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\\') {
            // A backslash at the very end escapes nothing and stays as written.
            if (i + 1 < size) {
                ++i;
            }
            word += commandLine[i];
        } else if (c == '\'') {
            // Everything up to the closing quote, or to the end when it never comes.
            const std::size_t close = commandLine.find('\'', i + 1);
            unclosed = close == std::string::npos;
            const std::size_t end = unclosed ? size : close;
            word.append(commandLine, i + 1, end - i - 1);
            i = close == std::string::npos ? size : close;
        } else if (c == '"') {
            for (++i; i < size && commandLine[i] != '"'; ++i) {
                const char inner = commandLine[i];
                if (inner == '\\' && i + 1 < size && (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) {
                    ++i;
                }
                word += commandLine[i];
            }
            unclosed = i >= size;
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    if (unclosedQuote != nullptr) {
        *unclosedQuote = unclosed;
    }
    return words;
}

} // namespace quorba::platform
