/*
 * Exercises the choice of launcher from whole command lines: a plain prefix, srun given by path, a
 * line without words and a line with an unclosed quote. Launchers are judged through the
 * commandLauncher interface, while the Slurm case also reads the variable back from the real
 * process environment.
 */
#include "launcher/launcherChoice.h"

#include "launcher/slurmLauncher.h"
#include "platform/system.h"

#include <gtest/gtest.h>


namespace quorba::launcher {
namespace {

TEST(LauncherChoice, SplitsTheLineAsACommandLineAndPutsItsWordsInFront) {
    // The quoted "a b" must stay one word, and $HOME must stay as typed, since no shell expands
    // it.
    const model::result<std::unique_ptr<run::commandLauncher>> choice = chooseLauncher({"nice -n 5 \"a b\" $HOME", false});
    ASSERT_TRUE(choice && *choice) << choice.reason();
    const run::commandLauncher& chosen = **choice;
    EXPECT_EQ(chosen.wordsFor({"cp", "x y", "z"}, std::chrono::seconds(5)),
              (std::vector<std::string>{"nice", "-n", "5", "a b", "$HOME", "cp", "x y", "z"}));
    EXPECT_FALSE(chosen.launchesDefinitionCommands());
    EXPECT_FALSE(chosen.cancelEndsCommands());
    // Status and text look like a failure of srun itself, yet a plain launcher must still count
    // them as the command's own exit.
    EXPECT_EQ(chosen.endOf(251, "srun: error: Unable to contact").how, run::launchedEnd::kind::asExited);
    EXPECT_EQ(launcherName(chosen), "nice");
}

TEST(LauncherChoice, SrunByAnyPathChoosesTheSlurmProfileAndSetsItsExitStatus) {
    // Overwrites whatever the environment held, so an inherited value cannot satisfy the check
    // below.
    ASSERT_TRUE(platform::setEnvironmentVariable(slurmLauncher::exitStatusVariable, "1"));
    const model::result<std::unique_ptr<run::commandLauncher>> choice = chooseLauncher({"/usr/bin/srun --quiet --", true});
    ASSERT_TRUE(choice && *choice) << choice.reason();
    EXPECT_TRUE((*choice)->cancelEndsCommands());
    EXPECT_TRUE((*choice)->launchesDefinitionCommands());
    EXPECT_EQ(launcherName(**choice), "srun");
    EXPECT_EQ(platform::realSystem().environmentVariable(slurmLauncher::exitStatusVariable),
              std::to_string(slurmLauncher::launcherFailureStatus));
    // A program merely named like it is no srun.
    EXPECT_FALSE((*chooseLauncher({"srun-wrapper --", false}))->cancelEndsCommands());
}

TEST(LauncherChoice, NoWordsIsNoLauncherAndAnUnclosedQuoteIsRefused) {
    for (const char* blank : {"", "  \t "}) {
        const model::result<std::unique_ptr<run::commandLauncher>> none = chooseLauncher({blank, false});
        // Two levels are checked: the result itself succeeds, and the pointer in it is null.
        ASSERT_TRUE(none) << none.reason();
        EXPECT_FALSE(*none);
    }
    const model::result<std::unique_ptr<run::commandLauncher>> refused = chooseLauncher({"srun \"oops", false});
    EXPECT_FALSE(refused);
    // The reason repeats the line as given, so its stray quote appears inside the quoted part.
    EXPECT_EQ(refused.reason(), "the launcher \"srun \"oops\" has an unclosed quote");
}

} // namespace
} // namespace quorba::launcher
