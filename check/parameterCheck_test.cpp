#include "check/parameterCheck.h"

#include <gtest/gtest.h>

namespace quorba::check {
namespace {

// A text that would grow past the bound fails with the error the check
// reports for it, once; a text within it comes back substituted.
TEST(parameterCheck, SubstituteFailsPastTheBoundWithTheErrorItReports) {
    const profileDocument document("[parameters]\nbig=" + std::string(std::size_t{1} << 20, 'x') + "\n");
    const settings::profileSection* section = document.section("parameters");
    ASSERT_NE(section, nullptr);
    std::vector<finding> findings;
    parameterCheck table(section->joined(), section, document, findings);

    std::string tooMany;
    for (int i = 0; i < 65; ++i) {
        tooMany += "$(big) ";
    }
    const model::result<model::trackedText> refused = table.substitute(tooMany);
    ASSERT_FALSE(refused);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(refused.reason(), findings.front().message);
    EXPECT_EQ(refused.reason(), "putting in \"$(big)\" makes the text longer by more than 64 MiB: expected values "
                                "that expand to less, so a run refuses the definition and runs nothing");
    EXPECT_EQ(findings.front().place, (filePlace{2, 1}));

    const model::result<model::trackedText> taken = table.substitute("a $(big) b");
    ASSERT_TRUE(taken) << taken.reason();
    EXPECT_EQ(taken->text(), "a " + std::string(std::size_t{1} << 20, 'x') + " b");
    EXPECT_EQ(findings.size(), 1u);
}

} // namespace
} // namespace quorba::check
