#pragma once

#include <cstddef>

namespace quorba::run {

/// The counts of the run under way, by the names the summary gives them:
/// changed only through these calls.
class runCounts {
public:
    /// A file was selected for its command; returns its number in the run (1-based).
    std::size_t fileSelected() { return ++processed; }
    /// A selected file's command succeeded.
    void commandSucceeded() { ++succeeded; }
    /// After a Cancel, a file the rest of the walk would have selected (counted only).
    void fileCounted() { ++counted; }
    void reset() { processed = succeeded = counted = 0; }

    std::size_t processedCount() const { return processed; }
    std::size_t succeededCount() const { return succeeded; }
    std::size_t countedCount() const { return counted; }
    /// The selected files that did not succeed; never below 0.
    std::size_t failedCount() const { return processed > succeeded ? processed - succeeded : 0; }
    bool allSucceeded() const { return processed == succeeded; }

private:
    std::size_t processed = 0;
    std::size_t succeeded = 0;
    std::size_t counted = 0;
};

} // namespace quorba::run
