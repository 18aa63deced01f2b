/*
 * Feeds pieces to both log and transcript; clearing empties log but leaves only a mark in
 * transcript, so earlier text stays readable there.
 */
#include "tests/support/recordingFrontEnd.h"

namespace quorba::testing {

void recordingFrontEnd::logCleared() {
    log.clear();
    transcript.append("{C}");
}

void recordingFrontEnd::logAppended(std::string_view piece) {
    log.append(piece);
    transcript.append(piece);
}

void recordingFrontEnd::yield() {
    ++yields;
    transcript.append("{Y}");
    if (onYield) {
        onYield(yields);
    }
}

} // namespace quorba::testing
