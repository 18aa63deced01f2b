/*
 * Decides, folder by folder, which files an instruction's expressions select, and hands each
 * selected file's command on to be run. The first expression whose file and folder patterns both
 * match claims a file, and nonzero status flags then send it to its command. Strings such as
 * relativeFolder, folderWithSeparator, targetPath and piece are members filled by one step and
 * read by later ones, so the order of the calls matters. After a Cancel the same claiming and
 * testing may go on, but only to count files.
 */
#include "run/fileSelection.h"

#include "model/textHelpers.h"
#include "model/utf8.h"
#include "platform/windowsCommandLine.h"
#include "run/commandPool.h"
#include "run/runDriver.h"

namespace quorba::run {

namespace {

// The invalid bit stands in for each term: with it set, a missing target counts as none, and an
// older or empty one as old or 0kb, even where the term itself was not given.
bool holds(std::int32_t termValidity, std::int32_t bit) { return (termValidity & (bit | model::term::invalid)) != 0; }

} // namespace

void appendFileLine(std::string& line, int debugLevel, unsigned statusFlags, std::string_view echoMessage,
                    std::string_view name) {
    line.append("  ");
    if (debugLevel >= 1 && debugLevel <= 3) {
        static constexpr char digits[] = "0123456789ABCDEF";
        // Highest digit first, so flags 5 (old and zeroKb) show as "0005". failedBefore has no
        // word of its own below and shows only in these digits, as 8.
        for (int shift = 12; shift >= 0; shift -= 4) {
            line.push_back(digits[(statusFlags >> shift) & 0xF]);
        }
        line.push_back(' ');
    }
    if (statusFlags & status::old) {
        line.append("old ");
    }
    if (statusFlags & status::none) {
        line.append("none ");
    }
    if (statusFlags & status::zeroKb) {
        line.append("0kb");
    }
    line.push_back('\t');
    const std::size_t echoStart = line.size();
    model::appendVisible(line, echoMessage); // a parameter in the command may hold a line break
    line.append(model::utf8::characterCount(std::string_view(line).substr(echoStart)) <= 10 ? "\t\t" : "\t");
    model::appendVisible(line, name);
}

std::string relativeFolderOf(std::string_view folderPath, std::string_view decidedFolder, model::PathStyle style) {
    std::string relative;
    // With the decided folder "/w", the path "/w/x/sub" (8 > 3) gives "x/sub" and then "x/sub/";
    // "/w" itself adds nothing and gives "/".
    if (folderPath.size() > decidedFolder.size() + 1) {
        relative.assign(folderPath.substr(decidedFolder.size() + 1));
    }
    relative.push_back(style.separator);
    return relative;
}

// Keeps references to the driver, the instruction and the look-ahead, so all three must outlive
// it. Whether reasons are recorded is settled here, so explain and observer must be set on the
// driver before. patterns runs parallel to the instruction's expressions: one index serves both.
folderProcessor::folderProcessor(runDriver& owner, const model::processingInstruction& processingInstruction,
                                 lookAhead& walkLook)
    : driver(owner), instruction(processingInstruction), look(walkLook),
      tracing(owner.explain != explainLevel::off || owner.observer != nullptr) {
    // Compiled once per instruction; an invalid pattern is reported when it
    // is first used, in the order the files ask for it.
    patterns.resize(instruction.processingExpressions.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const model::processingExpression& expression = instruction.processingExpressions[i];
        patterns[i].file = model::wildcardPattern::compile(expression.selectorFile);
        patterns[i].folder = model::wildcardPattern::compile(
            model::folderPatternOf(instruction.decidedFolder, expression.selectorFolder, driver.style()));
    }
}

void folderProcessor::processFolder(const std::string& folderPath) {
    if (countOnly) {
        countFolder(folderPath);
        return;
    }
    if (runObserver* observer = driver.observer) {
        const folderWork work = observer->wantsFolder(driver.currentInstructionNumber, folderPath);
        observer->folderStarted(driver.currentInstructionNumber, folderPath);
        if (work == folderWork::lineOnly) {
            appendFolderLine(folderPath);
            return;
        }
    }
    // Cleared for each folder, so that a failure before its first file does not carry the name of
    // a file from the folder before.
    handles = folderHandles{};
    if (const model::result<void> examined = examineFolder(folderPath); !examined) {
        handleFailure(driver, examined.reason(), handles);
    }
}

void folderProcessor::walkFailure(const std::string& description) {
    if (countOnly) {
        driver.requestStop(); // a folder the count cannot enter: it cannot be whole
        return;
    }
    handleFailure(driver, description, folderHandles{});
}

void folderProcessor::beforeListing(const std::string& folderPath) {
    // A count after a Cancel takes the folders as they stand.
    if (commandPool& commands = driver.commands(); !countOnly && !commands.idle()) {
        commands.awaitFolder(folderPath);
    }
}

void folderProcessor::appendFolderLine(const std::string& folderPath) {
    relativeFolder = relativeFolderOf(folderPath, instruction.decidedFolder, driver.style());
    piece.clear();
    model::appendVisible(piece, relativeFolder);
    piece.append("\r\n");
    driver.appendLog(piece, logPiece::folderLine);
    driver.face.yield();
    // The log shows the separator alone for the decided folder, but the files' relative names must
    // not begin with it: "main.c", not "/main.c".
    if (relativeFolder.size() == 1) {
        relativeFolder.clear(); // the decided folder itself
    }
}

model::result<void> folderProcessor::examineFolder(const std::string& folderPath) {
    const model::PathStyle style = driver.style();
    appendFolderLine(folderPath);
    // The yield in appendFolderLine may have brought a Cancel. Without a count to make, the folder
    // ends here as a success, its files untouched; with one, the code goes on to list it.
    if (driver.stopRequested && !driver.countingRest()) {
        return {};
    }

    // A command still making a file here would be missing from the listing.
    if (commandPool& commands = driver.commands(); !driver.stopRequested && !commands.idle()) {
        commands.awaitFolder(folderPath);
    }
    const std::shared_ptr<const folderLook> found = look.contentsNow(folderPath);
    if (!found->listing && driver.stopRequested) {
        driver.requestStop(); // a count after a Cancel cannot be whole, and tells nothing
        return {};
    }
    if (!found->listing) {
        return found->listing;
    }
    folderWithSeparator.assign(folderPath).push_back(style.separator);
    for (expressionPatterns& expression : patterns) {
        expression.folderMatch = -1;
    }

    const std::vector<platform::folderEntry>& entries = found->contents.entries;
    // Declared outside the loop because the count after a Cancel goes on from here. The step to
    // the next entry comes before the stop check, so a file already processed is not counted
    // again.
    std::size_t next = 0;
    for (; next < entries.size() && !driver.stopRequested; ++next) {
        if (entries[next].isFolder) {
            continue;
        }
        const std::string& name = entries[next].name;
        // Set before the patterns are asked, so that the report of an invalid pattern names the
        // file that met it.
        handles.fileName = name;
        detail.clear();
        const model::result<std::size_t> claimed = claimant(name);
        if (!claimed) {
            return model::failure{claimed.reason()};
        }
        // An index equal to the size means no expression claimed the file. One claimed with an
        // empty command is passed over too, and no later expression gets to see it.
        if (*claimed < patterns.size()) {
            const model::processingExpression& expression = instruction.processingExpressions[*claimed];
            if (!expression.cmdInstruction.empty()) {
                if (model::result<void> examined = examineFile(expression, name); !examined) {
                    return examined;
                }
            }
        }
    }
    // Stopped by a Cancel within the folder: the files after it are counted.
    if (driver.stopRequested && driver.countingRest()) {
        countEntries(entries, next);
    }
    return {};
}

// Expressions are tried in their written order and the first hit ends the search, so the order
// decides between overlapping ones. An invalid pattern after the claiming expression goes
// unreported for this file.
model::result<std::size_t> folderProcessor::claimant(const std::string& name) {
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // Both patterns are asked, as a failing one must be reported even when the other misses.
        const model::result<bool> fileHit = fileMatches(i, name);
        if (!fileHit) {
            return model::failure{fileHit.reason()};
        }
        const model::result<bool> folderHit = folderMatches(i);
        if (!folderHit) {
            return model::failure{folderHit.reason()};
        }
        if (*fileHit && *folderHit) {
            return i;
        }
    }
    return patterns.size();
}

void folderProcessor::countFolder(const std::string& folderPath) {
    driver.face.yield(); // a second Cancel, or closing, ends the count
    if (!driver.countingRest()) {
        return;
    }
    const std::shared_ptr<const folderLook> found = look.contentsNow(folderPath);
    if (!found->listing) {
        driver.requestStop(); // the count cannot be whole
        return;
    }
    // A counted folder does not pass through examineFolder, so the same state is set up here: the
    // relative folder, the path with its separator and the forgotten folder answers. claimant and
    // statusOf depend on all three.
    relativeFolder = relativeFolderOf(folderPath, instruction.decidedFolder, driver.style());
    if (relativeFolder.size() == 1) {
        relativeFolder.clear();
    }
    folderWithSeparator.assign(folderPath).push_back(driver.style().separator);
    for (expressionPatterns& expression : patterns) {
        expression.folderMatch = -1;
    }
    countEntries(found->contents.entries, 0);
}

void folderProcessor::countEntries(const std::vector<platform::folderEntry>& entries, std::size_t from) {
    for (std::size_t i = from; i < entries.size() && driver.countingRest(); ++i) {
        if (entries[i].isFolder) {
            continue;
        }
        const model::result<std::size_t> claimed = claimant(entries[i].name);
        if (!claimed) {
            driver.requestStop(); // an invalid pattern: the count cannot be whole; a run tells it
            return;
        }
        if (*claimed < patterns.size() && !instruction.processingExpressions[*claimed].cmdInstruction.empty()) {
            // statusOf appends to detail at level 3; emptied here, it does not grow over the
            // counted files, whose text is not logged.
            detail.clear();
            if (statusOf(instruction.processingExpressions[*claimed], entries[i].name) != 0) {
                driver.counts.fileCounted();
            }
        }
        if (i % 1024 == 1023) {
            driver.face.yield();
        }
    }
}

model::result<bool> folderProcessor::fileMatches(std::size_t index, const std::string& name) {
    const expressionPatterns& expression = patterns[index];
    if (!expression.file) {
        return model::failure{expression.file.reason()};
    }
    return expression.file->matches(name);
}

model::result<bool> folderProcessor::folderMatches(std::size_t index) {
    expressionPatterns& expression = patterns[index];
    if (!expression.folder) {
        return model::failure{expression.folder.reason()};
    }
    // One answer serves all files of the folder: -1 asks the pattern, 0 and 1 are kept.
    // folderWithSeparator must already hold the current folder.
    if (expression.folderMatch < 0) {
        expression.folderMatch = expression.folder->matches(folderWithSeparator) ? 1 : 0;
    }
    return expression.folderMatch == 1;
}

model::result<void> folderProcessor::examineFile(const model::processingExpression& expression,
                                                 const std::string& name) {
    if (driver.observer) {
        driver.observer->fileExamined(name);
    }
    const unsigned statusFlags = statusOf(expression, name);
    if (driver.explain == explainLevel::all || (statusFlags != 0 && driver.explain == explainLevel::selected)) {
        tellWhy(name);
    }
    if (statusFlags == 0) {
        return {};
    }
    return processFile(expression, name, statusFlags);
}

unsigned folderProcessor::statusOf(const model::processingExpression& expression, const std::string& name) {
    // The placeholder values of this file must be computed first: fileStatus, awaitInputs and
    // later processFile apply them to targets, sources and command.
    values.compute(relativeFolder, name, driver.style());
    if (driver.debugLevel == 3) {
        values.appendDetail(detail);
    }
    unsigned statusFlags = fileStatus(expression);
    // A command that failed is run again, whatever the times say, until it succeeds.
    if (!driver.failures().empty()) {
        if (const std::string* failure = driver.failures().failedBefore(folderWithSeparator + name)) {
            // Added after fileStatus, which clears why while tracing. An up-to-date file has flags
            // 0 and becomes 8, enough to select it.
            statusFlags |= status::failedBefore;
            why.failedBefore = *failure;
        }
    }
    why.statusFlags = statusFlags;
    return statusFlags;
}

void folderProcessor::tellWhy(const std::string& name) {
    std::string message = "explain: ";
    model::appendVisible(message, relativeFolder);
    model::appendVisible(message, name);
    message.append(": ").append(reasonText(why, instruction.decidedFolder, driver.style()));
    driver.face.notice(noticeKind::explanation, message);
}

// Tests the first target alone; further targets matter only to processFile. The flags add up:
// under "old 0kb", an empty target of time 10 with a source of time 11 gives 1 | 4 = 5.
unsigned folderProcessor::fileStatus(const model::processingExpression& expression) {
    unsigned statusFlags = 0;
    const std::int32_t terms = expression.termValidity;
    if (tracing) {
        why.clear();
        why.terms = terms;
    }
    if (expression.fileTargets.empty()) {
        if (holds(terms, model::term::none)) {
            statusFlags |= status::none;
        }
    } else {
        values.apply(expression.fileTargets.front(), targetPath);
        // Counted after a Cancel, a file is taken as it stands: nothing more is waited for.
        if (commandPool& commands = driver.commands(); !driver.stopRequested && !commands.idle()) {
            awaitInputs(commands, expression);
        }
        if (driver.debugLevel == 3) {
            model::appendVisible(detail.append("target\t"), targetPath);
            detail.append("\r\n");
        }
        // Looked at only after the wait above; an earlier look could show the target as it was
        // before the command making it had ended.
        platform::fileStatus target = look.lookAt(targetPath);
        if (tracing) {
            why.target = targetPath;
            why.targetFound = target.opens ? std::optional(target) : std::nullopt;
        }
        if (target.opens) {
            if (holds(terms, model::term::zeroKb) && target.length == 0) {
                statusFlags |= status::zeroKb;
            }
            if (holds(terms, model::term::old)) {
                for (const std::string& source : expression.fileSources) {
                    values.apply(source, sourcePath);
                    if (driver.debugLevel == 3) {
                        model::appendVisible(detail.append("source\t"), sourcePath);
                        detail.append("\r\n");
                    }
                    platform::fileStatus looked = look.lookAt(sourcePath);
                    // A source must be strictly newer: 11 against 10 is old, 10 against 10 is not.
                    // One that does not open is passed over. The loop goes on after a hit, since
                    // the level 3 text and the recorded reason take in the later sources.
                    if (looked.opens && looked.newerThan(target)) {
                        statusFlags |= status::old;
                    }
                    // Keeps the newest source that opens, even where it is no newer than the
                    // target; of equal times the first stays.
                    if (tracing && looked.opens && (!why.sourceFound || looked.newerThan(*why.sourceFound))) {
                        why.source = sourcePath;
                        why.sourceFound = looked;
                    }
                }
            }
        } else if (holds(terms, model::term::none)) {
            statusFlags |= status::none;
        }
    }
    return statusFlags;
}

model::result<void> folderProcessor::processFile(const model::processingExpression& expression,
                                                 const std::string& name, unsigned statusFlags) {
    platform::system& sys = driver.folder().system();
    if (driver.observer) {
        driver.observer->fileSelected();
    }
    if (!detail.empty()) {
        driver.appendLog(detail);
    }
    driver.counts.fileSelected();
    // Split as the author wrote it, before any name is put in.
    if (commandOf != &expression) {
        commandTemplate = platform::splitCommandWords(expression.cmdInstruction, &commandUnclosed);
        commandOf = &expression;
    }
    if (fillCommandWordsTakingLong(commandTemplate, values, sys, commandWords,
                                   driver.style().driveLetters ? &commandNames : nullptr)) {
        commandOf = nullptr; // a long word went into commandWords uncopied: split again for the next file
    }
    piece.clear();
    // The words as the system's split reads them back, only where they are
    // shown: a command may be as long as the system takes.
    std::string shownCommand;
    if (driver.debugLevel == 3) {
        shownCommand = platform::shellCommandLine(commandWords);
        piece.append("cmd\t");
        appendShown(shownCommand);
        piece.append("\r\n");
    }
    appendFileLine(piece, driver.debugLevel, statusFlags, expression.echoMessage, name);
    driver.appendLog(piece);
    if (piece.capacity() > 64 * 1024) {
        std::string().swap(piece); // a long cmd line is not kept for the next file
    }
    if (driver.observer) {
        selectedFile file{folderWithSeparator + name, relativeFolder + name, std::nullopt, statusFlags,
                          std::move(shownCommand), {}, why};
        // Without targets, fileStatus leaves targetPath as an earlier file set it, so it is passed
        // on only when there is one.
        if (!expression.fileTargets.empty()) {
            file.firstTarget = targetPath;
        }
        if (const std::string* reason = driver.failures().failedBefore(file.path)) {
            file.failedBefore = *reason;
        }
        driver.observer->fileEntered(file);
    }
    // A Cancel arriving here does not hold this file back: no check follows, and its command is
    // still handed over. The loop in examineFolder sees the stop afterwards.
    driver.face.yield();
    // With jobs, a later file waits for every target this command makes.
    targetPaths.resize(expression.fileTargets.size());
    for (std::size_t i = 0; i < targetPaths.size(); ++i) {
        if (i == 0) {
            targetPaths[0] = targetPath;
        } else {
            values.apply(expression.fileTargets[i], targetPaths[i]);
        }
    }
    // howToStart reads commandWords, which the next line moves away, so it has to be called first.
    const startAs how = howToStart();
    return runFileCommand(driver, handles, std::move(commandWords), targetPaths, folderWithSeparator + name, how);
}

void folderProcessor::appendShown(std::string_view text) {
    // A long line goes into the log a part at a time, each cut between
    // characters: its visible form is not made whole beside it.
    constexpr std::size_t part = 64 * 1024;
    while (text.size() > part) {
        std::size_t cut = part;
        // Steps back while the byte at the cut continues a UTF-8 character (10xxxxxx). If bytes
        // 65535 and 65536 form one character, the cut moves to 65535 and the character goes whole
        // into the next part. Three steps cover the longest character, and the limit keeps the
        // loop advancing where the bytes are not UTF-8.
        while (cut > part - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        model::appendVisible(piece, text.substr(0, cut));
        driver.appendLog(piece);
        piece.clear();
        text.remove_prefix(cut);
    }
    model::appendVisible(piece, text);
}

startAs folderProcessor::howToStart() const {
    startAs how;
    if (commandUnclosed) {
        how.refusal = unclosedQuoteRefusal;
        return how;
    }
    if (!driver.style().driveLetters || !platform::readByCmd(commandWords)) {
        return how;
    }
    // cmd.exe reads a name's characters itself: its line escapes them, or nothing starts.
    std::vector<platform::namedWord> named(commandWords.size());
    for (std::size_t i = 0; i < commandWords.size(); ++i) {
        named[i] = {commandWords[i], commandNames[i]};
    }
    model::result<std::optional<platform::cmdCommandLine>> line = platform::commandLineForCmd(named);
    if (line) {
        how.cmdLine = std::move(*line);
    } else {
        how.refusal = line.reason();
    }
    return how;
}

void folderProcessor::awaitInputs(commandPool& commands, const model::processingExpression& expression) {
    // The file is tested as it will be once the commands making its target
    // or a source have ended, as with one command at a time.
    commands.awaitTarget(targetPath);
    // The sources are waited for even when the terms do not ask for old. sourcePath is only
    // scratch here; fileStatus fills it again.
    for (const std::string& source : expression.fileSources) {
        if (commands.idle()) {
            return;
        }
        values.apply(source, sourcePath);
        commands.awaitTarget(sourcePath);
    }
}

} // namespace quorba::run
