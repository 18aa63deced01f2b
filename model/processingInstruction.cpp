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

// The blank-separated words of a list text; an empty or all-blank text gives
// one empty item.
std::vector<std::string> cutList(std::string_view listText) {
    std::vector<std::string> items;
    std::string_view rest = trimLeftBlanks(listText);
    if (rest.empty()) {
        items.emplace_back();
        return items;
    }
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        items.emplace_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view{} : trimLeftBlanks(rest.substr(blank + 1));
    }
    return items;
}

// The colon between targets and sources. In Windows style a colon directly
// followed by the separator belongs to a drive and is passed over.
std::size_t separatingColon(std::string_view rest, PathStyle style) {
    std::size_t at = rest.find(':');
    while (style.driveLetters && at != std::string_view::npos && at + 1 < rest.size() &&
           rest[at + 1] == style.separator) {
        at = rest.find(':', at + 1);
    }
    return at;
}

} // namespace

bool processingExpression::analyze(std::string_view strfE, PathStyle style) {
    if (!shape::isExpressionText(strfE)) {
        return false;
    }
    const std::size_t firstColon = strfE.find(':');
    const std::string_view fileSelector = trimBlanks(strfE.substr(0, firstColon));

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

    std::string_view rest = strfE.substr(firstColon + 1);
    const std::size_t open = rest.find('(');
    const std::string_view terms = rest.substr(0, open);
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
    rest = rest.substr(open + 1);

    // Without a separating colon, or without a ")" behind it, the lists have
    // no defined extent: refused like any other misfit.
    const std::size_t colon = separatingColon(rest, style);
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view targetsText = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) {
        return false;
    }
    const std::string_view sourcesText = rest.substr(0, close);
    rest = rest.substr(close + 1);

    selectorFolder = std::move(folderPart);
    selectorFile = std::string(fileName);
    termValidity = bits;
    fileTargets = cutList(targetsText);
    fileSources = cutList(sourcesText);
    // rest still ends with the expression's only ";".
    cmdInstruction = std::string(trimBlanks(rest.substr(0, rest.size() - 1)));
    echoMessage = commandBaseName(cmdInstruction, style);
    return true;
}

bool processingInstruction::analyze(std::string_view strfI, PathStyle style, instructionPieces* cut) {
    if (!shape::isInstructionText(strfI)) {
        return false;
    }
    const std::size_t brace = strfI.find('{');
    const std::string_view folderSelector = trimBlanks(strfI.substr(0, brace));
    if (!shape::isRootedSelector(folderSelector, style)) {
        return false;
    }

    // The first segment (the drive, a share's "\\server\share", or the empty
    // root) is always fixed; the fixed part ends before the first later
    // segment that is the last one, is empty or holds a wildcard.
    const char separator = style.separator;
    const std::size_t share = shareRootLength(folderSelector, style);
    const std::size_t firstEnd = share != 0 ? share : folderSelector.find(separator);
    if (style.driveLetters && (firstEnd == 0 || shape::holdsWildcard(folderSelector.substr(0, firstEnd)))) {
        // "?:\", "*:\", "\:\" or "\\*\share\": nothing would be fixed in front of the walk.
        return false;
    }
    std::size_t stop = firstEnd + 1; // first character of the segment looked at
    for (;;) {
        const std::size_t end = folderSelector.find(separator, stop);
        if (end == std::string_view::npos || end == stop ||
            shape::holdsWildcard(folderSelector.substr(stop, end - stop))) {
            break;
        }
        stop = end + 1;
    }

    // A ";" appended closes the last piece, which is normally only the "}":
    // only that piece is copied to get it, never the whole (maybe long) text.
    const std::string_view pieces = strfI.substr(brace + 1);
    std::vector<processingExpression> taken;
    if (cut != nullptr) {
        cut->brace = brace;
        cut->expressions.clear();
    }
    for (std::size_t from = 0; from <= pieces.size();) {
        const std::size_t semicolon = std::min(pieces.find(';', from), pieces.size());
        const bool closing = semicolon == pieces.size();
        std::string closingPiece;
        if (closing) {
            closingPiece.reserve(semicolon - from + 1);
            closingPiece.append(pieces.substr(from)).push_back(';');
        }
        processingExpression expression;
        const bool took =
            expression.analyze(closing ? std::string_view(closingPiece) : pieces.substr(from, semicolon + 1 - from), style);
        if (took) {
            taken.push_back(std::move(expression));
        }
        if (cut != nullptr) {
            // Offsets in strfI: the pieces begin after the "{"; the appended ";" stands for the "}".
            cut->expressions.push_back({brace + 1 + from, brace + 1 + semicolon - (closing ? 1 : 0), closing, took});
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
