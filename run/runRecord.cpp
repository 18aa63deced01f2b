/*
 * Turns the calls a run makes into a tree of instructions and their files. fileEntered appends a
 * file with an empty result and notes its position in two lists: fileFinished takes positions from
 * the front of one, lateEnded looks them up by number in the other. Positions are index pairs, not
 * pointers, because the vectors may move their elements as they grow.
 */
#include "run/runRecord.h"

#include "run/runDriver.h"

namespace quorba::run {

void runRecorder::runStarted() {
    record.start = std::chrono::system_clock::now();
    record.level = driver.debugLevel;
    record.instructions.clear();
    record.examinedCount = 0;
    unfinished.clear();
    entered.clear();
}

void runRecorder::instructionStarted(std::size_t instruction) {
    const model::processingInstruction& taken = driver.processingInstructions.at(instruction - 1);
    record.instructions.push_back({taken.decidedFolder, taken.selectorFolder, {}});
}

void runRecorder::fileEntered(const selectedFile& file) {
    if (!record.instructions.empty()) {
        std::vector<fileRecord>& files = record.instructions.back().files;
        // Noted before the push, so files.size() is the index the new entry gets.
        unfinished.emplace_back(record.instructions.size() - 1, files.size());
        entered.emplace_back(record.instructions.size() - 1, files.size());
        files.push_back({file, {}, std::nullopt});
    }
}

void runRecorder::fileFinished(const commandResult& result) {
    // Each file is told finished once, in the order the files were entered.
    if (!unfinished.empty()) {
        const auto [instruction, file] = unfinished.front();
        unfinished.pop_front();
        record.instructions[instruction].files[file].result = result;
    }
}

void runRecorder::lateEnded(const lateEnd& end) {
    if (end.fileNumber == 0 || end.fileNumber > entered.size()) {
        return;
    }
    const auto [instruction, file] = entered[end.fileNumber - 1];
    fileRecord& told = record.instructions[instruction].files[file];
    // A late end of an earlier run can carry a number that is valid here too, so the path must
    // match and the file must have timed out.
    if (told.file.path == end.path && told.result.end == commandEnd::timedOut) {
        told.late = end;
    }
}

void runRecorder::summaryStarted(bool) {
    // The values as expanded for this run, which they stay until the next.
    const model::replacingParameter& table = driver.currentParameters;
    record.parameters.clear();
    for (std::size_t i = 0; i < table.parameterKeys.size() && i < table.parameterWords.size(); ++i) {
        std::string name = table.parameterKeys[i];
        // "$(root)" has 7 characters; the 4 from index 2 on give "root". A key in another form is
        // kept as it is.
        if (name.starts_with("$(") && name.ends_with(")")) {
            name = name.substr(2, name.size() - 3);
        }
        record.parameters.emplace_back(std::move(name), table.parameterWords[i]);
    }
    record.end = std::chrono::system_clock::now();
}

} // namespace quorba::run
