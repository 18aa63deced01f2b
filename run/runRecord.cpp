/*
 * Fills a runRecord as the driver's calls arrive: runStarted resets the instructions and the
 * count, instructionStarted opens an instruction, fileEntered adds a file to the last one, and
 * fileFinished sets the result of the last file. Results therefore land right only if each file is
 * finished before the next is entered.
 */
#include "run/runRecord.h"

#include "run/runDriver.h"

namespace quorba::run {

void runRecorder::runStarted() {
    record.start = std::chrono::system_clock::now();
    record.level = run.debugLevel;
    record.instructions.clear();
    record.examinedCount = 0;
}

void runRecorder::instructionStarted(std::size_t instruction) {
    // Instructions are counted from 1; at throws for 0 and for one past the last.
    const model::processingInstruction& taken = run.processingInstructions.at(instruction - 1);
    record.instructions.push_back({taken.decidedFolder, taken.selectorFolder, {}});
}

void runRecorder::fileEntered(const selectedFile& file) {
    if (!record.instructions.empty()) {
        record.instructions.back().files.push_back({file, {}});
    }
}

void runRecorder::fileFinished(const commandResult& result) {
    if (!record.instructions.empty() && !record.instructions.back().files.empty()) {
        record.instructions.back().files.back().result = result;
    }
}

void runRecorder::summaryStarted(bool) {
    // The values as expanded for this run, which they stay until the next.
    const model::replacingParameter& table = run.currentParameters;
    record.parameters.clear();
    for (std::size_t i = 0; i < table.parameterKeys.size() && i < table.parameterWords.size(); ++i) {
        std::string name = table.parameterKeys[i];
        if (name.starts_with("$(") && name.ends_with(")")) {
            // $(root) has 7 characters, so 4 are taken from position 2: root.
            name = name.substr(2, name.size() - 3);
        }
        record.parameters.emplace_back(std::move(name), table.parameterWords[i]);
    }
    record.end = std::chrono::system_clock::now();
}

} // namespace quorba::run
