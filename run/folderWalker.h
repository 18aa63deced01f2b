#pragma once

#include "model/pathStyle.h"
#include "model/wildcardPattern.h"
#include "platform/system.h"
#include "run/lookAhead.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorba::run {

/// Receives what a walk selects and what stops it.
class folderVisitor {
public:
    virtual ~folderVisitor() = default;
    virtual void processFolder(const std::string& folderPath) = 0;
    /// The walk is about to list folderPath for the folders below it.
    virtual void beforeListing(const std::string& folderPath) { (void)folderPath; }
    /// A folder that cannot be listed, or a folder pattern that is invalid.
    /// The visitor reports it and sets the stop flag; the walk winds down.
    virtual void walkFailure(const std::string& description) = 0;
    /// The walk was stopped and goes on only to count: the folders handed on
    /// from now on are counted, never processed (see folderWalker::countAfterStop).
    virtual void countFromHere() {}
};

/// Walks the folders a selector names, depth first, visiting the children of
/// a folder in reverse listing order. Only the folders of the current path
/// are kept, each with its complete listing. Links are followed, but each
/// real folder is processed at most once per walk (where it is first met)
/// and entered at most once for each part of the selector, so no
/// arrangement of links makes the walk grow beyond the real tree.
class folderWalker {
public:
    /// A walk with a look of its own, without look-ahead.
    folderWalker(platform::system& system, model::PathStyle style, const bool& stopRequested, folderVisitor& visitor);
    /// A walk through look, which the visitor shares for the files.
    folderWalker(lookAhead& look, model::PathStyle style, const bool& stopRequested, folderVisitor& visitor);

    void walkFolders(std::string_view selector, const std::string& folderPath);
    /// While counting holds, the stop does not end the walk: where the walk
    /// would have ended the visitor is told countFromHere, and the walk goes
    /// on to its end (or until counting no longer holds).
    void countAfterStop(const bool& counting) { countWhileStopped = &counting; }

private:
    enum class walkMode {
        plain,
        descendant,
        descendantOrSelf
    };

    /// The first part of a selector: its pattern, what follows it, and how
    /// the folders it names are walked.
    struct selectorStep {
        std::string_view pattern;
        std::string_view remaining;
        walkMode mode = walkMode::plain;
    };
    selectorStep firstStep(std::string_view selector) const;

    /// below: the call was made for a child of a descendant walk, so the
    /// descendant mode tests the folder itself as descendant-or-self does.
    void walk(std::string_view selector, const std::string& folderPath, bool below);
    /// Hands on the folder itself where its name matches; false after
    /// reporting an invalid pattern.
    bool visitSelf(std::string_view pattern, const std::string& folderPath,
                   const std::optional<platform::folderIdentity>& identity);
    void walkChildren(std::string_view selector, const selectorStep& step, const std::string& folderPath,
                      const std::vector<std::string>& children);
    /// nullopt after reporting an invalid pattern.
    std::optional<bool> matches(std::string_view pattern, std::string_view name);
    /// The folders the walk goes to from an entered one, as walk and
    /// walkChildren would go, without their checks for folders met before;
    /// reads only what the walk compiled before it began.
    void foresee(const foreseenFolder& from, const platform::folderContents& contents,
                 std::vector<foreseenFolder>& next) const;

    // A selector has few segments; each is compiled once per walk.
    struct compiledSegment {
        std::string text;
        model::result<model::wildcardPattern> pattern = model::failure{};
    };
    /// Compiles each segment of the walk's selector, so the walkers only read them.
    void compileSegments(std::string_view selector);
    const compiledSegment* segmentOf(std::string_view pattern) const;

    std::unique_ptr<lookAhead> ownLook;
    lookAhead& look;
    model::PathStyle pathStyle;
    const bool& stop;
    const bool* countWhileStopped = nullptr;
    bool handedToCount = false;
    /// The stop ends the walk here: false while it only counts.
    bool stopsHere();
    folderVisitor& target;
    /// A folder entered for one part of the selector: the length of the
    /// selector's rest (each is a suffix of the walk's selector) and, where
    /// it counts (the descendant mode), below.
    struct entryKey {
        platform::folderIdentity folder;
        std::size_t selectorLength;
        bool below;
        bool operator==(const entryKey&) const = default;
    };
    struct identityHash {
        std::size_t operator()(const platform::folderIdentity& identity) const {
            return std::hash<std::uint64_t>()(identity.inode * 31 + identity.device);
        }
        std::size_t operator()(const entryKey& key) const {
            return (*this)(key.folder) ^ (key.selectorLength << 1) ^ std::size_t(key.below);
        }
    };
    /// true the first time folderPath is handed on; a folder that cannot be
    /// identified (gone meanwhile) is handed on, finding nothing.
    bool firstProcessing(const std::optional<platform::folderIdentity>& identity);

    std::vector<platform::folderIdentity> walkPath;
    std::unordered_set<entryKey, identityHash> entered;
    std::unordered_set<platform::folderIdentity, identityHash> processed;
    std::vector<compiledSegment> segments;
    std::string_view wholeSelector;
    walkPlace place;
};

} // namespace quorba::run
