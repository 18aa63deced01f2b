// Input: what a command wrote (any bytes). The log's form of it must match a
// character-by-character reading of the rule, never end in a blank, keep
// every line break, and cost time in proportion to its length.
#include "fuzz/propertyCheck.h"
#include "run/commandExecution.h"

#include <cstdint>
#include <string>

namespace {

using quorba::fuzz::require;

std::string byTheRule(std::string_view captured) {
    if (captured.size() >= 2 && captured[0] == '\r' && captured[1] == '\n') {
        captured.remove_prefix(2);
    }
    std::string out;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        out += captured[i];
        if (captured[i] == '\n' && i > 0 && captured[i - 1] == '\r') {
            out += "      ";
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::size_t lineBreaks(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view captured(reinterpret_cast<const char*>(data), size);
    const std::string formatted = quorba::run::formatCapturedText(captured);

    require(formatted.empty() || formatted.back() != ' ', "the formatted output never ends in a blank");
    require(formatted == byTheRule(captured), "formatted as the rule reads, character by character");
    const std::size_t breaks = lineBreaks(captured) - (captured.starts_with("\r\n") ? 1 : 0);
    require(lineBreaks(formatted) == breaks, "every line break but a leading one is kept");
    require(formatted.size() <= size + 6 * breaks, "only the indents are added");
    for (std::size_t at = formatted.find("\r\n"); at != std::string::npos; at = formatted.find("\r\n", at + 2)) {
        require(at + 2 == formatted.size() || formatted.compare(at + 2, 6, "      ") == 0,
                "every line but the first is indented by six blanks");
    }
    return 0;
}
