/*
 * Finds usage faults in the words of a command line before the real parser runs. findUsageFault
 * walks the words once, looks each option up in the given shapes and returns the message for the
 * first fault. For an unknown option the message may carry a suggestion from nearestName, which
 * ranks the known names by editDistance.
 */
#include "cli/optionWords.h"

#include <algorithm>
#include <map>

namespace quorba::cli {

namespace {

// Edit distance counting a swap of two neighbours as one edit.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the least number of edits that turn the first i characters of a into the first j
    // of b; row and column 0 are plain deletions and insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours crossed over cost one edit on top of what came before them: "--lsit"
            // is 1 away from "--list", where two changes would make 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

const optionShape* findOption(const std::vector<optionShape>& options, std::string_view name) {
    for (const optionShape& option : options) {
        if (std::find(option.names.begin(), option.names.end(), name) != option.names.end())
            return &option;
    }
    return nullptr;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string unknownOption(std::string_view name, const std::vector<optionShape>& options) {
    std::string message = "unknown option " + quoted(name);
    if (auto near = nearestName(name, options))
        message += "; did you mean " + *near + "?";
    return message;
}

std::string needsValue(const optionShape& option, std::string_view name) {
    return std::string(name) + " needs " + (option.what.empty() ? "a value" : option.what);
}

} // namespace

std::optional<std::string> nearestName(std::string_view unknown, const std::vector<optionShape>& options) {
    std::optional<std::string> best;
    // Holds a meaning only once best is set.
    std::size_t bestDistance = 0;
    for (const optionShape& option : options) {
        for (const std::string& name : option.names) {
            if (name.size() < 3)
                continue; // "-h" is near everything short
            const std::size_t distance = editDistance(unknown, name);
            // The strict comparison keeps the earlier declared name on a tie.
            if (!best || distance < bestDistance) {
                best = name;
                bestDistance = distance;
            }
        }
    }
    // A third of the name's length may differ, but at least 1 and at most 2 edits: "--set" (5
    // characters) allows 1, "--sync" (6) allows 2. Beyond that a suggestion would be a guess.
    if (best && bestDistance <= std::max<std::size_t>(1, std::min<std::size_t>(2, best->size() / 3)))
        return best;
    return std::nullopt;
}

std::optional<std::string> findUsageFault(const std::vector<optionShape>& options,
                                          const std::vector<std::string_view>& words) {
    // Counts by option, not by spelling, so "-j" and "--jobs" add up. The keys point into options,
    // which must not change during the walk.
    std::map<const optionShape*, int> seen;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word == "--")
            break; // the rest are names, whatever they look like
        // Plain words and a lone "-" are no options and pass.
        if (word.size() < 2 || word[0] != '-')
            continue;
        // Only a word with two dashes is split at "="; one with a single dash is looked up whole.
        const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string_view::npos;
        const std::string_view name = word.substr(0, equals);
        const optionShape* option = findOption(options, name);
        if (!option)
            return unknownOption(name, options);
        if (!option->takesValue && equals != std::string_view::npos) {
            return std::string(name) + " takes no value after \"=\"; write " + std::string(name) + " " +
                   std::string(word.substr(equals + 1));
        }
        if (option->takesValue && equals == std::string_view::npos) {
            // A known option or a word starting with "--" is no value, so "--app-dir --sync" lacks
            // its folder, while the "-1" in "--level -1" is taken as the value.
            const bool valueFollows =
                i + 1 < words.size() && !findOption(options, words[i + 1]) && words[i + 1].rfind("--", 0) != 0;
            // Steps over the value, so that it is not itself checked as an option.
            if (valueFollows)
                ++i;
            else if (!option->valueOptional)
                return needsValue(*option, name);
        }
        // A repeated flag is harmless and passes; a second value for an option that takes one is a
        // fault.
        if (++seen[option] > 1 && option->takesValue && !option->repeatable)
            return std::string(name) + " is given more than once";
    }
    return std::nullopt;
}

} // namespace quorba::cli
