#include "cli/options.h"

#include "cli/optionWords.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace quorba::cli {

std::string usageText() {
    return "Quorba keeps derived files up to date.\n"
           "\n"
           "usage:\n"
           "  quorba                        open the window\n"
           "  quorba --sync [DEFINITION]    run one definition headless\n"
           "      --app-dir DIR             application folder (also QUORBA_APP_DIR)\n"
           "      --level N                 debug level 0..3, default 0\n"
           "      -n, --dry-run             the same as --level 2: list what would run\n"
           "      --set NAME=VALUE          the value of parameter NAME for this run, as an\n"
           "                                edit in the window would give it (repeatable;\n"
           "                                NAME compared without regard to case)\n"
           "      -j, --jobs N              run up to N file commands at once (default 1;\n"
           "                                0, or -j alone, for one per processor); the\n"
           "                                log and the report read as with one\n"
           "      --no-wait                 end at once (exit status 2) when another run\n"
           "                                holds the application folder, instead of waiting\n"
           "      --report-json FILE        also write the run as JSON to FILE, for scripts\n"
           "      --color WHEN              colour the log on a terminal: auto (the default;\n"
           "                                not when NO_COLOR is set), always or never\n"
           "  quorba --watch [DEFINITION]   sync, then sync again whenever something the\n"
           "                                definition depends on changes (takes the\n"
           "                                options of --sync; Ctrl+C ends it)\n"
           "      --debounce MS             quiet this long before a sync, default 200\n"
           "      --poll SECONDS            rescan of folders past the system's limit of\n"
           "                                watches, default 2\n"
           "  quorba --check [DEFINITION...] check definitions without running them\n"
           "                                (every listed one when none is named; takes\n"
           "                                --app-dir and --set as --sync does)\n"
           "  quorba --list                 print the definition names, one a line\n"
           "  quorba --where                print the application folder in use and why\n"
           "  quorba -h, --help             this text\n"
           "  quorba --version             the version\n"
           "\n"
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
           "error, an unknown definition, no definition at all or a busy application\n"
           "folder with --no-wait. --check exits 0 when it finds nothing, 1 for warnings\n"
           "only and 2 for errors.\n";
}

namespace {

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
        if (option->get_positional())
            continue;
        optionShape shape;
        for (const std::string& name : option->get_lnames())
            shape.names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            shape.names.push_back("-" + name);
        shape.takesValue = option->get_items_expected_max() > 0;
        shape.valueOptional = shape.takesValue && option->get_expected_min() == 0;
        shape.repeatable =
            option->get_expected_max() > 1 || option->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw;
        shape.what = option->get_description();
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

constexpr int mostJobs = 4096;

// "-j" and "--jobs" without a number after them ask for one job per
// processor, and the word after them stays what it is (a definition);
// "-jN" is "--jobs N".
std::vector<std::string> withJobWords(int argc, const char* const* argv) {
    std::vector<std::string> words(argv, argv + argc);
    const auto isCount = [](const std::string& word) {
        return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    };
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--")
            break;
        if (words[i].size() > 2 && words[i].rfind("-j", 0) == 0) {
            words[i] = "--jobs=" + words[i].substr(2);
        } else if ((words[i] == "-j" || words[i] == "--jobs") && (i + 1 == words.size() || !isCount(words[i + 1]))) {
            words[i] = "--jobs=0";
        }
    }
    return words;
}

std::optional<int> jobsOf(const std::string& text) {
    int jobs = -1;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (fault != std::errc() || end != text.data() + text.size() || jobs < 0 || jobs > mostJobs)
        return std::nullopt;
    return jobs;
}

std::optional<int> levelOf(const std::string& text) {
    int level = -1;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (fault != std::errc() || end != text.data() + text.size() || level < 0 || level > 3)
        return std::nullopt;
    return level;
}

} // namespace

parseOutcome parseCommandLine(int givenCount, const char* const* givenWords) {
    const std::vector<std::string> argumentWords = withJobWords(givenCount, givenWords);
    std::vector<const char*> argumentPointers;
    for (const std::string& word : argumentWords)
        argumentPointers.push_back(word.c_str());
    const int argc = static_cast<int>(argumentPointers.size());
    const char* const* argv = argumentPointers.data();

    CLI::App app{"", "quorba"};
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string("quorba ") + QUORBA_VERSION);

    bool sync = false;
    bool watch = false;
    int debounce = 200;
    double poll = 2;
    bool list = false;
    bool check = false;
    bool where = false;
    std::vector<std::string> definitions;
    std::string appDir;
    std::string level;
    bool dryRun = false;
    std::vector<std::string> sets;
    bool noWait = false;
    std::string reportJson;
    std::string color;
    std::string jobs;

    auto* syncFlag = app.add_flag("--sync", sync);
    auto* watchFlag = app.add_flag("--watch", watch);
    auto* listFlag = app.add_flag("--list", list);
    auto* checkFlag = app.add_flag("--check", check);
    auto* whereFlag = app.add_flag("--where", where);
    app.add_option("definition", definitions);
    auto* appDirOption = app.add_option("--app-dir", appDir, "a folder");
    auto* levelOption = app.add_option("--level", level, "a debug level from 0 to 3");
    auto* dryRunFlag = app.add_flag("-n,--dry-run", dryRun);
    app.add_option("--set", sets, "NAME=VALUE")->allow_extra_args(false);
    app.add_flag("--no-wait", noWait);
    auto* reportJsonOption = app.add_option("--report-json", reportJson, "a file name");
    auto* colorOption = app.add_option("--color", color, "auto, always or never");
    auto* jobsOption = app.add_option("-j,--jobs", jobs, "a number of commands at once");
    auto* debounceOption =
        app.add_option("--debounce", debounce, "milliseconds from 0 to 60000")->check(CLI::Range(0, 60000));
    auto* pollOption = app.add_option("--poll", poll, "seconds from 0.05 to 3600")->check(CLI::Range(0.05, 3600.0));
    syncFlag->excludes(listFlag)->excludes(watchFlag);
    watchFlag->excludes(listFlag);
    checkFlag->excludes(syncFlag)->excludes(listFlag)->excludes(watchFlag);
    debounceOption->needs(watchFlag);
    pollOption->needs(watchFlag);
    whereFlag->excludes(syncFlag)->excludes(listFlag)->excludes(checkFlag)->excludes(watchFlag);

    std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto fault = findUsageFault(shapesOf(app), words))
        return usageError(*fault);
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
    options.mode = sync    ? commandMode::sync
                   : watch ? commandMode::watch
                   : list  ? commandMode::list
                   : check ? commandMode::check
                   : where ? commandMode::where
                           : commandMode::window;
    const bool takesDefinitions = sync || watch || check;
    if (levelOption->count() > 0 && !sync && !watch)
        return usageError("--level goes with --sync or --watch");
    if (dryRunFlag->count() > 0 && !sync && !watch)
        return usageError("--dry-run goes with --sync or --watch");
    if (!takesDefinitions && !definitions.empty())
        return usageError("a definition is named only with --sync, --watch or --check, got \"" + definitions.front() +
                          "\"");
    if (!takesDefinitions && !sets.empty())
        return usageError("--set goes with --sync, --watch or --check");
    if ((sync || watch) && definitions.size() > 1)
        return usageError(std::string(sync ? "--sync" : "--watch") + " runs one definition, got \"" + definitions[1] +
                          "\" too");
    if (!definitions.empty())
        options.definition = definitions.front();
    options.checkDefinitions = definitions;
    if (appDirOption->count() > 0) {
        if (appDir.empty())
            return usageError("--app-dir needs a folder");
        options.appDir = appDir;
    }
    if (levelOption->count() > 0) {
        const std::optional<int> given = levelOf(level);
        if (!given)
            return usageError("--level takes a debug level from 0 to 3, got \"" + level + "\"");
        if (dryRun && *given != 2)
            return usageError("--dry-run is --level 2, and --level " + level + " asks for another level");
        options.level = *given;
    } else if (dryRun) {
        options.level = 2;
    }
    if (reportJsonOption->count() > 0) {
        if (!sync)
            return usageError("--report-json goes with --sync");
        if (reportJson.empty())
            return usageError("--report-json needs a file name");
        options.reportJson = reportJson;
    }
    if (colorOption->count() > 0) {
        if (!sync && !watch)
            return usageError("--color goes with --sync or --watch");
        if (color == "auto")
            options.color = colorChoice::automatic;
        else if (color == "always")
            options.color = colorChoice::always;
        else if (color == "never")
            options.color = colorChoice::never;
        else
            return usageError("--color takes auto, always or never, got \"" + color + "\"");
    }
    if (jobsOption->count() > 0) {
        if (!sync && !watch)
            return usageError("--jobs goes with --sync or --watch");
        const std::optional<int> given = jobsOf(jobs);
        if (!given)
            return usageError("--jobs takes a number of commands at once from 0 (one per processor) to " +
                              std::to_string(mostJobs) + ", got \"" + jobs + "\"");
        options.jobs = *given;
    }
    options.debounceMilliseconds = debounce;
    options.pollSeconds = poll;
    options.noWait = noWait;
    for (const std::string& text : sets) {
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            return usageError("--set needs NAME=VALUE, got \"" + text + "\"");
        options.settings.push_back({text.substr(0, equals), text.substr(equals + 1)});
    }

    parseOutcome outcome;
    outcome.options = std::move(options);
    return outcome;
}

} // namespace quorba::cli
