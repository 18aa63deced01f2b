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

// The word as a shell reads it back: as it stands, in "..." or in '...'.
void appendQuotedWord(std::string& line, const std::string& word, bool program) {
    if (!needsQuotes(word, program)) {
        line += word;
        return;
    }
    // A quote alone reads best in "...", where these four would be special.
    if (word.find('\'') != std::string::npos && word.find_first_of("\"\\$`") == std::string::npos) {
        line.append(1, '"').append(word).append(1, '"');
        return;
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

// A control character at i: C0, DEL, or C1 as UTF-8 (0xC2 0x80 to 0x9F).
std::size_t controlLength(const std::string& word, std::size_t i) {
    const auto byte = static_cast<unsigned char>(word[i]);
    if (byte < 0x20 || byte == 0x7F) {
        return 1;
    }
    const bool c1 = byte == 0xC2 && i + 1 < word.size() && (static_cast<unsigned char>(word[i + 1]) & 0xE0) == 0x80;
    return c1 ? 2 : 0;
}

bool holdsControl(const std::string& word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (controlLength(word, i) > 0) {
            return true;
        }
    }
    return false;
}

// A word in $'...': every byte of a control character as three octal digits
// (a fourth digit could never join them), the quote and the backslash escaped.
std::string dollarQuoted(const std::string& word) {
    std::string quoted = "$'";
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        const std::size_t control = controlLength(word, i);
        if (c == '\t' || c == '\n' || c == '\r') {
            quoted += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        } else if (control > 0) {
            for (std::size_t k = 0; k < control; ++k) {
                const auto byte = static_cast<unsigned char>(word[i + k]);
                quoted += {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)), char('0' + (byte & 7))};
            }
            i += control - 1;
        } else {
            if (c == '\\' || c == '\'') {
                quoted += '\\';
            }
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace

std::string shellCommandLine(const std::vector<std::string>& words) {
    std::string line;
    std::size_t length = 0;
    for (const std::string& word : words) {
        length += word.size() + 3; // a blank, and quotes where needed
    }
    line.reserve(length);
    for (std::size_t index = 0; index < words.size(); ++index) {
        line += index == 0 ? "" : " ";
        if (holdsControl(words[index])) {
            line += dollarQuoted(words[index]);
        } else {
            appendQuotedWord(line, words[index], index == 0);
        }
    }
    return line;
}

namespace {

std::vector<commandWord> splitWords(const std::string& commandLine, bool* unclosedQuote, commandWordBuilder word) {
    std::vector<commandWord> words;
    bool unclosed = false;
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

} // namespace

std::vector<commandWord> splitCommandWords(const std::string& commandLine, bool* unclosedQuote) {
    return splitWords(commandLine, unclosedQuote, commandWordBuilder(commandLine));
}

bool endsInsideQuote(const std::string& commandLine) {
    bool unclosed = false;
    splitWords(commandLine, &unclosed, commandWordBuilder::placesOnly(commandLine));
    return unclosed;
}

std::vector<std::string> splitCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    return wordTexts(splitCommandWords(commandLine, unclosedQuote));
}

std::string quotedCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (std::size_t index = 0; index < words.size(); ++index) {
        line += index == 0 ? "" : " ";
        appendQuotedWord(line, words[index], index == 0);
    }
    return line;
}

} // namespace quorba::platform
