// Input: what a command wrote (any bytes). Its line breaks are made the
// log's (a lone LF becomes CR LF), then it is formatted. Both steps must
// match a character-by-character reading of their rules, the result never
// ends in a blank, keeps every line break, and costs time in proportion to
// its length.
#include "fuzz/propertyCheck.h"
#include "platform/system.h"
#include "run/commandExecution.h"

#include <cstdint>
#include <string>

namespace {

using quorba::fuzz::require;

// Drops one leading CR LF, copies the rest with six blanks after each CR LF, then strips the
// blanks at the end. The strip also takes the indent behind a final break, so "a\r\n" comes back
// as "a\r\n".
std::string byTheRule(std::string_view captured) {
    if (captured.size() >= 2 && captured[0] == '\r' && captured[1] == '\n') {
        captured.remove_prefix(2);
    }
    std::string out;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        out += captured[i];
        // Once the leading pair is gone, a line feed may stand at index 0; it has no CR before it
        // and gets no indent.
        if (captured[i] == '\n' && i > 0 && captured[i - 1] == '\r') {
            out += "      ";
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::string withLogLineBreaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in text, not in out, so an existing pair stays as it is: "a\nb\r\n" becomes
        // "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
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

void checkFormatted(std::string_view captured) {
    const std::size_t size = captured.size();
    const std::string formatted = quorba::run::formatCapturedText(captured);

    require(formatted.empty() || formatted.back() != ' ', "the formatted output never ends in a blank");
    require(formatted == byTheRule(captured), "formatted as the rule reads, character by character");
    // The leading break is dropped by the formatter. When it is there the count is at least 1, so
    // the unsigned subtraction cannot wrap.
    const std::size_t breaks = lineBreaks(captured) - (captured.starts_with("\r\n") ? 1 : 0);
    require(lineBreaks(formatted) == breaks, "every line break but a leading one is kept");
    // An upper bound, not an equality, because the leading break and the blanks at the end are
    // taken away.
    require(formatted.size() <= size + 6 * breaks, "only the indents are added");
    for (std::size_t at = formatted.find("\r\n"); at != std::string::npos; at = formatted.find("\r\n", at + 2)) {
        // A break at the very end has lost its indent to the strip.
        require(at + 2 == formatted.size() || formatted.compare(at + 2, 6, "      ") == 0,
                "every line but the first is indented by six blanks");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view written(reinterpret_cast<const char*>(data), size);
    checkFormatted(written);

    std::string captured(written);
    quorba::platform::toLogLineBreaks(captured);
    require(captured == withLogLineBreaks(written), "a lone LF becomes CR LF and nothing else changes");
    std::size_t lone = 0;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        lone += captured[i] == '\n' && (i == 0 || captured[i - 1] != '\r') ? 1 : 0;
    }
    require(lone == 0, "no lone LF is left");
    // The first check ran on raw bytes, where a lone LF gets no indent; here each LF has its CR.
    checkFormatted(captured);
    return 0;
}
