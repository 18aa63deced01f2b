#include "platform/windowsCommandLine.h"

#include <algorithm>
#include <string_view>

namespace quorba::platform {

namespace {

/// The refusal of a name that cmd.exe would read as more than a name.
model::failure unpassableName(const std::string& name, const std::string& why) {
    return model::failure{"cannot pass " + name + " safely to cmd.exe: " + why};
}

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
        // Text right after the closing quote starts a new word: "a"b gives a and b.
        return close == std::string::npos ? end : close + 1;
    }
    for (; i < line.size() && !isSeparator(line[i]); ++i) {
        word.add(line[i], i);
    }
    return i;
}

// Each round takes a run of backslashes together with the character after it, because only a
// following quote gives them a special meaning.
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
            // In a\\\"b three backslashes leave one and a literal quote; with two, one is left and
            // the quote only switches grouping.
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
            // A blank outside quotes is left for the loop condition, which ends the word there.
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
    // An empty word would vanish without quotes. \n and \v do not separate words in the split
    // above, yet they are quoted too.
    return word.empty() || word.find_first_of(" \t\n\v\"") != std::string::npos;
}

void appendQuoted(std::string& line, const std::string& word) {
    if (!needsQuotes(word)) {
        line += word;
        return;
    }
    line += '"';
    // Held back until the next character shows whether they must be doubled: the word a\"b is
    // written "a\\\"b".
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
    // Each word overwrites this, yet the last value speaks for the line: an unclosed quotation
    // takes all the rest, so only the last word can have one.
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
            // A trailing backslash is not doubled here, since the program's word would read back
            // both.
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

// The program's name, lower case, without its folder.
std::string programName(const std::vector<std::string>& words) {
    std::string program = words.front().substr(words.front().find_last_of("\\/:") + 1);
    for (char& c : program) {
        c = lower(c);
    }
    return program;
}

// The word /c or /k after which cmd's command text begins; end when none.
std::vector<std::string>::const_iterator commandSwitch(const std::vector<std::string>& words) {
    return std::find_if(words.begin() + 1, words.end(), [](const std::string& word) {
        return word.size() == 2 && word[0] == '/' && (lower(word[1]) == 'c' || lower(word[1]) == 'k');
    });
}

} // namespace

bool runsBatchFile(const std::vector<std::string>& words) {
    if (words.empty()) {
        return false;
    }
    const std::string program = programName(words);
    return program.ends_with(".bat") || program.ends_with(".cmd");
}

bool readByCmd(const std::vector<std::string>& words) {
    if (runsBatchFile(words)) {
        return true;
    }
    if (words.empty()) {
        return false;
    }
    const std::string program = programName(words);
    return (program == "cmd" || program == "cmd.exe") && commandSwitch(words) != words.end();
}

namespace {

// Text built for cmd, each character with the name it came from (-1: the author's).
struct ownedText {
    std::string text;
    std::vector<int> owner;

    void add(char c, int by) {
        text += c;
        owner.push_back(by);
    }
};

// What the switches before /c say of cmd's reading.
struct cmdReading {
    bool delayedExpansionOff = false;
    bool extensionsOff = false;
    bool quotesStripped = false; // /s given
};

cmdReading readingOf(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end) {
    cmdReading reading;
    for (; begin != end; ++begin) {
        std::string option = *begin;
        for (char& c : option) {
            c = lower(c);
        }
        if (option == "/v:off") {
            reading.delayedExpansionOff = true;
        } else if (option == "/v" || option == "/v:on") {
            reading.delayedExpansionOff = false;
        } else if (option == "/e:off" || option == "/y") {
            reading.extensionsOff = true;
        } else if (option == "/e" || option == "/e:on" || option == "/x") {
            reading.extensionsOff = false;
        } else if (option == "/s") {
            reading.quotesStripped = true;
        }
    }
    return reading;
}

// Needs no quotes for cmd nor for CommandLineToArgvW.
bool plainForCmd(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80 || std::string_view("#$*+-./:?@\\_").find(c) != std::string_view::npos;
}

int ownerAt(const namedWord& word, std::size_t at, int firstName) {
    for (std::size_t span = 0; span < word.names.size(); ++span) {
        if (at >= word.names[span].begin && at < word.names[span].end) {
            return firstName + static_cast<int>(span);
        }
    }
    return -1;
}

// The word quoted as CommandLineToArgvW reads it back, and quoted whole
// where one of its names holds what cmd reads: cmd's quotes then keep it.
void appendWordForCmd(ownedText& out, const namedWord& word, int firstName) {
    bool quote = needsQuotes(word.text);
    for (const nameSpan& span : word.names) {
        for (std::size_t at = span.begin; at < span.end && !quote; ++at) {
            quote = !plainForCmd(word.text[at]);
        }
    }
    if (quote) {
        out.add('"', -1);
    }
    std::size_t backslashes = 0;
    for (std::size_t at = 0; at < word.text.size(); ++at) {
        const char c = word.text[at];
        const int by = ownerAt(word, at, firstName);
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled, and the quote escaped (a word with one is quoted).
            for (std::size_t i = 0; c == '"' && i <= backslashes; ++i) {
                out.add('\\', by);
            }
            backslashes = 0;
        }
        out.add(c, by);
    }
    if (quote) {
        for (std::size_t i = 0; i < backslashes; ++i) {
            out.add('\\', -1);
        }
        out.add('"', -1);
    }
}

// Why a name cannot reach cmd as it is, in the place it stands; empty when it can.
std::string unpassable(std::string_view name, const cmdReading& reading, bool afterCaret) {
    if (name.find_first_of("\r\n") != std::string_view::npos) {
        return "a line break ends cmd's command";
    }
    if (name.find('"') != std::string_view::npos) {
        return "a quote in it would end cmd's quotation";
    }
    if (afterCaret) {
        return "a caret written before it would take its first character";
    }
    if (!reading.delayedExpansionOff && name.find('!') != std::string_view::npos) {
        return "cmd may expand !VAR! in it; write /v:off before /c";
    }
    if (reading.extensionsOff && name.find('%') != std::string_view::npos) {
        return "no escape keeps % as it is with /e:off";
    }
    return {};
}

// One name where cmd's quotes keep it, or outside them with carets.
void appendEscapedName(std::string& out, std::string_view name, bool quoted) {
    const bool wrap = !quoted && name.find_first_of(" \t,;=\v\f") != std::string_view::npos;
    if (wrap) {
        out += '"';
    }
    for (char c : name) {
        if (c == '%') {
            // A plain % and an empty substring of %cd%: no %VAR% can form across it.
            out += "%%cd:~,%";
            continue;
        }
        if (!quoted && !wrap && std::string_view("&|<>()^").find(c) != std::string_view::npos) {
            out += '^';
        }
        out += c;
    }
    if (wrap) {
        out += '"';
    }
}

// The text as cmd is to read it, each name escaped for the place it stands
// in: inside cmd's quotes or outside them (a caret outside quotes takes the
// next character as it is, a quote toggles).
model::result<std::string> escapeNames(const ownedText& text, const std::vector<std::string>& names,
                                       const cmdReading& reading) {
    std::string out;
    bool quoted = false;
    bool afterCaret = false;
    for (std::size_t at = 0; at < text.text.size();) {
        const char c = text.text[at];
        const int by = text.owner[at];
        if (by < 0) {
            out += c;
            ++at;
            if (afterCaret) {
                afterCaret = false;
            } else if (c == '"') {
                quoted = !quoted;
            } else {
                afterCaret = !quoted && c == '^';
            }
            continue;
        }
        std::size_t end = at;
        while (end < text.text.size() && text.owner[end] == by) {
            ++end;
        }
        const std::string_view name(text.text.data() + at, end - at);
        const std::string why = unpassable(name, reading, afterCaret);
        if (!why.empty()) {
            return unpassableName(names[static_cast<std::size_t>(by)], why);
        }
        appendEscapedName(out, name, quoted);
        at = end;
    }
    return out;
}

// The names of the words, numbered as ownedText numbers them.
std::vector<std::string> namesOf(const std::vector<namedWord>& words) {
    std::vector<std::string> names;
    for (const namedWord& word : words) {
        for (const nameSpan& span : word.names) {
            names.push_back(word.text.substr(span.begin, span.end - span.begin));
        }
    }
    return names;
}

int namesBefore(const std::vector<namedWord>& words, std::size_t index) {
    int count = 0;
    for (std::size_t i = 0; i < index; ++i) {
        count += static_cast<int>(words[i].names.size());
    }
    return count;
}


// What stands before cmd's command text: the switches up to /c (/s added),
// or for a batch file the system's cmd and the file's name in quotes.
struct cmdStart {
    std::string line;
    std::size_t first = 1; // the first word of cmd's command text
    cmdReading reading;
    bool systemCmd = false;
};

// Where cmd's line begins; none where the program cannot be named (its start says so).
model::result<std::optional<cmdStart>> startOf(const std::vector<namedWord>& words,
                                               const std::vector<std::string>& texts, ownedText& text) {
    cmdStart start;
    const auto slash = commandSwitch(texts);
    if (runsBatchFile(texts)) {
        // Run as CreateProcess would run it, its reading pinned: no AutoRun,
        // extensions on, delayed expansion off.
        start.systemCmd = true;
        start.line = "cmd.exe /d /e:ON /v:OFF /s /c";
        start.reading.delayedExpansionOff = true;
        text.add('"', -1);
        for (std::size_t at = 0; at < words.front().text.size(); ++at) {
            text.add(words.front().text[at], ownerAt(words.front(), at, 0));
        }
        text.add('"', -1);
        return std::optional(start);
    }
    start.first = static_cast<std::size_t>(slash - texts.begin()) + 1;
    if (namesBefore(words, start.first) > 0) {
        return unpassableName(namesOf(words).front(), "it stands before cmd's command");
    }
    start.reading = readingOf(texts.begin() + 1, slash);
    const auto joined = joinWindowsCommandLine({texts.begin(), slash});
    if (!joined) {
        return std::optional<cmdStart>();
    }
    start.line = *joined + (start.reading.quotesStripped ? " " : " /s ") + *slash;
    return std::optional(start);
}

} // namespace

bool cmdDelayedExpansionOff(const std::vector<std::string>& words) {
    return runsBatchFile(words) || (readByCmd(words) && readingOf(words.begin() + 1, commandSwitch(words)).delayedExpansionOff);
}

model::result<std::optional<cmdCommandLine>> commandLineForCmd(const std::vector<namedWord>& words) {
    std::vector<std::string> texts;
    for (const namedWord& word : words) {
        texts.push_back(word.text);
    }
    if (!readByCmd(texts)) {
        return std::optional<cmdCommandLine>();
    }
    ownedText text;
    const model::result<std::optional<cmdStart>> begun = startOf(words, texts, text);
    if (!begun) {
        return model::failure{begun.reason()};
    }
    const std::optional<cmdStart>& start = *begun;
    if (!start) {
        return std::optional<cmdCommandLine>();
    }
    // One word after /c is cmd's own command text, as its author quoted it.
    const bool ownText = !start->systemCmd && words.size() == start->first + 1;
    for (std::size_t index = start->first; index < words.size(); ++index) {
        const int firstName = namesBefore(words, index);
        if (ownText) {
            for (std::size_t at = 0; at < words[index].text.size(); ++at) {
                text.add(words[index].text[at], ownerAt(words[index], at, firstName));
            }
            continue;
        }
        if (!text.text.empty()) {
            text.add(' ', -1);
        }
        appendWordForCmd(text, words[index], firstName);
    }
    const model::result<std::string> escaped = escapeNames(text, namesOf(words), start->reading);
    if (!escaped) {
        return model::failure{escaped.reason()};
    }
    return std::optional(cmdCommandLine{start->line + " \"" + *escaped + "\"", start->systemCmd});
}

} // namespace quorba::platform
