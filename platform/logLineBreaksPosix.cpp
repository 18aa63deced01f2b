/*
 * Turns each lone line feed of a text into CR LF in place, counting them first so that a text
 * without any is left untouched.
 */
#include "platform/system.h"

namespace quorba::platform {

void toLogLineBreaks(std::string& text) {
    std::size_t lone = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            ++lone;
        }
    }
    if (lone == 0) {
        return;
    }
    std::string converted;
    converted.reserve(text.size() + lone);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in text, not in converted, so "\n\n" gets a CR before each feed.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            converted.push_back('\r');
        }
        converted.push_back(text[i]);
    }
    text = std::move(converted);
}

} // namespace quorba::platform
