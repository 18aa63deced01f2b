/*
 * Explains what the model's parser made of the instruction text, without deciding anything about
 * it. The text is cut at closing braces, each cut is parsed, and the spans and fault marks the
 * parser hands back are turned into errors for refused pieces and warnings for pieces that were
 * taken. Taken expressions are gathered first and checked after the folder selector, because the
 * later checks compare them with one another. All checks share one blanked copy of the text; an
 * offset into it is led back to the section text and from there to a place in the file. Findings
 * are appended in the order they turn up, which need not be file order.
 */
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

// Both shapes carry their own quotes, so messages put them in as they are and do not pass them
// through quoted.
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
    // Moved out of the instruction's list, which keeps its length but no longer holds usable
    // expressions. Read the expression from here.
    model::processingExpression expression;
    // This and the other offsets of the struct count from the start of the whole blanked text,
    // with the instruction's start already added. Only those reached through parts still need from
    // added.
    std::size_t start;        // first character of the piece
    std::size_t fileStart;    // first character of the file selector
    std::size_t patternStart; // first character of the file-name pattern
    std::string fileSelector;
    std::size_t termsStart;
    std::string terms;
    std::size_t end;           // its ";", or the "}" for the closing piece
    bool closing;              // the piece that holds the instruction's "}"
    // Empty until checkExpressions reaches this expression.
    std::string folderPattern; // as a file's folder is matched against it
    // Starts as true; checkExpressions clears it when the file pattern or the folder pattern is
    // refused. Such an expression is neither compared with earlier ones nor used to cover later
    // ones.
    bool patternsValid;
    std::size_t commandStart = 0;
    std::size_t from = 0; // where the instruction begins: the parser's offsets count from it
    // Points into the instructionPieces that is local to checkInstruction, so a takenExpression
    // must not outlive that call.
    const model::expressionParts* parts = nullptr; // the parser's answer, kept while the instruction is checked
};

// A taken expression whose command took the instruction's "}": the next
// piece tells whether the "}" cut the command short.
struct openCommand {
    std::size_t close;
    // A copy, because the expression it comes from is gone once checkInstruction has returned,
    // while this waits for the next piece.
    std::string command;
};

// Serves one text and one run. Context and findings are held by reference, so both must outlive
// the object; the text is its own.
class instructionChecker {
public:
    // Line ends are blanked before anything is searched, because firstNonBlank knows only ' ' as a
    // blank. Offsets are taken from the blanked text from here on.
    instructionChecker(model::trackedText substituted, const instructionContext& givenContext,
                       std::vector<finding>& sink)
        : blanked(std::move(substituted)), context(givenContext), findings(sink) {
        model::blankLineEnds(blanked);
    }

    // The warning about a command that took the "}" is held back by one piece, since its wording
    // depends on whether the next piece was taken. It therefore lands in findings after those of
    // the following piece.
    void run() {
        const std::string_view text = blanked.text();
        std::optional<openCommand> open;
        // The callback gets the first offset of a piece and the offset of its "}". The returned
        // offset is where the text after the last "}" begins, or the whole text when there was
        // none.
        const std::size_t from = model::cutInstructions(text, [&](std::size_t begin, std::size_t close) {
            std::optional<openCommand> next;
            const bool taken = checkInstruction(begin, close, next);
            // The piece just checked settles the one before it. If it was taken, nothing was cut
            // off; if refused, its text without the "}" is what the earlier command may have lost.
            // With "D:\in { * : old ( a : b ) run } x ; }" cut at both braces, the second piece
            // has no "{", is refused, and "x ;" is shown as the rest.
            if (open) {
                settle(*open,
                       taken ? std::nullopt : std::optional<std::string_view>(text.substr(begin, close - begin)));
            }
            open = next;
        });
        // Blanks after the last "}" are no finding; the error is placed at the first character
        // that is not blank.
        const std::size_t rest = firstNonBlank(from, text.size());
        if (rest < text.size()) {
            add(severity::error, rest,
                "text after the last \"}\" belongs to no instruction: expected " + std::string(instructionShape) +
                    ", found " + quoted(excerpt(text.substr(rest))));
        }
        // The last piece has no successor to settle it, so the leftover text takes that part. Such
        // text can then show up twice: as the error above and as the rest in this warning.
        if (open) {
            settle(*open, rest < text.size() ? std::optional<std::string_view>(text.substr(rest)) : std::nullopt);
        }
    }

private:
    model::trackedText blanked;
    const instructionContext& context;
    std::vector<finding>& findings;

    char separator() const { return context.style.separator; }

    // Two steps: from the substituted text to the section text, then to the file. An offset given
    // to add or placeAt must count from the start of blanked; one that counts from an instruction
    // needs that instruction's start added first.
    filePlace placeAt(std::size_t at) const { return context.placeOf(blanked.originOf(at)); }

    void add(severity level, std::size_t at, std::string message) {
        findings.push_back({level, placeAt(at), std::move(message)});
    }

    // Returns to when only blanks are left, so callers compare the result with their end to see
    // whether there is anything.
    std::size_t firstNonBlank(std::size_t from, std::size_t to) const {
        while (from < to && blanked.text()[from] == ' ') {
            ++from;
        }
        return from;
    }

    // rest: what followed the "}" when the parser refused it.
    void settle(const openCommand& open, std::optional<std::string_view> refusedRest) {
        // A refused rest made up of blanks gives an empty excerpt. Nothing was cut off then, and
        // the plain message about the missing ";" is the right one.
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

    // Returns whether the parser took the instruction as a whole, which can be true although some
    // of its expressions were dropped. open is set only when the last taken expression is the
    // piece closed by the "}"; otherwise the caller's empty value stays.
    bool checkInstruction(std::size_t from, std::size_t close, std::optional<openCommand>& open) {
        const std::string_view text = blanked.text();
        model::processingInstruction instruction;
        model::instructionPieces cut;
        // The "+ 1" keeps the "}" in the parsed text: from 10 and close 30 give 21 characters, the
        // last at offset 20. The spans in cut count from that start, so from is added wherever
        // they are used below.
        if (!instruction.analyze(text.substr(from, close - from + 1), context.style, &cut)) {
            explainInstruction(from, close, cut);
            return false;
        }
        const std::size_t selectorStart = from + cut.selector.begin;
        const std::string_view selector = text.substr(selectorStart, cut.selector.end - cut.selector.begin);

        std::vector<takenExpression> expressions;
        std::size_t previousEnd = std::string_view::npos; // the ";" of a taken expression just before, the last one
        std::size_t next = 0; // the parser's next expression
        for (const model::expressionPiece& cutPiece : cut.expressions) {
            const std::size_t end = from + cutPiece.end;
            // cut.expressions lists taken and dropped pieces alike, while processingExpressions
            // and cut.parts hold the taken ones only. So next moves on here alone: for taken,
            // dropped, taken it is 0 for the first piece and 1 for the third.
            if (cutPiece.taken) {
                expressions.push_back(describeExpression(std::move(instruction.processingExpressions[next]),
                                                         cut.parts[next], from + cutPiece.begin, from, end,
                                                         cutPiece.closing));
                ++next;
                previousEnd = end;
                continue;
            }
            const std::size_t start = from + cutPiece.begin;
            // A piece of no length, as between two marks with nothing in them, gets no error, yet
            // it still clears previousEnd below.
            if (start != end) {
                explainExpression(cutPiece.fault, start, end, cutPiece.closing);
                // A ";" meant as part of a command splits it, and the tail turns up as a dropped
                // piece. In "run a;b ;" the command ends before the first ";" and "b" has no ":",
                // so the error about "b" is joined by a warning at that ";". An unclosed quote in
                // the earlier command points to the same cause, whatever the tail's fault was.
                if (previousEnd != std::string_view::npos) {
                    const std::string& previousCommand = expressions.back().expression.cmdInstruction;
                    if (cutPiece.fault == model::expressionFault::noColon ||
                        platform::endsInsideQuote(previousCommand)) {
                        add(severity::warning, previousEnd,
                            "\";\" ends the command " + quoted(excerpt(previousCommand)) + " here; the rest " +
                                quoted(excerpt(text.substr(start, end - start))) + " formed no expression");
                    }
                }
            }
            // Only the piece straight after a taken one can be the tail of its command. A second
            // dropped piece in a row must not be blamed on it.
            previousEnd = std::string_view::npos;
        }

        // The piece holding the "}" was ended by that brace and not by a ";". Whether this cut the
        // command short is not known yet, so the case is handed to run.
        if (!expressions.empty() && expressions.back().closing) {
            open = openCommand{close, expressions.back().expression.cmdInstruction};
        }
        // Folder findings are left out when no expression was taken. The list still has its length
        // here, although its elements were moved away above.
        if (!instruction.processingExpressions.empty()) {
            checkFolders(instruction, selector, selectorStart, from, cut.segments);
        }
        checkExpressions(instruction, expressions, selectorStart);
        return true;
    }

    // Gives exactly one error for a refused instruction: every branch returns, and a fault not
    // singled out falls through to the general message at the end.
    void explainInstruction(std::size_t from, std::size_t close, const model::instructionPieces& cut) {
        const std::string_view text = blanked.text();
        const std::size_t start = from + cut.selector.begin;
        const std::string_view selector = text.substr(start, cut.selector.end - cut.selector.begin);
        if (cut.fault == model::instructionFault::noBrace) {
            // With nothing in front of the "}" there is no selector to point at, so the error goes
            // to the brace itself.
            if (selector.empty()) {
                add(severity::error, close,
                    "\"}\" closes no instruction: expected " + std::string(instructionShape) + " before it");
            } else {
                add(severity::error, start,
                    "instruction without \"{\": expected " + std::string(instructionShape) + ", found " +
                        quoted(excerpt(text.substr(start, close - start + 1))));
            }
            return;
        }
        const std::string rootRule = context.style.driveLetters
                                         ? "a drive letter, \":\" and \"" + std::string(1, separator()) +
                                               "\", or a share (\"\\\\server\\share\\\")"
                                         : "\"" + std::string(1, separator()) + "\"";
        if (cut.fault == model::instructionFault::noSelector) {
            add(severity::error, from + cut.brace,
                "instruction without a folder selector: expected a folder that begins with " + rootRule +
                    " before \"{\"");
            return;
        }
        if (cut.fault == model::instructionFault::notRooted) {
            // stray counts from the start of the selector: for the selector "ab", 1 shows "b" and
            // 2, being past the last character, shows "its end". The length of the code point is
            // used so that a character of several bytes is not cut in the message.
            const std::string found = cut.stray < selector.size()
                                          ? quoted(selector.substr(cut.stray, codePointLength(selector, cut.stray)))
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

    // A dropped piece from start to end (its ";", or the "}" for the closing
    // piece), told by the mark the parser found missing.
    void explainExpression(model::expressionFault fault, std::size_t start, std::size_t end, bool closing) {
        const std::string_view text = blanked.text();
        // The "}" of a closing piece is shown, a ";" is not. With start 5 and end 12 the text is
        // offsets 5 to 11, or 5 to 12 when closing.
        const std::string found = quoted(excerpt(text.substr(start, end + (closing ? 1 : 0) - start)));
        const auto refuse = [&](std::string what) {
            add(severity::error, start,
                "expression without " + what + ": expected " + std::string(expressionShape) + ", found " + found);
        };
        // The two colon faults share one message here, but only noColon makes checkInstruction
        // suspect a split command.
        switch (fault) {
        case model::expressionFault::noColon:
        case model::expressionFault::colonInLists:
            return refuse("\":\" after its file selector");
        case model::expressionFault::noOpen:
            return refuse("\"(\" before its targets");
        // Arises with lists such as "( C:\a C:\b )" where the separator is "\": each ":" is
        // followed by "\" and so belongs to a drive, leaving none to part targets from sources.
        case model::expressionFault::onlyDriveColons:
            return refuse("\":\" between its targets and its sources (a \":\" followed by \"" +
                          std::string(1, separator()) + "\" is a drive colon)");
        case model::expressionFault::noListColon:
            return refuse("\":\" between its targets and its sources");
        case model::expressionFault::noClose:
            return refuse("\")\" after its sources");
        default:
            add(severity::error, start,
                "expression refused: expected " + std::string(expressionShape) + ", found " + found);
        }
    }

    // Offsets of the parser's parts are in the instruction's text, which begins at from.
    takenExpression describeExpression(model::processingExpression&& expression, const model::expressionParts& parts,
                                       std::size_t start, std::size_t from, std::size_t end, bool closing) {
        const std::string_view text = blanked.text();
        // The braces fill the fields in the order they are declared, so a field added in the
        // middle of takenExpression has to be added here as well. The zeros and empty strings for
        // the selector, terms and command are set just below; folderPattern waits for
        // checkExpressions.
        takenExpression taken{std::move(expression), start, 0, 0, {}, 0, {}, end, closing, {}, true, 0, from, &parts};
        taken.fileStart = from + parts.file.begin;
        taken.fileSelector = parts.file.of(text.substr(from));
        taken.patternStart = from + parts.pattern;
        taken.termsStart = from + parts.terms.begin;
        taken.terms = parts.terms.of(text.substr(from));
        taken.commandStart = from + parts.command.begin;
        return taken;
    }

    // Why the walk finds nothing below path; empty when it can list it.
    std::string folderProblem(const std::string& path) const {
        // listError is asked only about a path that is a folder. When it was not given, any
        // existing folder counts as one that can be listed.
        switch (context.kindOf(path)) {
        case platform::entryKind::folder:
            return context.listError ? context.listError(path) : std::string();
        case platform::entryKind::missing:
            return "folder " + quoted(path) + " does not exist";
        default:
            return quoted(path) + " is not a folder";
        }
    }

    // segments: the parser's cut of the selector's rest, offsets in the instruction at from.
    void checkFolders(const model::processingInstruction& instruction, std::string_view selector,
                      std::size_t selectorStart, std::size_t from, const std::vector<model::textSpan>& segments) {
        // Looks at the selector in two parts: decidedFolder, the fixed folder the walk starts at,
        // and selectorFolder, what is matched below it. Start, rest and patterns are checked
        // independently, so one selector can get several findings.
        const std::string& decided = instruction.decidedFolder;
        const std::string& rest = instruction.selectorFolder;
        const std::string_view text = std::string_view(blanked.text()).substr(from);
        std::string walkStart = decided;
        // A root needs its separator to be a path: an empty folder becomes "/" and "C:" becomes
        // "C:\". On Windows "C:" alone would mean the current folder of that drive.
        if (decided.empty() || decided.back() == ':') {
            walkStart += separator();
        }
        std::string walkProblem = folderProblem(walkStart);
        const bool anyNamed = std::any_of(segments.begin(), segments.end(),
                                          [](const model::textSpan& segment) { return !segment.empty(); });
        // One of "?*#[" makes a segment a pattern, and then which folders it selects is known only
        // from a walk. An empty segment also rules out the direct lookup.
        const bool literalRest = std::all_of(segments.begin(), segments.end(), [&](const model::textSpan& segment) {
            return !segment.empty() && segment.of(text).find_first_of("?*#[") == std::string_view::npos;
        });
        // The rest is looked up only when the start itself is in order, so there is one warning at
        // most. The separator is not doubled: "/" and "a" give "/a", "/in" and "a" give "/in/a".
        if (walkProblem.empty() && literalRest) {
            // Without a wildcard the rest names one folder, the only one the walk can select.
            walkProblem = folderProblem(walkStart.back() == separator() ? walkStart + rest
                                                                         : walkStart + separator() + rest);
        }
        if (!walkProblem.empty()) {
            // Pushed directly instead of through add, because walkStart has to be set to true for
            // this finding.
            findings.push_back({severity::warning, placeAt(selectorStart),
                                walkProblem + ": the walk finds nothing below it", true});
        }

        if (!anyNamed) {
            std::string hint;
            // The folder itself can be suggested as a selector only if it holds a separator.
            // "C:\in" yields "C:\in" and "C:\in\*"; "C:" yields only "C:\*".
            if (decided.find(separator()) != std::string::npos) {
                hint = quoted(decided) + " for that folder itself, ";
            }
            hint += quoted(decided + separator() + "*") + " for the folders in it";
            add(severity::warning, selectorStart,
                "folder selector " + quoted(excerpt(selector)) +
                    " selects no folder: no folder name is left to match after " + quoted(walkStart) + " (write " +
                    hint + ")");
        }

        // Each segment is tested by itself, so several bad ones are each reported at their own
        // place.
        for (const model::textSpan& segment : segments) {
            const std::string_view pattern = segment.of(text);
            if (!pattern.empty()) {
                if (const auto problem = patternProblem(pattern)) {
                    add(severity::error, from + segment.begin,
                        "invalid folder pattern " + quoted(pattern) + ": " + *problem);
                }
            }
        }

        // The folder is matched against its own text followed by "*". That succeeds as long as its
        // characters stand for themselves. A folder "/a[1]" fails once "[1]" is read as a set
        // holding just "1", since the name has a "[" there. When the match gives no answer at all,
        // nothing is said here; checkExpressions tests the folder's pattern.
        const std::string own = decided + separator();
        const model::result<bool> ownMatch = model::matchesWildcard(own, own + "*");
        if (ownMatch && !*ownMatch) {
            // Names the first "#" or "[" in the folder; if it holds neither, the message stays
            // with the general words.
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
        // An ending that marks a folder decides the case without asking about the path. Otherwise
        // a source holding "$" is not looked up, as its text is not yet a final path, and any
        // other source counts only if kindOf finds a folder there.
        const bool endsAsFolder = source.back() == separator() || source.ends_with("$@/");
        if (!endsAsFolder && (source.find('$') != std::string::npos ||
                              context.kindOf(source) != platform::entryKind::folder)) {
            return std::nullopt;
        }
        return "source " + quoted(source) +
               " names a folder: only files are compared with the target, so it never makes the target stale";
    }

    // Called only for expressions that have a command. The offset lists in parts run parallel to
    // fileSources and fileTargets, so index i means the same path in both; they count from the
    // instruction, hence taken.from.
    void checkPitfalls(const takenExpression& taken) {
        const model::processingExpression& expression = taken.expression;
        if (platform::endsInsideQuote(expression.cmdInstruction)) {
            add(severity::error, taken.commandStart,
                "unclosed quote in the command line " + quoted(excerpt(expression.cmdInstruction)) +
                    ": a run starts nothing for the file and counts it as failed");
        }
        for (std::size_t i = 0; i < expression.fileSources.size(); ++i) {
            if (auto problem = folderSource(expression.fileSources[i])) {
                add(severity::warning, taken.from + taken.parts->sources[i], std::move(*problem));
            }
        }
        for (std::size_t i = 0; i < expression.fileTargets.size(); ++i) {
            if (auto pitfall =
                    targetPitfall(expression.fileTargets[i], expression.selectorFile, expression.cmdInstruction)) {
                add(severity::warning, taken.from + taken.parts->targets[i], std::move(*pitfall));
            }
        }
        // errorsOnly ends the work here, after the quote error and the findings about paths, and
        // spares the scan of the command.
        if (context.errorsOnly) {
            return;
        }
        // The offset of a pitfall counts from the start of the command.
        for (commandPitfall& pitfall : commandPitfalls(expression.cmdInstruction, context.style)) {
            add(severity::warning, taken.commandStart + pitfall.offset, std::move(pitfall.message));
        }
    }

    void checkExpressions(const model::processingInstruction& instruction, std::vector<takenExpression>& expressions,
                          std::size_t selectorStart) {
        // Each expression is compared with every earlier one; a bound keeps a
        // huge instruction from taking long, at the cost of later warnings.
        std::size_t comparisonsLeft = 2'000'000;
        // The pattern of the fixed folder alone. If that is already invalid, every expression
        // below it fails for the same reason, so this is reported once at the selector instead of
        // once for each expression.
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
            // Has to be set before this expression is used as an earlier one: the loop at the end
            // reads the folder patterns of all those before it.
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
                    // The fixed folder is in order, so the expression's own folder part is tested
                    // alone to get a reason. If it passes alone and only the joined pattern is
                    // refused, the general words are used.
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
            // One term or one path that is not empty is enough: "*.c : old ( a : b ) ;" is warned
            // about, "*.tmp : ( : ) ;" is not.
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
                // Runs even if a pattern was refused above, since the command and the paths can be
                // judged without the patterns.
                checkPitfalls(taken);
            }
            if (!taken.patternsValid) {
                continue;
            }
            // Only earlier expressions are tried. The bound is shared by the whole instruction:
            // 2000 expressions need at most 2000 * 1999 / 2 = 1,999,000 comparisons and fit, 2001
            // can need 2,001,000 and may lose the last ones.
            for (std::size_t i = 0; i < j && comparisonsLeft > 0; ++i, --comparisonsLeft) {
                const takenExpression& earlier = expressions[i];
                // File pattern and folder pattern must both be covered. With equal folder patterns
                // an earlier "*" hides a later "*.c", but an earlier "*.c" does not hide "*".
                // Earlier expressions without a command are passed over, because skipping files
                // that way can be intended.
                if (earlier.patternsValid && !earlier.expression.cmdInstruction.empty() &&
                    model::patternCovers(earlier.expression.selectorFile, expression.selectorFile) &&
                    model::patternCovers(earlier.folderPattern, taken.folderPattern)) {
                    const filePlace where = placeAt(earlier.start);
                    add(severity::warning, taken.start,
                        "expression can never claim a file: the expression at " + std::to_string(where.line) + ":" +
                            std::to_string(where.column) + " (" + quoted(excerpt(earlier.fileSelector)) +
                            ") claims every file it would (" + quoted(excerpt(taken.fileSelector)) + ")");
                    // The first expression that covers this one is enough; others would only
                    // repeat the warning.
                    break;
                }
            }
        }
    }
};

} // namespace

// The checker is a temporary that lives for this one call, so the references it keeps to context
// and findings cannot outlast them.
void checkInstructionText(model::trackedText substituted, const instructionContext& context,
                          std::vector<finding>& findings) {
    instructionChecker(std::move(substituted), context, findings).run();
}

} // namespace quorba::check
