#include "cli/optionTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace quorba::cli {
namespace {

std::string sourceFile(const std::string& path) {
    std::ifstream in(std::string(QUORBA_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manual, both completions and the README name every option, so that
// none of them lags behind the program.
TEST(OptionTable, EveryOptionIsInTheManualTheCompletionsAndTheReadme) {
    struct document {
        const char* path;
        const char* before; // what stands before the name, as a pattern
        const char* after;  // and after it
    };
    const document documents[] = {
        {"docs/quorba.md", "\n`(-[a-zA-Z]( \\[N\\])?`, `)?", "[^a-z-]"},
        {"README.md", "", "[^a-z-]"},
        {"packaging/completions/quorba.bash", "[ ']", "[ ']"},
        {"packaging/completions/_quorba", "[',{)*]", "[\\[}=]"}, // "=-": a value after "=" only
    };
    for (const document& doc : documents) {
        const std::string text = sourceFile(doc.path);
        ASSERT_FALSE(text.empty()) << doc.path;
        for (const optionEntry& entry : optionTable()) {
            for (const std::string& name : namesOf(entry)) {
                if (name.rfind("--", 0) != 0)
                    continue;
                // A name is letters and "-", nothing a pattern reads otherwise.
                const std::regex pattern(std::string(doc.before) + name + doc.after);
                EXPECT_TRUE(std::regex_search(text, pattern)) << doc.path << " does not name " << name;
            }
        }
    }
}

} // namespace
} // namespace quorba::cli
