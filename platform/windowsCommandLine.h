#pragma once

#include "model/result.h"
#include "platform/commandWord.h"

#include <optional>
#include <string>
#include <vector>

namespace quorba::platform {

/// Splits a command line as CommandLineToArgvW does: blanks and tabs
/// separate, "..." groups, 2n backslashes before a quote are n backslashes
/// and the quote groups, 2n+1 are n backslashes and a literal quote; any
/// other backslash is literal. The first word, the program, knows no
/// backslash rule: it runs to the next blank, or from a quote to the next
/// quote. *unclosedQuote, when given, tells whether the line ends inside a
/// quotation.
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine, bool* unclosedQuote = nullptr);
/// The same split, each word in the pieces its author wrote side by side.
std::vector<commandWord> splitWindowsCommandWords(const std::string& commandLine, bool* unclosedQuote = nullptr);

/// The command line whose split (as above) gives words back: each word
/// quoted only where it must be. nullopt when that cannot be, as for a
/// program name that holds a quote.
std::optional<std::string> joinWindowsCommandLine(const std::vector<std::string>& words);

/// Whether the words start a program that reads its command line itself,
/// as cmd.exe with /c or /k and batch files (.bat, .cmd) do: for such a
/// program the quoting above does not keep a name one argument.
bool readByCmd(const std::vector<std::string>& words);

/// Whether the words (readByCmd takes them) start a batch file.
bool runsBatchFile(const std::vector<std::string>& words);
/// Whether cmd reads the words with delayed expansion off for sure: a batch
/// file (run so), or /v:off before /c. Else cmd may expand !VAR! in a name.
bool cmdDelayedExpansionOff(const std::vector<std::string>& words);

/// Characters [begin, end) of a word's text that a file's name filled.
struct nameSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// A word as the program gets it, with the places that hold names.
struct namedWord {
    std::string text;
    std::vector<nameSpan> names;
};

/// The command line for words that readByCmd takes.
struct cmdCommandLine {
    std::string line;
    /// The line is the system's cmd.exe running the batch file the words name.
    bool systemCmd = false;
};

/// The command line that gives cmd.exe (or the batch file the words name)
/// every name as it is: the text after /c is put in one pair of quotes that
/// /s strips, so cmd reads exactly the words; a word holding a name that
/// cmd would read is quoted whole; a name's &, |, <, >, ^ and parentheses
/// stand where cmd's quotes keep them, or behind a caret, and each % is
/// written as %%cd:~,% (an empty substring after a plain %), so no %VAR%
/// forms. The author's own operators, quotes and %VAR% stay as written.
/// No line for words cmd.exe does not read, or whose program cannot be
/// named (its start says why). Fails ("cannot pass NAME safely to cmd.exe:
/// WHY") for a name that no escape keeps: a line break or a quote, ! unless
/// delayed expansion is off (/v:off; batch files run with it), % with /e:off.
model::result<std::optional<cmdCommandLine>> commandLineForCmd(const std::vector<namedWord>& words);

} // namespace quorba::platform
