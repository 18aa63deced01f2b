#include "platform/system.h"
#include "platform/windowsCommandLine.h"

namespace quorba::platform {

// Windows paths are full of backslashes: the words are split as the
// programs themselves read their command line back.
std::vector<std::string> splitCommandLine(const std::string& commandLine, bool* unclosedQuote) {
    return splitWindowsCommandLine(commandLine, unclosedQuote);
}

} // namespace quorba::platform
