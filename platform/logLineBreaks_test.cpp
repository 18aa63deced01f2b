/*
 * Runs toLogLineBreaks over a table of texts and compares each whole result, with lone feeds,
 * existing CR LF pairs and a lone CR among them.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <array>

namespace quorba::platform {
namespace {

TEST(LogLineBreaks, LoneLineFeedsBecomeCrLf) {
    struct row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::array rows{
        row{"empty", "", ""},
        row{"no break", "text", "text"},
        row{"LF lines", "one\ntwo\n", "one\r\ntwo\r\n"},
        row{"CR LF stays", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        row{"mixed", "\na\r\nb\n", "\r\na\r\nb\r\n"},
        row{"lone CR stays", "a\rb", "a\rb"},
        row{"blank lines", "\n\n", "\r\n\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The conversion works in place and the rows are const, so it gets a copy.
        std::string text = r.text;
        toLogLineBreaks(text);
        EXPECT_EQ(text, r.expected);
    }
}

} // namespace
} // namespace quorba::platform
