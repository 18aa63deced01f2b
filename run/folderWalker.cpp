#include "run/folderWalker.h"

#include <algorithm>

namespace quorba::run {

namespace {

constexpr std::string_view descendantWord = "descendant::node()";
constexpr std::string_view descendantOrSelfWord = "descendant-or-self::node()";

// Takes the segment before the first separator into head; rest gets what follows it.
void cutSegment(std::string_view text, char separator, std::string_view& head, std::string_view& rest) {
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
    : sys(system), pathStyle(style), stop(stopRequested), target(visitor) {}

void folderWalker::walkFolders(std::string_view selector, const std::string& folderPath) {
    walkPath.clear();
    entered.clear();
    processed.clear();
    walk(selector, folderPath, false);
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

    // A folder already on the way down (a link back up) would recurse without
    // end; one met again for the same part of the selector (a second link to
    // it) would give nothing new, and links in every level would make the
    // walk exponential.
    std::optional<platform::folderIdentity> identity = sys.identify(folderPath);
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

    // The listing is complete before anything below it is processed, so a
    // folder that a command creates meanwhile is not visited in this walk.
    std::vector<std::string> children;
    std::string error;
    if (!sys.listFolder(folderPath, platform::listing::foldersOnly, children, &error)) {
        target.walkFailure(error.empty() ? "cannot list " + folderPath : error);
        return;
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
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        childPath.assign(folderPath).push_back(pathStyle.separator);
        childPath.append(*child);
        std::optional<bool> hit = matches(step.pattern, *child);
        if (!hit) {
            return;
        }
        if (*hit) {
            if (!step.remaining.empty()) {
                walk(step.remaining, childPath, false);
            } else if (step.mode == walkMode::plain && firstProcessing(sys.identify(childPath))) {
                target.processFolder(childPath);
            }
        }
        if (step.mode != walkMode::plain) {
            walk(selector, childPath, true);
        }
        if (stop) {
            return;
        }
    }
}

bool folderWalker::firstProcessing(const std::optional<platform::folderIdentity>& identity) {
    return !identity || processed.insert(*identity).second;
}

std::optional<bool> folderWalker::matches(std::string_view pattern, std::string_view name) {
    auto known = std::find_if(segments.begin(), segments.end(),
                              [&](const compiledSegment& segment) { return segment.text == pattern; });
    if (known == segments.end()) {
        compiledSegment segment;
        segment.text = pattern;
        segment.pattern = model::wildcardPattern::compile(pattern, &segment.fault);
        segments.push_back(std::move(segment));
        known = segments.end() - 1;
    }
    if (!known->pattern) {
        target.walkFailure(known->fault.empty() ? "invalid folder pattern " + known->text : known->fault);
        return std::nullopt;
    }
    return known->pattern->matches(name);
}

} // namespace quorba::run
