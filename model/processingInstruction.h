#pragma once

#include "model/pathStyle.h"
#include "model/replacingParameter.h"
#include "model/trackedText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::model {

/// Term bits of an expression.
namespace term {
inline constexpr std::int32_t old = 1;
inline constexpr std::int32_t none = 2;
inline constexpr std::int32_t zeroKb = 4;
inline constexpr std::int32_t invalid = 8;
} // namespace term

/// A stretch [begin, end) of a text the parser was given.
struct textSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin == end; }
    std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
};

/// The first mark an expression lacks, in the order the parser looks for
/// them; none when it has them all.
enum class expressionFault : std::uint8_t {
    none,
    noColon,          // no ":" at all
    colonInLists,     // its only ":" follow a "(": the file selector lost its own
    noOpen,           // no "(" after the file selector's ":"
    noListColon,      // no ":" between targets and sources
    onlyDriveColons,  // only drive colons (":" followed by the separator) between them
    noClose,          // no ")" after the sources
    unended,          // not ended by ";"
};

/// Where the parts of one expression stand in the text given to the parser.
/// Each span is without blanks at its ends; a blank part is the empty span
/// at the mark that ends it.
struct expressionParts {
    textSpan file;                     // the file selector
    std::size_t pattern = 0;           // the file-name pattern in it, after its last separator
    textSpan terms;                    // the terms
    std::vector<std::size_t> targets;  // where each of fileTargets begins
    std::vector<std::size_t> sources;  // where each of fileSources begins
    textSpan command;                  // the command
    expressionFault fault = expressionFault::none; // for a refused text, the mark it lacks
};

/// One expression: file selector, terms, target and source templates, command.
class processingExpression {
public:
    std::string selectorFolder;
    std::string selectorFile;
    std::int32_t termValidity = 0;
    std::vector<std::string> fileTargets;
    std::vector<std::string> fileSources;
    std::string echoMessage;
    std::string cmdInstruction;

    /// Fills the members from one expression text ending with its only ";".
    /// false when the text was refused (the members are then left alone).
    /// With parts, tells where each part stands (offsets into strfE plus
    /// base), or for a refused text the mark it lacks.
    bool analyze(std::string_view strfE, PathStyle style = PathStyle::native(), expressionParts* parts = nullptr,
                 std::size_t base = 0);
};

/// One piece of an instruction's expressions as the parser cuts them, with
/// offsets into the instruction's text.
/// Small: a text of many ";" has one for each.
struct expressionPiece {
    std::size_t begin = 0; // its first character that is not a blank; its end when it is blank
    std::size_t end = 0;   // its ";", or the "}" for the closing piece
    bool closing = false;  // holds the instruction's "}"; the parser ends it with a ";" of its own
    bool taken = false;    // it became an expression, the next in processingExpressions; else dropped
    expressionFault fault = expressionFault::none; // dropped: the first mark it lacks
};

/// Why the parser refused an instruction; none when it took it.
enum class instructionFault {
    none,
    noBrace,      // no "{" before its "}"
    noSelector,   // nothing but blanks before its "{"
    notRooted,    // the folder selector does not begin at a root
    nothingFixed, // a root, but no folder is fixed in front of the walk
};

/// Where the parser cut one instruction's text.
struct instructionPieces {
    std::size_t brace = std::string_view::npos; // its "{"
    textSpan selector;     // the folder selector (without "{": the text before the "}")
    std::vector<textSpan> segments; // the selector's part after the decided folder, cut at each separator
                                    // as the walk reads it (empty ones too)
    std::size_t stray = 0; // notRooted: where in the selector the root rule breaks (its size: at its end)
    instructionFault fault = instructionFault::none;
    std::vector<expressionPiece> expressions; // for a taken instruction
    std::vector<expressionParts> parts;       // where the parts of each taken piece stand, as processingExpressions
};

/// One instruction: the fixed folder, the rest of the folder selector and
/// the expressions that were taken.
class processingInstruction {
public:
    std::string decidedFolder;
    std::string selectorFolder;
    std::vector<processingExpression> processingExpressions;

    /// Fills the members from one instruction text ending with its only "}".
    /// false when the text was refused. With cut, tells where the folder
    /// selector stands and why a text was refused, or for a taken text
    /// where each piece and its parts stand and which were dropped.
    bool analyze(std::string_view strfI, PathStyle style = PathStyle::native(), instructionPieces* cut = nullptr);
};

/// Cuts a section text, its line ends blanked, where the parser cuts it: an
/// instruction ends with each "}" and begins just after the one before.
/// Calls piece(begin, close) for each in text order and returns where the
/// text after the last "}" begins.
template <class Piece>
std::size_t cutInstructions(std::string_view text, Piece&& piece) {
    std::size_t from = 0;
    for (std::size_t close = text.find('}'); close != std::string_view::npos; close = text.find('}', from)) {
        piece(from, close);
        from = close + 1;
    }
    return from;
}

/// The pattern a file's folder (with its trailing separator) is matched
/// against for an expression of an instruction: the decided folder, the
/// separator, "*", then the expression's own folder part.
std::string folderPatternOf(std::string_view decidedFolder, std::string_view expressionFolder, PathStyle style);

/// Each CR LF pair, then each TAB, then each NUL becomes a blank, as the
/// parser takes the instruction text before it cuts it. In a traced text a
/// blank keeps the origin of the byte it stands for.
void blankLineEnds(std::string& text);
void blankLineEnds(trackedText& text);

/// Parses the text of the section "instructions" (lines each ended by a NUL,
/// parameters already substituted) and appends every instruction taken, in
/// text order. Misshapen pieces are dropped silently.
void parseInstructionText(std::string text, std::vector<processingInstruction>& processingInstructions,
                          PathStyle style = PathStyle::native());

/// An instruction whose folder selector an empty parameter emptied: left
/// with no folder at all, or with the root of the file system, only because
/// parameters that stand in it are empty (or blank).
struct emptiedFolder {
    std::string written;           // the folder selector with its keys as written
    std::vector<std::string> keys; // the keys of the empty parameters in it, in order
    bool root = false;             // the root of the file system, else no folder at all
};

/// The instructions of text (the section as read, parameters not yet
/// substituted) that the expanded parameters leave with such a folder, in
/// text order. Empty when no empty parameter stands in the text.
std::vector<emptiedFolder> foldersEmptiedByParameters(std::string_view text, const replacingParameter& parameters,
                                                      PathStyle style = PathStyle::native());

/// What is wrong with it, in a sentence without a final stop.
std::string describe(const emptiedFolder& folder);

} // namespace quorba::model
