/*
 * Works out six texts from one file's folder and name and puts them, together with the date, into
 * command words. compute must run first, since apply and appendDetail read what it stored.
 * fillCommandWords handles each piece alone, file values before dates, so a "$yy" that came in
 * with a file name is replaced too.
 */
#include "run/placeholders.h"

#include "model/textHelpers.h"

#include <cstdio>
#include <optional>

namespace quorba::run {

void filePlaceholders::compute(std::string_view relativeFolder, std::string_view name, model::PathStyle style) {
    std::size_t dot = name.find('.');
    // The first dot belongs to both halves: "page.en.html" gives "page." here and ".en.html" as
    // extension. Without a dot the whole name is the stem and the extension is empty.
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

void filePlaceholders::apply(std::string& text) const {
    // Every placeholder begins with "$": a template without one needs no search.
    if (text.find('$') == std::string::npos) {
        return;
    }
    // For "a.b", "$/@.x" becomes "/a.x"; were "$/@" replaced first, it would become "/a.b.x".
    model::replaceAll(text, "$/@.", slashStem);
    model::replaceAll(text, "$@/", atFolder);
    model::replaceAll(text, "$/@", slashName);
    model::replaceAll(text, "$.@", extension);
    model::replaceAll(text, "$@.", stem);
    model::replaceAll(text, "$@", atFile);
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

void applyDatePlaceholders(std::string& text, const platform::localDate& date) {
    if (text.find('$') == std::string::npos) {
        return;
    }
    std::string year = std::to_string(date.year);
    std::string shortYear = year.size() > 2 ? year.substr(year.size() - 2) : year;
    char month[16];
    char day[16];
    std::snprintf(month, sizeof month, "%02d", date.month);
    std::snprintf(day, sizeof day, "%02d", date.day);
    model::replaceAll(text, "$yyyy", year);
    // "$yyyy" has to go before "$yy", or 2024 would turn it into "24yy".
    model::replaceAll(text, "$yy", shortYear);
    model::replaceAll(text, "$mm", month);
    model::replaceAll(text, "$dd", day);
}

void fillCommandWords(const std::vector<platform::commandWord>& words, const filePlaceholders& values,
                      platform::system& sys, std::vector<std::string>& filled) {
    filled.resize(words.size());
    // Kept for the whole call once asked for, so the words of one command cannot carry two
    // different days.
    std::optional<platform::localDate> date;
    std::string piece;
    for (std::size_t i = 0; i < words.size(); ++i) {
        filled[i].clear();
        for (const std::string& written : words[i].pieces) {
            piece.assign(written);
            values.apply(piece);
            if (piece.find('$') != std::string::npos) {
                if (!date) {
                    date = sys.today();
                }
                applyDatePlaceholders(piece, *date);
            }
            filled[i].append(piece);
        }
    }
}

} // namespace quorba::run
