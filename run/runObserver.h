#pragma once

#include <cstddef>
#include <string>

namespace quorba::run {

class folderVisitor;

/// Told how a run goes, so that a watch can run only the folders a change
/// reached and show only what it did. A run without an observer (every
/// plain sync) makes none of these calls.
class runObserver {
public:
    virtual ~runObserver() = default;
    /// Before the header of instruction (1-based).
    virtual void instructionStarted(std::size_t instruction) = 0;
    /// May hand the folders of instruction to visitor itself, in the order a
    /// walk would, when it knows that order still holds; true when it did, and
    /// the walk is left out.
    virtual bool walkInstead(std::size_t, folderVisitor&) { return false; }
    /// Whether a folder the walk of instruction reached is processed in this
    /// run; a folder passed over gets no line and is not looked into.
    virtual bool wantsFolder(std::size_t instruction, const std::string& folder) = 0;
    /// Before the folder's line and the listing of its files.
    virtual void folderStarted(std::size_t instruction, const std::string& folder) = 0;
    /// Before the first log piece of a file that was selected.
    virtual void fileSelected() = 0;
    /// Before the summary; stopped tells whether the run was asked to stop.
    virtual void summaryStarted(bool stopped) = 0;
};

} // namespace quorba::run
