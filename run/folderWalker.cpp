/*
 * Walks a folder tree by recursion, taking one segment off the front of the selector at each match
 * and handing the folders that match the last segment to the visitor. An empty first segment or
 * one of the two mode words makes the walk search at any depth: the same selector is then passed
 * on to each child as well. Identities of real folders, kept for one walk, stop link loops and
 * repeated work. Errors go to the visitor, which must set the shared stop flag, because the loops
 * of the outer calls end only by that flag.
 */
#include "run/folderWalker.h"

#include <algorithm>

namespace quorba::run {

namespace {

constexpr std::string_view descendantWord = "descendant::node()";
constexpr std::string_view descendantOrSelfWord = "descendant-or-self::node()";

// Takes the segment before the first separator into head; rest gets what follows it.
void cutSegment(std::string_view text, char separator, std::string_view& head, std::string_view& rest) {
    // "a/b/c" gives "a" and "b/c". "a" and "a/" both give "a" and an empty rest, so a trailing
    // separator adds no segment. Both results are views into the caller's text, which must outlive
    // them.
    std::size_t cut = text.find(separator);
    if (cut == std::string_view::npos) {
        head = text;
        rest = {};
    } else {
        head = text.substr(0, cut);
        rest = text.substr(cut + 1);
    }
}

} // namespace

// The stop flag is held by reference so that a change made by the visitor during the walk is seen;
// the system, the flag and the visitor must all outlive the walker.
folderWalker::folderWalker(platform::system& system, model::PathStyle style, const bool& stopRequested,
                           folderVisitor& visitor)
    : sys(system), pathStyle(style), stop(stopRequested), target(visitor) {}

void folderWalker::walkFolders(std::string_view selector, const std::string& folderPath) {
    // What was met belongs to one walk and is dropped here, so a walker can be used again. The
    // compiled patterns stay, as they depend on their text alone.
    walkPath.clear();
    entered.clear();
    processed.clear();
    walk(selector, folderPath, false);
}

void folderWalker::walk(std::string_view selector, const std::string& folderPath, bool below) {
    const char separator = pathStyle.separator;
    std::string_view pattern;
    std::string_view remaining;
    walkMode mode = walkMode::plain;
    cutSegment(selector, separator, pattern, remaining);
    if (selector.find(separator) != std::string_view::npos &&
        (pattern.empty() || pattern == descendantOrSelfWord || pattern == descendantWord)) {
        mode = pattern == descendantWord ? walkMode::descendant : walkMode::descendantOrSelf;
        std::string_view rest = remaining;
        cutSegment(rest, separator, pattern, remaining);
    }

    // A folder already on the way down (a link back up) would recurse without
    // end; one met again for the same part of the selector (a second link to
    // it) would give nothing new, and links in every level would make the
    // walk exponential.
    std::optional<platform::folderIdentity> identity = sys.identify(folderPath);
    if (identity) {
        // Below is part of the key only in descendant mode, where a folder entered as the start is
        // not tested itself and must still be open to a later entry from above. The identity is
        // pushed only after both checks, so that each push has its pop.
        if (std::find(walkPath.begin(), walkPath.end(), *identity) != walkPath.end() ||
            !entered.insert(entryKey{*identity, selector.size(), below && mode == walkMode::descendant}).second) {
            return;
        }
        walkPath.push_back(*identity);
    }
    // Takes the identity off the path on each of the returns below; the pointer is null when
    // nothing was pushed.
    struct popOnReturn {
        std::vector<platform::folderIdentity>* path;
        ~popOnReturn() {
            if (path) {
                path->pop_back();
            }
        }
    } pop{identity ? &walkPath : nullptr};

    // The listing is complete before anything below it is processed, so a
    // folder that a command creates meanwhile is not visited in this walk.
    std::vector<std::string> children;
    std::string error;
    // A folder whose listing fails is not processed either, even if its name matches.
    if (!sys.listFolder(folderPath, platform::listing::foldersOnly, children, &error)) {
        target.walkFailure(error.empty() ? "cannot list " + folderPath : error);
        return;
    }

    bool selfTest =
        remaining.empty() && (mode == walkMode::descendantOrSelf || (mode == walkMode::descendant && below));
    if (selfTest) {
        std::size_t last = folderPath.rfind(separator);
        // The root is the empty text and has no separator, so its own name is empty too.
        std::string_view ownName = folderPath;
        if (last != std::string::npos) {
            ownName.remove_prefix(last + 1);
        }
        std::optional<bool> own = matches(pattern, ownName);
        if (!own) {
            return;
        }
        // The pattern is asked first because firstProcessing also marks the folder; a folder that
        // misses must not be marked.
        if (*own && firstProcessing(identity)) {
            target.processFolder(folderPath);
        }
    }

    std::string childPath;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        childPath.assign(folderPath).push_back(separator);
        childPath.append(*child);
        std::optional<bool> hit = matches(pattern, *child);
        if (!hit) {
            return;
        }
        if (*hit) {
            if (!remaining.empty()) {
                walk(remaining, childPath, false);
            } else if (mode == walkMode::plain && firstProcessing(sys.identify(childPath))) {
                target.processFolder(childPath);
            }
        }
        if (mode != walkMode::plain) {
            walk(selector, childPath, true);
        }
        // Looked at only after a child, so a stop set while the folder itself was processed still
        // lets the first child through.
        if (stop) {
            return;
        }
    }
}

bool folderWalker::firstProcessing(const std::optional<platform::folderIdentity>& identity) {
    return !identity || processed.insert(*identity).second;
}

std::optional<bool> folderWalker::matches(std::string_view pattern, std::string_view name) {
    // A pattern that failed to compile is kept as well, with its fault, and is not compiled again.
    auto known = std::find_if(segments.begin(), segments.end(),
                              [&](const compiledSegment& segment) { return segment.text == pattern; });
    if (known == segments.end()) {
        compiledSegment segment;
        segment.text = pattern;
        segment.pattern = model::wildcardPattern::compile(pattern, &segment.fault);
        segments.push_back(std::move(segment));
        // push_back may move the elements, which makes the earlier iterator invalid.
        known = segments.end() - 1;
    }
    if (!known->pattern) {
        target.walkFailure(known->fault.empty() ? "invalid folder pattern " + known->text : known->fault);
        return std::nullopt;
    }
    return known->pattern->matches(name);
}

} // namespace quorba::run
