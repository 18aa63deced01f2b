#include "model/utf8.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace quorba::model::utf8 {
namespace {

// Every counter of characters (the file line's echo, the status line) goes
// through these, so they agree on bytes that are not UTF-8.
TEST(utf8Test, CountsCharactersAsTheDecoderCutsThem) {
    struct row {
        const char* name;
        std::string_view text;
        std::size_t count;
        std::string_view lastTwo;
    };
    const std::array rows{
        row{"empty", "", 0, ""},
        row{"ASCII", "abc", 3, "bc"},
        row{"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 3, "\xe2\x82\xac\xf0\x9f\x98\x80"},
        row{"a stray continuation byte", "a\x80", 2, "a\x80"},
        row{"stray bytes after a character", "\xc3\xa9\x80\x80", 3, "\x80\x80"},
        row{"a cut sequence: each byte", "ab\xe2\x82", 4, "\xe2\x82"},
        row{"an overlong form: each byte", "\xc0\xaf", 2, "\xc0\xaf"},
        row{"a surrogate: each byte", "\xed\xa0\x80", 3, "\xa0\x80"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(characterCount(r.text), r.count);
        EXPECT_EQ(lastCharacters(r.text, 2), r.lastTwo);
    }
}

} // namespace
} // namespace quorba::model::utf8
