#include "model/processingInstruction.h"

#include "model/instructionShape.h"
#include "model/textHelpers.h"
#include "model/utf8.h"

#include <algorithm>

namespace quorba::model {

namespace shape {

bool isInstructionText(std::string_view text) {
    return !text.empty() && text.back() == '}' && text.find('{') < text.size() - 1;
}

bool isRootedSelector(std::string_view selector, PathStyle style) {
    if (!style.driveLetters) {
        return !selector.empty() && selector.front() == style.separator;
    }
    if (const std::size_t share = shareRootLength(selector, style); share != 0) {
        return selector.size() > share; // "\\server\share\", as a drive wants "d:\"
    }
    if (selector.empty()) {
        return false;
    }
    const std::size_t first = utf8::decodeAt(selector, 0).length;
    return selector.size() >= first + 2 && selector[first] == ':' && selector[first + 1] == style.separator;
}

bool holdsWildcard(std::string_view text) { return text.find_first_of("?*") != std::string_view::npos; }

bool isExpressionText(std::string_view text) {
    if (text.empty() || text.back() != ';') {
        return false;
    }
    // The earliest choice of each mark leaves the most room for the next.
    const std::string_view body = text.substr(0, text.size() - 1);
    std::size_t at = 0;
    for (const char mark : {':', '(', ':', ')'}) {
        at = body.find(mark, at);
        if (at == std::string_view::npos) {
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace shape

namespace {

// Term words count in any case; they are ASCII, so ASCII folding suffices.
bool containsIgnoringCase(std::string_view text, std::string_view word) {
    const auto hit = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                 [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return hit != text.end();
}

// The span of text[from, to) without its blanks at both ends; an all-blank
// stretch gives the empty span at to.
textSpan trimmedSpan(std::string_view text, std::size_t from, std::size_t to) {
    while (from < to && text[from] == ' ') {
        ++from;
    }
    std::size_t end = to;
    while (end > from && text[end - 1] == ' ') {
        --end;
    }
    return {from == end ? to : from, end == from ? to : end};
}

// The blank-separated words of text[from, to); an empty or all-blank text
// gives one empty item. With starts, where each begins (plus base); the
// empty item begins where the text does.
std::vector<std::string> cutList(std::string_view text, std::size_t from, std::size_t to,
                                 std::vector<std::size_t>* starts, std::size_t base) {
    std::vector<std::string> items;
    std::size_t at = from;
    while (at < to && text[at] == ' ') {
        ++at;
    }
    if (at == to) {
        items.emplace_back();
        if (starts != nullptr) {
            starts->push_back(base + from);
        }
        return items;
    }
    while (at < to) {
        const std::size_t blank = std::min(text.find(' ', at), to);
        items.emplace_back(text.substr(at, blank - at));
        if (starts != nullptr) {
            starts->push_back(base + at);
        }
        at = blank;
        while (at < to && text[at] == ' ') {
            ++at;
        }
    }
    return items;
}

// Where the marks of an expression stand, looked for in order; the first
// one missing is the fault.
struct expressionMarks {
    std::size_t colon = std::string_view::npos;     // ends the file selector
    std::size_t open = std::string_view::npos;      // the "(" before the targets
    std::size_t listColon = std::string_view::npos; // between targets and sources
    std::size_t close = std::string_view::npos;     // the ")" after the sources
    expressionFault fault = expressionFault::none;
};

expressionMarks findMarks(std::string_view text, PathStyle style) {
    expressionMarks marks;
    if (text.empty() || text.back() != ';') {
        marks.fault = expressionFault::unended;
        return marks;
    }
    marks.colon = text.find(':');
    if (marks.colon == std::string_view::npos) {
        marks.fault = expressionFault::noColon;
        return marks;
    }
    marks.open = text.find('(', marks.colon + 1);
    if (marks.open == std::string_view::npos) {
        const bool openBefore = text.substr(0, marks.colon).find('(') != std::string_view::npos;
        marks.fault = openBefore ? expressionFault::colonInLists : expressionFault::noOpen;
        return marks;
    }
    // In Windows style a colon directly followed by the separator belongs
    // to a drive and is passed over.
    bool driveColons = false;
    marks.listColon = text.find(':', marks.open + 1);
    while (style.driveLetters && marks.listColon != std::string_view::npos && marks.listColon + 1 < text.size() &&
           text[marks.listColon + 1] == style.separator) {
        driveColons = true;
        marks.listColon = text.find(':', marks.listColon + 1);
    }
    if (marks.listColon == std::string_view::npos) {
        // Without it, or without a ")" behind it, the lists have no defined extent.
        marks.fault = driveColons ? expressionFault::onlyDriveColons : expressionFault::noListColon;
        return marks;
    }
    marks.close = text.find(')', marks.listColon + 1);
    if (marks.close == std::string_view::npos) {
        marks.fault = expressionFault::noClose;
    }
    return marks;
}

std::int32_t termBits(std::string_view terms) {
    std::int32_t bits = 0;
    if (containsIgnoringCase(terms, "old")) {
        bits |= term::old;
    }
    if (containsIgnoringCase(terms, "none")) {
        bits |= term::none;
    }
    if (containsIgnoringCase(terms, "0kb")) {
        bits |= term::zeroKb;
    }
    if (containsIgnoringCase(terms, "invalid")) {
        bits |= term::invalid;
    }
    return bits;
}

} // namespace

bool processingExpression::analyze(std::string_view strfE, PathStyle style, expressionParts* parts, std::size_t base) {
    const bool shaped = shape::isExpressionText(strfE);
    if (!shaped && parts == nullptr) {
        return false;
    }
    const expressionMarks marks = findMarks(strfE, style);
    if (parts != nullptr) {
        parts->targets.clear();
        parts->sources.clear();
        parts->fault = marks.fault;
    }
    if (!shaped || marks.fault != expressionFault::none) {
        return false;
    }
    const textSpan file = trimmedSpan(strfE, 0, marks.colon);
    const std::string_view fileSelector = file.of(strfE);
    const std::size_t lastSeparator = fileSelector.rfind(style.separator);
    std::string folderPart;
    std::string_view fileName = fileSelector;
    if (lastSeparator != std::string_view::npos) {
        fileName = fileSelector.substr(lastSeparator + 1);
        folderPart = std::string(fileSelector.substr(0, lastSeparator + 1));
        const char doubled[] = {style.separator, style.separator};
        const char descendants[] = {style.separator, '*'};
        replaceAll(folderPart, std::string_view(doubled, 2), std::string_view(descendants, 2));
    }
    // The command ends before the expression's only ";".
    const textSpan command = trimmedSpan(strfE, marks.close + 1, strfE.size() - 1);
    if (parts != nullptr) {
        parts->file = {base + file.begin, base + file.end};
        parts->pattern = parts->file.end - fileName.size();
        const textSpan terms = trimmedSpan(strfE, marks.colon + 1, marks.open);
        parts->terms = {base + terms.begin, base + terms.end};
        parts->command = {base + command.begin, base + command.end};
    }

    selectorFolder = std::move(folderPart);
    selectorFile = std::string(fileName);
    termValidity = termBits(strfE.substr(marks.colon + 1, marks.open - marks.colon - 1));
    fileTargets = cutList(strfE, marks.open + 1, marks.listColon, parts ? &parts->targets : nullptr, base);
    fileSources = cutList(strfE, marks.listColon + 1, marks.close, parts ? &parts->sources : nullptr, base);
    cmdInstruction = std::string(command.of(strfE));
    echoMessage = commandBaseName(cmdInstruction, style);
    return true;
}

namespace {

// Where the root rule breaks in a selector that is not rooted (its size: at
// its end); npos when it holds, as for a drive or a share.
std::size_t strayOf(std::string_view selector, PathStyle style) {
    if (!style.driveLetters) {
        return selector[0] != style.separator ? 0 : std::string_view::npos;
    }
    if (shape::isRootedSelector(selector, style)) {
        return std::string_view::npos;
    }
    if (selector.size() < 2 || selector[1] != ':') {
        return 1;
    }
    if (selector.size() < 3 || selector[2] != style.separator) {
        return 2;
    }
    return std::string_view::npos;
}

// Refuses a selector that begins at no root, or at one with nothing fixed
// after it; fills the fault and stray of cut.
bool refusesSelector(std::string_view selector, PathStyle style, instructionPieces& cut) {
    if (selector.empty()) {
        cut.fault = instructionFault::noSelector;
        return true;
    }
    if (!shape::isRootedSelector(selector, style)) {
        cut.stray = strayOf(selector, style);
        cut.fault = cut.stray == std::string_view::npos ? instructionFault::nothingFixed : instructionFault::notRooted;
        return true;
    }
    const std::size_t share = shareRootLength(selector, style);
    const std::size_t firstEnd = share != 0 ? share : selector.find(style.separator);
    if (style.driveLetters && (firstEnd == 0 || shape::holdsWildcard(selector.substr(0, firstEnd)))) {
        // "?:\", "*:\", "\:\" or "\\*\share\": nothing would be fixed in front of the walk.
        cut.fault = instructionFault::nothingFixed;
        return true;
    }
    return false;
}

} // namespace

bool processingInstruction::analyze(std::string_view strfI, PathStyle style, instructionPieces* cut) {
    instructionPieces local;
    instructionPieces& where = cut != nullptr ? *cut : local;
    where = instructionPieces{};
    if (!shape::isInstructionText(strfI)) {
        where.fault = instructionFault::noBrace;
        where.selector = trimmedSpan(strfI, 0, strfI.empty() || strfI.back() != '}' ? strfI.size() : strfI.size() - 1);
        return false;
    }
    const std::size_t brace = strfI.find('{');
    where.brace = brace;
    where.selector = trimmedSpan(strfI, 0, brace);
    const std::string_view folderSelector = where.selector.of(strfI);
    if (refusesSelector(folderSelector, style, where)) {
        return false;
    }

    // The first segment (the drive, a share's "\\server\share", or the empty
    // root) is always fixed; the fixed part ends before the first later
    // segment that is the last one, is empty or holds a wildcard.
    const char separator = style.separator;
    const std::size_t share = shareRootLength(folderSelector, style);
    const std::size_t firstEnd = share != 0 ? share : folderSelector.find(separator);
    std::size_t stop = firstEnd + 1; // first character of the segment looked at
    for (;;) {
        const std::size_t end = folderSelector.find(separator, stop);
        if (end == std::string_view::npos || end == stop ||
            shape::holdsWildcard(folderSelector.substr(stop, end - stop))) {
            break;
        }
        stop = end + 1;
    }
    if (cut != nullptr) {
        for (std::size_t at = stop;;) {
            const std::size_t end = std::min(folderSelector.find(separator, at), folderSelector.size());
            cut->segments.push_back({where.selector.begin + at, where.selector.begin + end});
            if (end == folderSelector.size()) {
                break;
            }
            at = end + 1;
        }
    }

    // A ";" appended closes the last piece, which is normally only the "}":
    // only that piece is copied to get it, never the whole (maybe long) text.
    const std::string_view pieces = strfI.substr(brace + 1);
    std::vector<processingExpression> taken;
    expressionParts parts;
    const std::size_t base = brace + 1; // offsets in strfI: the pieces begin after the "{"
    for (std::size_t from = 0; from <= pieces.size();) {
        const std::size_t semicolon = std::min(pieces.find(';', from), pieces.size());
        const bool closing = semicolon == pieces.size();
        std::string closingPiece;
        if (closing) {
            closingPiece.reserve(semicolon - from + 1);
            closingPiece.append(pieces.substr(from)).push_back(';');
        }
        const std::string_view pieceText =
            closing ? std::string_view(closingPiece) : pieces.substr(from, semicolon + 1 - from);
        processingExpression expression;
        const bool took = expression.analyze(pieceText, style, cut != nullptr ? &parts : nullptr, base + from);
        if (took) {
            taken.push_back(std::move(expression));
        }
        if (cut != nullptr) {
            // The appended ";" stands for the "}".
            const std::size_t end = base + semicolon - (closing ? 1 : 0);
            const std::size_t begin = base + from + trimmedSpan(pieceText, 0, pieceText.size()).begin;
            cut->expressions.push_back({begin, end, closing, took, parts.fault});
            if (took) {
                cut->parts.push_back(std::move(parts));
            }
        }
        from = semicolon + 1;
    }

    decidedFolder = std::string(folderSelector.substr(0, stop - 1));
    selectorFolder = std::string(folderSelector.substr(stop));
    processingExpressions = std::move(taken);
    return true;
}

std::string folderPatternOf(std::string_view decidedFolder, std::string_view expressionFolder, PathStyle style) {
    std::string pattern(decidedFolder);
    pattern.push_back(style.separator);
    pattern.push_back('*');
    return pattern.append(expressionFolder);
}

void blankLineEnds(std::string& text) {
    replaceAll(text, "\r\n", " ");
    // A byte for a byte, in place, as for a traced text.
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::replace(text.begin(), text.end(), '\0', ' ');
}

void blankLineEnds(trackedText& text) {
    replaceAll(text, "\r\n", " ", 0);
    // A byte for a byte, in place: a large text is not copied twice more.
    text.replaceBytes('\t', ' ');
    text.replaceBytes('\0', ' ');
}

namespace {

// An empty value is put in as a mark that names it ("\x01" index "\x02"),
// so that what it leaves behind can be traced to it.
constexpr char markStart = '\x01';
constexpr char markEnd = '\x02';

bool blankValue(std::string_view value) { return value.find_first_not_of(" \t") == std::string_view::npos; }

// text with each mark replaced by what give(index) returns.
template <class Give>
std::string unmark(std::string_view text, Give give) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text[at] == markStart ? text.find(markEnd, at) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out.push_back(text[at++]);
            continue;
        }
        out.append(give(static_cast<std::size_t>(std::stoul(std::string(text.substr(at + 1, end - at - 1))))));
        at = end + 1;
    }
    return out;
}

bool isRoot(std::string_view decidedFolder, PathStyle style) {
    return style.driveLetters ? decidedFolder.size() == 2 && decidedFolder[1] == ':' : decidedFolder.empty();
}

} // namespace

std::vector<emptiedFolder> foldersEmptiedByParameters(std::string_view text, const replacingParameter& parameters,
                                                      PathStyle style) {
    std::vector<emptiedFolder> found;
    const auto marks = [&](std::size_t i) {
        return blankValue(parameters.parameterWords[i]) && text.find(parameters.parameterKeys[i]) != std::string_view::npos;
    };
    const std::size_t count = std::min(parameters.parameterWords.size(), parameters.parameterKeys.size());
    std::size_t first = 0;
    while (first < count && !marks(first)) {
        ++first;
    }
    if (first == count) {
        return found; // nothing empty stands in it: the table (maybe long) is not copied
    }
    replacingParameter marked = parameters;
    for (std::size_t i = first; i < count; ++i) {
        if (marks(i)) {
            marked.parameterWords[i] = markStart + std::to_string(i) + markEnd;
        }
    }
    std::string substituted(text);
    if (!marked.replace(substituted)) {
        return found; // nothing empty stands in it, or a text too long, told by the run
    }
    blankLineEnds(substituted);
    const auto value = [&](std::size_t i) -> const std::string& { return parameters.parameterWords[i]; };
    const auto key = [&](std::size_t i) -> const std::string& { return parameters.parameterKeys[i]; };
    const std::string_view all = substituted;
    cutInstructions(all, [&](std::size_t from, std::size_t close) {
        const std::string_view piece = all.substr(from, close + 1 - from);
        const std::size_t brace = piece.find('{');
        const std::string_view selector = trimBlanks(piece.substr(0, brace));
        if (brace == std::string_view::npos || selector.find(markStart) == std::string_view::npos) {
            return;
        }
        processingInstruction instruction;
        const bool taken = instruction.analyze(unmark(piece, value), style);
        const bool root = taken && isRoot(instruction.decidedFolder, style);
        if (!root && (taken || !trimBlanks(unmark(selector, value)).empty())) {
            return;
        }
        emptiedFolder item{unmark(selector, key), {}, root};
        unmark(selector, [&](std::size_t i) {
            if (std::find(item.keys.begin(), item.keys.end(), key(i)) == item.keys.end()) {
                item.keys.push_back(key(i));
            }
            return std::string();
        });
        found.push_back(std::move(item));
    });
    return found;
}

std::string describe(const emptiedFolder& folder) {
    std::string keys;
    for (const std::string& key : folder.keys) {
        keys += (keys.empty() ? "" : ", ") + key;
    }
    return "the folder of the instruction \"" + folder.written + "\" is " +
           (folder.root ? "the root of the file system" : "empty") + " only because " + keys +
           (folder.keys.size() == 1 ? " is empty" : " are empty");
}

void parseInstructionText(std::string text, std::vector<processingInstruction>& processingInstructions,
                          PathStyle style) {
    blankLineEnds(text);

    const std::string_view all = text;
    cutInstructions(all, [&](std::size_t from, std::size_t close) {
        processingInstruction instruction;
        if (instruction.analyze(all.substr(from, close + 1 - from), style)) {
            processingInstructions.push_back(std::move(instruction));
        }
    });
}

} // namespace quorba::model
