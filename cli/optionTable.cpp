/*
 * Holds the usage as a table and reads option names and values back out of its text. An entry has
 * no separate fields for them: valuePart finds where the names end, namesOf collects what stands
 * before that point, and the two shows functions look at what stands after it. The wording of the
 * shown column is therefore also data, and a change to its form changes what these functions
 * return.
 */
#include "cli/optionTable.h"

namespace quorba::cli {

const std::vector<optionEntry>& optionTable() {
    // Built at the first call and kept until the program ends. The views in the entries point at
    // string literals, so they stay valid as long. A mode entry heads the options listed after it,
    // so an option moved past the next mode appears to belong to that one. Line breaks in the help
    // are set by hand, and a test holds the usage to 80 columns.
    static const std::vector<optionEntry> entries = {
        {true, "quorba", "open the window"},
        {true, "quorba --sync [DEFINITION]", "run one definition headless"},
        {false, "--app-dir DIR", "application folder (also QUORBA_APP_DIR)"},
        {false, "--level N", "debug level 0..3, default 0"},
        {false, "-n, --dry-run", "the same as --level 2: list what would run"},
        {false, "--set NAME=VALUE",
         "the value of parameter NAME for this run, as an\n"
         "edit in the window would give it (repeatable;\n"
         "NAME compared without regard to case)"},
        {false, "-j, --jobs [N]",
         "run up to N file commands at once (default 1;\n"
         "0, or -j alone, for one per processor); the\n"
         "log and the report read as with one"},
        {false, "--timeout SECONDS",
         "wait this long for each file command (default\n"
         "10, or timeout= in section [run] of quorba.ini;\n"
         "0 for no limit); one still running then counts\n"
         "as failed"},
        {false, "--walkers N",
         "threads that walk the folders (default one per\n"
         "processor, at most 8; 1 walks without looking\n"
         "ahead); the log and the report stay the same"},
        {false, "--forget-failures",
         "forget which files' commands failed before, so\n"
         "that only the times select files again"},
        {false, "--launcher WORDS",
         "run each file command through this command line,\n"
         "its words in front of the command's (srun's\n"
         "inside a Slurm allocation: see quorba(1));\n"
         "'' for none; without it, launcher= of [run] in\n"
         "quorba.ini"},
        {false, "--no-wait",
         "end at once (exit status 2) when another run\n"
         "holds the application folder, instead of waiting"},
        {false, "--strict",
         "end with exit status 2, running nothing, when\n"
         "the definition has an error --check reports or\n"
         "an instruction folder cannot be walked (also\n"
         "strict=1 in section [run] of quorba.ini)"},
        {false, "--explain[=all]",
         "say on standard error why each selected file is\n"
         "selected; =all also why each other file tested\n"
         "is fresh (also explain=1 in [run] of quorba.ini)"},
        {false, "--report-json FILE",
         "also write the run as JSON to FILE, for scripts\n"
         "(a FIFO, a pipe or a terminal is written into;\n"
         "- is standard output, the log then going to\n"
         "standard error)"},
        {false, "--color WHEN",
         "colour the log on a terminal: auto (the default;\n"
         "not when NO_COLOR is set), always or never"},
        {true, "quorba --watch [DEFINITION]",
         "sync, then sync again whenever something the\n"
         "definition depends on changes (takes the\n"
         "options of --sync; Ctrl+C ends it)"},
        {false, "--debounce MS", "quiet this long before a sync, default 200"},
        {false, "--debounce-max MS",
         "start a sync this long after the first change\n"
         "at the latest, whatever still changes; default\n"
         "10 times the debounce"},
        {false, "--poll SECONDS",
         "rescan of folders past the system's limit of\n"
         "watches, default 2"},
        {true, "quorba --check [DEFINITION...]",
         "check definitions without running them\n"
         "(every listed one when none is named; takes\n"
         "--app-dir and --set as --sync does)"},
        {true, "quorba --list", "print the definition names, one a line"},
        {true, "quorba --where", "print the application folder in use and why"},
        {true, "quorba -h, --help", "this text"},
        {true, "quorba --version", "the version"},
    };
    return entries;
}

namespace {

// A space, a comma, "=" and "[" are not among these, so each of them ends a name.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The part of the shown text after the names: " N", " [N]", " [DEFINITION]".
std::string_view valuePart(const optionEntry& entry) {
    // Steps over names and the separators between them until something does not start with "-".
    // "-j, --jobs [N]" passes "-j" and "--jobs" and leaves "[N]"; "--explain[=all]" stops right
    // behind its name and leaves "[=all]". The separators are skipped too, so the result starts
    // with the value itself, and it is empty for "-n, --dry-run".
    std::string_view rest = entry.shown;
    // The program's name does not start with "-" and would end the search at once, making the
    // whole entry look like a value.
    if (entry.mode && rest.rfind("quorba", 0) == 0)
        rest.remove_prefix(6);
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == ','))
            ++at;
        if (at >= rest.size() || rest[at] != '-')
            break;
        // The "-" just tested is a name character itself, so each round moves on by at least one
        // and the loop ends.
        while (at < rest.size() && isNameCharacter(rest[at]))
            ++at;
    }
    return rest.substr(at);
}

} // namespace

std::vector<std::string> namesOf(const optionEntry& entry) {
    // The value is cut off first, so that a "-" inside it could not be taken for the start of a
    // name.
    std::string_view names = entry.shown.substr(0, entry.shown.size() - valuePart(entry).size());
    std::vector<std::string> found;
    std::size_t at = 0;
    // Searching for "-" also skips the program's name in a mode entry: "quorba -h, --help" gives
    // "-h" and "--help", and plain "quorba" gives an empty list. The search goes on from the end
    // of each name, so the second "-" of "--help" or the one inside "--dry-run" starts no new
    // name.
    while ((at = names.find('-', at)) != std::string_view::npos) {
        std::size_t end = at;
        while (end < names.size() && isNameCharacter(names[end]))
            ++end;
        found.emplace_back(names.substr(at, end - at));
        at = end;
    }
    return found;
}

bool showsValue(const optionEntry& entry) {
    // A mode entry never counts as showing a value, even with "[DEFINITION]" behind it, because
    // that is an argument of its own and not the value of the option --sync.
    return !entry.mode && !valuePart(entry).empty();
}

bool showsOptionalValue(const optionEntry& entry) {
    // The test for a value comes first, since front() on an empty view is undefined. "[N]" and
    // "[=all]" count as optional, "N" does not.
    return showsValue(entry) && valuePart(entry).front() == '[';
}

} // namespace quorba::cli
