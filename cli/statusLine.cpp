/*
 * Turns a run's observer calls into one terminal line that overwrites itself. The observer methods
 * mostly just update the counts and current name; text reaches the stream when redraw lays it out
 * through statusText. Two flags steer this: active lets redraw work only between runStarted and
 * summaryStarted, and drawn tells erase whether a line stands there to be taken away.
 */
#include "cli/statusLine.h"

#include "cli/interruptSignal.h"
#include "cli/terminal.h"
#include "model/textHelpers.h"
#include "model/utf8.h"

namespace quorba::cli {

namespace {

constexpr std::string_view eraseLine = "\r\x1b[K";

using model::utf8::characterCount;
using model::utf8::lastCharacters;

} // namespace

std::string shownName(std::string_view name) { return model::visible(name, model::visibleForm::oneColumn); }

std::string statusText(const progressCounts& counts, std::chrono::milliseconds elapsed, std::string_view current,
                       std::size_t columns) {
    char head[160];
    // Tenths are cut, not rounded: 12345 ms gives 12 and 123 % 10 = 3, so "12.3s".
    std::snprintf(head, sizeof head, "[%lld.%llds] examined %zu, selected %zu, done %zu, failed %zu",
                  static_cast<long long>(elapsed.count() / 1000), static_cast<long long>(elapsed.count() / 100 % 10),
                  counts.examined, counts.selected, counts.done, counts.failed);
    std::string text = head;
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    const std::string name = shownName(current);
    // 2 is for ": " and 4 for the shortest cut name, "..." and one character; this also keeps left
    // - 3 at 1 or more.
    if (!name.empty() && characterCount(text) + 2 + 4 <= room) {
        text.append(": ");
        const std::size_t left = room - characterCount(text);
        if (characterCount(name) <= left) {
            text.append(name);
        } else {
            text.append("...").append(lastCharacters(name, left - 3));
        }
    }
    if (characterCount(text) > room)
        text.resize(room); // the head is ASCII
    return text;
}

statusLine::~statusLine() { erase(); }

void statusLine::runStarted() {
    active = true;
    counts = {};
    current.clear();
    started = timeNow();
    lastDrawn = {};
}

void statusLine::fileEntered(const run::selectedFile& file) {
    ++counts.selected;
    current = file.relativeName;
}

void statusLine::fileFinished(const run::commandResult& result) {
    ++counts.done;
    // A command that was not run counts as done but not as failed.
    if (!result.succeeded && result.end != run::commandEnd::notRun)
        ++counts.failed;
}

void statusLine::summaryStarted(bool) {
    erase();
    active = false;
}

void statusLine::redraw() {
    const clock::time_point now = timeNow();
    // After an erase drawn is false, so the line comes back at once, without waiting out the 100
    // ms.
    if (!active || (drawn && now - lastDrawn < std::chrono::milliseconds(100)))
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    const std::string text = statusText(counts, elapsed, current, static_cast<std::size_t>(terminalColumns(stream)));
    std::fwrite(eraseLine.data(), 1, eraseLine.size(), stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    drawn = true;
    lastDrawn = now;
    statusLineShown(true);
}

void statusLine::erase() {
    if (!drawn)
        return;
    std::fwrite(eraseLine.data(), 1, eraseLine.size(), stream);
    std::fflush(stream);
    drawn = false;
    statusLineShown(false);
}

} // namespace quorba::cli
