/*
 * Keeps a text beside sorted runs that tell where its bytes came from. A lookup finds the run that
 * holds a position, then takes the run's fixed origin or counts on from its start. The builder
 * collects such runs, and finish hands them over with their text. Runs store no length: each ends
 * where the next one starts, the last at the end of the text.
 */
#include "model/trackedText.h"

#include <algorithm>

namespace quorba::model {

trackedText trackedText::of(std::string original, std::size_t originBase) {
    trackedText tracked;
    if (!original.empty()) {
        tracked.runs.push_back({0, 0, originBase, 0});
    }
    tracked.content = std::move(original);
    return tracked;
}

// One byte takes the place of one byte, so no offset moves and the runs stay valid.
void trackedText::replaceBytes(char from, char to) { std::replace(content.begin(), content.end(), from, to); }

// Needs at least one run, the first starting at 0, or the subtraction would wrap. With starts 0, 4
// and 9, position 4 gives index 1.
std::size_t trackedText::spanAt(std::size_t at) const {
    const auto after = std::upper_bound(runs.begin(), runs.end(), at,
                                        [](std::size_t offset, const span& run) { return offset < run.start; });
    return static_cast<std::size_t>(after - runs.begin()) - 1;
}

std::size_t trackedText::originOf(std::size_t at) const {
    if (content.empty()) {
        return 0;
    }
    at = std::min(at, content.size() - 1);
    const span& run = runs[spanAt(at)];
    return run.inserted ? run.origin : run.origin + (at - run.start);
}

std::uint32_t trackedText::insertedBy(std::size_t at) const {
    if (content.empty()) {
        return 0;
    }
    return runs[spanAt(std::min(at, content.size() - 1))].by;
}

void trackedText::builder::append(std::size_t origin, std::size_t length, std::uint32_t by, bool inserted) {
    if (length == 0) {
        return;
    }
    by = by > largestNumber ? 0 : by;
    if (!runs.empty() && runs.back().by == by) {
        span& last = runs.back();
        const std::size_t lastLength = total - last.start;
        // One byte is a run of either kind: it continues and is continued by both.
        const bool sameOrigin =
            (last.inserted || lastLength == 1) && (inserted || length == 1) && origin == last.origin;
        const bool advancing = !last.inserted && (!inserted || length == 1) && origin == last.origin + lastLength;
        if (sameOrigin || advancing) {
            // A single byte is stored as not inserted, and its neighbour settles its kind: after
            // origin 5, another 5 makes the run inserted, a 6 makes it advancing.
            last.inserted = sameOrigin ? 1 : 0;
            total += length;
            return;
        }
    }
    runs.push_back({total, by, origin, inserted && length > 1 ? 1u : 0u});
    total += length;
}

void trackedText::builder::appendFrom(const trackedText& source, std::size_t from, std::size_t length) {
    const std::size_t end = from + length;
    // A length of 0 skips the loop without calling spanAt, which an empty source could not answer.
    for (std::size_t i = length == 0 ? source.runs.size() : source.spanAt(from); i < source.runs.size() && from < end;
         ++i) {
        const span& run = source.runs[i];
        const std::size_t runEnd = i + 1 < source.runs.size() ? source.runs[i + 1].start : source.content.size();
        const std::size_t stop = std::min(end, runEnd);
        append(run.inserted ? run.origin : run.origin + (from - run.start), stop - from, run.by, run.inserted);
        from = stop;
    }
}

// length must be from 1 to size(). Taking 2 off a run of 5 bytes with origin 10 leaves 3 and
// returns 13.
std::size_t trackedText::builder::takeOff(std::size_t length) {
    total -= length;
    while (runs.back().start > total) {
        runs.pop_back();
    }
    const span run = runs.back();
    if (run.start == total) {
        runs.pop_back();
    }
    return run.inserted != 0 ? run.origin : run.origin + (total - run.start);
}

trackedText trackedText::builder::finish(std::string text) {
    trackedText tracked;
    tracked.content = std::move(text);
    tracked.runs = std::move(runs);
    runs.clear();
    total = 0;
    return tracked;
}

} // namespace quorba::model
