/*
 * Turns the words of a command line into a parseOutcome: either options to act on, or a text and
 * an exit status. The words pass through fixed steps: withJobWords rewrites the spellings whose
 * value may be absent, findUsageFault checks the result against the shapes of the declared
 * options, and CLI11 then parses the same words into a givenOptions. The take functions move that
 * into commandLineOptions, checking values and combinations, and the first fault ends the parse as
 * a usage error. The usage text is built from the option table and not from the parser's
 * declarations, so a new option needs an entry in both places.
 */
#include "cli/options.h"

#include "cli/optionTable.h"
#include "cli/optionWords.h"
#include "run/runDriver.h"
#include "settings/commandTimeout.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

namespace quorba::cli {

namespace {

// The column where the explanations of the usage begin.
constexpr std::size_t helpColumn = 32;

// Pads the shown text up to helpColumn: 13 characters after an indent of 6 make 19, so 13 spaces
// follow. Text that already reaches the column gets a single space, so it never runs into its
// explanation.
void appendEntry(std::string& text, const optionEntry& entry) {
    std::string line = std::string(entry.mode ? 2 : 6, ' ') + std::string(entry.shown);
    line += line.size() < helpColumn ? std::string(helpColumn - line.size(), ' ') : std::string(" ");
    std::string_view help = entry.help;
    // The first pass runs even when the help is empty, so such an entry still prints its line.
    // Later passes need text that is left, so a '\n' at the very end of the help adds no blank
    // line.
    for (bool first = true; first || !help.empty(); first = false) {
        const std::size_t end = help.find('\n');
        if (!first)
            line = std::string(helpColumn, ' ');
        text += line;
        text += help.substr(0, end);
        text += '\n';
        // On the last line end is npos: substr(0, end) above has then taken the whole rest, and
        // help becomes empty, which ends the loop.
        help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
}

} // namespace

std::string usageText() {
    std::string text = "Quorba keeps derived files up to date.\n"
                       "\n"
                       "usage:\n";
    for (const optionEntry& entry : optionTable())
        appendEntry(text, entry);
    text += "\n"
            "DEFINITION is a name as --list prints it (web.quorba.ini) or the same without\n"
            ".quorba.ini; without it the first listed definition runs.\n"
            "\n"
            "debug levels: 0 runs the commands, 1 also captures their standard output and\n"
            "shows each file's status, 2 lists what would run, 3 also shows every value.\n"
            "\n"
            "Ctrl+C, SIGTERM and SIGHUP cancel a run after the current command (it still\n"
            "writes its summary and report); a second Ctrl+C also ends that command\n"
            "(exit status 130).\n"
            "\n"
            "exit status: 0 when every selected file succeeded, 1 otherwise, 2 for a usage\n"
            "error, an unknown definition, no definition at all, a busy application\n"
            "folder with --no-wait or a problem before the run with --strict, 3 when the\n"
            "launcher could not run a command. --check exits 0 when it finds nothing, 1\n"
            "for warnings only and 2 for errors.\n";
    return text;
}

namespace {

// Leaves outcome.options empty, which is how a caller tells a refusal from options to act on.
parseOutcome usageError(const std::string& message) {
    parseOutcome outcome;
    outcome.error = "quorba: " + message + "\nRun 'quorba --help' for the usage.\n";
    outcome.exitStatus = exitUsage;
    return outcome;
}

// The options as the parser declares them, so that a new option is known to
// the usage check without a second list.
std::vector<optionShape> shapesOf(const CLI::App& app) {
    std::vector<optionShape> shapes;
    for (const CLI::Option* option : app.get_options()) {
        // The definitions are declared as a positional, which has no dashed name to compare a word
        // with.
        if (option->get_positional())
            continue;
        optionShape shape;
        // CLI11 keeps the names without their dashes; they are put back so that a shape's names
        // compare directly with typed words.
        for (const std::string& name : option->get_lnames())
            shape.names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            shape.names.push_back("-" + name);
        shape.takesValue = option->get_items_expected_max() > 0;
        shape.valueOptional = shape.takesValue && option->get_expected_min() == 0;
        // --set fills a vector and so expects more than one value, which makes it repeatable. A
        // scalar such as --level keeps the Throw policy, and giving it twice is a fault.
        shape.repeatable =
            option->get_expected_max() > 1 || option->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw;
        // The description ends up inside messages, so it must read as a noun phrase: "a debug
        // level from 0 to 3" gives "--level needs a debug level from 0 to 3".
        shape.what = option->get_description();
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// The words with the number of jobs made explicit, and the words that stood
// right after a "-j" or "--jobs" without a number.
struct jobWords {
    // Word 0 is the program name, as in argv, which is why the rewriting starts at 1.
    std::vector<std::string> words;
    std::vector<std::string> afterBareJobs;
};

// "-j" and "--jobs" without a number after them ask for one job per
// processor, and the word after them stays what it is (a definition);
// "-jN" is "--jobs N".
jobWords withJobWords(int argc, const char* const* argv) {
    jobWords result{std::vector<std::string>(argv, argv + argc), {}};
    std::vector<std::string>& words = result.words;
    // Digits without a bound: "99999" is a count here and is refused later by jobsOf, while "many"
    // is not one and stays a word of its own.
    const auto isCount = [](const std::string& word) {
        return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    };
    for (std::size_t i = 1; i < words.size(); ++i) {
        // After "--" the words are names, so a "-j" there must stay as typed.
        if (words[i] == "--")
            break;
        // The size test leaves a bare "-j" to the last branch. What follows the two letters is not
        // checked here: "-j12" becomes "--jobs=12", and "-jx" becomes "--jobs=x", which jobsOf
        // refuses.
        if (words[i].size() > 2 && words[i].rfind("-j", 0) == 0) {
            words[i] = "--jobs=" + words[i].substr(2);
        } else if (words[i] == "--explain") {
            words[i] = "--explain=selected"; // a value only after "=": the next word stays a definition
        } else if ((words[i] == "-j" || words[i] == "--jobs") && (i + 1 == words.size() || !isCount(words[i + 1]))) {
            // The value is glued on with "=" so that the parser cannot take the next word for it:
            // "-j web" becomes "--jobs=0" and "web". "-j 4" does not come here and stays two
            // words.
            words[i] = "--jobs=0";
            // The word is noted but stays in place. It may also be an option, as in "-j --level
            // 1"; takeMode looks the noted words up among the definitions, so that does no harm.
            if (i + 1 < words.size())
                result.afterBareJobs.push_back(words[i + 1]);
        }
    }
    return result;
}

// The whole text must be one number from 0 to mostJobs. Empty or overflowing text fails in
// from_chars, "3x" fails because end stops before the "x", and "-1" is read but is below the
// range.
std::optional<int> jobsOf(const std::string& text) {
    int jobs = -1;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (fault != std::errc() || end != text.data() + text.size() || jobs < 0 || jobs > int(run::runDriver::mostJobs))
        return std::nullopt;
    return jobs;
}

// Shared by takeJobsAndTimeout and takeMode, so that "-j x" and "--jobs=x" are refused in the same
// words.
std::string jobsFault(const std::string& given) {
    return "--jobs takes a number of commands at once from 0 (one per processor) to " +
           std::to_string(run::runDriver::mostJobs) + ", got \"" + given + "\"";
}

// Works as jobsOf does, with the range 0 to 3. from_chars skips no leading space and accepts no
// plus sign, so "+2" is refused.
std::optional<int> levelOf(const std::string& text) {
    int level = -1;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (fault != std::errc() || end != text.data() + text.size() || level < 0 || level > 3)
        return std::nullopt;
    return level;
}

// The options as the parser fills them in, and those whose presence counts.
struct givenOptions {
    // declareOptions binds these members by reference and app.parse writes to them, so the object
    // must stay alive and in place until the parse is over.
    bool sync = false;
    bool watch = false;
    int debounce = 200;
    int debounceMax = -1; // -1: ten times the debounce
    double poll = 2;
    bool list = false;
    bool check = false;
    bool where = false;
    // A vector, so that the parser accepts several names; takeMode decides how many the mode
    // allows.
    std::vector<std::string> definitions;
    std::string appDir;
    // Level, jobs, timeout and walkers are kept as text, so that the take functions judge them and
    // quote the given word in their message. The debounce and poll values are numbers that the
    // parser checks itself.
    std::string level;
    bool dryRun = false;
    std::vector<std::string> sets;
    bool noWait = false;
    bool strict = false;
    bool forgetFailures = false;
    std::string explain;
    // The option pointers belong to the CLI::App and are valid no longer than it is. Their count()
    // tells an option that was given an empty value from one that was not given.
    const CLI::Option* explainOption = nullptr;
    std::string reportJson;
    std::string color;
    std::string jobs;
    std::vector<std::string> wordsAfterBareJobs; // "x" of "-j x": a definition, or a mistyped number
    std::string timeout;
    std::string walkers;
    std::string launcher;
    const CLI::Option* launcherOption = nullptr;
    const CLI::Option* appDirOption = nullptr;
    const CLI::Option* levelOption = nullptr;
    const CLI::Option* dryRunFlag = nullptr;
    const CLI::Option* reportJsonOption = nullptr;
    const CLI::Option* colorOption = nullptr;
    const CLI::Option* jobsOption = nullptr;
    const CLI::Option* timeoutOption = nullptr;
    const CLI::Option* walkersOption = nullptr;
};

// Needs a givenOptions that outlives the parse, and fills in its option pointers, which the take
// functions use without a null check.
void declareOptions(CLI::App& app, givenOptions& given) {
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string("quorba ") + QUORBA_VERSION);

    auto* syncFlag = app.add_flag("--sync", given.sync);
    auto* watchFlag = app.add_flag("--watch", given.watch);
    auto* listFlag = app.add_flag("--list", given.list);
    auto* checkFlag = app.add_flag("--check", given.check);
    auto* whereFlag = app.add_flag("--where", given.where);
    app.add_option("definition", given.definitions);
    given.appDirOption = app.add_option("--app-dir", given.appDir, "a folder");
    given.levelOption = app.add_option("--level", given.level, "a debug level from 0 to 3");
    given.dryRunFlag = app.add_flag("-n,--dry-run", given.dryRun);
    // Without this the vector would also swallow the words that follow: in "--set a=b web" the
    // definition "web" would become a second setting.
    app.add_option("--set", given.sets, "NAME=VALUE")->allow_extra_args(false);
    app.add_flag("--no-wait", given.noWait);
    app.add_flag("--strict", given.strict);
    auto* forgetFlag = app.add_flag("--forget-failures", given.forgetFailures);
    // The parser always sees a value here, because withJobWords has turned a bare "--explain" into
    // "--explain=selected".
    given.explainOption = app.add_option("--explain", given.explain, "nothing, or \"=all\"");
    given.reportJsonOption = app.add_option("--report-json", given.reportJson, "a file name");
    given.colorOption = app.add_option("--color", given.color, "auto, always or never");
    given.jobsOption = app.add_option("-j,--jobs", given.jobs, "a number of commands at once");
    given.timeoutOption = app.add_option("--timeout", given.timeout, "a number of seconds");
    given.walkersOption = app.add_option("--walkers", given.walkers, "a number of walker threads");
    given.launcherOption = app.add_option("--launcher", given.launcher, "a command line");
    // A value outside the range makes app.parse throw, so these messages are worded by CLI11 and
    // not by a take function.
    auto* debounceOption =
        app.add_option("--debounce", given.debounce, "milliseconds from 0 to 60000")->check(CLI::Range(0, 60000));
    auto* debounceMaxOption = app.add_option("--debounce-max", given.debounceMax, "milliseconds from 0 to 600000")
                                  ->check(CLI::Range(0, 600000));
    auto* pollOption =
        app.add_option("--poll", given.poll, "seconds from 0.05 to 3600")->check(CLI::Range(0.05, 3600.0));
    // excludes works in both directions, so a pair is named once. Together these lines cover each
    // pair of the five mode flags, so at most one of them is set when takeMode runs.
    syncFlag->excludes(listFlag)->excludes(watchFlag);
    watchFlag->excludes(listFlag);
    checkFlag->excludes(syncFlag)->excludes(listFlag)->excludes(watchFlag);
    forgetFlag->excludes(listFlag)->excludes(checkFlag)->excludes(whereFlag);
    debounceOption->needs(watchFlag);
    debounceMaxOption->needs(watchFlag);
    pollOption->needs(watchFlag);
    whereFlag->excludes(syncFlag)->excludes(listFlag)->excludes(checkFlag)->excludes(watchFlag);
}

// Each of these takes a part of the given options into options, or says
// what is wrong with them.
using optionsFault = std::optional<std::string>;

// The mode, its definitions, and the options that go with some modes only.
optionsFault takeMode(const givenOptions& given, commandLineOptions& options) {
    const bool sync = given.sync;
    const bool watch = given.watch;
    const std::vector<std::string>& definitions = given.definitions;
    // The order of this chain decides nothing, since the parser has refused two mode flags
    // together. With none of them the window opens.
    options.mode = sync          ? commandMode::sync
                   : watch       ? commandMode::watch
                   : given.list  ? commandMode::list
                   : given.check ? commandMode::check
                   : given.where ? commandMode::where
                                 : commandMode::window;
    const bool takesDefinitions = sync || watch || given.check;
    if (given.levelOption->count() > 0 && !sync && !watch)
        return "--level goes with --sync or --watch";
    if (given.dryRunFlag->count() > 0 && !sync && !watch)
        return "--dry-run goes with --sync or --watch";
    if (!takesDefinitions && !definitions.empty())
        return "a definition is named only with --sync, --watch or --check, got \"" + definitions.front() + "\"";
    if (!takesDefinitions && !given.sets.empty())
        return "--set goes with --sync, --watch or --check";
    // --check accepts several definitions. For the other two a second one may really be a mistyped
    // number: "--sync web -j x" arrives as the definitions "web" and "x", and since "x" stood
    // after a bare -j, the message is about --jobs.
    if ((sync || watch) && definitions.size() > 1) {
        for (const std::string& word : given.wordsAfterBareJobs) {
            if (std::find(definitions.begin(), definitions.end(), word) != definitions.end())
                return jobsFault(word);
        }
        return std::string(sync ? "--sync" : "--watch") + " runs one definition, got \"" + definitions[1] + "\" too";
    }
    // For --check this is merely the first name; the whole list goes into checkDefinitions.
    if (!definitions.empty())
        options.definition = definitions.front();
    options.checkDefinitions = definitions;
    return std::nullopt;
}

optionsFault takeFolderAndLevel(const givenOptions& given, commandLineOptions& options) {
    // An empty folder is a fault only when the option was given; without it appDir stays unset.
    if (given.appDirOption->count() > 0) {
        if (given.appDir.empty())
            return "--app-dir needs a folder";
        options.appDir = given.appDir;
    }
    if (given.levelOption->count() > 0) {
        const std::optional<int> level = levelOf(given.level);
        if (!level)
            return "--level takes a debug level from 0 to 3, got \"" + given.level + "\"";
        // "--dry-run --level 2" says the same thing twice and passes; another level contradicts it
        // and is refused.
        if (given.dryRun && *level != 2)
            return "--dry-run is --level 2, and --level " + given.level + " asks for another level";
        options.level = *level;
    } else if (given.dryRun) {
        options.level = 2;
    }
    return std::nullopt;
}

optionsFault takeReportAndColor(const givenOptions& given, commandLineOptions& options) {
    if (given.reportJsonOption->count() > 0) {
        // Narrower than the options around it: --watch is refused here too.
        if (!given.sync)
            return "--report-json goes with --sync";
        if (given.reportJson.empty())
            return "--report-json needs a file name";
        options.reportJson = given.reportJson;
    }
    if (given.colorOption->count() > 0) {
        if (!given.sync && !given.watch)
            return "--color goes with --sync or --watch";
        if (given.color == "auto")
            options.color = colorChoice::automatic;
        else if (given.color == "always")
            options.color = colorChoice::always;
        else if (given.color == "never")
            options.color = colorChoice::never;
        else
            return "--color takes auto, always or never, got \"" + given.color + "\"";
    }
    return std::nullopt;
}

optionsFault takeJobsAndTimeout(const givenOptions& given, commandLineOptions& options) {
    if (given.jobsOption->count() > 0) {
        if (!given.sync && !given.watch)
            return "--jobs goes with --sync or --watch";
        const std::optional<int> jobs = jobsOf(given.jobs);
        if (!jobs)
            return jobsFault(given.jobs);
        options.jobs = *jobs;
    }
    if (given.timeoutOption->count() > 0) {
        if (!given.sync && !given.watch)
            return "--timeout goes with --sync or --watch";
        // The accepted range and the words that describe it both come from the settings code, so
        // they are not repeated here. Without the option timeoutSeconds stays unset, which differs
        // from a given 0.
        const model::result<std::int32_t> seconds = settings::timeoutSecondsOf(given.timeout);
        if (!seconds)
            return "--timeout takes " + settings::timeoutWanted() + ", got \"" + given.timeout + "\"";
        options.timeoutSeconds = *seconds;
    }
    if (given.launcherOption->count() > 0) {
        if (!given.sync && !given.watch)
            return "--launcher goes with --sync or --watch";
        // An empty launcher is passed on as a set but empty string, distinct from no --launcher at
        // all.
        options.launcher = given.launcher;
    }
    return std::nullopt;
}

optionsFault takeWalkers(const givenOptions& given, commandLineOptions& options) {
    if (given.walkersOption->count() > 0) {
        if (!given.sync && !given.watch)
            return "--walkers goes with --sync or --watch";
        // The range starts at 1: the 0 that stands for the default in commandLineOptions comes
        // from leaving the option out, and "--walkers 0" is refused.
        int walkers = 0;
        const auto [end, fault] =
            std::from_chars(given.walkers.data(), given.walkers.data() + given.walkers.size(), walkers);
        if (fault != std::errc() || end != given.walkers.data() + given.walkers.size() || walkers < 1 ||
            walkers > int(run::runDriver::mostWalkers))
            return "--walkers takes a number of walker threads from 1 to " +
                   std::to_string(run::runDriver::mostWalkers) + ", got \"" + given.walkers + "\"";
        options.walkers = walkers;
    }
    return std::nullopt;
}

optionsFault takeWatchAndSettings(const givenOptions& given, commandLineOptions& options) {
    options.debounceMilliseconds = given.debounce;
    // -1 marks an absent --debounce-max, so a given 0 is kept. A debounce of 300 gives 3000, and
    // the largest, 60000, gives 600000, which is also the top of --debounce-max.
    options.debounceCeilingMilliseconds = given.debounceMax >= 0 ? given.debounceMax : 10 * given.debounce;
    options.pollSeconds = given.poll;
    options.noWait = given.noWait;
    if (given.strict && !given.sync && !given.watch)
        return "--strict goes with --sync or --watch";
    options.strict = given.strict;
    // The parser already refuses this flag with --list, --check and --where; this also catches it
    // with no mode flag at all.
    if (given.forgetFailures && !given.sync && !given.watch)
        return "--forget-failures goes with --sync or --watch";
    options.forgetFailures = given.forgetFailures;
    if (given.explainOption->count() > 0) {
        if (!given.sync && !given.watch)
            return "--explain goes with --sync or --watch";
        // "selected" is the word that withJobWords fills in for a bare "--explain", so it has to
        // be accepted here.
        if (given.explain != "selected" && given.explain != "all")
            return "--explain takes nothing or \"=all\", got \"" + given.explain + "\"";
        options.explain = given.explain == "all" ? run::explainLevel::all : run::explainLevel::selected;
    }
    // The first "=" separates, so "Out=a=b" sets Out to "a=b" and "empty=" sets an empty value.
    // Settings keep the order of the command line, and a repeated name is not merged.
    for (const std::string& text : given.sets) {
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            return "--set needs NAME=VALUE, got \"" + text + "\"";
        options.settings.push_back({text.substr(0, equals), text.substr(equals + 1)});
    }
    return std::nullopt;
}

} // namespace

std::vector<optionShape> declaredOptions() {
    // Nothing is parsed: given serves only as a target for the bindings. The shapes hold their own
    // strings, so they outlive the app.
    givenOptions given;
    CLI::App app{"", "quorba"};
    declareOptions(app, given);
    return shapesOf(app);
}

parseOutcome parseCommandLine(int givenCount, const char* const* givenWords) {
    // Owns the text that argumentPointers and words point into, so it must stay unchanged until
    // the parse is done.
    const jobWords argumentWords = withJobWords(givenCount, givenWords);
    std::vector<const char*> argumentPointers;
    for (const std::string& word : argumentWords.words)
        argumentPointers.push_back(word.c_str());
    const int argc = static_cast<int>(argumentPointers.size());
    const char* const* argv = argumentPointers.data();

    givenOptions given;
    given.wordsAfterBareJobs = argumentWords.afterBareJobs;
    CLI::App app{"", "quorba"};
    declareOptions(app, given);

    // Leaves out the program name; with an argc of 0 the range is empty instead of starting past
    // its end.
    std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Must come before app.parse, so that an unknown option or a missing value is told in this
    // program's words and not in CLI11's.
    if (auto fault = findUsageFault(shapesOf(app), words))
        return usageError(*fault);
    // CallForHelp and CallForVersion derive from ParseError, so their handlers have to stand
    // before the general one, or --help would end as a usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        parseOutcome outcome;
        outcome.output = usageText();
        return outcome;
    } catch (const CLI::CallForVersion& version) {
        parseOutcome outcome;
        outcome.output = std::string(version.what()) + "\n";
        return outcome;
    } catch (const CLI::ParseError& fault) {
        return usageError(fault.what());
    }

    commandLineOptions options;
    // The order decides which of several faults is told: "--sync a b --level 9" complains about
    // the second definition, because takeMode runs before takeFolderAndLevel.
    for (const auto take : {takeMode, takeFolderAndLevel, takeReportAndColor, takeJobsAndTimeout, takeWalkers,
                            takeWatchAndSettings}) {
        if (const optionsFault fault = take(given, options))
            return usageError(*fault);
    }
    parseOutcome outcome;
    outcome.options = std::move(options);
    return outcome;
}

} // namespace quorba::cli
