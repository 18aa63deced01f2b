/*
 * Answers questions about a C stream's terminal through its file descriptor. The functions share
 * no state and report trouble only in their result, such as false or 80 columns.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::cli {

bool isTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) == 1; }

bool sameTerminal(std::FILE* one, std::FILE* other) {
    struct stat a {};
    struct stat b {};
    // Both streams must be terminals before st_rdev, the device number, is compared.
    return isTerminal(one) && isTerminal(other) && ::fstat(fileno(one), &a) == 0 && ::fstat(fileno(other), &b) == 0 &&
           a.st_rdev == b.st_rdev;
}

bool enableEscapes(std::FILE*) { return true; }

int ownProcessId() { return static_cast<int>(::getpid()); }

int terminalColumns(std::FILE* stream) {
    struct winsize size {};
    // A terminal may report 0 columns when its size was not set; that counts as unknown and gives
    // 80.
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

} // namespace quorba::cli
