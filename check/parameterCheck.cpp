/*
 * Runs the program's own parameter table over a definition and turns the problems it reports into
 * findings with file places. Construction reads the table and records which line each entry came
 * from; after that values can be replaced, expanded and put into texts. Keys reported as holding
 * themselves are remembered across these calls, so the search for leftover keys belongs after the
 * substitution, or it would report them a second time. Once the values have been forgotten, the
 * table can still name and place its keys but no longer substitute.
 */
#include "check/parameterCheck.h"

#include "model/textHelpers.h"

#include <algorithm>
#include <unordered_map>

namespace quorba::check {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The error of a text or value that grew past the bound.
std::string pastTheBound(const model::parameterProblem& tooLong) {
    // An empty earlierName means that a text grew when the key in line was put in; otherwise the
    // value of line grew when earlierName was put into it. The 64 MiB is written out in the words
    // and not taken from model::maxExpandedSize, so the two have to be kept in step.
    return (tooLong.earlierName.empty()
                ? "putting in " + quoted(tooLong.line) + " makes the text longer by more than 64 MiB"
                : "the value of " + quoted(tooLong.line) + " grows by more than 64 MiB when " +
                      quoted(tooLong.earlierName) + " is put in") +
           ": expected values that expand to less, so a run refuses the definition and runs nothing";
}

// The result is a view into the given text and must not outlive it. Text made up of blanks gives
// an empty view.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

parameterCheck::parameterCheck(std::string_view sectionText, const settings::profileSection* parameterSection,
                               const profileDocument& source, std::vector<finding>& sink)
    : section(parameterSection), document(source), findings(sink) {
    std::vector<model::parameterProblem> problems;
    // sectionText and section are two forms of the same lines: the table is read from the first,
    // places come from the second. Without a section the findings have no exact place and the
    // loops over lines do nothing.
    parameters.analyze(sectionText, &problems);

    std::set<std::size_t> refused;
    for (const model::parameterProblem& problem : problems) {
        // Line numbers count from 1, so 0 stands for a problem that has no line; without this test
        // the subtraction below would wrap around.
        if (problem.lineNumber == 0) {
            continue;
        }
        const std::size_t lineIndex = problem.lineNumber - 1;
        // The search for the earlier name skips the lines collected so far, so it relies on the
        // problems coming in the order of their lines.
        refused.insert(lineIndex);
        if (problem.what == model::parameterProblem::kind::missingEquals) {
            findings.push_back({severity::error, linePlace(lineIndex),
                                "parameter line without \"=\": expected NAME=VALUE, found " +
                                    quoted(excerpt(problem.line)) + "; the line is ignored"});
        } else if (problem.what == model::parameterProblem::kind::duplicateName) {
            const std::string_view name = std::string_view(problem.line).substr(0, problem.line.find('='));
            std::string earlier;
            if (section != nullptr) {
                for (std::size_t i = 0; i < lineIndex && i < section->lines.size(); ++i) {
                    const std::string_view text = section->lines[i].text;
                    if (!refused.contains(i) && text.find('=') != std::string_view::npos &&
                        model::equalIgnoringCase(text.substr(0, text.find('=')), name)) {
                        // Gives the line in the file, not in the section. For "A=1" followed by
                        // "a=2" the second has index 1, and the search finds "A" at index 0.
                        earlier = " of line " + std::to_string(linePlace(i).line);
                        break;
                    }
                }
            }
            findings.push_back({severity::error, linePlace(lineIndex),
                                "duplicate parameter name " + quoted(name) +
                                    ": expected a name not used before, found the name" + earlier +
                                    " again (case is ignored); the line is ignored"});
        }
    }

    // The table holds the lines it did not refuse, in their order.
    const std::size_t lineCount = section != nullptr ? section->lines.size() : 0;
    // Pairs entry n of the table with the n-th line not refused. For "A=1", "bad", "B=2" index 1
    // is refused and entryLines becomes 0, 2, so the second key leads to the third line. It never
    // gets longer than the list of keys, which entryPlace relies on.
    for (std::size_t i = 0; i < lineCount && entryLines.size() < parameters.parameterKeys.size(); ++i) {
        if (!refused.contains(i)) {
            entryLines.push_back(i);
        }
    }

    for (std::size_t i = 0; i < lineCount; ++i) {
        const std::string_view text = section->lines[i].text;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || refused.contains(i)) {
            continue;
        }
        // The comparisons with 0 and the size keep the lookups inside the line when "=" is its
        // first or last character.
        const bool before = equals > 0 && isBlank(text[equals - 1]);
        const bool after = equals + 1 < text.size() && isBlank(text[equals + 1]);
        if (!before && !after) {
            continue;
        }
        // Blanks before "=" belong to the key: "DIR =x" defines "$(DIR )", so "$(DIR)" finds
        // nothing. The trimmed form is shown beside it, as that is what texts are likely to hold.
        const std::string key = "$(" + std::string(text.substr(0, equals)) + ")";
        const std::string plainKey = "$(" + std::string(withoutBlanks(text.substr(0, equals))) + ")";
        std::string message = std::string(before && after ? "blanks around"
                                          : before        ? "blank before"
                                                          : "blank after") +
                              " \"=\": expected NAME=VALUE, found ";
        if (before) {
            message += "the key " + quoted(key) + " (so " + quoted(plainKey) + " is never replaced)";
        }
        if (after) {
            message += std::string(before ? " and " : "") + "a value that begins with a blank";
        }
        findings.push_back({severity::warning, linePlace(i), message});
    }
}

filePlace parameterCheck::linePlace(std::size_t lineIndex) const {
    if (section == nullptr || section->lines.empty()) {
        return {};
    }
    // An index past the end is held at the last line. Without any lines the place is a default
    // one.
    return document.placeOf(section->lines[std::min(lineIndex, section->lines.size() - 1)].offset);
}

bool parameterCheck::setValue(std::string_view name, std::string_view value) {
    // Positions count from 1 and 0 means no such name, so position 1 is parameterWords[0].
    const std::size_t position = parameters.findParameter(name);
    if (position == 0) {
        return false;
    }
    // The run's own table is passed as edits: most values are the file's.
    return parameters.parameterWords[position - 1] == value || parameters.storeParameterWord(position, std::string(value));
}

bool parameterCheck::expandValues() {
    std::vector<model::parameterProblem> problems;
    const bool expanded = parameters.expandValues(&problems);
    // Reported whether or not the expansion succeeded, as a value holding its own key is a finding
    // in either case.
    reportProblems(problems);
    return expanded;
}

model::result<model::trackedText> parameterCheck::substitute(std::string text) {
    model::trackedText tracked = model::trackedText::of(std::move(text));
    std::vector<model::parameterProblem> problems;
    const bool substituted = parameters.replace(tracked, &problems);
    reportProblems(problems);
    if (!substituted) {
        // The bound's problem has then been reported as a finding too; the failure tells the
        // caller that there is no text to go on with.
        return model::failure{pastTheBound(problems.back())}; // replace ends at the bound's problem
    }
    return tracked;
}

// Substitutes line by line, so that each piece stays small, while offsets and the growth bound run
// on over the whole text. Each line is ended by '\0' and one more closes the text: "ab" and "c"
// become "ab\0c\0\0", the second line starting at offset 3. Offsets count the lines as written,
// not as substituted. Without a section the result is the single closing '\0'.
model::result<model::trackedText> parameterCheck::substituteLines(const settings::profileSection* lines, bool lastUse) {
    std::string text;
    model::trackedText::builder origins;
    std::vector<model::parameterProblem> problems;
    std::size_t offset = 0;   // in the joined text
    std::ptrdiff_t grown = 0; // by the parameters so far, as the run counts it over the whole text
    // Room for what the keys written in the text will make of it, so that a
    // large text is not grown by doubling: two spans for each key and one
    // for each line.
    std::unordered_map<std::string_view, std::ptrdiff_t> growthOf;
    for (std::size_t i = 0; i < parameters.parameterKeys.size(); ++i) {
        // Signed, because a value may be shorter than its key. The map holds views into
        // parameterKeys, which must stay unchanged while it is used.
        growthOf.emplace(parameters.parameterKeys[i],
                         static_cast<std::ptrdiff_t>(parameters.parameterWords[i].size()) -
                             static_cast<std::ptrdiff_t>(parameters.parameterKeys[i].size()));
    }
    std::ptrdiff_t size = 1;
    std::size_t keys = 0;
    std::size_t lastKeyed = 0; // 1 + the last line holding a key
    for (std::size_t i = 0; lines != nullptr && i < lines->lines.size(); ++i) {
        const std::string_view line = lines->lines[i].text;
        size += static_cast<std::ptrdiff_t>(line.size()) + 1;
        lastKeyed = line.find("$(") != std::string_view::npos ? i + 1 : lastKeyed;
        // Only an estimate: keys that come in through values are not counted, and a wrong sum
        // costs memory or a move, not a wrong result. For "x$(A)" with the value "hello" it is 1 +
        // 6 + 1 = 8, which is "xhello" and two '\0'.
        for (std::size_t at = line.find("$("); at != std::string_view::npos; at = line.find("$(", at + 2)) {
            const auto known = growthOf.find(line.substr(at, line.find(')', at) - at + 1));
            size += known != growthOf.end() ? known->second : 0;
            ++keys;
        }
    }
    text.reserve(static_cast<std::size_t>(std::max<std::ptrdiff_t>(size, 1)));
    origins.reserve(2 * keys + (lines != nullptr ? lines->lines.size() : 0) + 2);
    const auto lineEnd = [&] {
        text += '\0';
        origins.append(offset++, 1, 0, false);
    };
    for (std::size_t i = 0; lines != nullptr && i < lines->lines.size(); ++i) {
        const std::string_view line = lines->lines[i].text;
        model::trackedText piece = model::trackedText::of(std::string(line), offset);
        // What earlier lines have grown by is taken off the room for this one. If they shrank the
        // text, used is 0 and not negative, so a line never gets more than the full bound.
        const auto used = static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(grown, 0, static_cast<std::ptrdiff_t>(model::maxExpandedSize)));
        if (!parameters.replace(piece, &problems, model::maxExpandedSize - used)) {
            reportProblems(problems);
            return model::failure{pastTheBound(problems.back())}; // replace ends at the bound's problem
        }
        grown += static_cast<std::ptrdiff_t>(piece.text().size()) - static_cast<std::ptrdiff_t>(line.size());
        // With lastUse the caller gives up later substitutions. If no line holds "$(", lastKeyed
        // stays 0 and the values are kept.
        if (lastUse && i + 1 == lastKeyed) {
            forgetValues(); // no later line holds a key: a long value is not held beside the piece and the text
        }
        origins.appendFrom(piece, 0, piece.text().size());
        text += piece.text();
        offset += line.size();
        lineEnd();
    }
    lineEnd();
    reportProblems(problems);
    return origins.finish(std::move(text));
}

void parameterCheck::forgetValues() {
    for (std::string& value : parameters.parameterWords) {
        // Swapping with a fresh string hands the memory over to be freed, whereas clear would
        // usually keep it. The keys stay, as entryPlace and checkLeftovers look them up.
        std::string().swap(value);
    }
}

filePlace parameterCheck::entryPlace(std::string_view key) const {
    // An unknown key gives the index one past the last key, which is outside entryLines too, and
    // so a default place.
    const auto entry = std::find(parameters.parameterKeys.begin(), parameters.parameterKeys.end(), key);
    const std::size_t index = static_cast<std::size_t>(entry - parameters.parameterKeys.begin());
    return index < entryLines.size() ? linePlace(entryLines[index]) : filePlace{};
}

void parameterCheck::reportProblems(const std::vector<model::parameterProblem>& problems) {
    for (const model::parameterProblem& problem : problems) {
        if (problem.what == model::parameterProblem::kind::tooLong) {
            findings.push_back({severity::error, entryPlace(problem.line), pastTheBound(problem)});
            continue;
        }
        // The set makes this error appear once for each key, however many lines or texts run into
        // it. Other kinds of problem are passed over here.
        if (problem.what != model::parameterProblem::kind::holdsOwnKey ||
            !reportedOwnKeys.insert(problem.line).second) {
            continue;
        }
        findings.push_back({severity::error, entryPlace(problem.line),
                            "the value of " + quoted(problem.line) + " holds its own key: expected a value without " +
                                quoted(problem.line) +
                                ", found it there, so it is replaced once and stays in the text"});
    }
}

void parameterCheck::checkLeftovers(const model::trackedText& substituted,
                                    const std::function<filePlace(std::size_t)>& placeOf) {
    const std::string& text = substituted.text();
    // The same key at the same original offset is reported once, even if values brought it there
    // several times.
    std::set<std::pair<std::size_t, std::string>> seen;
    for (std::size_t at = text.find("$("); at != std::string::npos; at = text.find("$(", at + 2)) {
        const std::size_t close = text.find(')', at + 2);
        if (close == std::string::npos) {
            // Without a ")" from here on no later "$(" can be closed either, so the search ends.
            break;
        }
        // In "$($(A))" the first "$(" at 0 meets another at 2 before the ")" at 5, so it is passed
        // over and the next round reads "$(A)".
        const std::size_t inner = text.find("$(", at + 2);
        if (inner != std::string::npos && inner < close) {
            continue; // the innermost "$(" names the key
        }
        const std::string key = text.substr(at, close - at + 1);
        if (reportedOwnKeys.contains(key) || !seen.insert({substituted.originOf(at), key}).second) {
            continue;
        }
        // 0 means the key was written in the text itself; otherwise it is 1 + the index of the
        // parameter whose value brought it in.
        const std::uint32_t by = substituted.insertedBy(at);
        const std::string through =
            by > 0 && by <= parameters.parameterKeys.size()
                ? " (brought in by the value of " + quoted(parameters.parameterKeys[by - 1]) + ")"
                : std::string();
        const auto known = std::find(parameters.parameterKeys.begin(), parameters.parameterKeys.end(), key);
        std::string message;
        if (known != parameters.parameterKeys.end()) {
            message = quoted(key) + through +
                      " stays in the text: it came in after the parameter's own replacement was done "
                      "(parameters are replaced in the order of their lines)";
        } else {
            message = "unknown parameter " + quoted(key) + through +
                      ": expected the name of a line in [parameters], found none, so it stays in the text";
            // Cuts off "$(" and ")" and compares without outer blanks and case: "$(Dir )" becomes
            // "Dir" and leads to a hint at "$(DIR)". The first such key is named, the rest are not
            // looked at.
            const std::string_view name = withoutBlanks(std::string_view(key).substr(2, key.size() - 3));
            for (const std::string& candidate : parameters.parameterKeys) {
                if (model::equalIgnoringCase(withoutBlanks(std::string_view(candidate).substr(2, candidate.size() - 3)),
                                             name)) {
                    message += " (there is " + quoted(candidate) + ": keys are matched with case and blanks)";
                    break;
                }
            }
        }
        findings.push_back({severity::warning, placeOf(substituted.originOf(at)), message});
    }
}

} // namespace quorba::check
