#include "launcher/launcherChoice.h"

#include "launcher/slurmLauncher.h"
#include "platform/system.h"

#include <gtest/gtest.h>


namespace quorba::launcher {
namespace {

TEST(LauncherChoice, SplitsTheLineAsACommandLineAndPutsItsWordsInFront) {
    const launcherChoice choice = chooseLauncher({"nice -n 5 \"a b\" $HOME", false});
    ASSERT_TRUE(choice.chosen) << choice.error;
    EXPECT_EQ(choice.chosen->wordsFor({"cp", "x y", "z"}, std::chrono::seconds(5)),
              (std::vector<std::string>{"nice", "-n", "5", "a b", "$HOME", "cp", "x y", "z"}));
    EXPECT_FALSE(choice.chosen->launchesDefinitionCommands());
    EXPECT_FALSE(choice.chosen->cancelEndsCommands());
    EXPECT_EQ(choice.chosen->endOf(251, "srun: error: Unable to contact").how, run::launchedEnd::kind::asExited);
    EXPECT_EQ(launcherName(*choice.chosen), "nice");
}

TEST(LauncherChoice, SrunByAnyPathChoosesTheSlurmProfileAndSetsItsExitStatus) {
    ASSERT_TRUE(platform::setEnvironmentVariable(slurmLauncher::exitStatusVariable, "1"));
    const launcherChoice choice = chooseLauncher({"/usr/bin/srun --quiet --", true});
    ASSERT_TRUE(choice.chosen) << choice.error;
    EXPECT_TRUE(choice.chosen->cancelEndsCommands());
    EXPECT_TRUE(choice.chosen->launchesDefinitionCommands());
    EXPECT_EQ(launcherName(*choice.chosen), "srun");
    EXPECT_EQ(platform::realSystem().environmentVariable(slurmLauncher::exitStatusVariable),
              std::to_string(slurmLauncher::launcherFailureStatus));
    // A program merely named like it is no srun.
    EXPECT_FALSE(chooseLauncher({"srun-wrapper --", false}).chosen->cancelEndsCommands());
}

TEST(LauncherChoice, NoWordsIsNoLauncherAndAnUnclosedQuoteIsRefused) {
    EXPECT_FALSE(chooseLauncher({"", false}).chosen);
    EXPECT_FALSE(chooseLauncher({"  \t ", false}).chosen);
    const launcherChoice refused = chooseLauncher({"srun \"oops", false});
    EXPECT_FALSE(refused.chosen);
    EXPECT_EQ(refused.error, "the launcher \"srun \"oops\" has an unclosed quote");
}

} // namespace
} // namespace quorba::launcher
