#pragma once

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

} // namespace quorba::platform
