#include "platform/windowsCommandLine.h"

namespace quorba::platform {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// The program's word knows no backslash rule: from a quote it runs to the
// next quote, else to the next blank, as CommandLineToArgvW reads it.
std::size_t readProgram(const std::string& line, std::size_t i, std::string& word, bool& unclosed) {
    if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        unclosed = close == std::string::npos;
        const std::size_t end = close == std::string::npos ? line.size() : close;
        word.assign(line, i + 1, end - i - 1);
        return close == std::string::npos ? end : close + 1;
    }
    const std::size_t start = i;
    while (i < line.size() && !isSeparator(line[i])) {
        ++i;
    }
    word.assign(line, start, i - start);
    return i;
}

std::size_t readArgument(const std::string& line, std::size_t i, std::string& word, bool& unclosed) {
    bool quoted = false;
    while (i < line.size() && (quoted || !isSeparator(line[i]))) {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            word.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                word += '"';
            } else {
                quoted = !quoted;
            }
            ++i;
        } else {
            word.append(backslashes, '\\');
            if (i < line.size() && (quoted || !isSeparator(line[i]))) {
                word += line[i++];
            }
        }
    }
    unclosed = quoted;
    return i;
}

bool needsQuotes(const std::string& word) {
    return word.empty() || word.find_first_of(" \t\n\v\"") != std::string::npos;
}

void appendQuoted(std::string& line, const std::string& word) {
    if (!needsQuotes(word)) {
        line += word;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote too.
    line.append(backslashes * 2, '\\');
    line += '"';
}

} // namespace

std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    std::vector<std::string> words;
    bool unclosed = false;
    std::size_t i = 0;
    while (i < commandLine.size()) {
        if (isSeparator(commandLine[i])) {
            ++i;
            continue;
        }
        std::string word;
        i = words.empty() ? readProgram(commandLine, i, word, unclosed) : readArgument(commandLine, i, word, unclosed);
        words.push_back(std::move(word));
    }
    if (unclosedQuote != nullptr) {
        *unclosedQuote = unclosed;
    }
    return words;
}

std::optional<std::string> joinWindowsCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (index == 0) {
            // The program's word cannot say a quote, nor end where a blank stands unquoted.
            if (word.find('"') != std::string::npos || word.empty()) {
                return std::nullopt;
            }
            line += word.find_first_of(" \t") == std::string::npos ? word : '"' + word + '"';
            continue;
        }
        line += ' ';
        appendQuoted(line, word);
    }
    return line;
}

} // namespace quorba::platform
