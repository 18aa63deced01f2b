// The profile reader beside the system's own profile functions, over
// ordinary files: a definition must mean the same on Windows and on Linux.
#include "platform/win32Text.h"
#include "settings/profileFile.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace quorba {
namespace {

using platform::win32::narrow;
using platform::win32::wide;

struct query {
    const char* section;
    const char* key;
};

struct profileRow {
    const char* name;
    std::string bytes;
    std::vector<query> queries;
    bool sectionsAlike = true; // false where blanks around "=" stay on purpose
};

std::string systemString(const std::wstring& file, const query& q) {
    std::wstring buffer(4096, L'\0');
    const DWORD length = ::GetPrivateProfileStringW(wide(q.section).c_str(), wide(q.key).c_str(), L"(default)",
                                                    buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
    return narrow(buffer.substr(0, length));
}

// The section as the reader gives it: each line followed by a NUL, one more at the end.
std::string systemSection(const std::wstring& file, const char* section) {
    std::wstring buffer(8192, L'\0');
    const DWORD length = ::GetPrivateProfileSectionW(wide(section).c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), file.c_str());
    // The length counts every line's NUL but not the last one.
    return narrow(buffer.substr(0, length)) + std::string(1, '\0');
}

const std::vector<profileRow>& ordinaryFiles() {
    static const std::vector<profileRow> rows = {
        {"keys, blanks around names and values, case",
         "[parameters]\r\nroot=d:\\www\r\n  Name  =  value with blanks  \r\nCASE=Upper\r\n",
         {{"parameters", "root"},
          {"parameters", "name"},
          {"PARAMETERS", "case"},
          {"parameters", "missing"},
          {"missing", "root"}},
         false},
        {"LF and CR line breaks, last line without a break",
         "[a]\nx=1\n[b]\ry=2\r[c]\r\nz=3",
         {{"a", "x"}, {"b", "y"}, {"c", "z"}, {"a", "y"}}},
        {"comments and blank lines",
         "; leading comment\r\n[s]\r\n\r\n;k=hidden\r\n  ; indented=comment\r\nk=v ;not a comment\r\n# h=1\r\n",
         {{"s", "k"}, {"s", "# h"}, {"s", "hidden"}}},
        {"first of two keys and of two sections",
         "[s]\r\nk=first\r\nk=second\r\n[t]\r\nj=1\r\n[S]\r\nk=other\r\nm=3\r\n",
         {{"s", "k"}, {"s", "m"}, {"t", "j"}}},
        {"quotes around values",
         "[q]\r\na=\"quoted value\"\r\nb='single'\r\nc=\"unmatched'\r\nd=\"lone\r\ne=\"\"\r\nf= \" in \" \r\n",
         {{"q", "a"}, {"q", "b"}, {"q", "c"}, {"q", "d"}, {"q", "e"}, {"q", "f"}},
         false},
        {"section header forms", "[ spaced ]\r\nk=1\r\n[[x]\r\nk=3\r\n", {{"spaced", "k"}, {"[x", "k"}}},
        {"numbers",
         "[n]\r\nplain=42\r\nsigned=-7\r\nplus=+1\r\ntrail=42abc\r\nword=abc\r\nwrap=4294967297\r\nneg=-1\r\n"
         "quoted=\"12\"\r\n",
         {{"n", "plain"},
          {"n", "signed"},
          {"n", "plus"},
          {"n", "trail"},
          {"n", "word"},
          {"n", "wrap"},
          {"n", "neg"},
          {"n", "quoted"},
          {"n", "missing"}}},
        {"lines without =, and a key with the empty name",
         "[s]\r\nno equals here\r\n=empty name\r\nk=v\r\n",
         {{"s", "k"}, {"s", ""}}},
        {"UTF-16LE with its byte-order mark",
         std::string("\xFF\xFE[\0u\0]\0\r\0\n\0k\0=\0\xE4\0\x2C\x67\r\0\n\0", 26),
         {{"u", "k"}}},
    };
    return rows;
}

TEST(profileFileWin32, ReadsOrdinaryFilesAsTheSystemsFunctions) {
    testing::tempFolder temp;
    for (const profileRow& row : ordinaryFiles()) {
        SCOPED_TRACE(row.name);
        temp.writeFile("p.ini", row.bytes);
        const std::wstring file = wide(temp / "p.ini");
        const settings::profileText reader(row.bytes);
        std::vector<std::string> sections;
        for (const query& q : row.queries) {
            SCOPED_TRACE(std::string("[") + q.section + "] " + q.key);
            EXPECT_EQ(reader.readString(q.section, q.key, "(default)"), systemString(file, q));
            const std::string value = reader.readString(q.section, q.key, "");
            if (!value.empty()) { // an empty value is where the reader differs on purpose
                EXPECT_EQ(reader.readInt(q.section, q.key, 99),
                          static_cast<std::int32_t>(
                              ::GetPrivateProfileIntW(wide(q.section).c_str(), wide(q.key).c_str(), 99, file.c_str())));
            }
            sections.push_back(q.section);
        }
        for (const std::string& section : sections) {
            if (!row.sectionsAlike) {
                break;
            }
            SCOPED_TRACE("section [" + section + "]");
            EXPECT_EQ(reader.readSection(section), systemSection(file, section.c_str()));
        }
    }
}

// Where Wine 8's functions are not Windows's: the reader keeps to what
// Windows does, and this table keeps what Wine does, so that a change in
// either shows here.
TEST(profileFileWin32, WhereWineDiffersFromWindows) {
    testing::tempFolder temp;
    const auto wineString = [&](const std::string& bytes, const char* section, const char* key) {
        temp.writeFile("p.ini", bytes);
        return systemString(wide(temp / "p.ini"), {section, key});
    };
    // A comment line is no key on Windows; Wine finds ";k" as a key.
    const std::string comment = "[s]\r\n;k=hidden\r\n";
    EXPECT_EQ(settings::profileText(comment).readString("s", ";k", "(default)"), "(default)");
    EXPECT_EQ(wineString(comment, "s", ";k"), "hidden");
    // "[a]b]" names "a" on Windows (the name ends at the first "]"); Wine finds no section "a".
    const std::string header = "[a]b]\r\nk=2\r\n";
    EXPECT_EQ(settings::profileText(header).readString("a", "k", "(default)"), "2");
    EXPECT_EQ(wineString(header, "a", "k"), "(default)");
    // Lines before the first header belong to no section on Windows; Wine reads them as section "".
    const std::string early = "early=1\r\n[s]\r\nk=v\r\n";
    EXPECT_EQ(settings::profileText(early).readString("", "early", "(default)"), "(default)");
    EXPECT_EQ(wineString(early, "", "early"), "1");
    // A header without "]" opens a section on Windows; Wine takes it as a line of the section before.
    const std::string open = "[s]\r\n[open\r\nk=4\r\n";
    EXPECT_EQ(settings::profileText(open).readString("open", "k", "(default)"), "4");
    EXPECT_EQ(wineString(open, "open", "k"), "(default)");
    // Windows trims the section name a caller passes; Wine's section reader does not.
    const std::string plain = "[s]\r\nk=v\r\n";
    EXPECT_EQ(settings::profileText(plain).readSection(" s "), std::string("k=v\0\0", 5));
    temp.writeFile("p.ini", plain);
    EXPECT_EQ(systemSection(wide(temp / "p.ini"), " s "), std::string(1, '\0'));
}

// Where the reader differs from both on purpose: a section's lines keep the
// blanks around "=" (the parameters' rules read the key with them), and an
// empty number is the default, as a missing one is.
TEST(profileFileWin32, WhereTheReaderDiffersOnPurpose) {
    testing::tempFolder temp;
    const std::string bytes = "[s]\r\nroot = d:\\www\r\nn=\r\n";
    temp.writeFile("p.ini", bytes);
    const std::wstring file = wide(temp / "p.ini");
    const settings::profileText reader(bytes);
    EXPECT_EQ(reader.readSection("s"), std::string("root = d:\\www\0n=\0\0", 18));
    EXPECT_EQ(systemSection(file, "s"), std::string("root=d:\\www\0n=\0\0", 16));
    // Windows gives 0 for the empty number; Wine gives the default, as the reader does.
    EXPECT_EQ(reader.readInt("s", "n", 99), 99);
    EXPECT_EQ(::GetPrivateProfileIntW(L"s", L"n", 99, file.c_str()), 99u);
}

} // namespace
} // namespace quorba
