#pragma once

#include <string>
#include <vector>

namespace quorba::platform {

/// The program's arguments as UTF-8 words, the program's name first. On
/// Windows they are read from the UTF-16 command line (argv holds only the
/// ANSI code page), and the console is set to show UTF-8 output.
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace quorba::platform
