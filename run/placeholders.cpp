/*
 * Turns one file's folder and name into six placeholder texts and puts them, together with date
 * texts, into templates and split command words. compute has to run for a file before its values
 * are used. Both ways of filling go through appendFilled, which looks for "$" and asks a callable
 * what stands there: apply offers the file placeholders only, while fillWords tries those first
 * and then the date ones. The two public fill functions differ only in whether fillWords may empty
 * the words it reads.
 */
#include "run/placeholders.h"

#include "model/textHelpers.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace quorba::run {

// The fields are overwritten one after another while both views are still being read, so neither
// may point into this object's own texts.
void filePlaceholders::compute(std::string_view relativeFolder, std::string_view name, model::PathStyle style) {
    std::size_t dot = name.find('.');
    // The dot belongs to this part: "page.en.html" has its first dot at 4 and gives "page.",
    // ".htaccess" gives ".", and "Makefile" stays whole.
    std::string_view upToDot = dot == std::string_view::npos ? name : name.substr(0, dot + 1);

    atFile.assign(relativeFolder).append(name);
    atFolder.assign(relativeFolder);
    slashName.assign(1, style.separator).append(name);
    slashStem.assign(1, style.separator).append(upToDot);
    if (dot == std::string_view::npos) {
        extension.clear();
    } else {
        extension.assign(name.substr(dot));
    }
    stem.assign(relativeFolder).append(upToDot);
}

namespace {

struct placeholderKey {
    std::string_view text;
    // A pointer to member, so that one constant table serves every object; valueAt binds it to its
    // own.
    std::string filePlaceholders::*value;
};

// A placeholder whose text begins another one's comes before it.
constexpr placeholderKey fileKeys[] = {
    {"$/@.", &filePlaceholders::slashStem}, {"$@/", &filePlaceholders::atFolder}, {"$/@", &filePlaceholders::slashName},
    {"$.@", &filePlaceholders::extension},  {"$@.", &filePlaceholders::stem},     {"$@", &filePlaceholders::atFile},
};

struct dateKey {
    std::string_view text;
    std::string datePlaceholders::*value;
};

// The first match wins, so "$yyyy" stands before "$yy": the other way round, 2024 would turn
// "$yyyy" into "24yy".
constexpr dateKey dateKeys[] = {
    {"$yyyy", &datePlaceholders::year},
    {"$yy", &datePlaceholders::shortYear},
    {"$mm", &datePlaceholders::month},
    {"$dd", &datePlaceholders::day},
};

// Appends text to out with each placeholder valueAt knows replaced; what
// goes in is never looked at again. filled hears where each value went in.
template <class ValueAt, class Filled = void (*)(const std::string*, std::size_t)>
void appendFilled(std::string_view text, std::string& out, ValueAt&& valueAt,
                  Filled&& filled = [](const std::string*, std::size_t) {}) {
    // Everything in text before done is already in out, as itself or as a value.
    std::size_t done = 0;
    for (std::size_t dollar = text.find('$'); dollar != std::string_view::npos; dollar = text.find('$', done)) {
        std::size_t length = 0;
        const std::string* value = valueAt(text.substr(dollar), length);
        if (value == nullptr) {
            // Only the "$" is passed over, not what follows it, so in "$$yy" the second "$" still
            // begins a placeholder.
            out.append(text.substr(done, dollar + 1 - done));
            done = dollar + 1;
            continue;
        }
        out.append(text.substr(done, dollar - done));
        // Called before the value is appended, while out.size() is still the place where it will
        // start.
        filled(value, out.size());
        out.append(*value);
        done = dollar + length;
    }
    out.append(text.substr(done));
}

} // namespace

// The pointer leads into this object and shows new text after the next compute.
const std::string* filePlaceholders::valueAt(std::string_view text, std::size_t& placeholderLength) const {
    for (const placeholderKey& key : fileKeys) {
        if (text.starts_with(key.text)) {
            placeholderLength = key.text.size();
            return &(this->*key.value);
        }
    }
    placeholderLength = 0;
    return nullptr;
}

// text must not be a view of filled, which is emptied before text is read.
void filePlaceholders::apply(std::string_view text, std::string& filled) const {
    filled.clear();
    // Every placeholder begins with "$": a template without one needs no search.
    if (text.find('$') == std::string_view::npos) {
        filled.append(text);
        return;
    }
    appendFilled(text, filled, [this](std::string_view at, std::size_t& length) { return valueAt(at, length); });
}

void filePlaceholders::appendDetail(std::string& detail) const {
    auto line = [&detail](std::string_view word, const std::string& value) {
        model::appendVisible(detail.append(word).append("\t"), value);
        detail.append("\r\n");
    };
    line("$@", atFile);
    line("$@/", atFolder);
    line("$/@", slashName);
    line("$/@.", slashStem);
    line("$.@", extension);
    line("$@.", stem);
}

datePlaceholders::datePlaceholders(const platform::localDate& date) : year(std::to_string(date.year)) {
    // 2024 gives "24"; a year of one or two digits is taken whole, so 7 gives "7" without padding.
    shortYear = year.size() > 2 ? year.substr(year.size() - 2) : year;
    char text[16];
    std::snprintf(text, sizeof text, "%02d", date.month);
    month = text;
    std::snprintf(text, sizeof text, "%02d", date.day);
    day = text;
}

namespace {

// spendable, when given, is words: a long word without a placeholder is taken from it.
bool fillWords(const std::vector<platform::commandWord>& words, std::vector<platform::commandWord>* spendable,
               const filePlaceholders& values, platform::system& sys, std::vector<std::string>& filled,
               std::vector<std::vector<platform::nameSpan>>* names) {
    constexpr std::size_t longWord = 64 * 1024;
    bool took = false;
    // Strings left from an earlier call stay in place and are cleared one by one below, which
    // keeps their storage.
    filled.resize(words.size());
    if (names != nullptr) {
        names->assign(words.size(), {});
    }
    // Set at the first date placeholder and kept for the whole call, so one command line cannot
    // show two different days.
    std::optional<datePlaceholders> date;
    // Tells noteName which kind of value valueAt found last; appendFilled calls the two directly
    // after each other for one placeholder.
    bool fileValue = false;
    auto valueAt = [&](std::string_view at, std::size_t& length) -> const std::string* {
        const std::string* value = values.valueAt(at, length);
        fileValue = value != nullptr;
        if (value != nullptr) {
            return value;
        }
        for (const dateKey& key : dateKeys) {
            if (at.starts_with(key.text)) {
                if (!date) {
                    date.emplace(sys.today());
                }
                length = key.text.size();
                return &(*date.*key.value);
            }
        }
        return nullptr;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        filled[i].clear();
        const std::vector<std::string>& pieces = words[i].pieces;
        // Any "$" rules out taking the word, even one that begins no placeholder, and a word of
        // exactly 65536 bytes is still copied.
        if (spendable != nullptr && pieces.size() == 1 && pieces[0].size() > longWord &&
            pieces[0].find('$') == std::string::npos) {
            // In this case words and *spendable are the same vector, so pieces[0] must not be read
            // after the move.
            filled[i] = std::move((*spendable)[i].pieces[0]);
            took = true;
            continue;
        }
        // A file's name, not a date, is what a reader of the line must keep as it is.
        const auto noteName = [&names, &fileValue, i](const std::string* value, std::size_t at) {
            // The end is exclusive: "/t/$@" with "sub/a.c" gives {3, 10}. An empty value gives a
            // span whose ends are equal.
            if (names != nullptr && fileValue) {
                (*names)[i].push_back({at, at + value->size()});
            }
        };
        // Each piece is searched alone, so a "$" ending one and an "@" starting the next never
        // meet as a placeholder.
        for (const std::string& written : pieces) {
            appendFilled(written, filled[i], valueAt, noteName);
        }
    }
    return took;
}

} // namespace

void fillCommandWords(const std::vector<platform::commandWord>& words, const filePlaceholders& values,
                      platform::system& sys, std::vector<std::string>& filled,
                      std::vector<std::vector<platform::nameSpan>>* names) {
    fillWords(words, nullptr, values, sys, filled, names);
}

bool fillCommandWordsTakingLong(std::vector<platform::commandWord>& words, const filePlaceholders& values,
                                platform::system& sys, std::vector<std::string>& filled,
                                std::vector<std::vector<platform::nameSpan>>* names) {
    // The same vector goes in twice, once to be read and once as the one that may be emptied.
    return fillWords(words, &words, values, sys, filled, names);
}

} // namespace quorba::run
