#include "check/trackedText.h"

#include <algorithm>

namespace quorba::check {

trackedText trackedText::of(std::string_view original) {
    trackedText tracked;
    tracked.text = original;
    tracked.origin.resize(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        tracked.origin[i] = i;
    }
    tracked.insertedBy.assign(original.size(), 0);
    return tracked;
}

trackedText trackedText::alignedTo(std::string_view text, const trackedText& original) {
    trackedText tracked;
    tracked.text = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t from = original.text.empty() ? 0 : std::min(i, original.text.size() - 1);
        tracked.origin.push_back(original.text.empty() ? 0 : original.origin[from]);
        tracked.insertedBy.push_back(original.text.empty() ? 0 : original.insertedBy[from]);
    }
    return tracked;
}

namespace {

struct trackedByte {
    char value;
    std::size_t origin;
    std::uint32_t insertedBy;
};

void replaceOnce(trackedText& tracked, std::string_view find, std::string_view replacement, std::uint32_t by) {
    trackedText out;
    std::size_t at = 0;
    for (std::size_t hit = tracked.text.find(find); hit != std::string::npos; hit = tracked.text.find(find, at)) {
        out.text.append(tracked.text, at, hit - at);
        out.origin.insert(out.origin.end(), tracked.origin.begin() + static_cast<std::ptrdiff_t>(at),
                          tracked.origin.begin() + static_cast<std::ptrdiff_t>(hit));
        out.insertedBy.insert(out.insertedBy.end(), tracked.insertedBy.begin() + static_cast<std::ptrdiff_t>(at),
                              tracked.insertedBy.begin() + static_cast<std::ptrdiff_t>(hit));
        out.text += replacement;
        out.origin.insert(out.origin.end(), replacement.size(), tracked.origin[hit]);
        out.insertedBy.insert(out.insertedBy.end(), replacement.size(), by);
        at = hit + find.size();
    }
    out.text.append(tracked.text, at);
    out.origin.insert(out.origin.end(), tracked.origin.begin() + static_cast<std::ptrdiff_t>(at), tracked.origin.end());
    out.insertedBy.insert(out.insertedBy.end(), tracked.insertedBy.begin() + static_cast<std::ptrdiff_t>(at),
                          tracked.insertedBy.end());
    tracked = std::move(out);
}

// Restarting the search at the start after each replacement finds, each
// time, the occurrence that ends first: every occurrence has the length of
// find, and the text before the last one replaced holds none. So bytes are
// moved one by one to the output, an occurrence is replaced as soon as the
// output ends with it, and the replacement goes back in front of the input
// to be searched again with what follows.
void replaceRestarting(trackedText& tracked, std::string_view find, std::string_view replacement, std::uint32_t by) {
    trackedText out;
    std::vector<trackedByte> pending; // top is the next byte
    std::size_t next = 0;
    // A bound against input on which restarting would never end.
    std::size_t budget = 1'000'000 + 100 * (tracked.text.size() + replacement.size());
    while (true) {
        trackedByte byte{};
        if (!pending.empty()) {
            byte = pending.back();
            pending.pop_back();
        } else if (next < tracked.text.size()) {
            byte = {tracked.text[next], tracked.origin[next], tracked.insertedBy[next]};
            ++next;
        } else {
            break;
        }
        out.text += byte.value;
        out.origin.push_back(byte.origin);
        out.insertedBy.push_back(byte.insertedBy);
        if (out.text.size() >= find.size() && std::string_view(out.text).ends_with(find) && budget > 0) {
            --budget;
            const std::size_t start = out.text.size() - find.size();
            const std::size_t from = out.origin[start];
            out.text.resize(start);
            out.origin.resize(start);
            out.insertedBy.resize(start);
            for (auto c = replacement.rbegin(); c != replacement.rend(); ++c) {
                pending.push_back({*c, from, by});
            }
        }
    }
    tracked = std::move(out);
}

} // namespace

void replaceAllTracked(trackedText& tracked, std::string_view find, std::string_view replacement, std::uint32_t by) {
    if (find.empty() || tracked.text.find(find) == std::string::npos) {
        return;
    }
    if (replacement.find(find) != std::string_view::npos) {
        replaceOnce(tracked, find, replacement, by);
    } else {
        replaceRestarting(tracked, find, replacement, by);
    }
}

void blankLineEnds(trackedText& tracked) {
    trackedText out;
    const std::string& text = tracked.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        const char c = text[i];
        out.text += pair || c == '\t' || c == '\0' ? ' ' : c;
        out.origin.push_back(tracked.origin[i]);
        out.insertedBy.push_back(tracked.insertedBy[i]);
        if (pair) {
            ++i;
        }
    }
    tracked = std::move(out);
}

} // namespace quorba::check
