/*
 * Runs whole command lines through parseCommandLine and checks the outcome: the options of an
 * accepted line, or the text and status of one that ends early. The parse helper supplies the
 * program name, and most tests walk a table of word lists with the expected value or message.
 * Messages worded by the program itself are mostly compared in full, while those that CLI11 words
 * are searched for a fragment. Some limits and defaults are written out as literals, so changing
 * one in the program makes a test here fail.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorba::cli {
namespace {

// Takes the words as a user types them, without the program name, which parseCommandLine expects
// as word 0 and skips.
parseOutcome parse(std::vector<std::string> words) {
    words.insert(words.begin(), "quorba");
    // The pointers are taken after the insert, which may move the strings. They stay valid through
    // the call because words lives until the return, and the outcome holds strings of its own.
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineOptions, TakesEveryOptionOfTheSyncForm) {
    // Three --set options in a row show that each takes one value and that the order is kept.
    const parseOutcome outcome = parse({"--sync", "web", "--app-dir", "/apps/q", "--level", "3", "--set",
                                        "root=/srv/www", "--set", "Out=a=b", "--set", "empty="});
    // ASSERT and not EXPECT: the next line dereferences the optional, which must not happen when
    // the parse was refused.
    ASSERT_TRUE(outcome.options);
    const commandLineOptions& options = *outcome.options;
    EXPECT_EQ(options.mode, commandMode::sync);
    EXPECT_EQ(options.definition, "web");
    EXPECT_EQ(options.appDir, "/apps/q");
    EXPECT_EQ(options.level, 3);
    ASSERT_EQ(options.settings.size(), 3u);
    EXPECT_EQ(options.settings[0].name, "root");
    EXPECT_EQ(options.settings[0].value, "/srv/www");
    EXPECT_EQ(options.settings[1].name, "Out");
    EXPECT_EQ(options.settings[1].value, "a=b"); // only the first "=" separates
    // The "=" is there, so "empty=" is a setting with an empty value and not a fault.
    EXPECT_EQ(options.settings[2].value, "");

    // Neither option was on the line above, so these are the defaults.
    EXPECT_FALSE(options.reportJson);
    EXPECT_EQ(options.color, colorChoice::automatic);
    for (const auto& [word, choice] :
         {std::pair{"auto", colorChoice::automatic}, std::pair{"always", colorChoice::always},
          std::pair{"never", colorChoice::never}}) {
        // Mixes both ways of giving a value: as the next word for --report-json and after "=" for
        // --color.
        const parseOutcome coloured = parse({"--sync", "--report-json", "run.json", std::string("--color=") + word});
        ASSERT_TRUE(coloured.options) << coloured.error;
        EXPECT_EQ(coloured.options->reportJson, "run.json");
        EXPECT_EQ(coloured.options->color, choice);
    }

    // The launcher is one word here, split only when it is chosen; '' asks for none.
    for (const std::string launcher : {"srun --quiet --exact -N1 -n1 --input=none --", ""}) {
        const parseOutcome launched = parse({"--watch", "--launcher", launcher});
        ASSERT_TRUE(launched.options) << launched.error;
        // An unset optional does not equal an empty string, so the '' case also proves that the
        // launcher was recorded as given.
        EXPECT_EQ(launched.options->launcher, launcher);
    }
    // The counterpart of '': without the option the launcher stays unset.
    EXPECT_FALSE(parse({"--sync"}).options->launcher);

    const parseOutcome check = parse({"--check", "a", "b"});
    ASSERT_TRUE(check.options);
    // --check keeps the names in the order given, where --sync would refuse the second one.
    EXPECT_EQ(check.options->checkDefinitions, (std::vector<std::string>{"a", "b"}));
}

TEST(CommandLineOptions, ChoosesTheMode) {
    struct row {
        const char* name;
        std::vector<std::string> words;
        commandMode mode;
        bool hasDefinition;
    };
    // Definitions may stand before or after the mode flag. The row that names two for --check
    // expects a definition as well, because takeMode copies the first name there.
    const std::array rows{
        row{"nothing opens the window", {}, commandMode::window, false},
        row{"app dir alone opens the window", {"--app-dir", "x"}, commandMode::window, false},
        row{"sync without a definition", {"--sync"}, commandMode::sync, false},
        row{"definition before the flag", {"web.quorba.ini", "--sync"}, commandMode::sync, true},
        row{"list", {"--list", "--app-dir", "x"}, commandMode::list, false},
        row{"check every definition", {"--check"}, commandMode::check, false},
        row{"check named ones", {"--check", "a", "b.quorba.ini", "--set", "x=1"}, commandMode::check, true},
        row{"where", {"--where", "--app-dir", "x"}, commandMode::where, false},
    };
    for (const row& r : rows) {
        // Adds the row's name to a failure message, since the checks below are the same lines for
        // each row.
        SCOPED_TRACE(r.name);
        const parseOutcome outcome = parse(r.words);
        ASSERT_TRUE(outcome.options) << outcome.error;
        EXPECT_EQ(outcome.options->mode, r.mode);
        EXPECT_EQ(outcome.options->definition.has_value(), r.hasDefinition);
        // No row gives --level or --dry-run, so the default of 0 must remain whatever the mode.
        EXPECT_EQ(outcome.options->level, 0);
    }
}

TEST(CommandLineOptions, HelpAndVersionPrintAndExitZero) {
    const parseOutcome help = parse({"--help"});
    // Without options a caller has nothing to run; it prints the output and exits with the status.
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitStatus, exitSucceeded);
    // These fragments come from the option table, so they also show that usageText appended its
    // entries.
    EXPECT_NE(help.output.find("quorba --sync [DEFINITION]"), std::string::npos);
    EXPECT_NE(help.output.find("--set NAME=VALUE"), std::string::npos);
    EXPECT_NE(help.output.find("quorba --check"), std::string::npos);

    const parseOutcome version = parse({"--version"});
    EXPECT_FALSE(version.options);
    EXPECT_EQ(version.exitStatus, exitSucceeded);
    // rfind with position 0 tests for a prefix, which leaves the version number itself open.
    EXPECT_EQ(version.output.rfind("quorba ", 0), 0u);
    // parseCommandLine adds the line end; the string declared for the version flag has none.
    EXPECT_EQ(version.output.back(), '\n');
}

TEST(CommandLineOptions, UsageErrorsExitTwoWithAMessage) {
    struct row {
        const char* name;
        std::vector<std::string> words;
        const char* inMessage;
    };
    // The rows fail at different stages: two mode flags in CLI11's exclusion check, "--level 4" in
    // levelOf, and a definition with --list in takeMode. Since CLI11 words some of these messages,
    // a row names a fragment and not the full text. Where "--sync" is expected for a line that
    // lacks it, the message names the modes that the option or definition goes with.
    const std::array rows{
        row{"level above 3", {"--sync", "--level", "4"}, "--level"},
        row{"level below 0", {"--sync", "--level", "-1"}, "--level"},
        row{"level not a number", {"--sync", "--level", "x"}, "--level"},
        row{"set without equals", {"--sync", "--set", "root"}, "NAME=VALUE"},
        row{"set without sync", {"--set", "a=b"}, "--sync"},
        row{"level without sync", {"--level", "1"}, "--sync"},
        row{"level with check", {"--check", "--level", "1"}, "--sync"},
        row{"definition without sync", {"web"}, "--sync"},
        row{"definition with list", {"--list", "web"}, "--sync"},
        row{"sync and list", {"--sync", "--list"}, "--list"},
        row{"check and sync", {"--check", "--sync"}, "--sync"},
        row{"where and list", {"--where", "--list"}, "--list"},
        row{"where with a definition", {"--where", "web"}, "--sync"},
        row{"unknown option", {"--bogus"}, "--bogus"},
        row{"two definitions to sync", {"--sync", "a", "b"}, "\"b\""},
        row{"app dir empty", {"--sync", "--app-dir", ""}, "--app-dir"},
        row{"app dir without value", {"--list", "--app-dir"}, "--app-dir"},
        row{"launcher with check", {"--check", "--launcher", "srun"}, "--launcher goes with --sync or --watch"},
        row{"launcher without value", {"--sync", "--launcher"}, "--launcher"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const parseOutcome outcome = parse(r.words);
        EXPECT_FALSE(outcome.options);
        EXPECT_EQ(outcome.exitStatus, exitUsage);
        // The prefix comes from usageError, through which faults of each stage pass.
        EXPECT_EQ(outcome.error.rfind("quorba: ", 0), 0u) << outcome.error;
        EXPECT_NE(outcome.error.find(r.inMessage), std::string::npos) << outcome.error;
        // A usage error belongs on standard error alone; the text for standard output stays empty.
        EXPECT_TRUE(outcome.output.empty());
    }
}

TEST(CommandLineOptions, UsageFaultsAreToldInOurWords) {
    struct row {
        const char* name;
        std::vector<std::string> words;
        const char* message;
    };
    // A missing value is told with the option's description from declareOptions, so rewording one
    // there changes these messages. In "--level --list" the next option is not taken as the value,
    // and that fault is told before the clash of --sync with --list, because the usage check runs
    // before the parser. A suggestion appears for a close name such as "--snyc", but not for
    // "--frobnicate" or "-q".
    const std::array rows{
        row{"level not a number", {"--sync", "--level", "two"}, "--level takes a debug level from 0 to 3, got \"two\""},
        row{"level without its value", {"--sync", "--level"}, "--level needs a debug level from 0 to 3"},
        row{"level followed by an option", {"--sync", "--level", "--list"}, "--level needs a debug level from 0 to 3"},
        row{"level twice", {"--sync", "--level", "2", "--level", "3"}, "--level is given more than once"},
        row{"value glued to a flag", {"--sync=gzip"}, "--sync takes no value after \"=\"; write --sync gzip"},
        row{"near miss", {"--snyc"}, "unknown option \"--snyc\"; did you mean --sync?"},
        row{"near miss with a value", {"--sync", "--leve=1"}, "unknown option \"--leve\"; did you mean --level?"},
        row{"far from anything", {"--frobnicate"}, "unknown option \"--frobnicate\""},
        row{"unknown short option", {"-q"}, "unknown option \"-q\""},
        row{"app dir without its folder", {"--list", "--app-dir"}, "--app-dir needs a folder"},
        row{"set without its value", {"--sync", "--set"}, "--set needs NAME=VALUE"},
        row{"report without its file", {"--sync", "--report-json"}, "--report-json needs a file name"},
        row{"report with an empty name", {"--sync", "--report-json", ""}, "--report-json needs a file name"},
        row{"report without sync", {"--watch", "--report-json", "r.json"}, "--report-json goes with --sync"},
        row{"colour of another kind", {"--sync", "--color=red"}, "--color takes auto, always or never, got \"red\""},
        row{"colour without its word", {"--sync", "--color"}, "--color needs auto, always or never"},
        row{"colour without a run", {"--list", "--color", "never"}, "--color goes with --sync or --watch"},
        row{"strict without a run", {"--check", "--strict"}, "--strict goes with --sync or --watch"},
        row{"dry run against another level",
            {"--sync", "-n", "--level", "3"},
            "--dry-run is --level 2, and --level 3 asks for another level"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const parseOutcome outcome = parse(r.words);
        EXPECT_FALSE(outcome.options);
        EXPECT_EQ(outcome.exitStatus, exitUsage);
        // Compares the whole text, including the closing hint that usageError adds.
        EXPECT_EQ(outcome.error, std::string("quorba: ") + r.message + "\nRun 'quorba --help' for the usage.\n");
    }
}

TEST(CommandLineOptions, DryRunIsLevelTwoAndWordsAfterTheSeparatorAreNames) {
    // The last list gives --dry-run together with the level it stands for, which is accepted; a
    // different level is refused.
    for (const auto& words : {std::vector<std::string>{"--sync", "-n"}, std::vector<std::string>{"--sync", "--dry-run"},
                              std::vector<std::string>{"--sync", "--dry-run", "--level", "2"}}) {
        const parseOutcome outcome = parse(words);
        ASSERT_TRUE(outcome.options) << outcome.error;
        EXPECT_EQ(outcome.options->level, 2);
    }
    // After "--" a word with leading dashes is a definition; without the separator it would be
    // read as an option.
    const parseOutcome named = parse({"--sync", "--", "--odd-name"});
    ASSERT_TRUE(named.options) << named.error;
    EXPECT_EQ(named.options->definition, "--odd-name");
}

TEST(CommandLineOptions, JobsTakeACountOrOnePerProcessor) {
    struct row {
        std::vector<std::string> words;
        int jobs;
        std::optional<std::string> definition;
    };
    // The default is 1, not the 0 that means one per processor. In "-j --level 1" the word after
    // -j is an option, so -j counts as bare and the 1 still belongs to --level.
    const std::array rows{
        row{{"--sync"}, 1, std::nullopt},
        row{{"--sync", "--jobs", "8"}, 8, std::nullopt},
        row{{"--sync", "--jobs=3", "web"}, 3, "web"},
        row{{"--sync", "-j", "4", "web"}, 4, "web"},
        row{{"--sync", "-j12"}, 12, std::nullopt},
        row{{"--sync", "--jobs", "0"}, 0, std::nullopt},
        // Without a number: one per processor, and the word after stays a definition.
        row{{"--sync", "-j"}, 0, std::nullopt},
        row{{"--sync", "-j", "web"}, 0, "web"},
        row{{"--sync", "--jobs", "--level", "1"}, 0, std::nullopt},
        row{{"--watch", "-j", "3", "web"}, 3, "web"},
        row{{"--sync", "--report-json", "r.json", "-j", "4"}, 4, std::nullopt},
    };
    for (const row& r : rows) {
        const parseOutcome outcome = parse(r.words);
        ASSERT_TRUE(outcome.options) << outcome.error;
        // The rows have no names, so the last word helps to tell which one failed.
        EXPECT_EQ(outcome.options->jobs, r.jobs) << r.words.back();
        EXPECT_EQ(outcome.options->definition, r.definition) << r.words.back();
    }
    // The 4096 is written out here while the program takes it from runDriver::mostJobs, so a
    // change of that constant has to be made here too.
    const std::string range = "--jobs takes a number of commands at once from 0 (one per processor) to 4096, got ";
    // In "--watch -j x web" the "x" is the first definition and "web" the second; the message
    // still blames "x", because takeMode looks for the word that followed the bare -j. "--list -j
    // 2" has a valid number and is refused for its mode.
    for (const auto& [words, message] : std::array{
             std::pair{std::vector<std::string>{"--sync", "--jobs=many"}, range + "\"many\""},
             std::pair{std::vector<std::string>{"--sync", "-j99999"}, range + "\"99999\""},
             // A word after a bare -j is a definition, but not a second one.
             std::pair{std::vector<std::string>{"--sync", "web", "-j", "x"}, range + "\"x\""},
             std::pair{std::vector<std::string>{"--watch", "-j", "x", "web"}, range + "\"x\""},
             std::pair{std::vector<std::string>{"--list", "-j", "2"},
                       std::string("--jobs goes with --sync or --watch")},
             std::pair{std::vector<std::string>{"--sync", "-j", "2", "-j", "3"},
                       std::string("-j is given more than once")},
         }) {
        const parseOutcome outcome = parse(words);
        EXPECT_FALSE(outcome.options);
        EXPECT_EQ(outcome.error, "quorba: " + message + "\nRun 'quorba --help' for the usage.\n");
    }
}

// A typo never means "no limit": only whole seconds in range are taken.
TEST(CommandLineOptions, TimeoutTakesWholeSeconds) {
    // Without the option the value is unset, while "--timeout=0" gives a set 0, so the two remain
    // distinguishable. 604800 is the largest accepted value, and 604801 is refused below.
    for (const auto& [words, seconds] : std::array{
             std::pair{std::vector<std::string>{"--sync"}, std::optional<int>()},
             std::pair{std::vector<std::string>{"--sync", "--timeout", "1"}, std::optional<int>(1)},
             std::pair{std::vector<std::string>{"--watch", "--timeout=0"}, std::optional<int>(0)},
             std::pair{std::vector<std::string>{"--sync", "--timeout", "604800"}, std::optional<int>(604800)},
         }) {
        const parseOutcome outcome = parse(words);
        ASSERT_TRUE(outcome.options) << outcome.error;
        EXPECT_EQ(outcome.options->timeoutSeconds, seconds) << words.back();
    }
    // The range is part of the text that settings::timeoutWanted returns, so a change there shows
    // up here.
    const std::string range = "--timeout takes a whole number of seconds from 0 (no limit) to 604800, got ";
    // "1.5" is refused as a whole and not cut down to 1. "--check --timeout 5" has a good number,
    // so its message is about the mode.
    for (const auto& [words, message] : std::array{
             std::pair{std::vector<std::string>{"--sync", "--timeout", "1.5"}, range + "\"1.5\""},
             std::pair{std::vector<std::string>{"--sync", "--timeout=-1"}, range + "\"-1\""},
             std::pair{std::vector<std::string>{"--sync", "--timeout=ten"}, range + "\"ten\""},
             std::pair{std::vector<std::string>{"--sync", "--timeout", "604801"}, range + "\"604801\""},
             std::pair{std::vector<std::string>{"--check", "--timeout", "5"},
                       std::string("--timeout goes with --sync or --watch")},
         }) {
        const parseOutcome outcome = parse(words);
        EXPECT_FALSE(outcome.options) << words.back();
        EXPECT_EQ(outcome.error, "quorba: " + message + "\nRun 'quorba --help' for the usage.\n");
    }
}

// The watch's ceiling follows its debounce unless told.
TEST(CommandLineOptions, TheDebounceCeilingIsTenDebouncesUnlessTold) {
    // The default debounce of 200 gives 2000 and 300 gives 3000. A given ceiling replaces the
    // product, even a 0, because absence is marked by -1.
    for (const auto& [words, ceiling] : std::array{
             std::pair{std::vector<std::string>{"--watch"}, 2000},
             std::pair{std::vector<std::string>{"--watch", "--debounce", "300"}, 3000},
             std::pair{std::vector<std::string>{"--watch", "--debounce", "300", "--debounce-max", "500"}, 500},
             std::pair{std::vector<std::string>{"--watch", "--debounce-max=0"}, 0},
         }) {
        const parseOutcome outcome = parse(words);
        ASSERT_TRUE(outcome.options) << outcome.error;
        EXPECT_EQ(outcome.options->debounceCeilingMilliseconds, ceiling) << words.back();
    }
    // The first line is one above the range, the second lacks the --watch that the option needs.
    // Both are refused by CLI11, so the check below looks for the option's name and not for a full
    // message.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--watch", "--debounce-max", "600001"},
                                                  std::vector<std::string>{"--sync", "--debounce-max", "100"}}) {
        const parseOutcome outcome = parse(words);
        EXPECT_FALSE(outcome.options) << words.back();
        EXPECT_NE(outcome.error.find("--debounce-max"), std::string::npos) << outcome.error;
    }
}

// "--explain" takes its value after "=" only, so a definition may follow it.
TEST(CommandLineOptions, ExplainTakesAllAfterItsEqualsSign) {
    // In "--explain web" the next word must remain the definition; withJobWords ensures it by
    // rewriting the bare option to "--explain=selected".
    for (const auto& [words, level] : std::array{
             std::pair{std::vector<std::string>{"--sync"}, run::explainLevel::off},
             std::pair{std::vector<std::string>{"--sync", "--explain", "web"}, run::explainLevel::selected},
             std::pair{std::vector<std::string>{"--watch", "--explain=all", "web"}, run::explainLevel::all},
         }) {
        const parseOutcome outcome = parse(words);
        ASSERT_TRUE(outcome.options) << outcome.error;
        EXPECT_EQ(outcome.options->explain, level) << words.back();
        // The row that consists of "--sync" alone names no definition; the longer ones end with
        // "web".
        EXPECT_EQ(outcome.options->definition, words.size() > 1 ? std::optional<std::string>("web") : std::nullopt);
    }
    // "--check --explain" is refused for its mode; takeWatchAndSettings tests that before it looks
    // at the value.
    for (const auto& [words, message] : std::array{
             std::pair{std::vector<std::string>{"--sync", "--explain=fresh"},
                       std::string("--explain takes nothing or \"=all\", got \"fresh\"")},
             std::pair{std::vector<std::string>{"--check", "--explain"},
                       std::string("--explain goes with --sync or --watch")},
         }) {
        const parseOutcome outcome = parse(words);
        EXPECT_FALSE(outcome.options) << words.back();
        EXPECT_EQ(outcome.error, "quorba: " + message + "\nRun 'quorba --help' for the usage.\n");
    }
}

TEST(CommandLineOptions, HelpListsEveryOption) {
    // Uses the short form, so "-h" is shown to reach the same usage text as "--help".
    const std::string help = parse({"-h"}).output;
    // Value names such as SECONDS do not occur in the parser's declarations, so finding them shows
    // that the help comes from the option table. The list is kept by hand: a new option is not
    // checked until it is added here.
    for (const char* name : {"-h, --help", "--version", "--sync", "--list", "--check", "--app-dir", "--level",
                             "-n, --dry-run", "--set", "--report-json FILE", "--color WHEN", "-j, --jobs", "--timeout SECONDS"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

} // namespace
} // namespace quorba::cli
