/*
 * Builds the run's JSON report in two ways that share the same put functions, and so have one
 * form: in one go from a finished record, or piece by piece while the run goes on. The writer that
 * follows a run queues instructions and files in waiting, in report order, and writes from its
 * front as soon as nothing before is open. runStarted() has to come first, since the later calls
 * do nothing without a writer; finish() writes what is still held and closes the document.
 */
#include "cli/jsonReport.h"

#include "cli/terminal.h"
#include "model/utf8.h"
#include "run/runDriver.h"
#include "run/fileSelection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>

namespace quorba::cli {

using nlohmann::ordered_json;

// readable is touched only once a bad byte turns up: it then gets the good text so far, and from
// there on each character or its replacement. For "a\xFFb" it becomes "a", U+FFFD, "b"; for valid
// text it keeps what it held.
bool validUtf8(std::string_view text, std::string* readable) {
    bool valid = true;
    for (std::size_t i = 0; i < text.size();) {
        const model::utf8::decodedCharacter c = model::utf8::decodeAt(text, i);
        const bool bad = c.code >= model::utf8::invalidByteBase;
        if (bad && valid) {
            valid = false;
            readable->assign(text.substr(0, i));
        }
        if (!valid) {
            readable->append(bad ? std::string_view("\xEF\xBF\xBD") : text.substr(i, c.length));
        }
        i += c.length;
    }
    return valid;
}

std::string base64(std::string_view bytes) {
    std::string encoded;
    // Each group of three bytes, the last one perhaps incomplete, takes four characters: 4 bytes
    // give (4 + 2) / 3 * 4 = 8.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    appendBase64(encoded, bytes);
    return encoded;
}

std::string isoTime(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto since = at.time_since_epoch();
    // Rounds down, not toward zero, so that the rest is never negative: 0.25 s before 1970 becomes
    // second -1 and 750 ms.
    const auto whole = floor<seconds>(since);
    return run::utcTimeText(whole.count(), duration_cast<nanoseconds>(since - whole).count(), 3);
}

namespace {

// The same test as validUtf8 without building a readable copy, so it can stop at the first bad
// byte.
bool allUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const model::utf8::decodedCharacter c = model::utf8::decodeAt(text, i);
        if (c.code >= model::utf8::invalidByteBase)
            return false;
        i += c.length;
    }
    return true;
}

// Text that is not UTF-8 goes in readable, and exactly beside it.
void putText(jsonWriter& out, const std::string& key, std::string_view text) {
    // Decided before the key is written, since the writer takes the parts in order: a bad "path"
    // gives "path" with the readable form, then "pathBase64".
    const bool valid = allUtf8(text);
    out.key(key);
    if (valid) {
        out.text(text);
    } else {
        out.readableText(text);
        out.key(key + "Base64");
        out.base64Text(text);
    }
}

void putWords(jsonWriter& out, const std::string& key, const std::vector<std::string>& words) {
    bool allValid = true;
    out.key(key);
    out.beginArray();
    for (const std::string& word : words) {
        const bool valid = allUtf8(word);
        allValid = allValid && valid;
        if (valid) {
            out.text(word);
        } else {
            out.readableText(word);
        }
    }
    out.endArray();
    // One bad word puts all words in the second list, the valid ones too, so that an index means
    // the same word in both.
    if (!allValid) {
        out.key(key + "Base64");
        out.beginArray();
        for (const std::string& word : words)
            out.base64Text(word);
        out.endArray();
    }
}

// For texts where empty means there is none: a script sees null, not "".
void putNullOr(jsonWriter& out, const std::string& key, std::string_view text) {
    if (text.empty()) {
        out.key(key);
        out.null();
    } else {
        putText(out, key, text);
    }
}

const char* outcomeName(run::commandEnd end) {
    switch (end) {
    case run::commandEnd::succeeded:
        return "succeeded";
    case run::commandEnd::failed:
        return "failed";
    case run::commandEnd::timedOut:
        return "timeOut";
    case run::commandEnd::waitFailed:
        return "waitFailed";
    case run::commandEnd::cannotStart:
        return "cannotStart";
    case run::commandEnd::launcherFailed:
        return "launcherFailed";
    case run::commandEnd::notRun:
        // Leaves the switch for the return below, which also answers for a value that is none of
        // those listed.
        break;
    }
    return "notRun";
}

// Spells out the bits of the number under "status". Several may be set, and the words then come in
// this fixed order; with none of these bits the list is empty.
void putStatusWords(jsonWriter& out, unsigned flags) {
    out.key("statusWords");
    out.beginArray();
    if (flags & run::status::old)
        out.text("old");
    if (flags & run::status::none)
        out.text("none");
    if (flags & run::status::zeroKb)
        out.text("0kb");
    if (flags & run::status::failedBefore)
        out.text("failedBefore");
    out.endArray();
}

void putSeconds(jsonWriter& out, std::chrono::nanoseconds span) {
    // As a fraction: 1500 ms are written as 1.5.
    out.number(std::chrono::duration<double>(span).count());
}

// How a command past its wait ended after all; null for every other one.
void putLate(jsonWriter& out, const std::optional<run::lateEnd>& late) {
    out.key("late");
    if (!late) {
        out.null();
        return;
    }
    out.beginObject();
    out.key("exitStatus");
    if (late->exitStatus)
        out.number(std::int64_t{*late->exitStatus});
    else
        out.null();
    out.key("signal");
    if (late->signal.empty())
        out.null();
    else
        out.text(late->signal);
    out.key("endedByQuorba");
    out.boolean(late->endedByQuorba);
    out.key("seconds");
    putSeconds(out, late->duration);
    out.endObject();
}

// What the staleness test compared, for scripts.
void putWhy(jsonWriter& out, const run::fileReason& why) {
    out.key("why");
    out.beginObject();
    out.key("term");
    out.text(run::decidingTerm(why));
    // Writes a pair such as "target" and "targetTime". The two are null independently: a path
    // whose file was not found still stands, with a null time.
    const auto putPath = [&](const std::string& key, const std::string& path,
                             const std::optional<platform::fileStatus>& found) {
        putNullOr(out, key, path);
        out.key(key + "Time");
        if (found)
            out.text(run::fileTimeText(*found));
        else
            out.null();
    };
    putPath("target", why.target, why.targetFound);
    putPath("source", why.source, why.sourceFound);
    out.endObject();
}

void putResult(jsonWriter& out, const run::commandResult& result) {
    putWords(out, "command", result.words);
    out.key("outcome");
    out.text(outcomeName(result.end));
    out.key("succeeded");
    out.boolean(result.succeeded);
    // As the system gives it: Windows' 32-bit code unsigned, so an exception
    // such as 0xC0000005 is 3221225477, not a negative number.
    out.key("exitStatus");
    if (!result.exitStatus)
        out.null();
    else if (*result.exitStatus < 0)
        out.number(std::uint64_t{static_cast<std::uint32_t>(*result.exitStatus)});
    else
        out.number(std::int64_t{*result.exitStatus});
    out.key("signal");
    if (result.signal.empty())
        out.null();
    else
        out.text(result.signal);
    putText(out, "captured", result.captured);
    putNullOr(out, "reason", result.reason);
    out.key("seconds");
    if (result.duration)
        putSeconds(out, *result.duration);
    else
        out.null();
}

// Writes one whole element of the open "files" list. Both ways of reporting come through here, so
// a key added here appears in both.
void putFile(jsonWriter& out, const run::selectedFile& file, const run::commandResult& result,
             const std::optional<run::lateEnd>& late) {
    out.beginObject();
    putText(out, "path", file.path);
    putText(out, "name", file.relativeName);
    if (file.firstTarget) {
        putText(out, "target", *file.firstTarget);
    } else {
        out.key("target");
        out.null();
    }
    out.key("status");
    out.number(std::uint64_t{file.statusFlags});
    putStatusWords(out, file.statusFlags);
    putNullOr(out, "failedBefore", file.failedBefore);
    putWhy(out, file.why);
    putResult(out, result);
    putLate(out, late);
    out.endObject();
}

using parameterList = std::vector<std::pair<std::string_view, std::string_view>>;

// The document up to its list of instructions, opened.
void putHead(jsonWriter& out, int processId, std::string_view definition, const parameterList& parameters, int level,
             std::chrono::system_clock::time_point start) {
    out.beginObject();
    out.key("quorbaReport");
    out.number(std::int64_t{1});
    out.key("state");
    out.text("finished");
    out.key("pid");
    out.number(std::int64_t{processId});
    putText(out, "definition", definition);
    out.key("parameters");
    out.beginArray();
    for (const auto& [name, value] : parameters) {
        out.beginObject();
        putText(out, "name", name);
        putText(out, "value", value);
        out.endObject();
    }
    out.endArray();
    out.key("level");
    out.number(std::int64_t{level});
    out.key("start");
    out.text(isoTime(start));
    out.key("instructions");
    out.beginArray();
}

// Leaves the object and its "files" list open until putInstructionEnd; the files go in between.
void putInstructionStart(jsonWriter& out, std::string_view decidedFolder, std::string_view selectorFolder) {
    out.beginObject();
    putText(out, "folder", decidedFolder);
    putText(out, "selector", selectorFolder);
    out.key("files");
    out.beginArray();
}

void putInstructionEnd(jsonWriter& out) {
    out.endArray();
    out.endObject();
}

// Closes the list of instructions: the end and the summary follow.
void putTail(jsonWriter& out, std::chrono::system_clock::time_point end, std::size_t examined,
             const run::runOutcome& outcome) {
    out.endArray();
    out.key("end");
    out.text(isoTime(end));
    out.key("summary");
    out.beginObject();
    out.key("examined");
    out.number(std::uint64_t{examined});
    out.key("processed");
    out.number(std::uint64_t{outcome.processedCount});
    out.key("succeeded");
    out.number(std::uint64_t{outcome.succeededCount});
    out.key("failed");
    // The counts are unsigned, so the test keeps a difference below zero from wrapping to a huge
    // number. 7 processed and 5 succeeded give 2.
    out.number(std::uint64_t{outcome.processedCount > outcome.succeededCount
                                 ? outcome.processedCount - outcome.succeededCount
                                 : 0});
    out.key("stopped");
    out.boolean(outcome.stopped);
    out.key("failureShown");
    out.boolean(outcome.failureShown);
    out.key("reportWritten");
    out.boolean(outcome.reportWritten);
    out.endObject();
    out.endObject();
    out.finish();
}

// A parameter's key as "$(name)", named without the brackets.
std::string_view parameterName(std::string_view key) {
    // "$(name)" has 7 characters, of which 7 - 3 = 4 from index 2 are kept. A key in another form
    // is returned whole. The result is a view into key, which must outlive it.
    if (key.starts_with("$(") && key.ends_with(")"))
        return key.substr(2, key.size() - 3);
    return key;
}

} // namespace

std::string runningReportJson(int processId, std::chrono::system_clock::time_point start) {
    // The ordered form keeps the keys as they are added here, the first three as in the full
    // report; "state" tells the two apart.
    ordered_json report = ordered_json::object();
    report["quorbaReport"] = 1;
    report["state"] = "running";
    report["pid"] = processId;
    report["start"] = isoTime(start);
    return report.dump(2) + "\n";
}

std::string runReportJson(const run::runRecord& record) {
    jsonWriter out;
    // Holds views into record, not copies, which is enough since putHead writes them at once.
    parameterList parameters;
    for (const auto& [name, value] : record.parameters)
        parameters.emplace_back(name, value);
    putHead(out, record.processId, record.definition, parameters, record.level, record.start);
    for (const run::instructionRecord& instruction : record.instructions) {
        putInstructionStart(out, instruction.decidedFolder, instruction.selectorFolder);
        for (const run::fileRecord& file : instruction.files)
            putFile(out, file.file, file.result, file.late);
        putInstructionEnd(out);
    }
    putTail(out, record.end, record.examinedCount, record.outcome);
    return out.textSoFar();
}

// driver is kept by reference and must outlive this object. The stream is not opened here, so a
// run that never begins opens none.
jsonReportWriter::jsonReportWriter(const run::runDriver& driver, std::string definition,
                                   std::function<std::unique_ptr<platform::reportStream>()> open)
    : run(driver), definitionName(std::move(definition)), opener(std::move(open)) {}

jsonReportWriter::~jsonReportWriter() = default;

void jsonReportWriter::runStarted() {
    start = std::chrono::system_clock::now();
    level = run.debugLevel;
    stream = opener();
    // The writer gets a bare pointer to the stream. stream is declared before writer, so the
    // writer is destroyed first.
    writer = std::make_unique<jsonWriter>(stream.get());
}

void jsonReportWriter::writeHead() {
    // The values as expanded for this run, which they stay until the next.
    const model::replacingParameter& table = run.currentParameters;
    parameterList parameters;
    // Key and word belong together by index; the loop ends with the shorter list.
    for (std::size_t i = 0; i < table.parameterKeys.size() && i < table.parameterWords.size(); ++i)
        parameters.emplace_back(parameterName(table.parameterKeys[i]), table.parameterWords[i]);
    putHead(*writer, ownProcessId(), definitionName, parameters, level, start);
    headWritten = true;
}

void jsonReportWriter::write(const std::variant<heldInstruction, heldFile>& entry) {
    if (const heldFile* file = std::get_if<heldFile>(&entry)) {
        putFile(*writer, file->record.file, file->record.result, file->record.late);
        return;
    }
    const heldInstruction& instruction = std::get<heldInstruction>(entry);
    // Nothing tells when an instruction ends, so the next one closes the one before; finish()
    // closes the last.
    if (inInstruction)
        putInstructionEnd(*writer);
    putInstructionStart(*writer, instruction.decidedFolder, instruction.selectorFolder);
    inInstruction = true;
}

void jsonReportWriter::writeReady() {
    // Writes until the front is a file still running or one that timed out. An instruction never
    // blocks, but it waits behind such a file, so the order of the report holds.
    while (!lateHeld && !waiting.empty()) {
        const heldFile* file = std::get_if<heldFile>(&waiting.front());
        if (file && !file->finished)
            return;
        if (file && file->record.result.end == run::commandEnd::timedOut) {
            // From here on nothing is written before finish(), even files that have long ended.
            lateHeld = true; // its late end goes in with it, at finish
            return;
        }
        if (!headWritten)
            writeHead();
        write(waiting.front());
        waiting.pop_front();
        // Removing the front moves every index down by one, and nextUnfinished has to follow to
        // point at the same entry.
        if (nextUnfinished > 0)
            --nextUnfinished;
    }
}

void jsonReportWriter::instructionStarted(std::size_t instruction) {
    if (!writer)
        return;
    // instruction counts from 1, the list from 0. The folders are copied into the entry, which may
    // wait long behind a running file.
    const model::processingInstruction& taken = run.processingInstructions.at(instruction - 1);
    waiting.emplace_back(heldInstruction{taken.decidedFolder, taken.selectorFolder});
    writeReady();
}

void jsonReportWriter::fileEntered(const run::selectedFile& file) {
    if (!writer)
        return;
    // Without the level-3 line, which may be as long as the command.
    heldFile entered{++enteredCount, false, {}};
    run::selectedFile& kept = entered.record.file;
    kept.path = file.path;
    kept.relativeName = file.relativeName;
    kept.firstTarget = file.firstTarget;
    kept.statusFlags = file.statusFlags;
    kept.failedBefore = file.failedBefore;
    kept.why = file.why;
    waiting.emplace_back(std::move(entered));
}

// The result does not name its file: it belongs to the first unfinished one at or after
// nextUnfinished. If A timed out and B follows, A is kept at index 0 and nextUnfinished is 1, so
// the next result goes to B.
void jsonReportWriter::fileFinished(const run::commandResult& result) {
    // Each file is told finished once, in the order the files were entered.
    for (; nextUnfinished < waiting.size(); ++nextUnfinished) {
        heldFile* file = std::get_if<heldFile>(&waiting[nextUnfinished]);
        if (file && !file->finished) {
            file->finished = true;
            // Only the front may be written at once. A command that timed out is stored instead,
            // as its late end is still to come.
            if (nextUnfinished == 0 && !lateHeld && result.end != run::commandEnd::timedOut) {
                // The next to be written: straight from the result, a long command not copied.
                if (!headWritten)
                    writeHead();
                putFile(*writer, file->record.file, result, file->record.late);
                waiting.pop_front();
                // With this file gone, an instruction behind it may be ready. nextUnfinished was 0
                // and stays so.
                writeReady();
                return;
            }
            file->record.result = result;
            ++nextUnfinished;
            writeReady();
            return;
        }
    }
}

// Finds the file among those still held, so it has to be called before finish(), which empties
// waiting. Number, path and the timed-out result must all agree; otherwise the late end is
// dropped.
void jsonReportWriter::lateEnded(const run::lateEnd& end) {
    for (auto& entry : waiting) {
        heldFile* file = std::get_if<heldFile>(&entry);
        if (file && file->number == end.fileNumber && file->record.file.path == end.path &&
            file->record.result.end == run::commandEnd::timedOut)
            file->record.late = end;
    }
}

model::result<void> jsonReportWriter::finish(const run::runOutcome& outcome) {
    if (!writer)
        return {}; // the run never began
    // A run without instructions has not written its head yet, and putTail needs the list that the
    // head opens.
    if (!headWritten)
        writeHead();
    // Writes what is left without asking whether it is ready: late ends are in by now, and an
    // entry without one gets null.
    for (const auto& entry : waiting)
        write(entry);
    waiting.clear();
    if (inInstruction)
        putInstructionEnd(*writer);
    putTail(*writer, std::chrono::system_clock::now(), examined, outcome);
    // The stream's own result is passed on, so a failure there reaches the caller.
    return stream->finish();
}

} // namespace quorba::cli
