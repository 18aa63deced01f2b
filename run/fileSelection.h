#pragma once

#include "model/processingInstruction.h"
#include "model/wildcardPattern.h"
#include "run/commandExecution.h"
#include "run/fileReason.h"
#include "run/folderWalker.h"
#include "run/placeholders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

class commandPool;
class runDriver;

/// Bits of statusFlags, the test result for one file.
namespace status {
inline constexpr unsigned old = 1;
inline constexpr unsigned none = 2;
inline constexpr unsigned zeroKb = 4;
inline constexpr unsigned failedBefore = 8; // its command failed at the definition's last run of it
} // namespace status

/// Appends the log line of a selected file, without its line break (the
/// name's control characters escaped, as every name in the log): the
/// status in four hex digits at levels 1 to 3, the status words, the echo
/// text padded by TABs and the file name.
void appendFileLine(std::string& line, int debugLevel, unsigned statusFlags, std::string_view echoMessage,
                    std::string_view name);

/// The text of folderPath below decidedFolder with a trailing separator;
/// the separator alone for the decided folder itself.
std::string relativeFolderOf(std::string_view folderPath, std::string_view decidedFolder, model::PathStyle style);

/// Processes the folders the walk of one instruction selects: the folder
/// line, which expression claims each file, the staleness test and the
/// hand-over of each selected file to its command.
class folderProcessor final : public folderVisitor {
public:
    /// Files are listed and looked at through look, which the walk shares.
    folderProcessor(runDriver& driver, const model::processingInstruction& instruction, lookAhead& look);

    void processFolder(const std::string& folderPath) override;
    void walkFailure(const std::string& description) override;
    /// A command still making a folder at or below folderPath would be missing from its listing.
    void beforeListing(const std::string& folderPath) override;
    /// From now on each folder's files are only counted (runCounts::fileCounted).
    void countFromHere() override { countOnly = true; }

private:
    struct expressionPatterns {
        model::result<model::wildcardPattern> file = model::failure{};
        model::result<model::wildcardPattern> folder = model::failure{};
        signed char folderMatch = -1; // for the current folder: -1 not asked yet
    };

    /// The folder's line in the log; relativeFolder set for its files.
    void appendFolderLine(const std::string& folderPath);
    /// Fails where the folder's processing must end: it cannot be listed, a
    /// pattern is invalid, or a command's output file cannot be created.
    model::result<void> examineFolder(const std::string& folderPath);
    /// The index of the expression that claims the file, the count of expressions when none does.
    model::result<std::size_t> claimant(const std::string& name);
    /// After a Cancel, the files of a folder the run would select, counted.
    void countFolder(const std::string& folderPath);
    void countEntries(const std::vector<platform::folderEntry>& entries, std::size_t from);
    model::result<bool> fileMatches(std::size_t index, const std::string& name);
    model::result<bool> folderMatches(std::size_t index);
    model::result<void> examineFile(const model::processingExpression& expression, const std::string& name);
    /// Why the file is to be processed (status flags); 0 when it is not.
    /// What it compared goes into why when someone asks.
    unsigned fileStatus(const model::processingExpression& expression);
    /// The status flags of the file name claimed by expression: its staleness,
    /// and whether its command failed before.
    unsigned statusOf(const model::processingExpression& expression, const std::string& name);
    /// The notice of --explain for the file just tested.
    void tellWhy(const std::string& name);
    /// Logs the selected file and runs its command.
    model::result<void> processFile(const model::processingExpression& expression, const std::string& name,
                                    unsigned statusFlags);
    /// How the command just filled in starts: refused, or with cmd.exe's own line.
    startAs howToStart() const;
    /// The visible form of text onto piece, which a long text shows in the log as it goes.
    void appendShown(std::string_view text);
    /// Waits for the commands under way that make the file's target or a source.
    void awaitInputs(commandPool& commands, const model::processingExpression& expression);

    runDriver& driver;
    const model::processingInstruction& instruction;
    lookAhead& look;
    std::vector<expressionPatterns> patterns;
    folderHandles handles;
    filePlaceholders values;
    std::string relativeFolder;
    std::string folderWithSeparator;
    std::string detail;
    std::string targetPath;
    std::vector<std::string> targetPaths; // all of the selected file's targets, the first as targetPath
    std::string sourcePath;
    // The split command of the expression met last, and its words for the current file.
    const model::processingExpression* commandOf = nullptr;
    std::vector<platform::commandWord> commandTemplate;
    bool commandUnclosed = false; // its line ends inside a quotation
    std::vector<std::string> commandWords;
    std::vector<std::vector<platform::nameSpan>> commandNames; // where the names stand in them (Windows)
    std::string piece;
    fileReason why;
    bool tracing = false; // why is filled: --explain, or an observer that records it
    bool countOnly = false; // the walk goes on after a Cancel only to count
};

} // namespace quorba::run
