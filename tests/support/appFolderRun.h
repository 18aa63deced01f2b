#pragma once

#include "tests/support/quorbaProcess.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorba::testing {

/// A fresh folder with the application folder "app" and room for trees and
/// scripts beside it; "@R" in every text written through it stands for the
/// folder's path.
class appFolderRun : public ::testing::Test {
public:
    /// A last-write time that no test reaches by accident.
    static constexpr long long baseTime = 1600000000;

    const std::string& root() const { return folder.path(); }
    std::string app() const { return folder / "app"; }
    std::string expected(std::string_view text) const { return withRoot(std::string(text), root()); }

    /// app/NAME.
    void writeDefinition(std::string_view name, std::string_view text) const;
    /// A shell script bin/NAME, called from commands as "sh @R/bin/NAME".
    void writeScript(std::string_view name, std::string_view body) const;
    void writeFile(std::string_view relative, std::string_view content = {}, long long seconds = baseTime) const {
        folder.writeFile(relative, content, seconds);
    }

    std::string report() const { return folder.readFile("app/processing.quorba.log"); }
    /// The summary line pair, as standard output shows it (with its final line break).
    static std::string summary(std::size_t processed, std::size_t failed = 0) { return runSummary(processed, failed); }

    tempFolder folder;
};

} // namespace quorba::testing
