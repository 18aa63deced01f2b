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
    bool analyze(std::string_view strfE, PathStyle style = PathStyle::native());
};

/// One piece of an instruction's expressions as the parser cuts them, with
/// offsets into the instruction's text.
struct expressionPiece {
    std::size_t begin = 0; // just after the "{" or the ";" before it
    std::size_t end = 0;   // its ";", or the "}" for the closing piece
    bool closing = false;  // holds the instruction's "}"; the parser ends it with a ";" of its own
    bool taken = false;    // it became an expression, the next in processingExpressions; else dropped
};

/// Where the parser cut one instruction's text it took.
struct instructionPieces {
    std::size_t brace = 0; // its "{"
    std::vector<expressionPiece> expressions;
};

/// One instruction: the fixed folder, the rest of the folder selector and
/// the expressions that were taken.
class processingInstruction {
public:
    std::string decidedFolder;
    std::string selectorFolder;
    std::vector<processingExpression> processingExpressions;

    /// Fills the members from one instruction text ending with its only "}".
    /// false when the text was refused. With cut, a taken text also tells
    /// where each piece stands and which were dropped.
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
