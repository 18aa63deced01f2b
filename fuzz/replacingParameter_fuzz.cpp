// Input: a "parameters" section as read (lines each ended by a NUL), its
// closing empty line, then a text to substitute into. analyze must keep the
// two lists in step and account for every line; replace must be replaceAll
// key by key; replaceAll must give what searching again from the start gives,
// or, where it says it took the single pass, exactly the single pass.
#include "fuzz/propertyCheck.h"
#include "model/replacingParameter.h"
#include "model/textHelpers.h"
#include "model/trackedText.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using quorba::fuzz::require;
using quorba::model::parameterProblem;
using quorba::model::replaceAll;
using quorba::model::replacingParameter;

std::string folded(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return result;
}

std::string singlePass(std::string_view text, std::string_view find, std::string_view replacement) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, from)) {
        result.append(text.substr(from, at - from)).append(replacement);
        from = at + find.size();
    }
    result.append(text.substr(from));
    return result;
}

// Searching again from the start after every replacement, as long as that
// stays small; nullopt when it did not end within the bound.
std::optional<std::string> restarting(std::string text, std::string_view find, std::string_view replacement) {
    for (int step = 0; step < 400; ++step) {
        const std::size_t at = text.find(find);
        if (at == std::string::npos) {
            return text;
        }
        text.replace(at, find.size(), replacement);
        if (text.size() > 20000) {
            break;
        }
    }
    return std::nullopt;
}

// replaceAll on a copy of text, with every property it promises.
bool checkedReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
    const std::string before = text;
    const bool singlePassTaken = replaceAll(text, find, replacement);
    quorba::model::trackedText tracked = quorba::model::trackedText::of(before);
    require(replaceAll(tracked, find, replacement, 1) == singlePassTaken && tracked.text() == text,
            "the traced replacement gives the same text and answer");
    if (before.find(find) == std::string::npos) {
        require(!singlePassTaken && text == before, "nothing to find: unchanged, and false");
        return false;
    }
    if (singlePassTaken) {
        require(text == singlePass(before, find, replacement), "true means exactly the single pass");
    } else {
        require(text.find(find) == std::string::npos,
                "the result never holds the text to find unless the single pass was taken");
        require(replacement.find(find) == std::string_view::npos,
                "a replacement that holds the text to find is always the single pass");
        if (const std::optional<std::string> expected = restarting(before, find, replacement)) {
            require(text == *expected, "the same result as searching again from the start");
        }
    }
    return singlePassTaken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t closing = all.find(std::string_view("\0\0", 2));
    const std::string_view section = closing == std::string_view::npos ? all : all.substr(0, closing + 2);
    const std::string_view rest = closing == std::string_view::npos ? std::string_view{} : all.substr(closing + 2);

    replacingParameter table;
    std::vector<parameterProblem> problems;
    table.analyze(section, &problems);
    require(table.parameterKeys.size() == table.parameterWords.size(), "keys and values stay in step");

    // Every line up to the empty one is a parameter or a refusal, in order.
    std::vector<std::string_view> lines;
    for (std::string_view left = section; !left.empty() && left.front() != '\0';) {
        const std::size_t nul = left.find('\0');
        lines.push_back(left.substr(0, nul));
        left = nul == std::string_view::npos ? std::string_view{} : left.substr(nul + 1);
    }
    require(table.parameterKeys.size() + problems.size() == lines.size(), "every line is taken or refused");
    std::set<std::string> names;
    std::size_t taken = 0;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t equals = lines[i].find('=');
        const std::string_view name = lines[i].substr(0, equals);
        if (equals != std::string_view::npos && names.insert(folded(name)).second) {
            require(table.parameterKeys[taken] == "$(" + std::string(name) + ")", "the key is $( name )");
            require(table.parameterWords[taken] == lines[i].substr(equals + 1), "the value is all after the first =");
            ++taken;
        } else {
            require(refused < problems.size() && problems[refused].lineNumber == i + 1 &&
                        problems[refused].what == (equals == std::string_view::npos
                                                       ? parameterProblem::kind::missingEquals
                                                       : parameterProblem::kind::duplicateName),
                    "a refused line is reported with its number and reason");
            ++refused;
        }
    }

    // replace is replaceAll of each key in turn.
    std::string destination(rest);
    for (const std::string& key : table.parameterKeys) {
        destination += " " + key;
    }
    std::string replaced = destination;
    std::vector<parameterProblem> replaceProblems;
    table.replace(replaced, &replaceProblems);
    std::string stepwise = destination;
    std::size_t ownKeys = 0;
    for (std::size_t i = 0; i < table.parameterKeys.size(); ++i) {
        const std::string& key = table.parameterKeys[i];
        const std::string& word = table.parameterWords[i];
        if (checkedReplaceAll(stepwise, key, word) && word.find(key) != std::string::npos) {
            ++ownKeys;
        }
    }
    require(replaced == stepwise, "replace substitutes key by key in list order");
    require(replaceProblems.size() == ownKeys, "each value met holding its own key is reported once");

    // replaceAll with any text to find: the first line's name and value.
    if (!lines.empty()) {
        const std::size_t equals = lines[0].find('=');
        const std::string_view find = lines[0].substr(0, equals);
        const std::string_view replacement = equals == std::string_view::npos ? "" : lines[0].substr(equals + 1);
        if (!find.empty()) {
            std::string text(rest);
            checkedReplaceAll(text, find, replacement);
        }
    }

    // storeParameterWord keeps every other value in place.
    const std::size_t count = table.parameterWords.size();
    replacingParameter stored = table;
    require(!stored.storeParameterWord(0, "x") && !stored.storeParameterWord(count + 1, "x") &&
                stored.parameterWords == table.parameterWords,
            "a position outside the list changes nothing");
    if (count > 0) {
        const std::size_t n = rest.size() % count + 1;
        require(stored.storeParameterWord(n, std::string(rest)), "a position inside the list is stored");
        for (std::size_t i = 0; i < count; ++i) {
            require(stored.parameterWords[i] == (i + 1 == n ? std::string(rest) : table.parameterWords[i]),
                    "only the value at that position changes");
        }
        require(stored.parameterKeys == table.parameterKeys, "storing a value leaves the keys alone");
    }
    return 0;
}
