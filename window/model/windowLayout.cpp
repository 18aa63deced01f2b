/*
 * Computes control places in twips from the window's inner size and fits captions into a given
 * width. expansionWidthLimit reads the check box's place, so its result is stale once
 * applyResizeRule has moved the box. The two fitting functions measure only through the caller's
 * callbacks.
 */
#include "window/model/windowLayout.h"

#include <vector>

namespace quorba::window {

namespace {
constexpr int logTop = 1095;
constexpr int rightMargin = 120;
} // namespace

windowLayout initialLayout() {
    return {
        .txtLog = {0, logTop, innerWidthAtCreation, innerHeightAtCreation - logTop},
        .Frame1 = {0, 90, innerWidthAtCreation, 975},
        .chkDebug = {4440, 780, 1815, 255},
        .txtParameter = {3000, 360, 3255, 300},
    };
}

void applyResizeRule(windowLayout& layout, int innerWidth, int innerHeight, bool minimised) {
    if (minimised || innerHeight < logTop)
        return;
    layout.txtLog = {0, logTop, innerWidth, innerHeight - logTop};
    // Set before the places below, which are derived from it: at 6375 the check box lands at 6375
    // - 1815 - 120 = 4440.
    layout.Frame1.width = innerWidth;
    // In a very narrow window the box slides out to the left; that is accepted.
    layout.chkDebug.left = layout.Frame1.width - layout.chkDebug.width - rightMargin;
    if (innerWidth >= layout.txtParameter.left + rightMargin)
        layout.txtParameter.width = layout.Frame1.width - layout.txtParameter.left - rightMargin;
}

int expansionWidthLimit(const windowLayout& layout) {
    constexpr int gap = 120;
    return layout.chkDebug.left - layout.Frame1.left - fixedPlaces::lbldefaultParameter.left - gap;
}

std::string elideMiddle(const std::string& text, const std::function<bool(const std::string&)>& fits) {
    if (fits(text))
        return text;
    std::vector<std::size_t> starts; // where each character begins
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            starts.push_back(at);
    const std::string ellipsis = "\u2026";
    auto kept = [&](std::size_t characters) {
        // The start gets the odd character: 5 kept of 8 are the first 3 and the last 2.
        const std::size_t head = (characters + 1) / 2;
        const std::size_t tail = characters - head;
        const std::size_t headEnd = head < starts.size() ? starts[head] : text.size();
        const std::size_t tailStart = tail == 0 ? text.size() : starts[starts.size() - tail];
        return text.substr(0, headEnd) + ellipsis + text.substr(tailStart);
    };
    // The most characters that fit: a candidate's width grows with its count.
    std::size_t low = 0;
    std::size_t high = starts.empty() ? 0 : starts.size() - 1;
    while (low < high) {
        // Rounded up so that low advances when middle fits; with 3 and 4, rounding down would try
        // 3 forever.
        const std::size_t middle = (low + high + 1) / 2;
        if (fits(kept(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return kept(low);
}

int fittingSize(int largest, int smallest, int available, const std::function<int(int)>& widthAt) {
    int size = largest;
    // The smallest size is returned unmeasured, so a caption may still be too wide there.
    while (size > smallest && widthAt(size) > available)
        --size;
    return size;
}

} // namespace quorba::window
