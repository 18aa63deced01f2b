#pragma once

#include "model/pathStyle.h"
#include "model/trackedText.h"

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
    /// Returns 1 when the text was taken, 0 when it was refused.
    int analyze(std::string_view strfE, PathStyle style = PathStyle::native());
};

/// One instruction: the fixed folder, the rest of the folder selector and
/// the expressions that were taken.
class processingInstruction {
public:
    std::string decidedFolder;
    std::string selectorFolder;
    std::vector<processingExpression> processingExpressions;

    /// Fills the members from one instruction text ending with its only "}".
    /// Returns 1 when the text was taken, 0 when it was refused.
    int analyze(std::string_view strfI, PathStyle style = PathStyle::native());
};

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

} // namespace quorba::model
