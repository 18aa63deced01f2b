/*
 * Puts into words why the staleness test selected a file or found it fresh. The status flags in
 * fileReason steer it: decidingTerm names one term for them, while reasonText joins a phrase for
 * each that applies, or explains with freshText when none is set. The helpers below turn file
 * times into UTC text and the gap between two times into a short span.
 */
#include "run/fileReason.h"

#include "model/processingInstruction.h"
#include "model/textHelpers.h"
#include "run/fileSelection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorba::run {

namespace {

// Cuts the folder off a path below it: with "/w", "/w/a.txt" is shown as "a.txt". The character
// after the folder must be a separator, so "/work/a.txt" stays whole, and so does the folder
// itself.
std::string shownPath(std::string_view path, std::string_view decidedFolder, model::PathStyle style) {
    std::string_view shown = path;
    if (!decidedFolder.empty() && path.size() > decidedFolder.size() + 1 && path.starts_with(decidedFolder) &&
        path[decidedFolder.size()] == style.separator) {
        shown = path.substr(decidedFolder.size() + 1);
    }
    std::string text;
    model::appendVisible(text, shown);
    return text;
}

// The invalid bit counts as a yes to any term asked about.
bool tests(std::int32_t terms, std::int32_t bit) { return (terms & (bit | model::term::invalid)) != 0; }

// Later minus earlier, in seconds and nanoseconds (0..999999999).
std::pair<std::int64_t, std::int64_t> difference(const platform::fileStatus& later,
                                                 const platform::fileStatus& earlier) {
    std::int64_t seconds = later.seconds - earlier.seconds;
    std::int64_t nanoseconds = later.nanoseconds - earlier.nanoseconds;
    // Borrows one second: 5 s 100 ns minus 3 s 200 ns gives 2 and -100, then 1 s and 999999900 ns.
    // One borrow is enough while both inputs stay below a full second.
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += 1'000'000'000;
    }
    return {seconds, nanoseconds};
}

// Goes through the conditions in order, and each step relies on the returns before it: the
// target's time is read only once it is known to be found, and the source's likewise. Emptiness
// and age are mentioned as tested only if the terms ask for them.
std::string freshText(const fileReason& why, const std::string& target, const std::string& source) {
    if (why.target.empty()) {
        return "fresh: it names no target, and only the term \"none\" selects such a file";
    }
    if (!why.targetFound) {
        return "fresh: target " + target + " does not exist, and its terms lack \"none\"";
    }
    std::string text = "fresh: target " + target + " (" + fileTimeText(*why.targetFound) + ") exists";
    if (tests(why.terms, model::term::zeroKb)) {
        text += ", is not empty";
    }
    if (!tests(why.terms, model::term::old)) {
        return text + ", and its terms lack \"old\"";
    }
    if (!why.sourceFound) {
        return text + ", and no source of it exists";
    }
    return text + ", and is not older than its newest source " + source + " (" + fileTimeText(*why.sourceFound) +
           ")";
}

} // namespace

void fileReason::clear() {
    statusFlags = 0;
    terms = 0;
    target.clear();
    targetFound.reset();
    source.clear();
    sourceFound.reset();
    failedBefore.clear();
}

// The order decides when several flags are set: with zeroKb and old together this gives "0kb",
// while reasonText tells both.
const char* decidingTerm(const fileReason& why) {
    if (why.statusFlags & status::none) {
        return "none";
    }
    if (why.statusFlags & status::zeroKb) {
        return "0kb";
    }
    if (why.statusFlags & status::old) {
        return "old";
    }
    return (why.statusFlags & status::failedBefore) ? "failedBefore" : "fresh";
}

std::string reasonText(const fileReason& why, std::string_view decidedFolder, model::PathStyle style) {
    const std::string target = shownPath(why.target, decidedFolder, style);
    const std::string source = shownPath(why.source, decidedFolder, style);
    if (why.statusFlags == 0) {
        return freshText(why, target, source);
    }
    std::string text;
    // Puts ", and " before each part but the first, so the parts below need not know which of them
    // apply.
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", and ") + part; };
    if (why.statusFlags & status::none) {
        add(why.target.empty() ? "it names no target, and the term \"none\" selects such a file at every run"
                               : "target " + target + " does not exist");
    }
    if (why.statusFlags & status::zeroKb) {
        add("target " + target + " is empty");
    }
    // The span is worked out from both times, so both must have been found.
    if ((why.statusFlags & status::old) && why.sourceFound && why.targetFound) {
        const auto [seconds, nanoseconds] = difference(*why.sourceFound, *why.targetFound);
        add("source " + source + " is newer than target " + target + " by " + spanText(seconds, nanoseconds));
    }
    if (why.statusFlags & status::failedBefore) {
        std::string reason;
        // The reason may hold control characters, which are made visible here as in the paths.
        model::appendVisible(reason, why.failedBefore);
        add("its command failed at the last run" + (reason.empty() ? std::string() : " (" + reason + ")"));
    }
    return text;
}

std::string utcTimeText(std::int64_t seconds, std::int64_t nanoseconds, int fractionDigits) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds{seconds}};
    // floor rounds towards the past also before 1970, which keeps the time of day positive: -1
    // second gives 1969-12-31T23:59:59Z.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string shown = text;
    // Nanoseconds outside one second are left out instead of being carried into the seconds.
    if (fractionDigits != 0 && nanoseconds >= 0 && nanoseconds < 1'000'000'000) {
        // Padded to nine digits so that leading zeros count: 40000000 becomes "040000000" and is
        // shown as ".04".
        std::snprintf(text, sizeof text, "%09lld", static_cast<long long>(nanoseconds));
        std::string fraction = text;
        if (fractionDigits < 0) {
            // For a whole second no digit but 0 is found; npos + 1 wraps to 0, the whole string is
            // erased and no "." is written.
            fraction.erase(fraction.find_last_not_of('0') + 1);
        } else {
            // Cuts without rounding, and more than nine digits are not made up: 3 digits of
            // 250000000 give "250".
            fraction.resize(std::min<std::size_t>(std::size_t(fractionDigits), fraction.size()));
        }
        shown += fraction.empty() ? "" : "." + fraction;
    }
    return shown + "Z";
}

std::string spanText(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 1) {
        char text[32];
        // From a millisecond up, three significant digits of a second are shown, as "0.25 s" for
        // 250000000; below that, the plain count, as "999999 ns".
        if (nanoseconds >= 1'000'000) {
            std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(nanoseconds) / 1e9);
        } else {
            std::snprintf(text, sizeof text, "%lld ns", static_cast<long long>(nanoseconds));
        }
        return text;
    }
    struct unit {
        std::int64_t length;
        const char* name;
    };
    // Must run from the largest unit to the smallest: the first that fits is taken, and the entry
    // after it serves as the second unit.
    static constexpr unit units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    for (std::size_t i = 0; i < std::size(units); ++i) {
        if (seconds < units[i].length) {
            continue;
        }
        std::string text = std::to_string(seconds / units[i].length) + " " + units[i].name;
        // 192 seconds give 192 / 60 = 3 min and a rest of 12 s. What is smaller than the second
        // unit is dropped, so 3605 seconds show as "1 h", without the 5 s.
        const std::int64_t rest = i + 1 < std::size(units) ? (seconds % units[i].length) / units[i + 1].length : 0;
        if (rest > 0) {
            text += " " + std::to_string(rest) + " " + units[i + 1].name;
        }
        return text;
    }
    return "0 s";
}

} // namespace quorba::run
