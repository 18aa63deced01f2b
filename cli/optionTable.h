#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorba::cli {

/// One entry of the usage: a mode of the program ("quorba --sync
/// [DEFINITION]") or an option that goes with the modes above it. The same
/// table makes --help, and the tests hold the man page, the completions and
/// the README to it.
struct optionEntry {
    bool mode = false;      // a line of its own ("quorba ..."), else an option under it
    std::string_view shown; // "-j, --jobs [N]": names and value as the usage shows them
    std::string_view help;  // lines of the explanation, separated by "\n"
};

/// Every entry, in the order of the usage.
const std::vector<optionEntry>& optionTable();

/// The option names an entry shows ("-j", "--jobs"), in its order.
std::vector<std::string> namesOf(const optionEntry& entry);

/// Whether the entry shows a value after its names, and whether in brackets.
bool showsValue(const optionEntry& entry);
bool showsOptionalValue(const optionEntry& entry);

} // namespace quorba::cli
