#include "run/heldLog.h"

namespace quorba::run {

void heldLog::append(std::string_view piece, logPiece kind) {
    if (entries.empty()) {
        show(piece, kind);
    } else {
        hold(entries.back().after, piece, kind);
    }
}

void heldLog::clear() {
    shownText.clear();
    notices.clear();
    face.logCleared();
}

void heldLog::restore(const shownLog& earlier) {
    clear();
    std::size_t from = 0;
    for (const auto& [start, length] : earlier.notices) {
        append(std::string_view(earlier.text).substr(from, start - from));
        append(std::string_view(earlier.text).substr(start, length), logPiece::notice);
        from = start + length;
    }
    append(std::string_view(earlier.text).substr(from));
}

std::string heldLog::reportText() const {
    std::string text;
    text.reserve(shownText.size());
    std::size_t from = 0;
    for (const auto& [start, length] : notices) {
        text.append(shownText, from, start - from);
        from = start + length;
    }
    return text.append(shownText, from);
}

void heldLog::show(std::string_view piece, logPiece kind) {
    if (piece.empty()) {
        return;
    }
    if (reportInto && kind != logPiece::notice)
        reportInto->write(piece);
    if (keepText) {
        if (kind == logPiece::notice)
            notices.emplace_back(shownText.size(), piece.size());
        shownText.append(piece);
    }
    if (kind == logPiece::plain) {
        face.logAppended(piece);
    } else {
        face.logMarked(piece, kind);
    }
}

void heldLog::hold(heldPieces& pieces, std::string_view piece, logPiece kind) {
    if (piece.empty()) {
        return;
    }
    // Plain pieces in a row are one: a held entry keeps few allocations.
    if (!pieces.empty() && kind == logPiece::plain && pieces.back().kind == logPiece::plain && !pieces.back().call) {
        pieces.back().text.append(piece);
    } else {
        pieces.push_back({std::string(piece), kind, {}});
    }
}

void heldLog::showHeld(heldPieces& pieces) {
    // Taken first: a call may append to the log, and so to these pieces' place.
    heldPieces shown;
    shown.swap(pieces);
    for (heldPiece& piece : shown) {
        if (piece.call) {
            piece.call();
        } else {
            show(piece.text, piece.kind);
        }
    }
}

void heldLog::inLogOrder(std::function<void()> call) {
    if (entries.empty()) {
        call();
    } else {
        entries.back().after.push_back({{}, logPiece::plain, std::move(call)});
    }
}

std::size_t heldLog::openEntry() {
    entries.emplace_back();
    return firstEntry + entries.size() - 1;
}

void heldLog::appendToEntry(std::size_t entry, std::string_view piece, logPiece kind) {
    if (entry == firstEntry) {
        show(piece, kind); // every earlier entry is closed
    } else {
        hold(entries[entry - firstEntry].closing, piece, kind);
    }
}

void heldLog::closeEntry(std::size_t entry, std::string_view piece, std::function<void()> then) {
    appendToEntry(entry, piece);
    if (then) {
        if (entry == firstEntry) {
            then();
        } else {
            entries[entry - firstEntry].closing.push_back({{}, logPiece::plain, std::move(then)});
        }
    }
    entries[entry - firstEntry].closed = true;
    while (!entries.empty() && entries.front().closed) {
        heldPieces after = std::move(entries.front().after);
        entries.pop_front();
        ++firstEntry;
        showHeld(after);
        if (!entries.empty()) {
            showHeld(entries.front().closing);
        }
    }
}

} // namespace quorba::run
