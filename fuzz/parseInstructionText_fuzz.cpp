// Input: an "instructions" section as read (any bytes). Parsed in both path
// styles and judged against a literal, unoptimised reading of the language
// (shape tests through matchesWildcard, every step as written out), and by
// the invariants every parsed instruction keeps.
#include "fuzz/propertyCheck.h"
#include "model/instructionShape.h"
#include "model/processingInstruction.h"
#include "model/textHelpers.h"
#include "model/wildcardPattern.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using quorba::fuzz::require;
using quorba::model::matchesWildcard;
using quorba::model::PathStyle;
using quorba::model::processingExpression;
using quorba::model::processingInstruction;
using quorba::model::blankLineEnds;
using quorba::model::cutInstructions;
using quorba::model::expressionFault;
using quorba::model::expressionParts;
using quorba::model::expressionPiece;
using quorba::model::instructionFault;
using quorba::model::instructionPieces;
using quorba::model::textSpan;

// A refused pattern counts as no match.
bool matches(std::string_view text, std::string_view pattern) { return matchesWildcard(text, pattern).valueOr(false); }

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // Some non-blank exists here, so the search from the end finds one too: "  ab " has first 2
    // and last 3, which gives 2 characters.
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Restarting from the start after each replacement, as the language defines it;
// only used where a replacement cannot recreate what it replaced.
void replaceEach(std::string& text, std::string_view find, std::string_view replacement) {
    // Each round searches from the start again, so a replacement that contained the searched text,
    // or an empty search text, would loop forever.
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find)) {
        text.replace(at, find.size(), replacement);
    }
}

// word must be given in lower case. It is found anywhere, also inside a longer word: "OLDER"
// contains "old". Only ASCII letters are folded.
bool containsFolded(std::string_view text, std::string_view word) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return lower.find(word) != std::string::npos;
}

std::vector<std::string> cutList(std::string listText) {
    std::vector<std::string> items;
    // The added blank ends the last item like the others. For an empty or all-blank list it is the
    // only character left, which yields exactly one empty item.
    std::string text = listText.substr(std::min(listText.find_first_not_of(' '), listText.size())) + " ";
    for (std::size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ')) {
        items.push_back(text.substr(0, blank));
        text = text.substr(blank + 1);
        // Skipping the whole run of blanks keeps empty items out: "a  b " gives "a" and "b". The
        // min turns "nothing but blanks left" into an empty rest, which ends the loop.
        text = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    }
    return items;
}

std::vector<std::string> segmentsOf(std::string_view text, char separator) {
    // Starts with one segment, so there is always one more than there are separators; neighbouring
    // separators give an empty segment, as "a//b" gives "a", "" and "b".
    std::vector<std::string> segments(1);
    for (const char c : text) {
        if (c == separator) {
            segments.emplace_back();
        } else {
            segments.back() += c;
        }
    }
    return segments;
}

bool holdsWildcard(std::string_view text) {
    return text.find('?') != std::string_view::npos || text.find('*') != std::string_view::npos;
}

// Reads one expression, its ";" included. On false e may be half filled, so the caller must throw
// it away.
bool referenceExpression(std::string_view strfE, PathStyle style, processingExpression& e) {
    // Past this test a ":" exists, a "(" follows it and the last character is ";", so the cuts
    // below up to the "(" need no check of their own.
    if (!matches(strfE, "*:*(*:*)*;")) {
        return false;
    }
    const char sep = style.separator;
    const std::size_t firstColon = strfE.find(':');
    const std::string fileSelector = trimmed(strfE.substr(0, firstColon));
    const std::size_t lastSep = fileSelector.rfind(sep);
    std::string folderPart;
    if (lastSep == std::string::npos) {
        e.selectorFile = fileSelector;
    } else {
        e.selectorFile = fileSelector.substr(lastSep + 1);
        folderPart = fileSelector.substr(0, lastSep + 1);
    }
    replaceEach(folderPart, std::string{sep, sep}, std::string{sep, '*'});
    e.selectorFolder = folderPart;

    std::string rest(strfE.substr(firstColon + 1));
    const std::string terms = rest.substr(0, rest.find('('));
    // Each word found sets its own bit, so "Old, none" gives 1 + 2 = 3 and no word gives 0.
    e.termValidity = (containsFolded(terms, "old") ? 1 : 0) | (containsFolded(terms, "none") ? 2 : 0) |
                     (containsFolded(terms, "0kb") ? 4 : 0) | (containsFolded(terms, "invalid") ? 8 : 0);
    rest = rest.substr(rest.find('(') + 1);

    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // With drive letters, a colon right before a separator belongs to a drive. In "C:\a.obj:
        // C:\a.c" the first is passed over and the one behind "a.obj" parts targets from sources.
        if (rest[i] == ':' && !(style.driveLetters && i + 1 < rest.size() && rest[i + 1] == sep)) {
            colon = i;
            break;
        }
    }
    // The shape test alone does not rule this out: "x:(C:\a);" passes it, but its only colon
    // inside the parentheses belongs to a drive.
    if (colon == std::string::npos) {
        return false; // no extent for the lists: refused
    }
    e.fileTargets = cutList(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
    const std::size_t close = rest.find(')');
    // Passing over a drive's colon can also lead beyond the ")": in "x:(C:\a) b: c;" the parting
    // colon is the one after "b", and no ")" follows it.
    if (close == std::string::npos) {
        return false;
    }
    e.fileSources = cutList(rest.substr(0, close));
    rest = rest.substr(close + 1);
    // The piece ends with ";", which is dropped here; the command may come out empty.
    e.cmdInstruction = trimmed(rest.substr(0, rest.size() - 1));
    // The program runs to the first blank, and its folder is cut off: "/usr/bin/cc -c x" gives
    // "cc". Quotes have no meaning here.
    std::string program = e.cmdInstruction.substr(0, e.cmdInstruction.find(' '));
    const std::size_t programSep = program.rfind(sep);
    e.echoMessage = programSep == std::string::npos ? program : program.substr(programSep + 1);
    return true;
}

// Reads one piece that ends in "}". Every refusal comes before instruction is written to; a
// malformed expression is only dropped and does not refuse the instruction.
bool referenceInstruction(std::string_view strfI, PathStyle style, processingInstruction& instruction) {
    if (!matches(strfI, "*{*}")) {
        return false;
    }
    const std::string selector = trimmed(strfI.substr(0, strfI.find('{')));
    const char sep = style.separator;
    std::vector<std::string> segments = segmentsOf(selector, sep);
    // A share's "\\server\share" stands where a drive would: both named, a
    // separator after them, and no device namespace ("\\.\", "\\?\").
    const bool share = style.driveLetters && segments.size() >= 5 && segments[0].empty() && segments[1].empty() &&
                       !segments[2].empty() && !segments[3].empty() && segments[2] != "." && segments[2] != "?";
    if (share) {
        // Server and share become one first segment, so they are treated like a drive from here
        // on: "\\srv\data\src\*" becomes "\\srv\data", "src" and "*".
        segments[3] = std::string(2, sep) + segments[2] + sep + segments[3];
        segments.erase(segments.begin(), segments.begin() + 3);
    } else if (!matches(selector, style.driveLetters ? "?:\\*" : "/*")) {
        return false;
    }
    // The drive (or the empty root) is always fixed; a wildcard drive or an
    // empty first segment leaves nothing fixed and is refused.
    if (style.driveLetters && (segments[0].empty() || holdsWildcard(segments[0]))) {
        return false;
    }
    // stop is the index of the first segment that is not fixed. Segment 0 is always fixed, and the
    // last one never is, so selectorFolder gets at least one segment, which may be empty.
    std::size_t stop = 1;
    while (stop + 1 < segments.size() && !segments[stop].empty() && !holdsWildcard(segments[stop])) {
        ++stop;
    }
    for (std::size_t k = 0; k < segments.size(); ++k) {
        std::string& into = k < stop ? instruction.decidedFolder : instruction.selectorFolder;
        // No separator is added at stop, so the one between the two halves belongs to neither.
        if (k != 0 && k != stop) {
            into += sep;
        }
        into += segments[k];
    }
    // The closing "}" stays in the text, and the added ";" ends the last expression. So
    // "{*.c:(a:b) cc}" has the command "cc}", while after "cc;}" the remaining "};" is no
    // expression and is dropped.
    std::string expressions = std::string(strfI.substr(strfI.find('{') + 1)) + ";";
    for (std::size_t semicolon = expressions.find(';'); semicolon != std::string::npos;
         semicolon = expressions.find(';')) {
        // A new object each round, so nothing from a refused piece reaches the next one.
        processingExpression e;
        if (referenceExpression(expressions.substr(0, semicolon + 1), style, e)) {
            instruction.processingExpressions.push_back(std::move(e));
        }
        expressions = expressions.substr(semicolon + 1);
    }
    return true;
}

std::vector<processingInstruction> referenceParse(std::string text, PathStyle style) {
    // Only the pair CR LF is replaced; a CR or LF alone stays in the text.
    replaceEach(text, "\r\n", " ");
    replaceEach(text, "\t", " ");
    // The length is given because a plain "\0" literal would become an empty search text, which
    // replaceEach would find forever.
    replaceEach(text, std::string_view("\0", 1), " ");
    std::vector<processingInstruction> result;
    // Each "}" ends a piece, whether the piece is taken or not, and text after the last "}" is
    // ignored.
    for (std::size_t close = text.find('}'); close != std::string::npos; close = text.find('}')) {
        processingInstruction instruction;
        if (referenceInstruction(text.substr(0, close + 1), style, instruction)) {
            result.push_back(std::move(instruction));
        }
        text = text.substr(close + 1);
    }
    return result;
}

bool noLineBreaksOrTabs(std::string_view text) {
    return text.find('\t') == std::string_view::npos && text.find('\0') == std::string_view::npos &&
           text.find("\r\n") == std::string_view::npos;
}

// These rules follow from the language alone and hold without the reference's result.
void checkInvariants(const processingExpression& e, PathStyle style) {
    const char sep = style.separator;
    require(!e.fileTargets.empty() && !e.fileSources.empty(), "target and source lists are never empty");
    for (const auto* list : {&e.fileTargets, &e.fileSources}) {
        for (const std::string& item : *list) {
            require(item.find(' ') == std::string::npos, "a list item holds no blank");
            // An empty list is stored as one empty item, so code that reads the first item always
            // finds one.
            require(!item.empty() || list->size() == 1, "an empty item only stands alone");
            require(noLineBreaksOrTabs(item), "no tab, NUL or CR LF survives in an item");
        }
    }
    require(e.termValidity >= 0 && e.termValidity <= 15, "termValidity holds only the four term bits");
    // The expression is cut at its first colon and the selector at its last separator, so neither
    // can be left in the file pattern.
    require(e.selectorFile.find(sep) == std::string::npos && e.selectorFile.find(':') == std::string::npos,
            "the file pattern holds no separator and no colon");
    require(e.selectorFolder.empty() || e.selectorFolder.back() == sep ||
                (e.selectorFolder.size() >= 2 && e.selectorFolder.ends_with(std::string{sep, '*'})),
            "a folder pattern ends with the separator or with separator and star");
    require(e.selectorFolder.find(std::string{sep, sep}) == std::string::npos,
            "a doubled separator became separator and star");
    require(e.cmdInstruction == trimmed(e.cmdInstruction), "the command is trimmed");
    // Expressions are cut at every ";" before they are read, so quotes cannot protect one.
    require(e.cmdInstruction.find(';') == std::string::npos, "a \";\" always ends the expression");
    // Instructions are cut at the first "}", so only the last expression can hold it, at its very
    // end.
    require(e.cmdInstruction.find('}') == std::string::npos ||
                e.cmdInstruction.find('}') + 1 == e.cmdInstruction.size(),
            "a \"}\" stands in a command only as its last character");
    require(e.echoMessage == quorba::model::commandBaseName(e.cmdInstruction, style),
            "echoMessage is the command's base name");
    require(noLineBreaksOrTabs(e.cmdInstruction) && noLineBreaksOrTabs(e.selectorFile), "line ends became blanks");
}

void checkInvariants(const processingInstruction& instruction, PathStyle style) {
    const std::string& decided = instruction.decidedFolder;
    require(!holdsWildcard(decided), "the fixed folder holds no wildcard");
    require(decided.find('}') == std::string::npos && instruction.selectorFolder.find('}') == std::string::npos &&
                decided.find('{') == std::string::npos && instruction.selectorFolder.find('{') == std::string::npos,
            "a folder selector holds no brace");
    if (style.driveLetters) {
        // "?:*" would also accept a separator in the drive's place, which the second test rules
        // out.
        require((matches(decided, "?:*") && decided.front() != '\\') ||
                    quorba::model::shareRootLength(decided, style) != 0,
                "the fixed folder begins with a drive or a share");
    } else {
        require(decided.empty() || decided.front() == '/', "the fixed folder is empty or absolute");
    }
    // The fixed part ends before an empty segment, and the separator behind it is left out:
    // "/a//b/" fixes "/a". A selector such as "/src" fixes nothing.
    require(decided.empty() || decided.back() != style.separator, "the fixed folder has no trailing separator");
    for (const processingExpression& e : instruction.processingExpressions) {
        checkInvariants(e, style);
    }
}

bool sameExpression(const processingExpression& a, const processingExpression& b) {
    return a.selectorFolder == b.selectorFolder && a.selectorFile == b.selectorFile &&
           a.termValidity == b.termValidity && a.fileTargets == b.fileTargets && a.fileSources == b.fileSources &&
           a.echoMessage == b.echoMessage && a.cmdInstruction == b.cmdInstruction;
}

// Compares each direct shape test with the wildcard pattern that defines it, for any text, also
// one the parser would never pass on.
void checkShapes(std::string_view text) {
    using namespace quorba::model::shape;
    require(isInstructionText(text) == matches(text, "*{*}"), "isInstructionText is \"*{*}\"");
    // A share's "\\\\server\\share\\" is the one rooted form no wildcard pattern states.
    const std::size_t share = quorba::model::shareRootLength(text, PathStyle::windows());
    // The share's root alone is not enough: the text must go on behind it.
    require(isRootedSelector(text, PathStyle::windows()) ==
                (matches(text, "?:\\*") || (share != 0 && text.size() > share)),
            "isRootedSelector is \"?:\\*\" or a share");
    require(isRootedSelector(text, PathStyle::posix()) == matches(text, "/*"), "isRootedSelector is \"/*\"");
    // Inside a list "?" and "*" stand for themselves, so the pattern asks for either character
    // anywhere.
    require(holdsWildcard(text) == matches(text, "*[?*]*"), "holdsWildcard is \"*[?*]*\"");
    require(isExpressionText(text) == matches(text, "*:*(*:*)*;"), "isExpressionText is \"*:*(*:*)*;\"");
}

// The parts the parser tells for each taken piece are where its members stand.
void checkParts(std::string text, PathStyle style) {
    // text is this function's own copy. It is changed before the view is taken, as a later change
    // could leave the view invalid, and every place checked below counts in the changed text.
    blankLineEnds(text);
    const std::string_view all = text;
    cutInstructions(all, [&](std::size_t from, std::size_t close) {
        // close is the index of the "}" itself, so the piece includes it: from 10 to close 14 is 5
        // bytes. All places the parser tells are relative to this piece.
        const std::string_view piece = all.substr(from, close + 1 - from);
        processingInstruction instruction;
        instructionPieces cut;
        if (!instruction.analyze(piece, style, &cut)) {
            require(cut.fault != instructionFault::none && cut.expressions.empty(), "a refused text tells why");
            // Leaves the callback only; the pieces that follow are still checked.
            return;
        }
        require(cut.fault == instructionFault::none && piece[cut.brace] == '{', "a taken text tells its \"{\"");
        require(!cut.segments.empty() && cut.segments.back().end == cut.selector.end,
                "the last segment ends the selector");
        std::string joined;
        for (const textSpan& segment : cut.segments) {
            if (&segment != &cut.segments.front()) {
                joined.push_back(style.separator);
            }
            joined.append(segment.of(piece));
        }
        require(joined == instruction.selectorFolder, "the segments of the rest are it, cut at each separator");
        // cut.expressions lists dropped pieces too, while cut.parts and processingExpressions hold
        // only taken ones, so next moves on for taken pieces alone. at() throws if the lists
        // differ in length.
        std::size_t next = 0;
        for (const expressionPiece& part : cut.expressions) {
            if (!part.taken) {
                require(part.fault != expressionFault::none, "a dropped piece tells what it lacks");
                continue;
            }
            require(part.begin <= cut.parts.at(next).file.begin, "a piece begins at its first part at the latest");
            const processingExpression& e = instruction.processingExpressions.at(next);
            // Moves next on, so the expression above has to be fetched first to belong to the same
            // parts.
            const expressionParts& at = cut.parts.at(next++);
            require(at.command.of(piece) == e.cmdInstruction, "the command stands where it is told");
            // Starts at pattern, behind the folder part, and ends with the file selector.
            require(piece.substr(at.pattern, at.file.end - at.pattern) == e.selectorFile,
                    "the file pattern stands where it is told");
            // The counts must agree before the loops below use one index for both lists.
            require(at.targets.size() == e.fileTargets.size() && at.sources.size() == e.fileSources.size(),
                    "one place for each target and source");
            // Only starts are told for list items; the length comes from the parsed item, so a
            // wrong start shows as different text or as an exception from substr.
            for (std::size_t i = 0; i < at.targets.size(); ++i) {
                require(piece.substr(at.targets[i], e.fileTargets[i].size()) == e.fileTargets[i],
                        "each target stands where it is told");
            }
            for (std::size_t i = 0; i < at.sources.size(); ++i) {
                require(piece.substr(at.sources[i], e.fileSources[i].size()) == e.fileSources[i],
                        "each source stands where it is told");
            }
        }
        // Together with at() above this makes the match exact: no taken expression is without a
        // piece, and no taken piece without an expression.
        require(next == instruction.processingExpressions.size(), "every taken expression has its piece");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built with its size, so NUL bytes inside the input are kept.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Longer inputs skip only the shape comparisons; parsing is checked at every size.
    if (size <= 512) {
        checkShapes(text);
        // The trimmed form is tried too, as the reading of an instruction tests its selector after
        // trimming.
        checkShapes(trimmed(text));
    }
    const std::size_t braces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '}'));
    // The same bytes are read in both styles, as a colon or a backslash means something else in
    // each.
    for (const PathStyle style : {PathStyle::windows(), PathStyle::posix()}) {
        std::vector<processingInstruction> parsed;
        parseInstructionText(text, parsed, style);
        // A piece without a valid selector yields nothing, so there may be fewer instructions than
        // braces but never more.
        require(parsed.size() <= braces, "at most one instruction per \"}\"");
        for (const processingInstruction& instruction : parsed) {
            checkInvariants(instruction, style);
        }
        checkParts(text, style);

        const std::vector<processingInstruction> expected = referenceParse(text, style);
        // Checked before the loop, which uses the same index for both results; the expression
        // counts are compared in the same way before their own loop.
        require(parsed.size() == expected.size(), "as many instructions as the plain reading takes");
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const processingInstruction& got = parsed[i];
            const processingInstruction& want = expected[i];
            require(got.decidedFolder == want.decidedFolder, "decidedFolder as the plain reading gives it");
            require(got.selectorFolder == want.selectorFolder, "selectorFolder as the plain reading gives it");
            require(got.processingExpressions.size() == want.processingExpressions.size(),
                    "as many expressions as the plain reading takes");
            for (std::size_t k = 0; k < got.processingExpressions.size(); ++k) {
                require(sameExpression(got.processingExpressions[k], want.processingExpressions[k]),
                        "every expression member as the plain reading gives it");
            }
        }
    }
    return 0;
}
