#include "platform/windowsCommandLine.h"

#include <algorithm>

namespace quorba::platform {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// The program's word knows no backslash rule: from a quote it runs to the
// next quote, else to the next blank, as CommandLineToArgvW reads it.
std::size_t readProgram(const std::string& line, std::size_t i, commandWordBuilder& word, bool& unclosed) {
    word.begin();
    if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        unclosed = close == std::string::npos;
        const std::size_t end = close == std::string::npos ? line.size() : close;
        for (std::size_t at = i + 1; at < end; ++at) {
            word.add(line[at], at);
        }
        return close == std::string::npos ? end : close + 1;
    }
    for (; i < line.size() && !isSeparator(line[i]); ++i) {
        word.add(line[i], i);
    }
    return i;
}

std::size_t readArgument(const std::string& line, std::size_t i, commandWordBuilder& word, bool& unclosed) {
    word.begin();
    bool quoted = false;
    while (i < line.size() && (quoted || !isSeparator(line[i]))) {
        const std::size_t first = i;
        while (i < line.size() && line[i] == '\\') {
            ++i;
        }
        const std::size_t backslashes = i - first;
        if (i < line.size() && line[i] == '"') {
            // They stand for half their number, and the quote for itself or a grouping.
            word.addApart(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                word.addApart(1, '"');
            } else {
                quoted = !quoted;
            }
            ++i;
        } else {
            for (std::size_t at = first; at < i; ++at) {
                word.add('\\', at);
            }
            if (i < line.size() && (quoted || !isSeparator(line[i]))) {
                word.add(line[i], i);
                ++i;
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

std::vector<commandWord> splitWindowsCommandWords(const std::string& commandLine, bool* unclosedQuote) {
    std::vector<commandWord> words;
    bool unclosed = false;
    std::size_t i = 0;
    commandWordBuilder word;
    while (i < commandLine.size()) {
        if (isSeparator(commandLine[i])) {
            ++i;
            continue;
        }
        i = words.empty() ? readProgram(commandLine, i, word, unclosed) : readArgument(commandLine, i, word, unclosed);
        words.push_back(word.take());
    }
    if (unclosedQuote != nullptr) {
        *unclosedQuote = unclosed;
    }
    return words;
}

std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    return wordTexts(splitWindowsCommandWords(commandLine, unclosedQuote));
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

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool readByCmd(const std::vector<std::string>& words) {
    if (words.empty()) {
        return false;
    }
    std::string program = words.front().substr(words.front().find_last_of("\\/:") + 1);
    for (char& c : program) {
        c = lower(c);
    }
    if (program.ends_with(".bat") || program.ends_with(".cmd")) {
        return true;
    }
    if (program != "cmd" && program != "cmd.exe") {
        return false;
    }
    return std::any_of(words.begin() + 1, words.end(), [](const std::string& word) {
        return word.size() == 2 && word[0] == '/' && (lower(word[1]) == 'c' || lower(word[1]) == 'k');
    });
}

} // namespace quorba::platform
