#include "cli/statusLine.h"

#include "cli/interruptSignal.h"
#include "cli/terminal.h"
#include "model/textHelpers.h"

namespace quorba::cli {

namespace {

constexpr std::string_view eraseLine = "\r\x1b[K";

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// The last count characters of text.
std::string_view lastCharacters(std::string_view text, std::size_t count) {
    std::size_t at = text.size();
    while (at > 0 && count > 0) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            --count;
    }
    return text.substr(at);
}

} // namespace

std::string shownName(std::string_view name) { return model::visible(name, model::visibleForm::oneColumn); }

std::string statusText(const progressCounts& counts, std::chrono::milliseconds elapsed, std::string_view current,
                       std::size_t columns) {
    char head[160];
    std::snprintf(head, sizeof head, "[%lld.%llds] examined %zu, selected %zu, done %zu, failed %zu",
                  static_cast<long long>(elapsed.count() / 1000), static_cast<long long>(elapsed.count() / 100 % 10),
                  counts.examined, counts.selected, counts.done, counts.failed);
    std::string text = head;
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    const std::string name = shownName(current);
    if (!name.empty() && characters(text) + 2 + 4 <= room) {
        text.append(": ");
        const std::size_t left = room - characters(text);
        if (characters(name) <= left) {
            text.append(name);
        } else {
            text.append("...").append(lastCharacters(name, left - 3));
        }
    }
    if (characters(text) > room)
        text.resize(room); // the head is ASCII
    return text;
}

statusLine::~statusLine() { erase(); }

void statusLine::runStarted() {
    active = true;
    counts = {};
    current.clear();
    started = std::chrono::steady_clock::now();
    lastDrawn = {};
}

void statusLine::fileEntered(const run::selectedFile& file) {
    ++counts.selected;
    current = file.relativeName;
}

void statusLine::fileFinished(const run::commandResult& result) {
    ++counts.done;
    if (!result.succeeded && result.end != run::commandEnd::notRun)
        ++counts.failed;
}

void statusLine::summaryStarted(bool) {
    erase();
    active = false;
}

void statusLine::redraw() {
    const auto now = std::chrono::steady_clock::now();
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
