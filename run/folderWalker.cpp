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

folderWalker::folderWalker(platform::system& system, model::PathStyle style, const bool& stopRequested,
                           folderVisitor& visitor)
    : ownLook(std::make_unique<lookAhead>(system, style, 1, nullptr)), look(*ownLook), pathStyle(style),
      stop(stopRequested), target(visitor) {}

folderWalker::folderWalker(lookAhead& walkLook, model::PathStyle style, const bool& stopRequested,
                           folderVisitor& visitor)
    : look(walkLook), pathStyle(style), stop(stopRequested), target(visitor) {}

void folderWalker::walkFolders(std::string_view selector, const std::string& folderPath) {
    walkPath.clear();
    handedToCount = false;
    entered.clear();
    processed.clear();
    place.clear();
    wholeSelector = selector;
    compileSegments(selector);
    look.setForeseer([this](const foreseenFolder& from, const platform::folderContents& contents,
                            std::vector<foreseenFolder>& next) { foresee(from, contents, next); });
    walk(selector, folderPath, false);
    look.setForeseer(nullptr);
}

void folderWalker::compileSegments(std::string_view selector) {
    segments.clear();
    std::string_view rest = selector;
    for (bool more = true; more;) {
        std::string_view pattern;
        more = rest.find(pathStyle.separator) != std::string_view::npos;
        cutSegment(rest, pathStyle.separator, pattern, rest);
        if (segmentOf(pattern) == nullptr && pattern != descendantWord && pattern != descendantOrSelfWord) {
            compiledSegment segment;
            segment.text = pattern;
            segment.pattern = model::wildcardPattern::compile(pattern);
            segments.push_back(std::move(segment));
        }
    }
}

const folderWalker::compiledSegment* folderWalker::segmentOf(std::string_view pattern) const {
    auto known = std::find_if(segments.begin(), segments.end(),
                              [&](const compiledSegment& segment) { return segment.text == pattern; });
    return known == segments.end() ? nullptr : &*known;
}

folderWalker::selectorStep folderWalker::firstStep(std::string_view selector) const {
    const char separator = pathStyle.separator;
    selectorStep step;
    cutSegment(selector, separator, step.pattern, step.remaining);
    if (selector.find(separator) != std::string_view::npos &&
        (step.pattern.empty() || step.pattern == descendantOrSelfWord || step.pattern == descendantWord)) {
        step.mode = step.pattern == descendantWord ? walkMode::descendant : walkMode::descendantOrSelf;
        std::string_view rest = step.remaining;
        cutSegment(rest, separator, step.pattern, step.remaining);
    }
    return step;
}

void folderWalker::walk(std::string_view selector, const std::string& folderPath, bool below) {
    const selectorStep step = firstStep(selector);
    const foreseenFolder here{place, folderPath, selector.size(), below, true};
    target.beforeListing(folderPath);
    const std::shared_ptr<const folderLook> found = look.arrive(here);

    // A folder already on the way down (a link back up) would recurse without
    // end; one met again for the same part of the selector (a second link to
    // it) would give nothing new, and links in every level would make the
    // walk exponential.
    const std::optional<platform::folderIdentity>& identity = found->contents.identity;
    if (identity) {
        if (std::find(walkPath.begin(), walkPath.end(), *identity) != walkPath.end() ||
            !entered.insert(entryKey{*identity, selector.size(), below && step.mode == walkMode::descendant}).second) {
            return;
        }
        walkPath.push_back(*identity);
    }
    struct popOnReturn {
        std::vector<platform::folderIdentity>* path;
        ~popOnReturn() {
            if (path) {
                path->pop_back();
            }
        }
    } pop{identity ? &walkPath : nullptr};

    if (!found->listing) {
        target.walkFailure(found->listing.reason());
        return;
    }
    if (look.looksAhead()) {
        std::vector<foreseenFolder> next;
        foresee(here, found->contents, next);
        look.foresee(next);
    }
    // The listing is complete before anything below it is processed, so a
    // folder that a command creates meanwhile is not visited in this walk.
    std::vector<std::string> children;
    for (const platform::folderEntry& entry : found->contents.entries) {
        if (entry.isFolder) {
            children.push_back(entry.name);
        }
    }

    bool selfTest = step.remaining.empty() &&
                    (step.mode == walkMode::descendantOrSelf || (step.mode == walkMode::descendant && below));
    if (selfTest && !visitSelf(step.pattern, folderPath, identity)) {
        return;
    }
    walkChildren(selector, step, folderPath, children);
}

bool folderWalker::visitSelf(std::string_view pattern, const std::string& folderPath,
                             const std::optional<platform::folderIdentity>& identity) {
    std::size_t last = folderPath.rfind(pathStyle.separator);
    std::string_view ownName = folderPath;
    if (last != std::string::npos) {
        ownName.remove_prefix(last + 1);
    }
    std::optional<bool> own = matches(pattern, ownName);
    if (!own) {
        return false;
    }
    if (*own && firstProcessing(identity)) {
        target.processFolder(folderPath);
    }
    return true;
}

void folderWalker::walkChildren(std::string_view selector, const selectorStep& step, const std::string& folderPath,
                                const std::vector<std::string>& children) {
    std::string childPath;
    place.push_back(0);
    struct popOnReturn {
        walkPlace& place;
        ~popOnReturn() { place.pop_back(); }
    } pop{place};
    std::uint32_t order = 0;
    for (auto child = children.rbegin(); child != children.rend(); ++child, order += 2) {
        childPath.assign(folderPath).push_back(pathStyle.separator);
        childPath.append(*child);
        std::optional<bool> hit = matches(step.pattern, *child);
        if (!hit) {
            return;
        }
        place.back() = order;
        if (*hit) {
            if (!step.remaining.empty()) {
                walk(step.remaining, childPath, false);
            } else if (step.mode == walkMode::plain &&
                       firstProcessing(look.arrive({place, childPath, 0, false, false})->contents.identity)) {
                target.processFolder(childPath);
            }
        }
        if (step.mode != walkMode::plain) {
            place.back() = order + 1;
            walk(selector, childPath, true);
        }
        if (stop && stopsHere()) {
            return;
        }
    }
}

bool folderWalker::stopsHere() {
    if (!countWhileStopped || !*countWhileStopped) {
        return true;
    }
    if (!handedToCount) {
        handedToCount = true;
        target.countFromHere();
    }
    return false;
}

void folderWalker::foresee(const foreseenFolder& from, const platform::folderContents& contents,
                           std::vector<foreseenFolder>& next) const {
    const std::string_view selector = wholeSelector.substr(wholeSelector.size() - from.selectorLength);
    const selectorStep step = firstStep(selector);
    const compiledSegment* segment = segmentOf(step.pattern);
    if (!segment || !segment->pattern) {
        return; // the walk reports it when it gets there
    }
    walkPlace childPlace = from.place;
    childPlace.push_back(0);
    std::uint32_t order = 0;
    for (auto child = contents.entries.rbegin(); child != contents.entries.rend(); ++child) {
        if (!child->isFolder) {
            continue;
        }
        std::string childPath = from.path;
        childPath.append(1, pathStyle.separator).append(child->name);
        if (segment->pattern->matches(child->name)) {
            childPlace.back() = order;
            if (!step.remaining.empty()) {
                next.push_back({childPlace, childPath, step.remaining.size(), false, true});
            } else if (step.mode == walkMode::plain) {
                next.push_back({childPlace, childPath, 0, false, false});
            }
        }
        if (step.mode != walkMode::plain) {
            childPlace.back() = order + 1;
            next.push_back({childPlace, std::move(childPath), selector.size(), true, true});
        }
        order += 2;
    }
}

bool folderWalker::firstProcessing(const std::optional<platform::folderIdentity>& identity) {
    return !identity || processed.insert(*identity).second;
}

std::optional<bool> folderWalker::matches(std::string_view pattern, std::string_view name) {
    const compiledSegment* known = segmentOf(pattern);
    compiledSegment unknown; // every segment of the selector is compiled already
    if (known == nullptr) {
        unknown.text = pattern;
        unknown.pattern = model::wildcardPattern::compile(pattern);
        known = &unknown;
    }
    if (!known->pattern) {
        target.walkFailure(known->pattern.reason());
        return std::nullopt;
    }
    return known->pattern->matches(name);
}

} // namespace quorba::run
