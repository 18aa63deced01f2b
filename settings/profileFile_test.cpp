/*
 * Checks the profile readers mostly through tables: a readCase holds a whole file as a string,
 * which reader to call and the text it should give. expectReads builds a fresh profileText per
 * case and readAs turns the three readers' results into strings, so one table can mix them. Large
 * and random input are tested apart, as is the layout, which is compared with readSection and then
 * with fixed offsets. Literals holding a NUL carry the s suffix, since without it the string would
 * end at the first NUL.
 */
#include "settings/profileFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorba::settings {
namespace {

using namespace std::string_literals;

enum class reader {
    string,
    integer,
    section
};

// key plays no part in a section case, so those rows leave it empty.
struct readCase {
    const char* name;
    std::string file;
    reader how;
    std::string section;
    std::string key;
    std::string expected; // readInt: the number in decimal; default "d" or 77
};

// The defaults are values that none of the tables stores under a key, so an expected "d" or 77
// means the default was returned.
std::string readAs(const profileText& profile, const readCase& c) {
    switch (c.how) {
    case reader::string:
        return profile.readString(c.section, c.key, "d");
    case reader::integer:
        return std::to_string(profile.readInt(c.section, c.key, 77));
    case reader::section:
        return profile.readSection(c.section);
    }
    return {};
}

void expectReads(const std::vector<readCase>& cases) {
    for (const readCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAs(profileText(c.file), c), c.expected);
    }
}

std::string utf16le(std::u16string_view text) {
    // The byte-order mark comes first because without it decode does not convert the bytes.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        // Low byte first: U+6F22 becomes 0x22 0x6F.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// In the LF CR case the CR ends a line of its own, which is blank and left out, so the list holds
// just "k=v". In the header case the NUL hides the "]", and the name runs to the end of what
// remains, "s".
TEST(ProfileText, LineEnds) {
    expectReads({
        {"CR LF", "[s]\r\nk=v\r\nj=w\r\n", reader::string, "s", "j", "w"},
        {"LF", "[s]\nk=v\nj=w\n", reader::string, "s", "j", "w"},
        {"CR alone", "[s]\rk=v\rj=w\r", reader::string, "s", "j", "w"},
        {"CR alone ends the value", "[s]\rk=v\rj=w", reader::string, "s", "k", "v"},
        {"mixed ends", "[s]\r\na\nb\rc\r\n", reader::section, "s", "", "a\0b\0c\0\0"s},
        {"last line without a break", "[s]\nk=v", reader::string, "s", "k", "v"},
        {"LF CR is two breaks", "[s]\n\rk=v\n\r", reader::section, "s", "", "k=v\0\0"s},
        {"NUL ends the value", "[s]\nk=v\0junk\nj=w"s, reader::string, "s", "k", "v"},
        {"NUL ends only its line", "[s]\nk=v\0junk\nj=w"s, reader::string, "s", "j", "w"},
        {"NUL ends the header", "[s\0]x]\nk=v"s, reader::string, "s", "k", "v"},
        {"NUL first makes a blank line", "[s]\n\0k=v\nj=w"s, reader::section, "s", "", "j=w\0\0"s},
        {"blank lines ignored", "[s]\n\n \t\v\nk=v\n\n", reader::section, "s", "", "k=v\0\0"s},
    });
}

// A ";" counts only as the first character after the blanks, so "v ;x" is kept whole, while a
// commented-out header opens no section and the key below it stays in [t].
TEST(ProfileText, Comments) {
    expectReads({
        {"comment line hides a key", "[s]\n;k=v\nk=w", reader::string, "s", "k", "w"},
        {"comment after blanks", "[s]\n \t\v;k=v\n", reader::string, "s", "k", "d"},
        {"comment hides a header", "[t]\n;[s]\nk=v", reader::string, "s", "k", "d"},
        {"comment left out of the section", "[s]\n;c\na\n  ;d\n", reader::section, "s", "", "a\0\0"s},
        {"hash is no comment", "[s]\n#k=v", reader::string, "s", "#k", "v"},
        {"slashes are no comment", "[s]\n//k=v", reader::string, "s", "//k", "v"},
        {"semicolon later on a line is text", "[s]\nk=v ;x", reader::string, "s", "k", "v ;x"},
        {"lines before any section cannot be read", "k=v\n[s]\nj=w", reader::string, "s", "k", "d"},
        {"no section of the empty name without its header", "k=v\n[s]", reader::section, "", "", "\0"s},
    });
}

// The name stops at the first "]", so "[[a]" is named "[a" and "[a]b]" is "a". The
// repeated-section cases show that the search ends with the first match: a key j that stands only
// in the second one gives the default.
TEST(ProfileText, SectionHeaders) {
    expectReads({
        {"first ] ends the name", "[a]b]\nk=v", reader::string, "a", "k", "v"},
        {"opening bracket inside", "[[a]\nk=v", reader::string, "[a", "k", "v"},
        {"blanks inside brackets trimmed", "[ \ta\v ]\nk=v", reader::string, "a", "k", "v"},
        {"blanks inside the name stay", "[a b]\nk=v", reader::string, "a b", "k", "v"},
        {"header without ]", "[sect\nk=v", reader::string, "sect", "k", "v"},
        {"header after blanks", "  \t[s]\nk=v", reader::string, "s", "k", "v"},
        {"text after ] defines no key", "[S]k=v\nj=w", reader::string, "s", "k", "d"},
        {"text after ] is no line", "[S]k=v\nj=w", reader::section, "s", "", "j=w\0\0"s},
        {"names ignore case", "[Color]\nBK=5", reader::integer, "cOLOR", "bk", "5"},
        {"caller's section trimmed", "[s]\nk=v", reader::string, "  s  ", "k", "v"},
        {"next header ends the section", "[s]\nk=v\n[t]\nj=w", reader::string, "s", "j", "d"},
        {"only the first occurrence: key", "[s]\nk=1\n[t]\n[S]\nk=2\nj=3", reader::string, "s", "k", "1"},
        {"only the first occurrence: later keys", "[s]\nk=1\n[t]\n[S]\nj=3", reader::string, "s", "j", "d"},
        {"only the first occurrence: section", "[s]\nk=1\n[s]\nj=3", reader::section, "s", "", "k=1\0\0"s},
        {"empty section", "[s]\n[t]\nk=v", reader::section, "s", "", "\0"s},
        {"missing section", "[t]\nk=v", reader::section, "s", "", "\0"s},
        {"empty brackets name the empty section", "[]\nk=v", reader::string, "", "k", "v"},
    });
}

// Trimming comes before unquoting, and unquoting happens once: a quoted " v " keeps its inner
// blanks, and a doubled pair loses just its outer one. A present key with an empty value returns
// the empty text; the default stands for a missing key or section. The invalid UTF-8 passes
// unchanged because bytes are converted only behind a UTF-16 mark.
TEST(ProfileText, KeysAndValues) {
    expectReads({
        {"key name trimmed", "[s]\n \tk \v= v", reader::string, "s", "k", "v"},
        {"blanks inside the key name stay", "[s]\na b=v", reader::string, "s", "a b", "v"},
        {"key names ignore case", "[s]\nBegin=x", reader::string, "s", "bEGIN", "x"},
        {"empty key name", "[s]\n=value", reader::string, "s", "", "value"},
        {"line without = is no key", "[s]\nk\n", reader::string, "s", "k", "d"},
        {"first = separates", "[s]\nk=a=b", reader::string, "s", "k", "a=b"},
        {"first key wins", "[s]\nk=1\nK=2", reader::string, "s", "k", "1"},
        {"value trimmed", "[s]\nk= \t\vv w \v\t ", reader::string, "s", "k", "v w"},
        {"double quotes removed", "[s]\nk=\" v \"", reader::string, "s", "k", " v "},
        {"single quotes removed", "[s]\nk= ' v ' ", reader::string, "s", "k", " v "},
        {"only one pair removed", "[s]\nk=\"\"v\"\"", reader::string, "s", "k", "\"v\""},
        {"quotes that do not match stay", "[s]\nk=\"v'", reader::string, "s", "k", "\"v'"},
        {"lone opening quote stays", "[s]\nk=\"v", reader::string, "s", "k", "\"v"},
        {"a single quote character stays", "[s]\nk=\"", reader::string, "s", "k", "\""},
        {"empty quotes give the empty text", "[s]\nk=''", reader::string, "s", "k", ""},
        {"key= is empty, not the default", "[s]\nk=", reader::string, "s", "k", ""},
        {"missing key gives the default", "[s]\nj=v", reader::string, "s", "k", "d"},
        {"missing section gives the default", "[t]\nk=v", reader::string, "s", "k", "d"},
        {"empty file gives the default", "", reader::string, "s", "k", "d"},
        {"invalid UTF-8 comes back unchanged", "[s]\nk=\xC3\xA9\xFF\xC3", reader::string, "s", "k", "\xC3\xA9\xFF\xC3"},
    });
}

// begin is missing from the section, so both reads return the default, cut at its NUL; one that
// starts with a NUL gives the empty text.
TEST(ProfileText, DefaultEndsAtItsFirstNul) {
    profileText profile("[command]\nend=x");
    EXPECT_EQ(profile.readString("command", "begin", "\0"s), "");
    EXPECT_EQ(profile.readString("command", "begin", "ab\0cd"s), "ab");
}

// The default 77 tells an absent or empty value from one without digits, which gives 0. The digits
// are summed modulo 2^32 before the cast: 4294967297 leaves 1, and 2147483653 becomes 2147483653 -
// 4294967296 = -2147483643.
TEST(ProfileText, Integers) {
    expectReads({
        {"plain", "[s]\nk=42", reader::integer, "s", "k", "42"},
        {"digits end at another character", "[s]\nk=42abc", reader::integer, "s", "k", "42"},
        {"plus sign", "[s]\nk=+1", reader::integer, "s", "k", "1"},
        {"minus sign", "[s]\nk=-1", reader::integer, "s", "k", "-1"},
        {"no digit gives 0", "[s]\nk=abc", reader::integer, "s", "k", "0"},
        {"sign alone gives 0", "[s]\nk=-", reader::integer, "s", "k", "0"},
        {"hexadecimal is not read", "[s]\nk=0x10", reader::integer, "s", "k", "0"},
        {"trimmed first", "[s]\nk=  7  ", reader::integer, "s", "k", "7"},
        {"quotes removed first", "[s]\nk=\"12\"", reader::integer, "s", "k", "12"},
        {"wraps past 2^32", "[s]\nk=4294967297", reader::integer, "s", "k", "1"},
        {"wraps into the negative", "[s]\nk=2147483648", reader::integer, "s", "k", "-2147483648"},
        {"high-bit colour", "[s]\nk=2147483653", reader::integer, "s", "k", "-2147483643"},
        {"negative wraps too", "[s]\nk=-4294967297", reader::integer, "s", "k", "-1"},
        {"many digits never overflow", "[s]\nk=" + std::string(5000, '9'), reader::integer, "s", "k",
         std::to_string(static_cast<std::int32_t>([] {
             // The expected number comes from the same unsigned steps as readInt takes, 5000 times
             // n * 10 + 9, since the full number does not fit 32 bits.
             std::uint32_t n = 0;
             for (int i = 0; i < 5000; ++i) {
                 n = n * 10u + 9u;
             }
             return n;
         }()))},
        {"empty value gives the default", "[s]\nk=", reader::integer, "s", "k", "77"},
        {"empty quotes give the default", "[s]\nk=\"\"", reader::integer, "s", "k", "77"},
        {"missing key gives the default", "[s]\nj=1", reader::integer, "s", "k", "77"},
    });
}

// readSection hands lines over unsplit: only blanks at their ends go, so the blanks around "=" and
// the quotes stay, where readString would remove them.
TEST(ProfileText, SectionsAsLineLists) {
    expectReads({
        {"lines in file order", "[p]\nb=2\na=1\n", reader::section, "p", "", "b=2\0a=1\0\0"s},
        {"blanks around = stay", "[p]\n  root = /www  \n", reader::section, "p", "", "root = /www\0\0"s},
        {"quotes stay", "[p]\nk=\"v\"\n", reader::section, "p", "", "k=\"v\"\0\0"s},
        {"lines without = come too", "[i]\n{ *.c }\n", reader::section, "i", "", "{ *.c }\0\0"s},
        {"tabs and VT trimmed", "[i]\n\t\va b\t\v\n", reader::section, "i", "", "a b\0\0"s},
        {"section name ignores case", "[Instructions]\nx\n", reader::section, "INSTRUCTIONS", "", "x\0\0"s},
    });
}

// The first case covers each length appendUtf8 writes: ASCII, U+00E9 with two bytes, U+6F22 with
// three and a surrogate pair with four. In the lone surrogate case 0xD800 is followed by x, which
// is no low surrogate, so U+FFFD comes out and x is still read; substr(2) drops the second
// byte-order mark. Without a mark, the NUL behind "[" ends the line, so no section s exists.
TEST(ProfileText, Encodings) {
    expectReads({
        {"UTF-16LE with BOM", utf16le(u"[s]\r\nk=\u00e9\u6f22\U0001F600\r\n"), reader::string, "s", "k",
         "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"},
        {"UTF-16LE section", utf16le(u"[s]\r\na\r\nb"), reader::section, "s", "", "a\0b\0\0"s},
        {"UTF-16LE lone surrogate", utf16le(u"[s]\nk=") + "\x00\xD8"s + utf16le(u"x").substr(2), reader::string, "s",
         "k", "\xEF\xBF\xBDx"},
        {"UTF-16LE odd last byte dropped", utf16le(u"[s]\nk=v") + "\x41", reader::string, "s", "k", "v"},
        {"UTF-8 BOM skipped", "\xEF\xBB\xBF[s]\nk=v", reader::string, "s", "k", "v"},
        {"no BOM: bytes unchanged", "[s]\nk=\xE6\xBC\xA2", reader::string, "s", "k", "\xE6\xBC\xA2"},
        {"UTF-16 without BOM reads as bytes", "[\0s\0]\0"s, reader::string, "s", "k", "d"},
    });
}

TEST(ProfileText, NoCutsAtTheOldBufferSizes) {
    std::string longValue(1500, 'v');
    EXPECT_EQ(profileText("[s]\nk=" + longValue).readString("s", "k", "d"), longValue);

    std::string file = "[i]\n";
    std::string expected;
    // 2000 lines give a list of 32891 bytes: 24000 for the fixed words, 6890 for the digits, 2000
    // line NULs and the closing one.
    for (int i = 0; i < 2000; ++i) {
        std::string line = "line number " + std::to_string(i);
        file += line + "\r\n";
        expected += line + '\0';
    }
    expected += '\0';
    ASSERT_GT(expected.size(), 8192u);
    EXPECT_EQ(profileText(file).readSection("i"), expected);
}

TEST(ProfileText, BinaryInputNeverBreaksTheReaders) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string bytes(20000, '\0');
        for (char& c : bytes) {
            // Plenty of the bytes the reader treats specially.
            int pick = byte(random);
            // 40 picks in 256 take a byte from the literal. It has 11 characters, and index 11,
            // reached by picks 11, 23 and 35, is its closing NUL, so NUL is among them.
            c = pick < 40 ? "[]=;\r\n\"' \t\v"[pick % 12] : static_cast<char>(byte(random));
        }
        if (round % 2 == 1) {
            bytes.insert(0, "\xFF\xFE"); // and the same as UTF-16LE
        }
        profileText profile(bytes);
        std::string lines = profile.readSection("a");
        // Holds whether or not a section a turns up, as a missing one still gives a single NUL. It
        // must come before back(), which needs a non-empty string.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), '\0');
        // The results are ignored; these calls just have to return.
        profile.readString("a", "b", "d");
        profile.readInt("a", "b", 0);
    }
}

// The layout gives the sections as the readers read them, each piece with
// where it stands in the decoded text.
TEST(profileLayoutTest, SectionsAreThoseTheReadersRead) {
    struct row {
        const char* name;
        std::string bytes;
    };
    const std::vector<row> rows = {
        {"line ends of every kind", "[instructions]\r\na\nb\rc\r\n\r\nd"},
        {"comments, blank lines and blanks", "[instructions]\n  ; comment\n\t\v\n \t x = y \t\n;\n  z"},
        {"text after a NUL", "[instructions]\nab\0cd\n\0only\nef"s},
        {"header forms", "[ instructions ] tail\nx\n[sect\ny\n[a]b]\nz\n[[a]\nw"},
        {"first occurrence only", "[INSTRUCTIONS]\nfirst\n[other]\nq\n[instructions]\nsecond"},
        {"lines before any section", "loose\n[instructions]\nkept"},
        {"byte-order marks", "\xEF\xBB\xBF[instructions]\nkept\n"},
        {"UTF-16", "\xFF\xFE[\0i\0n\0s\0t\0r\0u\0c\0t\0i\0o\0n\0s\0]\0\n\0x\0=\0\xE9\0"s},
        {"missing section", "[parameters]\nroot=/\n"},
        {"empty file", ""},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.name);
        const profileText profile(item.bytes);
        const profileLayout layout = profile.layout();
        // The odd names come from the header forms row: "[[a]", the unclosed "[sect" and "[a]b]".
        for (const char* section : {"instructions", "parameters", "[a", "sect", "a"}) {
            SCOPED_TRACE(section);
            const profileSection* found = layout.section(section);
            // A section the layout lacks is compared as one NUL, which is what readSection returns
            // for a missing one.
            EXPECT_EQ(found != nullptr ? found->joined() : std::string(1, '\0'), profile.readSection(section));
            if (found == nullptr) {
                continue;
            }
            // Offsets count in the decoded text: behind the UTF-8 mark the header is at 0, though
            // in the row's bytes it is at 3.
            EXPECT_EQ(profile.decodedText()[found->headerOffset], '[');
            for (const profileSection::sectionLine& line : found->lines) {
                EXPECT_EQ(profile.decodedText().substr(line.offset, line.text.size()), line.text);
            }
        }
    }
}

TEST(profileLayoutTest, KeepsWhereEachLineHeaderAndTailStands) {
    const profileText profile("[one]\n  a = b \r\n[one] more\r[two]\n\n\tc\n; x\n");
    const profileLayout layout = profile.layout();
    // The break that ends the text adds no start at 41, while the empty line at 33 and the comment
    // at 37 have theirs.
    EXPECT_EQ(layout.lineStarts, (std::vector<std::size_t>{0, 6, 16, 27, 33, 34, 37}));
    ASSERT_EQ(layout.sections.size(), 3u);
    const profileSection* one = layout.section(" ONE ");
    ASSERT_EQ(one, &layout.sections[0]) << "the first occurrence is the one read";
    EXPECT_EQ(one->headerOffset, 0u);
    EXPECT_TRUE(one->tail.empty());
    ASSERT_EQ(one->lines.size(), 1u);
    EXPECT_EQ(one->lines[0].text, "a = b");
    EXPECT_EQ(one->lines[0].offset, 8u);
    // The line begins at 8 and has 5 characters, so joined offset 5, its NUL, gives 8 + 5 = 13.
    // Offset 6, the closing NUL, is held to the same 5.
    EXPECT_EQ(one->textOffset(0), 8u);
    EXPECT_EQ(one->textOffset(5), 13u) << "a line's NUL stands behind it";
    EXPECT_EQ(one->textOffset(6), 13u) << "and so does the closing NUL";
    EXPECT_EQ(layout.sections[1].headerOffset, 16u);
    EXPECT_EQ(layout.sections[1].tail, "more");
    // The header stands at 16, "[one]" takes 5 and the blank 1.
    EXPECT_EQ(layout.sections[1].tailOffset, 22u);
    EXPECT_TRUE(layout.sections[1].lines.empty());
    EXPECT_EQ(layout.sections[1].textOffset(0), 16u) << "an empty section points at its header";
    ASSERT_EQ(layout.sections[2].lines.size(), 1u);
    EXPECT_EQ(layout.sections[2].lines[0].offset, 35u);
    EXPECT_EQ(layout.section("three"), nullptr);
}

} // namespace
} // namespace quorba::settings
