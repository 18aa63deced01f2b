/*
 * Builds small parameter tables from section text and checks what parsing, replacing, storing by
 * position, looking up by name and expanding do to them, and how their problems are worded. Most
 * tests are a list of rows run through one loop, so a new case is usually one more row. All tables
 * but the empty ones come from analyze, so a parsing error can show up in the later tests too.
 * Section texts carry the s suffix because they hold NULs: a plain literal would be cut at the
 * first one.
 */
#include "model/replacingParameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::model {
namespace {

using namespace std::string_literals;
using texts = std::vector<std::string>;
using kind = parameterProblem::kind;

// Holds the same four fields as parameterProblem, which has no operator== of its own, so
// expectProblems compares them one by one.
struct expectedProblem {
    kind what;
    std::size_t lineNumber;
    std::string line;
    std::string earlierName;
};

// Order counts: problem i must match expectation i. The size check comes first and leaves this
// function on a mismatch, so the loop cannot index past the shorter list. ASSERT_EQ needs a
// function returning void.
void expectProblems(const std::vector<parameterProblem>& problems, const std::vector<expectedProblem>& expected) {
    ASSERT_EQ(problems.size(), expected.size());
    for (std::size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].what, expected[i].what);
        EXPECT_EQ(problems[i].lineNumber, expected[i].lineNumber);
        EXPECT_EQ(problems[i].line, expected[i].line);
        EXPECT_EQ(problems[i].earlierName, expected[i].earlierName);
    }
}

// Gives no problem list, so refused lines vanish silently. The section may be a temporary, since
// the table keeps its keys and values in strings of its own.
replacingParameter tableOf(std::string_view section) {
    replacingParameter table;
    table.analyze(section);
    return table;
}

TEST(ReplacingParameterTest, AnalyzeTakesOneKeyAndValuePerLine) {
    struct row {
        const char* name;
        std::string section;
        texts keys;
        texts words;
        std::vector<expectedProblem> problems;
    };
    const std::vector<row> rows = {
        {"empty section", "\0"s, {}, {}, {}},
        {"no text at all", "", {}, {}, {}},
        {"lines in order",
         "root=d:\\www\\site\\\0out=$(root)out\\\0\0"s,
         {"$(root)", "$(out)"},
         {"d:\\www\\site\\", "$(root)out\\"},
         {}},
        {"further equals signs belong to the value", "a=b=c\0\0"s, {"$(a)"}, {"b=c"}, {}},
        {"line beginning with the equals sign", "=x\0\0"s, {"$()"}, {"x"}, {}},
        {"line ending with the equals sign", "a=\0\0"s, {"$(a)"}, {""}, {}},
        {"blanks around the equals sign stay", "a = b\0\0"s, {"$(a )"}, {" b"}, {}},
        {"tabs and CR stay", "a\t=\tb\r\0\0"s, {"$(a\t)"}, {"\tb\r"}, {}},
        {"keys keep their case", "Root=1\0\0"s, {"$(Root)"}, {"1"}, {}},
        {"lines after the first empty line are ignored", "a=1\0\0b=2\0\0"s, {"$(a)"}, {"1"}, {}},
        {"text without the closing empty line", "a=1\0b=2"s, {"$(a)", "$(b)"}, {"1", "2"}, {}},
        {"bytes that are not UTF-8", "\xff=\xfe\0\0"s, {"$(\xff)"}, {"\xfe"}, {}},
        {"line without equals sign is refused",
         "a=1\0root d:\\www\0b=2\0\0"s,
         {"$(a)", "$(b)"},
         {"1", "2"},
         {{kind::missingEquals, 2, "root d:\\www", ""}}},
        {"repeated name is refused whatever its case",
         "root=1\0x=2\0ROOT=3\0\0"s,
         {"$(root)", "$(x)"},
         {"1", "2"},
         {{kind::duplicateName, 3, "ROOT=3", "root"}}},
        {"names differing by a blank are different", "a=1\0a =2\0\0"s, {"$(a)", "$(a )"}, {"1", "2"}, {}},
        {"several refusals in line order",
         "x\0=1\0=2\0y\0\0"s,
         {"$()"},
         {"1"},
         {{kind::missingEquals, 1, "x", ""}, {kind::duplicateName, 3, "=2", ""}, {kind::missingEquals, 4, "y", ""}}},
    };
    for (const row& r : rows) {
        // Lasts until the end of this pass, so a failure inside expectProblems also shows which
        // row it belongs to.
        SCOPED_TRACE(r.name);
        // Both are new for each row because analyze appends to the lists it finds.
        replacingParameter table;
        std::vector<parameterProblem> problems;
        table.analyze(r.section, &problems);
        EXPECT_EQ(table.parameterKeys, r.keys);
        EXPECT_EQ(table.parameterWords, r.words);
        expectProblems(problems, r.problems);
        // Without a list for them the refusals are the same, only unreported.
        const replacingParameter quiet = tableOf(r.section);
        EXPECT_EQ(quiet.parameterKeys, r.keys);
        EXPECT_EQ(quiet.parameterWords, r.words);
    }
}

TEST(ReplacingParameterTest, ReplaceGoesKeyByKeyInListOrder) {
    struct row {
        const char* name;
        std::string section;
        std::string text;
        std::string expected;
    };
    // List order decides the result. With out before root, "$(out)" becomes "$(root)out\" and
    // root's later turn completes it; with root first, its turn is over by then and "$(root)"
    // stays. In the row with neighbours, "$(p)q)" becomes "$(q)", which q's turn makes "Q".
    const std::vector<row> rows = {
        {"earlier key in a later value stays", "root=d:\\www\\site\\\0out=$(root)out\\\0\0"s, "$(out)", "$(root)out\\"},
        {"root alone", "root=d:\\www\\site\\\0out=$(root)out\\\0\0"s, "$(root)", "d:\\www\\site\\"},
        {"later key in an earlier value is replaced", "out=$(root)out\\\0root=d:\\www\\site\\\0\0"s, "$(out)",
         "d:\\www\\site\\out\\"},
        {"no parameters leave the text", "\0"s, "$(a) x", "$(a) x"},
        {"unknown key is left", "a=1\0\0"s, "$(b)$(a)", "$(b)1"},
        {"keys are matched with their case", "a=1\0\0"s, "$(A)", "$(A)"},
        {"key written without its blank is not replaced", "a =1\0\0"s, "$(a)$(a )", "$(a)1"},
        {"empty name", "=e\0\0"s, "x$()y", "xey"},
        {"every occurrence", "a=1\0\0"s, "$(a)-$(a)", "1-1"},
        {"key formed by a value and its neighbours", "p=$(\0q=Q\0\0"s, "$(p)q)", "Q"},
        {"value longer than its key", "a=a long value\0\0"s, "[$(a)]", "[a long value]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const replacingParameter table = tableOf(r.section);
        std::string text = r.text;
        std::vector<parameterProblem> problems;
        table.replace(text, &problems);
        EXPECT_EQ(text, r.expected);
        // A key left in the text, whether unknown, in another case or already passed, is no
        // problem to report.
        EXPECT_TRUE(problems.empty());
    }
}

// Searching again from the start would find "$(a)" in its own value each time and never finish.
// One pass turns "[$(a)] $(b)" into "[x$(a)y] $(b)", and b still gets its turn afterwards.
TEST(ReplacingParameterTest, ValueHoldingItsOwnKeyIsReplacedOnceAndReported) {
    const replacingParameter table = tableOf("a=x$(a)y\0b=2\0\0"s);
    std::string text = "[$(a)] $(b)";
    std::vector<parameterProblem> problems;
    table.replace(text, &problems);
    EXPECT_EQ(text, "[x$(a)y] 2");
    // The line number is 0 because the problem comes from replacing, not from reading a line.
    expectProblems(problems, {{kind::holdsOwnKey, 0, "$(a)", ""}});
    EXPECT_EQ(describe(problems[0], "web.quorba.ini"),
              "web.quorba.ini: the value of $(a) holds $(a) itself: replaced once");

    // Nothing to replace, nothing to report.
    std::string other = "$(b)";
    // Emptied so that the last check speaks of the second call alone.
    problems.clear();
    table.replace(other, &problems);
    EXPECT_EQ(other, "2");
    EXPECT_TRUE(problems.empty());
}

TEST(ReplacingParameterTest, StoreParameterWordKeepsPositions) {
    struct row {
        const char* name;
        std::size_t n;
        bool stored;
        texts words;
    };
    // Positions start at 1, so 0 is outside. The last row asks for the largest std::size_t: a
    // bound check that added one to it would wrap round to 0 and accept it.
    const std::vector<row> rows = {
        {"last position", 3, true, {"1", "2", "new"}},
        {"first of three", 1, true, {"new", "2", "3"}},
        {"middle", 2, true, {"1", "new", "3"}},
        {"position zero", 0, false, {"1", "2", "3"}},
        {"behind the last", 4, false, {"1", "2", "3"}},
        {"far outside", static_cast<std::size_t>(-1), false, {"1", "2", "3"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A table of its own for each row, so a value stored by one row cannot reach the next.
        replacingParameter table = tableOf("a=1\0b=2\0c=3\0\0"s);
        EXPECT_EQ(table.storeParameterWord(r.n, "new"), r.stored);
        EXPECT_EQ(table.parameterWords, r.words);
        // Storing a value must leave the keys alone, since key and value belong together by
        // position.
        EXPECT_EQ(table.parameterKeys, (texts{"$(a)", "$(b)", "$(c)"}));
    }
    // With no values, even position 1 is out of range, and the refused text must not be appended.
    replacingParameter empty;
    EXPECT_FALSE(empty.storeParameterWord(1, "x"));
    EXPECT_TRUE(empty.parameterWords.empty());
}

TEST(ReplacingParameterTest, ExpandingValuesInTurn) {
    struct row {
        const char* name;
        std::string section;
        texts expandedWords;
        std::string text;
        std::string expected;
    };
    // Expected words stand in list order. In the second row value 1, "$(a)\y", takes "x" from
    // value 2 before that one's own turn; in the first, value 2 uses the already finished value 1.
    const std::vector<row> rows = {
        {"a before b", "a=x\0b=$(a)\\y\0\0"s, {"x", "x\\y"}, "$(b)", "x\\y"},
        {"b before a", "b=$(a)\\y\0a=x\0\0"s, {"x\\y", "x"}, "$(b)", "x\\y"},
        {"root before out",
         "root=d:\\www\\site\\\0out=$(root)out\\\0\0"s,
         {"d:\\www\\site\\", "d:\\www\\site\\out\\"},
         "$(out)",
         "d:\\www\\site\\out\\"},
        {"out before root",
         "out=$(root)out\\\0root=d:\\www\\site\\\0\0"s,
         {"d:\\www\\site\\out\\", "d:\\www\\site\\"},
         "$(out)",
         "d:\\www\\site\\out\\"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        replacingParameter table = tableOf(r.section);
        table.expandValues();
        EXPECT_EQ(table.parameterWords, r.expandedWords);
        std::string text = r.text;
        // After expansion one replace is enough in either order. With root before out, the
        // unexpanded table would leave "$(root)out\" here.
        table.replace(text);
        EXPECT_EQ(text, r.expected);
    }
}

TEST(ReplacingParameterTest, FindsAndSetsParametersByNameWithoutRegardToCase) {
    // Gives the keys "$(root)", "$(Out)", "$(root )" and "$()" at positions 1 to 4.
    replacingParameter table = tableOf("root=a\0Out=b\0root =c\0=d\0\0"s);
    EXPECT_EQ(table.findParameter("root"), 1u);
    EXPECT_EQ(table.findParameter("ROOT"), 1u);
    EXPECT_EQ(table.findParameter("out"), 2u);
    EXPECT_EQ(table.findParameter("root "), 3u); // a blank before "=" is part of the name
    // The empty name is a real name with a position of its own; only 0 means not found.
    EXPECT_EQ(table.findParameter(""), 4u);
    EXPECT_EQ(table.findParameter("roo"), 0u);
    // The name is given bare: "$(" and ")" are put around it for the comparison, so a whole key
    // matches nothing.
    EXPECT_EQ(table.findParameter("$(root)"), 0u);

    EXPECT_TRUE(table.setParameter("OUT", "x"));
    EXPECT_FALSE(table.setParameter("site", "y"));
    // "OUT" reached the value of "$(Out)", and the unknown "site" added no entry.
    EXPECT_EQ(table.parameterWords, (texts{"a", "x", "c", "d"}));
    EXPECT_FALSE(replacingParameter{}.setParameter("root", "z"));
}

TEST(ReplacingParameterTest, DescribeNamesDefinitionAndLine) {
    struct row {
        const char* name;
        parameterProblem problem;
        std::string expected;
    };
    // Rows that leave out earlierName get its empty default. For a position outside the list, the
    // number 7 is the position asked for and not a line.
    const std::vector<row> rows = {
        {"missing equals sign",
         {kind::missingEquals, 3, "root d:\\www"},
         "web.quorba.ini: parameter line 3 \"root d:\\www\" has no \"=\": ignored"},
        {"repeated name",
         {kind::duplicateName, 4, "ROOT=x", "root"},
         "web.quorba.ini: parameter line 4 \"ROOT=x\" repeats the name \"root\": ignored"},
        {"value holding its own key",
         {kind::holdsOwnKey, 0, "$(a)"},
         "web.quorba.ini: the value of $(a) holds $(a) itself: replaced once"},
        {"position outside the list",
         {kind::positionOutOfRange, 7, ""},
         "web.quorba.ini: there is no parameter number 7: value not stored"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Compares the whole message, so any change of wording in describe has to be made here as
        // well.
        EXPECT_EQ(describe(r.problem, "web.quorba.ini"), r.expected);
    }
}

} // namespace
} // namespace quorba::model
