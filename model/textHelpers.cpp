#include "model/textHelpers.h"

#include "model/trackedText.h"
#include "model/utf8.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quorba::model {

namespace {

// Each occurrence replaced once, left to right, inserted text never rescanned.
std::string replacedOnce(const std::string& text, std::string_view find, std::string_view replacement,
                         std::size_t expectedSize) {
    std::string result;
    result.reserve(expectedSize);
    std::size_t from = 0;
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + find.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

std::size_t countOccurrences(std::string_view text, std::string_view find) {
    std::size_t count = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, at + find.size())) {
        ++count;
    }
    return count;
}

// Says, byte by byte, how long an ending of the text read so far is also a
// beginning of find (a Knuth-Morris-Pratt automaton); find.size() means the
// text ends with find.
class occurrenceMatcher {
public:
    explicit occurrenceMatcher(std::string_view findText) : find(findText), failure(findText.size(), 0) {
        for (std::size_t i = 1, k = 0; i < find.size(); ++i) {
            while (k > 0 && find[i] != find[k]) {
                k = failure[k - 1];
            }
            if (find[i] == find[k]) {
                ++k;
            }
            failure[i] = k;
        }
    }

    std::size_t advance(std::size_t state, char c) const {
        while (state > 0 && find[state] != c) {
            state = failure[state - 1];
        }
        return find[state] == c ? state + 1 : state;
    }

    std::size_t stateAfter(std::string_view text) const {
        std::size_t state = 0;
        for (const char c : text) {
            state = advance(state, c);
        }
        return state;
    }

private:
    std::string_view find;
    std::vector<std::size_t> failure;
};

// Searching again from the start after each replacement finds, each time,
// the occurrence that ends first in the current text (all occurrences are
// equally long). So the text is streamed through once: out = buffer[0, w)
// never holds an occurrence, the input still to read is buffer[r, end),
// and a replacement goes back in front of the input, to be read again
// together with what lies before and after it. The matcher's state says
// when out ends with find.
// Tracks is told what happens to the bytes, for a text that traces them
// (trackedText); the plain text's Tracks does nothing.
template <class Tracks>
class restartingReplacer {
public:
    restartingReplacer(std::string_view text, std::string_view findText, std::string_view replacementText,
                       Tracks& byteTracks)
        : find(findText), replacement(replacementText), matcher(findText), buffer(text), tracks(byteTracks),
          // Restarting can grow a text without end or beyond all reason;
          // past this much work the single pass answers instead.
          budget(8 * (text.size() + countOccurrences(text, findText) * replacementText.size()) +
                 (std::size_t{1} << 16)) {}

    /// The replaced text, or nullopt when the work ran past the budget.
    std::optional<std::string> run() {
        while (r < buffer.size()) {
            if (state == 0 && !copyToCandidate()) {
                break;
            }
            const char c = buffer[r++];
            buffer[w++] = c;
            tracks.consume(1);
            ++work;
            state = matcher.advance(state, c);
            if (state == find.size() && !replaceAtEnd()) {
                return std::nullopt;
            }
        }
        buffer.resize(w);
        return std::move(buffer);
    }

private:
    // Nothing begun: copies out up to the next first character of find.
    // False when the input ends first.
    bool copyToCandidate() {
        const void* hit = std::memchr(buffer.data() + r, find[0], buffer.size() - r);
        const std::size_t stop =
            hit == nullptr ? buffer.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data());
        if (w != r) {
            std::memmove(buffer.data() + w, buffer.data() + r, stop - r);
        }
        w += stop - r;
        tracks.consume(stop - r);
        work += stop - r;
        r = stop;
        return r != buffer.size();
    }

    // Out ends with find: takes it off and puts the replacement in front of
    // the input. False when the work has run past the budget.
    bool replaceAtEnd() {
        w -= find.size();
        tracks.replaceEnd(find.size(), replacement.size());
        if (r - w < replacement.size()) {
            openGap();
        }
        r -= replacement.size();
        std::memcpy(buffer.data() + r, replacement.data(), replacement.size());
        work += find.size();
        if (work > budget) {
            return false;
        }
        // The state of the shortened out depends only on its last
        // find.size() - 1 characters, none of which ends an occurrence.
        const std::size_t kept = std::min(w, find.size() - 1);
        state = matcher.stateAfter(std::string_view(buffer).substr(w - kept, kept));
        return true;
    }

    // Opens the gap between out and input wide enough, and then some, so
    // that growing replacements cost amortised linear time.
    void openGap() {
        const std::size_t extra = std::max(replacement.size() - (r - w), buffer.size() / 2 + 16);
        const std::size_t oldSize = buffer.size();
        buffer.resize(oldSize + extra);
        std::memmove(buffer.data() + r + extra, buffer.data() + r, oldSize - r);
        r += extra;
    }

    std::string_view find;
    std::string_view replacement;
    occurrenceMatcher matcher;
    std::string buffer; // a copy: the original stays for the single pass
    Tracks& tracks;
    std::size_t budget;
    std::size_t work = 0;
    std::size_t w = 0;
    std::size_t r = 0;
    std::size_t state = 0;
};

struct noTracks {
    std::string_view find;
    std::string_view replacement;
    void consume(std::size_t) {}
    void replaceEnd(std::size_t, std::size_t) {}
    void singlePass() {}
    // The exact size of one pass, so a long value put in does not grow the text by doubling.
    std::size_t expectedSize(const std::string& text) const {
        const std::size_t count = countOccurrences(text, find);
        return replacement.size() >= find.size() ? text.size() + count * (replacement.size() - find.size())
                                                 : text.size() - count * (find.size() - replacement.size());
    }
};

// The origins of the bytes of a trackedText through a replacement: what
// the restarting replacer moves to its output, takes off and puts back in
// front of its input, or each occurrence replaced once.
class spanTracks {
public:
    spanTracks(const trackedText& sourceText, std::string_view findText, std::string_view replacementText,
               std::uint32_t number)
        : source(sourceText), find(findText), replacement(replacementText), by(number) {}

    void consume(std::size_t count) {
        while (count > 0 && !pending.empty()) {
            insertedPiece& piece = pending.back();
            const std::size_t taken = std::min(count, piece.length);
            out.append(piece.origin, taken, by, true);
            count -= taken;
            piece.length -= taken;
            if (piece.length == 0) {
                pending.pop_back();
            }
        }
        out.appendFrom(source, next, count);
        next += count;
    }

    void replaceEnd(std::size_t findSize, std::size_t replacementSize) {
        const std::size_t origin = out.takeOff(findSize);
        if (replacementSize > 0) {
            pending.push_back({origin, replacementSize});
        }
    }

    void singlePass() {
        out = trackedText::builder{};
        pending.clear();
        const std::string& text = source.text();
        // Each occurrence adds at most two spans.
        const std::size_t count = countOccurrences(text, find);
        out.reserve(source.spans().size() + 2 * count + 1);
        resultSize = text.size() - count * find.size() + count * replacement.size();
        std::size_t from = 0;
        for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
            out.appendFrom(source, from, at - from);
            out.append(source.originOf(at), replacement.size(), by, true);
            from = at + find.size();
        }
        out.appendFrom(source, from, text.size() - from);
    }

    trackedText finish(std::string text) { return out.finish(std::move(text)); }
    // The exact size, so a large text is not grown by doubling.
    std::size_t expectedSize(const std::string&) const { return resultSize; }

private:
    struct insertedPiece {
        std::size_t origin;
        std::size_t length;
    };
    const trackedText& source;
    std::string_view find;
    std::string_view replacement;
    std::uint32_t by;
    trackedText::builder out;
    std::vector<insertedPiece> pending; // back: the next bytes of the input
    std::size_t next = 0;               // the next byte of source still to read
    std::size_t resultSize = 0;
};

// Whether a (non-empty) replacement that does not hold find can never form
// an occurrence with what surrounds it, so that one pass is the same as
// searching again from the start. A new occurrence would have to overlap an
// inserted replacement: lie inside it, hold it, or run over its start or
// its end; each needs an overlap of the two texts that is ruled out here.
bool formsNoOccurrence(std::string_view find, std::string_view replacement) {
    if (replacement.find_first_of(find) == std::string_view::npos) {
        return true;
    }
    if (find.find(replacement) != std::string_view::npos) {
        return false;
    }
    const std::size_t most = std::min(find.size() - 1, replacement.size());
    for (std::size_t k = 1; k <= most; ++k) {
        if (replacement.ends_with(find.substr(0, k)) || replacement.starts_with(find.substr(find.size() - k))) {
            return false;
        }
    }
    return true;
}

// text holds find: the replaced text; singlePass says whether replaceAll
// answers true.
template <class Tracks>
std::string replaceFound(const std::string& text, std::string_view find, std::string_view replacement, Tracks& tracks,
                         bool& singlePass) {
    singlePass = replacement.find(find) != std::string_view::npos;
    if (singlePass || (!replacement.empty() && formsNoOccurrence(find, replacement))) {
        tracks.singlePass();
        return replacedOnce(text, find, replacement, tracks.expectedSize(text));
    }
    std::optional<std::string> restarted = restartingReplacer<Tracks>(text, find, replacement, tracks).run();
    if (!restarted) {
        singlePass = true;
        tracks.singlePass();
        return replacedOnce(text, find, replacement, tracks.expectedSize(text));
    }
    return std::move(*restarted);
}

} // namespace

bool replaceAll(std::string& text, std::string_view find, std::string_view replacement) {
    if (find.empty() || text.find(find) == std::string::npos) {
        return false;
    }
    noTracks none{find, replacement};
    bool singlePass = false;
    text = replaceFound(text, find, replacement, none, singlePass);
    return singlePass;
}

bool replaceAll(trackedText& tracked, std::string_view find, std::string_view replacement, std::uint32_t by) {
    if (find.empty() || tracked.text().find(find) == std::string::npos) {
        return false;
    }
    spanTracks tracks(tracked, find, replacement, by);
    bool singlePass = false;
    std::string result = replaceFound(tracked.text(), find, replacement, tracks, singlePass);
    tracked = tracks.finish(std::move(result));
    return singlePass;
}

std::string commandBaseName(std::string_view commandLine, PathStyle style) {
    std::string_view program = commandLine.substr(0, commandLine.find(' '));
    const std::size_t lastSeparator = program.rfind(style.separator);
    if (lastSeparator != std::string_view::npos) {
        program.remove_prefix(lastSeparator + 1);
    }
    return std::string(program);
}

std::string_view trimLeftBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trimRightBlanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view trimBlanks(std::string_view text) { return trimRightBlanks(trimLeftBlanks(text)); }

void appendVisible(std::string& out, std::string_view text, visibleForm form) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (text.size() > 64 * 1024) {
        out.reserve(out.size() + text.size()); // a long command line grows the line once, not by doubling
    }
    for (std::size_t i = 0; i < text.size();) {
        const utf8::decodedCharacter c = utf8::decodeAt(text, i);
        const bool control = c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F);
        if (form == visibleForm::oneColumn && (control || c.code >= utf8::invalidByteBase)) {
            out.push_back('?');
        } else if (control) {
            out.append("\\x").push_back(digits[c.code >> 4]);
            out.push_back(digits[c.code & 0xF]);
        } else {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
}

std::string visible(std::string_view text, visibleForm form) {
    std::string out;
    out.reserve(text.size());
    appendVisible(out, text, form);
    return out;
}

} // namespace quorba::model
