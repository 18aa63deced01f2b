/*
 * Builds a table of "$(name)" keys and their values from a section of NUL-ended lines and puts
 * those values into texts. analyze fills two parallel lists, and replacement walks them by index,
 * so equal length and order matter throughout. Plain and tracked texts share one template,
 * replaceKeys, which checks growth before each key is put in. expandValues runs the same
 * replacement on the table's own values. Problems are collected in a list the caller may leave
 * out, and describe turns one into a message.
 */
#include "model/replacingParameter.h"

#include "model/textHelpers.h"

#include <algorithm>
#include <unordered_map>

namespace quorba::model {

namespace {

std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = asciiLower(c);
    }
    return folded;
}

// Both overloads take the position so that replaceKeys can make one call for either text type; a
// plain text has nowhere to record it.
bool replaceNumbered(std::string& text, std::string_view key, std::string_view value, std::size_t) {
    return replaceAll(text, key, value);
}

bool replaceNumbered(trackedText& text, std::string_view key, std::string_view value, std::size_t number) {
    return replaceAll(text, key, value, static_cast<std::uint32_t>(number));
}

const std::string& textOf(const std::string& text) { return text; }
const std::string& textOf(const trackedText& text) { return text.text(); }

// Whether putting value in for every key would make text longer than limit.
bool growsPastBound(const std::string& text, std::string_view key, std::string_view value, std::size_t limit) {
    if (value.size() <= key.size()) {
        return false;
    }
    // The min keeps this unsigned subtraction from wrapping when text is already longer than
    // limit.
    const std::size_t room = limit - std::min(text.size(), limit);
    const std::size_t growth = value.size() - key.size();
    // An upper bound that spares the scan: 100 bytes hold at most 25 keys of 4 bytes, so a 10-byte
    // value adds at most 25 * 6 = 150. The key must not be empty, since its size is the divisor.
    if (text.size() / key.size() * growth <= room) {
        return false; // not even a text made of keys could
    }
    std::size_t added = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        added += growth;
        if (added > room) {
            return true;
        }
    }
    return false;
}

void report(std::vector<parameterProblem>* problems, parameterProblem problem) {
    if (problems != nullptr) {
        problems->push_back(std::move(problem));
    }
}

} // namespace

void replacingParameter::analyze(std::string_view strParameters, std::vector<parameterProblem>* problems) {
    // Names already taken, folded, with their first spelling. Earlier keys of
    // the table count too, so the lists can never hold two equal names.
    std::unordered_map<std::string, std::string> takenNames;
    for (const std::string& key : parameterKeys) {
        // Strips "$(" and ")": for "$(in)", 5 bytes long, this takes 2 bytes from offset 2. Keys
        // put in the table by other means must have the same form.
        const std::string_view name = std::string_view(key).substr(2, key.size() - 3);
        takenNames.emplace(foldedName(name), std::string(name));
    }

    std::size_t place = 0;
    std::size_t lineNumber = 0;
    while (place < strParameters.size()) {
        const std::size_t end = strParameters.find('\0', place);
        if (end == place) {
            break; // the empty line that ends the section
        }
        // A text without its closing empty line still gives its last line.
        const std::string_view line =
            strParameters.substr(place, end == std::string_view::npos ? std::string_view::npos : end - place);
        place = end == std::string_view::npos ? strParameters.size() : end + 1;
        // Counted before the checks, so refused lines keep their number and later reports still
        // match the section.
        ++lineNumber;

        // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            report(problems, {parameterProblem::kind::missingEquals, lineNumber, std::string(line)});
            continue;
        }
        const std::string_view name = line.substr(0, equals);
        // emplace leaves an existing entry alone, so earlier->second is still the first spelling
        // when the name repeats.
        const auto [earlier, isNew] = takenNames.emplace(foldedName(name), std::string(name));
        if (!isNew) {
            report(problems, {parameterProblem::kind::duplicateName, lineNumber, std::string(line), earlier->second});
            continue;
        }
        parameterKeys.push_back("$(" + std::string(name) + ")");
        parameterWords.emplace_back(line.substr(equals + 1));
    }
}

bool replacingParameter::replace(std::string& strDst, std::vector<parameterProblem>* problems) const {
    return replaceKeys(strDst, problems, maxExpandedSize);
}

bool replacingParameter::replace(trackedText& text, std::vector<parameterProblem>* problems) const {
    return replaceKeys(text, problems, maxExpandedSize);
}

bool replacingParameter::replace(trackedText& text, std::vector<parameterProblem>* problems, std::size_t room) const {
    return replaceKeys(text, problems, room);
}

template <class Text>
bool replacingParameter::replaceKeys(Text& text, std::vector<parameterProblem>* problems, std::size_t room) const {
    const std::size_t count = parameterKeys.size();
    // A definition may be long; what its parameters add is bounded.
    const std::size_t limit = textOf(text).size() + room;
    // List order decides what nests: with $(a) = "x$(b)" before $(b) = "y", the text "$(a)"
    // becomes "x$(b)" and then "xy". With $(b) listed first, its turn is over before $(a) brings
    // it in, and "$(b)" stays.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& key = parameterKeys[i];
        const std::string& word = parameterWords[i];
        // Asked before replacing, so that an oversized text is refused without first being built.
        if (growsPastBound(textOf(text), key, word, limit)) {
            report(problems, {parameterProblem::kind::tooLong, 0, key});
            return false;
        }
        // The replacement must stay on the left of the &&, as it has to run for every key. Its
        // true result alone is not enough to report: replaceAll also answers true when it falls
        // back to a single pass because restarting took too much work.
        if (replaceNumbered(text, key, word, i + 1) && word.find(key) != std::string::npos) {
            report(problems, {parameterProblem::kind::holdsOwnKey, 0, key});
        }
        // Occurrences formed anew can add a little more than one pass does.
        if (textOf(text).size() > limit) {
            report(problems, {parameterProblem::kind::tooLong, 0, key});
            return false;
        }
    }
    return true;
}

bool replacingParameter::storeParameterWord(std::size_t n, std::string text) {
    if (n < 1 || n > parameterWords.size()) {
        return false;
    }
    parameterWords[n - 1] = std::move(text);
    return true;
}

std::size_t replacingParameter::findParameter(std::string_view name) const {
    // The whole key is built once and compared, so the stored keys need not be taken apart.
    const std::string key = "$(" + std::string(name) + ")";
    for (std::size_t i = 0; i < parameterKeys.size(); ++i) {
        if (equalIgnoringCase(parameterKeys[i], key)) {
            return i + 1;
        }
    }
    return 0;
}

bool replacingParameter::setParameter(std::string_view name, std::string text) {
    const std::size_t position = findParameter(name);
    // The && moves text only once a position is found; 0 means there is none.
    return position != 0 && storeParameterWord(position, std::move(text));
}

bool replacingParameter::expandValues(std::vector<parameterProblem>* problems) {
    const std::size_t count = std::min(parameterKeys.size(), parameterWords.size());
    for (std::size_t i = 1; i <= count; ++i) {
        if (parameterWords[i - 1].find("$(") == std::string::npos) {
            continue; // every key begins so: nothing to put in, and a long value is not copied
        }
        // Works on a copy, because replace reads parameterWords while it runs, and a failed
        // expansion must leave the stored value as it was.
        std::string value = parameterWords[i - 1];
        if (!replace(value, problems)) {
            if (problems != nullptr) {
                // replace returns false only right after adding a tooLong problem, so the last
                // entry is that one. Its line holds the key put in, which moves to earlierName
                // before line is overwritten with the key of the value being expanded.
                parameterProblem& tooLong = problems->back();
                tooLong.earlierName = std::move(tooLong.line);
                tooLong.line = parameterKeys[i - 1];
            }
            return false;
        }
        storeParameterWord(i, std::move(value));
    }
    return true;
}

std::string describe(const parameterProblem& problem, std::string_view definitionName) {
    std::string message(definitionName);
    message += ": ";
    switch (problem.what) {
    case parameterProblem::kind::missingEquals:
        message +=
            "parameter line " + std::to_string(problem.lineNumber) + " \"" + problem.line + "\" has no \"=\": ignored";
        break;
    case parameterProblem::kind::duplicateName:
        message += "parameter line " + std::to_string(problem.lineNumber) + " \"" + problem.line +
                   "\" repeats the name \"" + problem.earlierName + "\": ignored";
        break;
    case parameterProblem::kind::holdsOwnKey:
        message += "the value of " + problem.line + " holds " + problem.line + " itself: replaced once";
        break;
    case parameterProblem::kind::positionOutOfRange:
        // For this kind lineNumber carries the position asked for, not a line.
        message += "there is no parameter number " + std::to_string(problem.lineNumber) + ": value not stored";
        break;
    case parameterProblem::kind::tooLong:
        // An empty earlierName means that a text grew too long; expandValues fills it in when it
        // was a value. The 64 MiB in both wordings is written out by hand and has to follow
        // maxExpandedSize if that changes.
        message += problem.earlierName.empty()
                       ? "putting in " + problem.line + " makes the text longer by more than 64 MiB: nothing is run"
                       : "the value of " + problem.line + " grows by more than 64 MiB when " + problem.earlierName +
                             " is put in: nothing is run";
        break;
    }
    return message;
}

} // namespace quorba::model
