#pragma once

#include <cstdio>

namespace quorba::cli {

/// Whether the stream writes to a terminal.
bool isTerminal(std::FILE* stream);

/// Whether both streams write to the same terminal, so that what one writes
/// shows among what the other wrote.
bool sameTerminal(std::FILE* one, std::FILE* other);

/// Makes the terminal show the escape sequences of colours, where it needs
/// asking; false when it cannot.
bool enableEscapes(std::FILE* stream);

/// This process's id, as the system shows it.
int ownProcessId();

/// The width of the terminal the stream writes to, in columns; 80 when it
/// cannot be told.
int terminalColumns(std::FILE* stream);

} // namespace quorba::cli
