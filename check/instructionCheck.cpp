#include "check/instructionCheck.h"

#include "check/codePoints.h"
#include "check/commandCheck.h"
#include "model/instructionShape.h"
#include "model/patternCoverage.h"
#include "model/processingInstruction.h"
#include "model/wildcardPattern.h"

#include <algorithm>
#include <optional>

namespace quorba::check {

namespace {

constexpr std::string_view instructionShape = "\"FOLDER { EXPRESSIONS }\"";
constexpr std::string_view expressionShape = "\"FILE : TERMS ( TARGETS : SOURCES ) COMMAND ;\"";

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

/// Why the wildcard matcher rejects a pattern; nullopt when it takes it.
std::optional<std::string> patternProblem(std::string_view pattern) {
    if (const std::optional<model::patternFault> fault = model::checkPattern(pattern)) {
        return fault->reason();
    }
    return std::nullopt;
}

// An expression the parser took, with where its parts stand.
struct takenExpression {
    model::processingExpression expression;
    std::size_t start;        // first character of the piece
    std::size_t fileStart;    // first character of the file selector
    std::size_t patternStart; // first character of the file-name pattern
    std::string fileSelector;
    std::size_t termsStart;
    std::string terms;
    std::size_t end;           // its ";", or the "}" for the closing piece
    bool closing;              // the piece that holds the instruction's "}"
    std::string folderPattern; // as a file's folder is matched against it
    bool patternsValid;
    std::size_t commandStart = 0;
    std::vector<std::size_t> targetStarts; // one for each of expression.fileTargets
    std::vector<std::size_t> sourceStarts; // one for each of expression.fileSources
};

// A taken expression whose command took the instruction's "}": the next
// piece tells whether the "}" cut the command short.
struct openCommand {
    std::size_t close;
    std::string command;
};

class instructionChecker {
public:
    instructionChecker(model::trackedText substituted, const instructionContext& givenContext,
                       std::vector<finding>& sink)
        : blanked(std::move(substituted)), context(givenContext), findings(sink) {
        model::blankLineEnds(blanked);
    }

    void run() {
        const std::string_view text = blanked.text();
        std::optional<openCommand> open;
        const std::size_t from = model::cutInstructions(text, [&](std::size_t begin, std::size_t close) {
            std::optional<openCommand> next;
            const bool taken = checkInstruction(begin, close, next);
            if (open) {
                settle(*open,
                       taken ? std::nullopt : std::optional<std::string_view>(text.substr(begin, close - begin)));
            }
            open = next;
        });
        const std::size_t rest = firstNonBlank(from, text.size());
        if (rest < text.size()) {
            add(severity::error, rest,
                "text after the last \"}\" belongs to no instruction: expected " + std::string(instructionShape) +
                    ", found " + quoted(excerpt(text.substr(rest))));
        }
        if (open) {
            settle(*open, rest < text.size() ? std::optional<std::string_view>(text.substr(rest)) : std::nullopt);
        }
    }

private:
    model::trackedText blanked;
    const instructionContext& context;
    std::vector<finding>& findings;

    char separator() const { return context.style.separator; }

    filePlace placeAt(std::size_t at) const { return context.placeOf(blanked.originOf(at)); }

    void add(severity level, std::size_t at, std::string message) {
        findings.push_back({level, placeAt(at), std::move(message)});
    }

    std::size_t firstNonBlank(std::size_t from, std::size_t to) const {
        while (from < to && blanked.text()[from] == ' ') {
            ++from;
        }
        return from;
    }

    // The text of [from, to) without its blanks at both ends; start is set
    // to where it begins.
    std::string_view trimmed(std::size_t from, std::size_t to, std::size_t& start) const {
        start = firstNonBlank(from, to);
        std::size_t end = to;
        while (end > start && blanked.text()[end - 1] == ' ') {
            --end;
        }
        return std::string_view(blanked.text()).substr(start, end - start);
    }

    // rest: what followed the "}" when the parser refused it.
    void settle(const openCommand& open, std::optional<std::string_view> refusedRest) {
        if (refusedRest && !excerpt(*refusedRest).empty()) {
            add(severity::warning, open.close,
                "\"}\" ends the instruction inside the command " + quoted(excerpt(open.command)) + "; the rest " +
                    quoted(excerpt(*refusedRest)) + " formed no instruction");
        } else {
            add(severity::warning, open.close,
                "expression not ended by \";\": its command " + quoted(excerpt(open.command)) +
                    " takes the \"}\" that closes the instruction");
        }
    }

    bool checkInstruction(std::size_t from, std::size_t close, std::optional<openCommand>& open) {
        const std::string_view text = blanked.text();
        model::processingInstruction instruction;
        model::instructionPieces cut;
        if (!instruction.analyze(text.substr(from, close - from + 1), context.style, &cut)) {
            explainInstruction(from, close);
            return false;
        }
        const std::size_t brace = from + cut.brace;
        std::size_t selectorStart = 0;
        const std::string_view selector = trimmed(from, brace, selectorStart);

        std::vector<takenExpression> expressions;
        std::size_t previousEnd = std::string_view::npos; // the ";" of a taken expression just before, the last one
        std::size_t next = 0; // the parser's next expression
        for (const model::expressionPiece& cutPiece : cut.expressions) {
            const std::size_t piece = from + cutPiece.begin;
            const std::size_t end = from + cutPiece.end;
            if (cutPiece.taken) {
                expressions.push_back(
                    describeExpression(std::move(instruction.processingExpressions[next++]), piece, end, cutPiece.closing));
                previousEnd = end;
                continue;
            }
            const std::size_t start = firstNonBlank(piece, end);
            if (start != end) {
                // The piece as the parser saw it, ending with ";".
                std::string pieceText(text.substr(piece, end - piece + 1));
                if (cutPiece.closing) {
                    pieceText += ';';
                }
                explainExpression(pieceText, start, piece);
                if (previousEnd != std::string_view::npos) {
                    const std::string& previousCommand = expressions.back().expression.cmdInstruction;
                    if (text.substr(piece, end - piece).find(':') == std::string_view::npos ||
                        platform::endsInsideQuote(previousCommand)) {
                        add(severity::warning, previousEnd,
                            "\";\" ends the command " + quoted(excerpt(previousCommand)) + " here; the rest " +
                                quoted(excerpt(text.substr(start, end - start))) + " formed no expression");
                    }
                }
            }
            previousEnd = std::string_view::npos;
        }

        if (!expressions.empty() && expressions.back().closing) {
            open = openCommand{close, expressions.back().expression.cmdInstruction};
        }
        if (!instruction.processingExpressions.empty()) {
            checkFolders(instruction, selector, selectorStart);
        }
        checkExpressions(instruction, expressions, selectorStart);
        return true;
    }

    void explainInstruction(std::size_t from, std::size_t close) {
        const std::string_view text = blanked.text();
        const std::size_t brace = text.find('{', from);
        if (brace == std::string_view::npos || brace > close) {
            const std::size_t start = firstNonBlank(from, close);
            if (start == close) {
                add(severity::error, close,
                    "\"}\" closes no instruction: expected " + std::string(instructionShape) + " before it");
            } else {
                add(severity::error, start,
                    "instruction without \"{\": expected " + std::string(instructionShape) + ", found " +
                        quoted(excerpt(text.substr(start, close - start + 1))));
            }
            return;
        }
        std::size_t start = 0;
        const std::string_view selector = trimmed(from, brace, start);
        const std::string rootRule = context.style.driveLetters
                                         ? "a drive letter, \":\" and \"" + std::string(1, separator()) +
                                               "\", or a share (\"\\\\server\\share\\\")"
                                         : "\"" + std::string(1, separator()) + "\"";
        if (selector.empty()) {
            add(severity::error, brace,
                "instruction without a folder selector: expected a folder that begins with " + rootRule +
                    " before \"{\"");
            return;
        }
        std::size_t stray = std::string_view::npos;
        if (!context.style.driveLetters) {
            stray = selector[0] != separator() ? 0 : stray;
        } else if (model::shape::isRootedSelector(selector, context.style)) {
            // a drive or a share: rooted
        } else if (selector.size() < 2 || selector[1] != ':') {
            stray = 1;
        } else if (selector.size() < 3 || selector[2] != separator()) {
            stray = 2;
        }
        if (stray != std::string_view::npos) {
            const std::string found = stray < selector.size()
                                          ? quoted(selector.substr(stray, codePointLength(selector, stray)))
                                          : std::string("its end");
            add(severity::error, start,
                "folder selector " + quoted(excerpt(selector)) + " is not rooted: expected " + rootRule +
                    " at its start, found " + found);
            return;
        }
        add(severity::error, start,
            "instruction refused: expected " + std::string(instructionShape) + " with a fixed folder in front, found " +
                quoted(excerpt(text.substr(start, close - start + 1))));
    }

    // pieceText is the piece as the parser saw it (ending with ";"); start is
    // where it begins in the text and piece where pieceText begins.
    void explainExpression(std::string_view pieceText, std::size_t start, std::size_t piece) {
        const std::string found =
            quoted(excerpt(pieceText.substr(start - piece, pieceText.size() - 1 - (start - piece))));
        const auto refuse = [&](std::string what) {
            add(severity::error, start,
                "expression without " + what + ": expected " + std::string(expressionShape) + ", found " + found);
        };
        const std::size_t fileColon = pieceText.find(':');
        if (fileColon == std::string_view::npos) {
            return refuse("\":\" after its file selector");
        }
        const std::size_t open = pieceText.find('(', fileColon + 1);
        if (open == std::string_view::npos) {
            // With a "(" in front of the first ":", that ":" is the one
            // between targets and sources: the file selector lost its own.
            return refuse(pieceText.substr(0, fileColon).find('(') != std::string_view::npos
                              ? "\":\" after its file selector"
                              : "\"(\" before its targets");
        }
        std::size_t colon = pieceText.find(':', open + 1);
        bool driveColons = false;
        while (context.style.driveLetters && colon != std::string_view::npos && colon + 1 < pieceText.size() &&
               pieceText[colon + 1] == separator()) {
            driveColons = true;
            colon = pieceText.find(':', colon + 1);
        }
        if (colon == std::string_view::npos) {
            return refuse(driveColons ? "\":\" between its targets and its sources (a \":\" followed by \"" +
                                            std::string(1, separator()) + "\" is a drive colon)"
                                      : "\":\" between its targets and its sources");
        }
        if (pieceText.find(')', colon + 1) == std::string_view::npos) {
            return refuse("\")\" after its sources");
        }
        add(severity::error, start,
            "expression refused: expected " + std::string(expressionShape) + ", found " + found);
    }

    takenExpression describeExpression(model::processingExpression&& expression, std::size_t piece, std::size_t end,
                                       bool closing) {
        const std::string_view text = blanked.text();
        takenExpression taken{std::move(expression), 0, 0, 0, {}, 0, {}, end, closing, {}, true, 0, {}, {}};
        taken.start = firstNonBlank(piece, end);
        const std::size_t colon = text.find(':', piece);
        taken.fileSelector = trimmed(piece, colon, taken.fileStart);
        const std::size_t lastSeparator = taken.fileSelector.rfind(separator());
        taken.patternStart = taken.fileStart + (lastSeparator == std::string::npos ? 0 : lastSeparator + 1);
        const std::size_t open = text.find('(', colon + 1);
        taken.terms = trimmed(colon + 1, open, taken.termsStart);
        if (taken.terms.empty()) {
            taken.termsStart = open;
        }
        std::size_t from = open + 1;
        const auto findEach = [&](const std::vector<std::string>& paths, std::vector<std::size_t>& starts) {
            for (const std::string& path : paths) {
                const std::size_t at = text.find(path, from);
                starts.push_back(at == std::string_view::npos ? from : at);
                from = at == std::string_view::npos ? from : at + path.size();
            }
        };
        findEach(taken.expression.fileTargets, taken.targetStarts);
        findEach(taken.expression.fileSources, taken.sourceStarts);
        // The command is the piece's text before its ";" without blanks; the
        // closing piece's command holds the "}".
        std::size_t stop = closing ? end + 1 : end;
        while (stop > piece && text[stop - 1] == ' ') {
            --stop;
        }
        taken.commandStart = stop - std::min(stop, taken.expression.cmdInstruction.size());
        return taken;
    }

    // Why the walk finds nothing below path; empty when it can list it.
    std::string folderProblem(const std::string& path) const {
        switch (context.kindOf(path)) {
        case platform::entryKind::folder:
            return context.listError ? context.listError(path) : std::string();
        case platform::entryKind::missing:
            return "folder " + quoted(path) + " does not exist";
        default:
            return quoted(path) + " is not a folder";
        }
    }

    void checkFolders(const model::processingInstruction& instruction, std::string_view selector,
                      std::size_t selectorStart) {
        const std::string& decided = instruction.decidedFolder;
        const std::string& rest = instruction.selectorFolder;
        std::string walkStart = decided;
        if (decided.empty() || decided.back() == ':') {
            walkStart += separator();
        }
        std::string walkProblem = folderProblem(walkStart);
        const bool literalRest = !rest.empty() && rest.find_first_of("?*#[") == std::string::npos &&
                                 rest.find(std::string(2, separator())) == std::string::npos &&
                                 rest.front() != separator() && rest.back() != separator();
        if (walkProblem.empty() && literalRest) {
            // Without a wildcard the rest names one folder, the only one the walk can select.
            walkProblem = folderProblem(walkStart.back() == separator() ? walkStart + rest
                                                                         : walkStart + separator() + rest);
        }
        if (!walkProblem.empty()) {
            findings.push_back({severity::warning, placeAt(selectorStart),
                                walkProblem + ": the walk finds nothing below it", true});
        }

        if (rest.find_first_not_of(separator()) == std::string::npos) {
            std::string hint;
            if (decided.find(separator()) != std::string::npos) {
                hint = quoted(decided) + " for that folder itself, ";
            }
            hint += quoted(decided + separator() + "*") + " for the folders in it";
            add(severity::warning, selectorStart,
                "folder selector " + quoted(excerpt(selector)) +
                    " selects no folder: no folder name is left to match after " + quoted(walkStart) + " (write " +
                    hint + ")");
        }

        const std::size_t restStart = selectorStart + (selector.ends_with(rest) ? selector.size() - rest.size() : 0);
        for (std::size_t segment = 0; segment < rest.size();) {
            std::size_t end = rest.find(separator(), segment);
            if (end == std::string::npos) {
                end = rest.size();
            }
            const std::string_view pattern = std::string_view(rest).substr(segment, end - segment);
            if (!pattern.empty()) {
                if (const auto problem = patternProblem(pattern)) {
                    add(severity::error, restStart + segment,
                        "invalid folder pattern " + quoted(pattern) + ": " + *problem);
                }
            }
            segment = end + 1;
        }

        const std::string own = decided + separator();
        const model::result<bool> ownMatch = model::matchesWildcard(own, own + "*");
        if (ownMatch && !*ownMatch) {
            const std::size_t special = decided.find_first_of("#[");
            const std::string which =
                special == std::string::npos ? std::string("a wildcard") : quoted(decided.substr(special, 1));
            add(severity::warning, selectorStart,
                "folder " + quoted(decided) + " holds " + which +
                    ", which takes its wildcard meaning when a file's folder is matched: no file is ever claimed");
        }
    }

    // Why a source names a folder, which the staleness test never compares.
    std::optional<std::string> folderSource(const std::string& source) const {
        if (source.empty()) {
            return std::nullopt;
        }
        const bool endsAsFolder = source.back() == separator() || source.ends_with("$@/");
        if (!endsAsFolder && (source.find('$') != std::string::npos ||
                              context.kindOf(source) != platform::entryKind::folder)) {
            return std::nullopt;
        }
        return "source " + quoted(source) +
               " names a folder: only files are compared with the target, so it never makes the target stale";
    }

    void checkPitfalls(const takenExpression& taken) {
        const model::processingExpression& expression = taken.expression;
        if (platform::endsInsideQuote(expression.cmdInstruction)) {
            add(severity::error, taken.commandStart,
                "unclosed quote in the command line " + quoted(excerpt(expression.cmdInstruction)) +
                    ": a run starts nothing for the file and counts it as failed");
        }
        for (std::size_t i = 0; i < expression.fileSources.size(); ++i) {
            if (auto problem = folderSource(expression.fileSources[i])) {
                add(severity::warning, taken.sourceStarts[i], std::move(*problem));
            }
        }
        for (std::size_t i = 0; i < expression.fileTargets.size(); ++i) {
            if (auto pitfall =
                    targetPitfall(expression.fileTargets[i], expression.selectorFile, expression.cmdInstruction)) {
                add(severity::warning, taken.targetStarts[i], std::move(*pitfall));
            }
        }
        if (context.errorsOnly) {
            return;
        }
        for (commandPitfall& pitfall : commandPitfalls(expression.cmdInstruction, context.style)) {
            add(severity::warning, taken.commandStart + pitfall.offset, std::move(pitfall.message));
        }
    }

    void checkExpressions(const model::processingInstruction& instruction, std::vector<takenExpression>& expressions,
                          std::size_t selectorStart) {
        // Each expression is compared with every earlier one; a bound keeps a
        // huge instruction from taking long, at the cost of later warnings.
        std::size_t comparisonsLeft = 2'000'000;
        const std::string prefix = model::folderPatternOf(instruction.decidedFolder, "", context.style);
        const std::optional<std::string> prefixProblem = patternProblem(prefix);
        bool prefixReported = false;
        for (std::size_t j = 0; j < expressions.size(); ++j) {
            takenExpression& taken = expressions[j];
            const model::processingExpression& expression = taken.expression;
            if (const auto problem = patternProblem(expression.selectorFile)) {
                taken.patternsValid = false;
                add(severity::error, taken.patternStart,
                    "invalid file pattern " + quoted(expression.selectorFile) + ": " + *problem);
            }
            taken.folderPattern = model::folderPatternOf(instruction.decidedFolder, expression.selectorFolder, context.style);
            if (patternProblem(taken.folderPattern)) {
                taken.patternsValid = false;
                if (prefixProblem) {
                    if (!prefixReported) {
                        prefixReported = true;
                        add(severity::error, selectorStart,
                            "folder " + quoted(instruction.decidedFolder) +
                                " makes the folder pattern of its expressions invalid: " + *prefixProblem);
                    }
                } else {
                    const auto problem = patternProblem(expression.selectorFolder);
                    add(severity::error, taken.fileStart,
                        "invalid folder pattern in " + quoted(taken.fileSelector) + ": " +
                            (problem ? *problem : std::string("the wildcard matcher rejects it")));
                }
            }

            // "FILES : ( : ) ;" skips files on purpose; an expression with
            // terms or paths but no command has most likely lost its command.
            const bool hasCommand = !expression.cmdInstruction.empty();
            const auto written = [](const std::vector<std::string>& paths) {
                return std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return !path.empty(); });
            };
            if (!hasCommand &&
                (!taken.terms.empty() || written(expression.fileTargets) || written(expression.fileSources))) {
                add(severity::warning, taken.start,
                    "expression without a command: the files it matches (" + quoted(excerpt(taken.fileSelector)) +
                        ") are claimed and nothing runs for them, so its terms and paths are never used" +
                        (j + 1 < expressions.size() ? "; later expressions never see them" : ""));
            } else if (hasCommand && expression.termValidity == 0) {
                add(severity::warning, taken.termsStart,
                    (taken.terms.empty() ? std::string("no terms")
                                         : "terms " + quoted(excerpt(taken.terms)) + " hold none of the words") +
                        ": expected \"old\", \"none\", \"0kb\" or \"invalid\", so the target is never tested and no "
                        "file is ever selected");
            }

            if (hasCommand) {
                checkPitfalls(taken);
            }
            if (!taken.patternsValid) {
                continue;
            }
            for (std::size_t i = 0; i < j && comparisonsLeft > 0; ++i, --comparisonsLeft) {
                const takenExpression& earlier = expressions[i];
                if (earlier.patternsValid && !earlier.expression.cmdInstruction.empty() &&
                    model::patternCovers(earlier.expression.selectorFile, expression.selectorFile) &&
                    model::patternCovers(earlier.folderPattern, taken.folderPattern)) {
                    const filePlace where = placeAt(earlier.start);
                    add(severity::warning, taken.start,
                        "expression can never claim a file: the expression at " + std::to_string(where.line) + ":" +
                            std::to_string(where.column) + " (" + quoted(excerpt(earlier.fileSelector)) +
                            ") claims every file it would (" + quoted(excerpt(taken.fileSelector)) + ")");
                    break;
                }
            }
        }
    }
};

} // namespace

void checkInstructionText(model::trackedText substituted, const instructionContext& context,
                          std::vector<finding>& findings) {
    instructionChecker(std::move(substituted), context, findings).run();
}

} // namespace quorba::check
