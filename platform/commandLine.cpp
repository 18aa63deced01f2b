#include "platform/system.h"

namespace quorba::platform {

namespace {

// Only blanks and tabs separate: a newline is ordinary text, so a file name or a
// parameter value that holds one reaches the program as it stands.
bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// Characters a shell reads as themselves anywhere in a word.
bool isPlain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
        return true; // UTF-8 text; control characters there are escaped for the log
    }
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

bool needsQuotes(const std::string& word, bool program) {
    if (word.empty()) {
        return true;
    }
    for (char c : word) {
        // A first word with "=" reads as an assignment.
        if (!isPlain(c) || (program && c == '=')) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<commandWord> splitCommandWords(const std::string& commandLine, bool* unclosedQuote) {
    std::vector<commandWord> words;
    bool unclosed = false;
    commandWordBuilder word;
    const std::size_t size = commandLine.size();

    for (std::size_t i = 0; i < size; ++i) {
        const char c = commandLine[i];
        if (isSeparator(c)) {
            if (word.inWord()) {
                words.push_back(word.take());
            }
            continue;
        }
        // '' and "" make a word even when nothing else does.
        word.begin();
        if (c == '\\') {
            // A backslash at the very end escapes nothing and stays as written.
            if (i + 1 < size) {
                ++i;
            }
            word.add(commandLine[i], i);
        } else if (c == '\'') {
            // Everything up to the closing quote, or to the end when it never comes.
            const std::size_t close = commandLine.find('\'', i + 1);
            unclosed = close == std::string::npos;
            const std::size_t end = unclosed ? size : close;
            for (++i; i < end; ++i) {
                word.add(commandLine[i], i);
            }
        } else if (c == '"') {
            for (++i; i < size && commandLine[i] != '"'; ++i) {
                const char inner = commandLine[i];
                if (inner == '\\' && i + 1 < size && (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) {
                    ++i;
                }
                word.add(commandLine[i], i);
            }
            unclosed = i >= size;
        } else {
            word.add(c, i);
        }
    }
    if (word.inWord()) {
        words.push_back(word.take());
    }
    if (unclosedQuote != nullptr) {
        *unclosedQuote = unclosed;
    }
    return words;
}

std::vector<std::string> splitCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    return wordTexts(splitCommandWords(commandLine, unclosedQuote));
}

std::string quotedCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (index != 0) {
            line += ' ';
        }
        if (!needsQuotes(word, index == 0)) {
            line += word;
            continue;
        }
        // A quote alone reads best in "...", where these four would be special.
        if (word.find('\'') != std::string::npos && word.find_first_of("\"\\$`") == std::string::npos) {
            line.append(1, '"').append(word).append(1, '"');
            continue;
        }
        // Inside '...' only the quote itself needs a way out: '\''.
        line += '\'';
        for (char c : word) {
            if (c == '\'') {
                line += "'\\''";
            } else {
                line += c;
            }
        }
        line += '\'';
    }
    return line;
}

} // namespace quorba::platform
