#include "cli/jsonReport.h"

#include "model/utf8.h"
#include "run/fileSelection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>

namespace quorba::cli {

using nlohmann::ordered_json;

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
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        encoded.push_back(digits[(group >> 18) & 63]);
        encoded.push_back(digits[(group >> 12) & 63]);
        encoded.push_back(left > 1 ? digits[(group >> 6) & 63] : '=');
        encoded.push_back(left > 2 ? digits[group & 63] : '=');
    }
    return encoded;
}

std::string isoTime(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto since = at.time_since_epoch();
    const auto whole = floor<seconds>(since);
    return run::utcTimeText(whole.count(), duration_cast<nanoseconds>(since - whole).count(), 3);
}

namespace {

// The library refuses text that is not UTF-8; such text goes in readable,
// and exactly beside it.
void putText(ordered_json& object, const std::string& key, std::string_view text) {
    std::string readable;
    if (validUtf8(text, &readable)) {
        object[key] = text;
    } else {
        object[key] = readable;
        object[key + "Base64"] = base64(text);
    }
}

void putWords(ordered_json& object, const std::string& key, const std::vector<std::string>& words) {
    ordered_json list = ordered_json::array();
    ordered_json exact = ordered_json::array();
    bool allValid = true;
    for (const std::string& word : words) {
        std::string readable;
        const bool valid = validUtf8(word, &readable);
        allValid = allValid && valid;
        list.push_back(valid ? word : readable);
        exact.push_back(base64(word));
    }
    object[key] = std::move(list);
    if (!allValid) {
        object[key + "Base64"] = std::move(exact);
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
        break;
    }
    return "notRun";
}

ordered_json statusWords(unsigned flags) {
    ordered_json words = ordered_json::array();
    if (flags & run::status::old)
        words.push_back("old");
    if (flags & run::status::none)
        words.push_back("none");
    if (flags & run::status::zeroKb)
        words.push_back("0kb");
    if (flags & run::status::failedBefore)
        words.push_back("failedBefore");
    return words;
}

// How a command past its wait ended after all; null for every other one.
ordered_json lateJson(const std::optional<run::lateEnd>& late) {
    if (!late) {
        return nullptr;
    }
    ordered_json end = ordered_json::object();
    end["exitStatus"] = late->exitStatus ? ordered_json(*late->exitStatus) : ordered_json(nullptr);
    end["signal"] = late->signal.empty() ? ordered_json(nullptr) : ordered_json(late->signal);
    end["endedByQuorba"] = late->endedByQuorba;
    end["seconds"] = std::chrono::duration<double>(late->duration).count();
    return end;
}

// What the staleness test compared, for scripts.
ordered_json whyJson(const run::fileReason& why) {
    ordered_json reason = ordered_json::object();
    reason["term"] = run::decidingTerm(why);
    const auto putPath = [&](const std::string& key, const std::string& path,
                             const std::optional<platform::fileStatus>& found) {
        if (path.empty()) {
            reason[key] = nullptr;
        } else {
            putText(reason, key, path);
        }
        reason[key + "Time"] = found ? ordered_json(run::fileTimeText(*found)) : ordered_json(nullptr);
    };
    putPath("target", why.target, why.targetFound);
    putPath("source", why.source, why.sourceFound);
    return reason;
}

ordered_json fileJson(const run::fileRecord& record) {
    const run::selectedFile& file = record.file;
    const run::commandResult& result = record.result;
    ordered_json entry = ordered_json::object();
    putText(entry, "path", file.path);
    putText(entry, "name", file.relativeName);
    if (file.firstTarget) {
        putText(entry, "target", *file.firstTarget);
    } else {
        entry["target"] = nullptr;
    }
    entry["status"] = file.statusFlags;
    entry["statusWords"] = statusWords(file.statusFlags);
    if (file.failedBefore.empty()) {
        entry["failedBefore"] = nullptr;
    } else {
        putText(entry, "failedBefore", file.failedBefore);
    }
    entry["why"] = whyJson(file.why);
    putWords(entry, "command", result.words);
    entry["outcome"] = outcomeName(result.end);
    entry["succeeded"] = result.succeeded;
    // As the system gives it: Windows' 32-bit code unsigned, so an exception
    // such as 0xC0000005 is 3221225477, not a negative number.
    entry["exitStatus"] = !result.exitStatus       ? ordered_json(nullptr)
                          : *result.exitStatus < 0 ? ordered_json(static_cast<std::uint32_t>(*result.exitStatus))
                                                   : ordered_json(*result.exitStatus);
    entry["signal"] = result.signal.empty() ? ordered_json(nullptr) : ordered_json(result.signal);
    putText(entry, "captured", result.captured);
    if (result.reason.empty()) {
        entry["reason"] = nullptr;
    } else {
        putText(entry, "reason", result.reason);
    }
    if (result.duration) {
        entry["seconds"] = std::chrono::duration<double>(*result.duration).count();
    } else {
        entry["seconds"] = nullptr;
    }
    entry["late"] = lateJson(record.late);
    return entry;
}

ordered_json summaryJson(const run::runRecord& record) {
    const run::runOutcome& outcome = record.outcome;
    ordered_json summary = ordered_json::object();
    summary["examined"] = record.examinedCount;
    summary["processed"] = outcome.processedCount;
    summary["succeeded"] = outcome.succeededCount;
    summary["failed"] =
        outcome.processedCount > outcome.succeededCount ? outcome.processedCount - outcome.succeededCount : 0;
    summary["stopped"] = outcome.stopped;
    summary["failureShown"] = outcome.failureShown;
    summary["reportWritten"] = outcome.reportWritten;
    return summary;
}

} // namespace

std::string runningReportJson(int processId, std::chrono::system_clock::time_point start) {
    ordered_json report = ordered_json::object();
    report["quorbaReport"] = 1;
    report["state"] = "running";
    report["pid"] = processId;
    report["start"] = isoTime(start);
    return report.dump(2) + "\n";
}

std::string runReportJson(const run::runRecord& record) {
    ordered_json report = ordered_json::object();
    report["quorbaReport"] = 1;
    report["state"] = "finished";
    report["pid"] = record.processId;
    putText(report, "definition", record.definition);
    ordered_json parameters = ordered_json::array();
    for (const auto& [name, value] : record.parameters) {
        ordered_json parameter = ordered_json::object();
        putText(parameter, "name", name);
        putText(parameter, "value", value);
        parameters.push_back(std::move(parameter));
    }
    report["parameters"] = std::move(parameters);
    report["level"] = record.level;
    report["start"] = isoTime(record.start);
    report["end"] = isoTime(record.end);
    ordered_json instructions = ordered_json::array();
    for (const run::instructionRecord& instruction : record.instructions) {
        ordered_json entry = ordered_json::object();
        putText(entry, "folder", instruction.decidedFolder);
        putText(entry, "selector", instruction.selectorFolder);
        ordered_json files = ordered_json::array();
        for (const run::fileRecord& file : instruction.files)
            files.push_back(fileJson(file));
        entry["files"] = std::move(files);
        instructions.push_back(std::move(entry));
    }
    report["instructions"] = std::move(instructions);
    report["summary"] = summaryJson(record);
    return report.dump(2) + "\n";
}

} // namespace quorba::cli
