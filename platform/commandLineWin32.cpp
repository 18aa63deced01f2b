#include "platform/system.h"
#include "platform/windowsCommandLine.h"

namespace quorba::platform {

// Windows paths are full of backslashes: the words are split as the
// programs themselves read their command line back.
std::vector<commandWord> splitCommandWords(const std::string& commandLine, bool* unclosedQuote) {
    return splitWindowsCommandWords(commandLine, unclosedQuote);
}

std::vector<std::string> splitCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    return splitWindowsCommandLine(commandLine, unclosedQuote);
}

bool endsInsideQuote(const std::string& commandLine) {
    bool unclosed = false;
    splitWindowsCommandWords(commandLine, &unclosed);
    return unclosed;
}

std::string quotedCommandLine(const std::vector<std::string>& words) {
    if (std::optional<std::string> line = joinWindowsCommandLine(words)) {
        return std::move(*line);
    }
    // A program name that cannot be said (it will not start): the words as they are.
    std::string line;
    for (std::size_t index = 0; index < words.size(); ++index) {
        line += index == 0 ? "" : " ";
        line += words[index];
    }
    return line;
}

// No shell reads the line back: it is shown as the programs read it.
std::string shellCommandLine(const std::vector<std::string>& words) { return quotedCommandLine(words); }

} // namespace quorba::platform
