/*
 * Remembers which files' commands failed and why, and keeps this in one memory file for each
 * definition. load fills the map and sets the folder and path that clear and save rely on; tell
 * then adds or removes entries as commands end, and save writes the map back. A flag records that
 * something needs writing, and without it save does nothing. text and parse mirror each other,
 * with escapes that hold an entry to a single line.
 */
#include "run/failureMemory.h"

#include <cstdio>

namespace quorba::run {

namespace {

// parse demands this line exactly, so a file with another number is refused as a whole.
constexpr std::string_view header = "quorba failures 1\n";

// A path stays on its line whatever it holds: backslash and control
// characters are written as escapes.
void appendEscaped(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            line.append("\\\\");
        } else if (byte < 0x20 || byte == 0x7F) {
            // Four characters and the closing null: a line feed becomes \x0A. The unsigned byte
            // matters, since a negative char would print more digits.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            line.append(escape);
        } else {
            line.push_back(c);
        }
    }
}

// Takes capital letters only, which is how appendEscaped writes them; -1 marks anything else.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes appendEscaped: \x0A gives 0 * 16 + 10, a line feed. Any other use of a backslash, or an
// escape cut short by the end of the text, fails, and plain then holds just the part before it.
bool unescape(std::string_view text, std::string& plain) {
    plain.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            plain.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 &&
                   hexValue(text[i + 3]) >= 0) {
            plain.push_back(static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3])));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Why a command failed by its own account; empty when it did not.
std::string ownFailure(const commandResult& result) {
    switch (result.end) {
    case commandEnd::timedOut:
        return "time out";
    case commandEnd::cannotStart:
        return result.reason;
    case commandEnd::failed:
        // An end marked failed with status 0 and no signal is no failure of the command's own, so
        // tell forgets the file.
        return result.exitStatus.value_or(0) != 0 || !result.signal.empty() ? result.reason : std::string();
    default:
        return {};
    }
}

} // namespace

model::result<void> failureMemory::load(const settings::applicationFolder& folder, std::string_view definitionName) {
    // Only the address is kept, so the folder must outlive the later calls of clear and save.
    appFolder = &folder;
    memoryPath = folder.pathOf(settings::failureMemoryName(definitionName));
    failed.clear();
    changed = false;
    const model::result<std::string> text = folder.system().readWholeFile(memoryPath);
    if (!text) {
        if (text.failedAs(model::failureKind::missing))
            return {};
        return model::failure{text.reason()};
    }
    if (!parse(*text, failed)) {
        failed.clear();
        // Lets the next save replace the bad file even if no command fails until then.
        changed = true;
        return model::failure{memoryPath + " is not a memory of failed files; it is replaced at the next run"};
    }
    return {};
}

void failureMemory::clear() {
    // The file is looked at as well as the map, because after a failed read the map is empty while
    // a file still stands there to be overwritten.
    changed = changed || !failed.empty() || (appFolder && appFolder->system().kindOf(memoryPath) != platform::entryKind::missing);
    failed.clear();
}

const std::string* failureMemory::failedBefore(const std::string& path) const {
    const auto found = failed.find(path);
    return found == failed.end() ? nullptr : &found->second;
}

void failureMemory::tell(const std::string& path, const commandResult& result) {
    // A launcher that could not run the command says nothing of the command: what was known stays.
    if (path.empty() || result.end == commandEnd::notRun || result.end == commandEnd::waitFailed ||
        result.end == commandEnd::launcherFailed)
        return;
    if (std::string reason = ownFailure(result); !reason.empty()) {
        auto& kept = failed[path];
        // Compared before the move empties reason. A new entry starts as an empty string, which
        // differs from a reason that is not empty, so it counts as a change too.
        changed = changed || kept != reason;
        kept = std::move(reason);
    } else if (failed.erase(path) > 0) {
        changed = true;
    }
}

// Before a load there is no folder to write to, and this succeeds without writing. If the write
// fails, the changed flag stays set and a later call tries again.
model::result<void> failureMemory::save() {
    if (!changed || !appFolder)
        return {};
    platform::system& sys = appFolder->system();
    // A file that is gone cannot be run again; a new one of that name starts afresh.
    std::erase_if(failed, [&](const auto& one) { return sys.kindOf(one.first) == platform::entryKind::missing; });
    // With nothing to remember and no file, none is created; an existing file is rewritten with
    // the header alone.
    if (failed.empty() && sys.kindOf(memoryPath) == platform::entryKind::missing) {
        changed = false;
        return {};
    }
    if (model::result<void> written = sys.writePrivateFileReplacing(memoryPath, text()); !written) {
        return written;
    }
    changed = false;
    return {};
}

std::string failureMemory::text() const {
    std::string text(header);
    for (const auto& [path, reason] : failed) {
        appendEscaped(text, path);
        text.push_back('\t');
        appendEscaped(text, reason);
        text.push_back('\n');
    }
    return text;
}

// Adds entries as it goes, so on false files may hold the lines before the bad one; load clears
// the map for that reason. A path that occurs twice keeps its last reason.
bool failureMemory::parse(std::string_view text, std::map<std::string, std::string>& files) {
    if (!text.starts_with(header))
        return false;
    text.remove_prefix(header.size());
    std::string path;
    std::string reason;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return false; // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // A TAB within a path is written as \x09, so the first raw one is the border between path
        // and reason.
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || !unescape(line.substr(0, tab), path) ||
            !unescape(line.substr(tab + 1), reason) || path.empty())
            return false;
        files[path] = reason;
    }
    return true;
}

} // namespace quorba::run
