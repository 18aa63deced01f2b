#pragma once

#include "run/frontEnd.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::run {

/// A log as it was shown: its text and where its notices stand in it
/// (start, length), so that it can be shown again as it was.
struct shownLog {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> notices;
};

/// The log of a run as shown. With several jobs a file's entry stays open
/// while its command runs: what is appended behind it is held back until it
/// is closed, so the log reads as one job's log would.
class heldLog {
public:
    explicit heldLog(frontEnd& shownOn) : face(shownOn) {}

    /// What was shown so far (nothing, while the text is not kept).
    const std::string& text() const { return shownText; }
    /// From now on each piece but the notices goes into report as it is
    /// shown; with keep false the text is not kept besides (a front end that
    /// shows nothing of it afterwards). null: kept only.
    void writeInto(platform::reportStream* report, bool keep) {
        reportInto = report;
        keepText = keep || report == nullptr;
    }
    /// What was shown but the notices: the run report's text.
    std::string reportText() const;
    /// Appends, behind every entry still open.
    void append(std::string_view piece, logPiece kind = logPiece::plain);
    void clear();
    /// What was shown so far, notices marked.
    shownLog shown() const { return {shownText, notices}; }
    /// Shows earlier again in place of what is shown, its notices as notices
    /// (never in the report). Between runs: nothing may be open.
    void restore(const shownLog& earlier);
    /// Opens an entry at the end of the log (its line is already there);
    /// pieces appended later wait until it is closed.
    std::size_t openEntry();
    /// Adds to the closing of an open entry.
    void appendToEntry(std::size_t entry, std::string_view piece, logPiece kind = logPiece::plain);
    /// Adds the last piece and closes the entry; what waited for it follows.
    /// then, if given, runs once the entry's closing is shown, before that.
    void closeEntry(std::size_t entry, std::string_view piece, std::function<void()> then = {});
    /// Runs call where the log stands now: at once, or, behind an entry still
    /// open, once the log has come that far.
    void inLogOrder(std::function<void()> call);

private:
    struct heldPiece {
        std::string text;
        logPiece kind = logPiece::plain;
        std::function<void()> call; // instead of text: runs when the log reaches it
    };
    using heldPieces = std::vector<heldPiece>;
    struct heldEntry {
        bool closed = false;
        heldPieces closing; // not shown yet: an earlier entry is open
        heldPieces after;   // what was appended behind it
    };

    void show(std::string_view piece, logPiece kind);
    static void hold(heldPieces& pieces, std::string_view piece, logPiece kind);
    void showHeld(heldPieces& pieces);

    frontEnd& face;
    platform::reportStream* reportInto = nullptr;
    bool keepText = true;
    std::string shownText;
    std::vector<std::pair<std::size_t, std::size_t>> notices; // where shownText holds one: start, length
    std::deque<heldEntry> entries;
    std::size_t firstEntry = 0; // the number of entries.front()
};

} // namespace quorba::run
