/*
 * Answers file, lock, descriptor and process requests from in-memory maps, so that a test can lay
 * out a tree, script faults and commands, and then look at the result. Folders and files sit in
 * two maps keyed by full path, and queries follow folder links through resolve before they look
 * there. Scripted faults are matched against the path as the caller spells it, except in
 * readDescriptor, which knows only a resolved path. A command runs wholly inside start: its text
 * is in the files behind the descriptors before the process object is handed back.
 */
#include "tests/support/fakeSystem.h"

#include <algorithm>

namespace quorba::testing {

namespace {

// A command whose work is already done when the caller gets it, so wait returns the scripted
// outcome without any time passing. An outcome other than ended stays as it is, with exit status
// -1, until endGroup turns it into ended; from then on the status is 0.
class fakeProcess final : public platform::process {
public:
    fakeProcess(int processId, platform::waitOutcome result) : pid(processId), outcome(result) {}
    int id() const override { return pid; }
    platform::waitOutcome wait(std::chrono::milliseconds) override { return outcome; }
    int exitStatus() const override { return outcome == platform::waitOutcome::ended ? 0 : -1; }
    void endGroup(std::chrono::milliseconds) override { outcome = platform::waitOutcome::ended; }

private:
    int pid;
    platform::waitOutcome outcome;
};

// Released when destroyed, as the real lock is; it may outlive the fake system.
class fakeLock final : public platform::folderLock {
public:
    fakeLock(std::shared_ptr<std::set<std::string>> locked, std::string lockedFolder)
        : held(std::move(locked)), folder(std::move(lockedFolder)) {}
    ~fakeLock() override { held->erase(folder); }
    // A copy would erase the folder a second time, perhaps after another run had taken the lock.
    fakeLock(const fakeLock&) = delete;
    fakeLock& operator=(const fakeLock&) = delete;

private:
    // Shared with the system, so the destructor still has a set to erase from when the system is
    // gone.
    std::shared_ptr<std::set<std::string>> held;
    std::string folder;
};

// A report the fake file system holds until finish, when it takes its name
// whole, as a real one's new file does.
class fakeReport final : public platform::reportStream {
public:
    fakeReport(platform::system& files, std::string where) : sys(files), path(std::move(where)) {}
    void write(std::string_view bytes) override { text.append(bytes); }
    // Goes through writeFileReplacing, so a fault set with failWriting shows up here and not in
    // write. A report dropped without finish leaves the earlier file as it was.
    model::result<void> finish() override { return sys.writeFileReplacing(path, text); }

private:
    // A plain reference: unlike a lock, a report must not outlive its system.
    platform::system& sys;
    std::string path;
    std::string text;
};

} // namespace

fakeSystem::fakeSystem(model::PathStyle style) : pathStyle(style) {
    // The root has to exist from the start: addFolder ends its recursion at the empty path and
    // does not create it.
    folders[""] = folderEntry{nextInode++, std::nullopt};
}

// "/a/b" gives "/a", while "/a" gives the empty text, the root. A path without a separator, such
// as "d:", also has the root as its parent.
std::string fakeSystem::parentOf(const std::string& path) const {
    std::size_t cut = path.rfind(pathStyle.separator);
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void fakeSystem::addFolder(const std::string& path) {
    // Ends the recursion, and leaves an existing folder or link with its inode and target
    // untouched.
    if (path.empty() || folders.count(path)) {
        return;
    }
    // Parents come first and so get the lower inodes: on a new system "/a/b" gives "/a" inode 2
    // and "/a/b" inode 3.
    addFolder(parentOf(path));
    folders[path] = folderEntry{nextInode++, std::nullopt};
}

void fakeSystem::addFile(const std::string& path, std::string content, std::int64_t seconds, std::int64_t nanoseconds) {
    addFolder(parentOf(path));
    // Replaces the whole entry, not just the content: a file made unreadable is readable again,
    // and its times fall back to 0 unless they are given.
    files[path] = fileEntry{std::move(content), seconds, nanoseconds, true};
}

void fakeSystem::addFolderLink(const std::string& path, const std::string& targetFolder) {
    addFolder(parentOf(path));
    // The target is not created here; until it is added, the link leads to a missing folder. The
    // inode 0 is not reported, since identify resolves the link and takes the target's inode.
    folders[path] = folderEntry{0, targetFolder};
}

// The file must have been added under exactly this path; for an unknown one, at throws
// std::out_of_range.
void fakeSystem::setReadable(const std::string& path, bool readable) { files.at(path).readable = readable; }

void fakeSystem::failListing(const std::string& path, std::string message) {
    listingFailures[path] = std::move(message);
}

void fakeSystem::failWriting(const std::string& path, std::string message) { writeFailures[path] = std::move(message); }

void fakeSystem::failCreating(const std::string& path, std::string message) {
    createFailures[path] = std::move(message);
}

void fakeSystem::failReading(const std::string& path) { readFailures.push_back(path); }

std::optional<fakeSystem::fileEntry> fakeSystem::file(const std::string& path) const {
    auto found = files.find(resolve(path));
    if (found == files.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Follows folder links from the root down, as the kernel does for each component.
std::string fakeSystem::resolve(const std::string& path) const {
    // Builds the real path one segment at a time. With a link "/l" to "/t", the path "/l/x" first
    // gives "/l", which is swapped for "/t", and then "/t/x".
    std::string resolved;
    std::size_t from = 0;
    if (!path.empty() && path.front() == pathStyle.separator) {
        from = 1;
    }
    bool first = true;
    while (from <= path.size()) {
        std::size_t cut = path.find(pathStyle.separator, from);
        std::string segment = path.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        if (first && from == 0) {
            resolved = segment; // a drive such as "d:" in the Windows style
        } else {
            resolved.push_back(pathStyle.separator);
            resolved.append(segment);
        }
        first = false;
        auto folder = folders.find(resolved);
        if (folder != folders.end() && folder->second.linkTarget) {
            // The target may itself pass through links, so it is resolved from its own start.
            // Links set up by a test must not form a loop, as nothing limits this recursion.
            resolved = resolve(*folder->second.linkTarget);
        }
        if (cut == std::string::npos) {
            break;
        }
        from = cut + 1;
    }
    // The path "/" has one empty segment and so ends up as a lone separator, but the root's key is
    // the empty text.
    if (resolved.size() == 1 && resolved.front() == pathStyle.separator) {
        resolved.clear(); // the root
    }
    return resolved;
}

std::optional<std::string> fakeSystem::environmentVariable(const std::string& name) {
    auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
}

model::result<void> fakeSystem::createFolder(const std::string& folder) {
    auto failure = createFailures.find(folder);
    // A scripted failure wins over the refusal for a file of that name. A folder that exists
    // already counts as success.
    if (failure != createFailures.end() || files.count(resolve(folder))) {
        return model::failure{failure != createFailures.end() ? failure->second
                                                              : "cannot create " + folder + ": Not a directory"};
    }
    addFolder(folder);
    return {};
}

model::result<std::vector<std::string>> fakeSystem::listFolder(const std::string& folder, platform::listing what) {
    std::vector<std::string> names;
    auto failure = listingFailures.find(folder);
    if (failure != listingFailures.end()) {
        return model::failure{failure->second};
    }
    const std::string real = resolve(folder);
    // A missing folder is an empty list and not a failure; only failListing makes this call fail.
    if (!folders.count(real)) {
        return names;
    }
    auto childName = [&](const std::string& path) -> std::optional<std::string> {
        // The root's parent is also the empty text, so without the first test the root would be
        // listed as its own child, and substr below would throw.
        if (path.empty() || parentOf(path) != real) {
            return std::nullopt;
        }
        std::string name = path.substr(real.size() + 1);
        if (name.empty() || name.front() == '.') {
            return std::nullopt; // hidden
        }
        return name;
    };
    if (what != platform::listing::filesOnly) {
        for (const auto& [path, entry] : folders) {
            if (auto name = childName(path)) {
                names.push_back(*name);
            }
        }
    }
    if (what != platform::listing::foldersOnly) {
        for (const auto& [path, entry] : files) {
            if (auto name = childName(path)) {
                names.push_back(*name);
            }
        }
    }
    // Folders and files were gathered one after the other; sorting merges them. The order is also
    // what the binary search in examineFolder relies on.
    std::sort(names.begin(), names.end());
    return names;
}

model::result<void> fakeSystem::examineFolder(const std::string& folder, platform::folderContents& contents) {
    contents.entries.clear();
    contents.looked = false;
    // Set before the listing, so the caller has the identity even when the listing fails.
    contents.identity = identify(folder);
    const model::result<std::vector<std::string>> subfolders = listFolder(folder, platform::listing::foldersOnly);
    if (!subfolders) {
        return model::failure{subfolders.reason()};
    }
    // Needs no check of its own: the one cause of failure, a listing fault for this folder, has
    // already shown in the first call.
    model::result<std::vector<std::string>> names = listFolder(folder, platform::listing::filesAndFolders);
    for (std::string& name : *names) {
        // Worked out before the name is moved into the entry on the next line.
        const bool isFolder = std::binary_search(subfolders->begin(), subfolders->end(), name);
        contents.entries.push_back({std::move(name), isFolder, false, {}});
    }
    return {};
}

platform::entryKind fakeSystem::kindOf(const std::string& path) {
    // The path is resolved, so a link to an existing folder counts as a folder; isLink tells the
    // two apart.
    const std::string real = resolve(path);
    if (folders.count(real)) {
        return platform::entryKind::folder;
    }
    return files.count(real) ? platform::entryKind::file : platform::entryKind::missing;
}

bool fakeSystem::isLink(const std::string& path) {
    // The parent followed, the entry itself not.
    const std::size_t cut = path.rfind(pathStyle.separator);
    // With "/l" leading to "/t", "/l/x" is looked up as "/t/x". Were the last segment resolved
    // too, the link would vanish before it could be seen.
    const std::string entry =
        cut == std::string::npos ? path : resolve(path.substr(0, cut)) + pathStyle.separator + path.substr(cut + 1);
    auto found = folders.find(entry);
    return found != folders.end() && found->second.linkTarget.has_value();
}

std::optional<platform::folderIdentity> fakeSystem::identify(const std::string& folder) {
    auto found = folders.find(resolve(folder));
    if (found == folders.end()) {
        return std::nullopt;
    }
    // The first part is the same for all folders, so the inode alone tells them apart. Two paths
    // that lead to one folder through a link get equal identities.
    return platform::folderIdentity{1, found->second.inode};
}

platform::fileStatus fakeSystem::openForReading(const std::string& path) {
    auto found = files.find(resolve(path));
    // A missing file and an unreadable one look the same here; readWholeFile is the call that
    // tells them apart.
    if (found == files.end() || !found->second.readable) {
        return {};
    }
    platform::fileStatus status;
    status.opens = true;
    status.seconds = found->second.seconds;
    status.nanoseconds = found->second.nanoseconds;
    status.length = found->second.content.size();
    return status;
}

model::result<std::string> fakeSystem::readWholeFile(const std::string& path) {
    auto found = files.find(resolve(path));
    const bool failing = std::find(readFailures.begin(), readFailures.end(), path) != readFailures.end();
    // A scripted fault comes before the permission check, and both come before absence. Only
    // absence carries failureKind::missing, so a caller can treat a file that is not there
    // differently from one that cannot be read.
    if (failing || (found != files.end() && !found->second.readable)) {
        return model::failure{"cannot read " + path + (failing ? ": Input/output error" : ": Permission denied")};
    }
    if (found == files.end()) {
        return model::failure{"cannot read " + path + ": No such file or directory", model::failureKind::missing};
    }
    return found->second.content;
}

model::result<void> fakeSystem::writeFileReplacing(const std::string& path, const std::string& bytes) {
    auto failure = writeFailures.find(path);
    // Checked before anything changes, so a failed write keeps the old content.
    if (failure != writeFailures.end()) {
        return model::failure{failure->second};
    }
    addFile(path, bytes);
    return {};
}

model::result<void> fakeSystem::writePrivateFileReplacing(const std::string& path, const std::string& bytes) {
    return writeFileReplacing(path, bytes);
}

model::result<platform::reportPlace> fakeSystem::reportPlaceOf(const std::string& path) {
    if (kindOf(path) == platform::entryKind::folder) {
        return model::failure{"cannot write " + path + ": it is a folder"};
    }
    return platform::reportPlace::replaced;
}

std::unique_ptr<platform::reportStream> fakeSystem::startReport(const std::string& path) {
    return std::make_unique<fakeReport>(*this, path);
}

model::result<int> fakeSystem::createFresh(const std::string& path) {
    auto failure = createFailures.find(path);
    if (failure != createFailures.end()) {
        return model::failure{failure->second};
    }
    addFile(path);
    // Numbers count upwards and are not used again, so a closed descriptor stays invalid even
    // after later files are opened.
    int fd = nextDescriptor++;
    // The descriptor holds a path, not the content; reads and writes look the file up anew each
    // time.
    descriptors[fd] = resolve(path);
    return fd;
}

model::result<void> fakeSystem::renameReplacing(const std::string& from, const std::string& to) {
    const auto found = files.find(resolve(from));
    const auto failure = writeFailures.find(to);
    if (found == files.end() || failure != writeFailures.end()) {
        return model::failure{failure != writeFailures.end() ? failure->second
                                                             : "cannot rename " + from + ": No such file or directory"};
    }
    // Copied because the key goes away with the erase below, while the descriptors still have to
    // be compared with it.
    const std::string source = found->first;
    const std::string target = resolve(to);
    addFolder(parentOf(target));
    // Taken out before the erase and put back after it, so renaming a file to its own name keeps
    // it. Times and readability move along with the content.
    fileEntry moved = std::move(found->second);
    files.erase(found);
    files[target] = std::move(moved);
    // An open descriptor follows its file to the new name.
    for (auto& [fd, path] : descriptors) {
        if (path == source) {
            path = target;
        }
    }
    return {};
}

model::result<platform::lockAttempt> fakeSystem::tryLockFolder(const std::string& folder) {
    // insert reports false when the folder is already in the set, that is, while another lock on
    // it lives. The caller then gets no lock, just the holder's id.
    if (!lockedFolders->insert(folder).second) {
        return platform::lockAttempt{nullptr, lockHolder};
    }
    return platform::lockAttempt{std::make_unique<fakeLock>(lockedFolders, folder), 0};
}

// Lowers the count openDescriptors gives, so a test can see whether each one was closed. Later
// reads fail, and later writes do nothing.
void fakeSystem::closeDescriptor(int fd) { descriptors.erase(fd); }

model::result<std::string> fakeSystem::readDescriptor(int fd) {
    const std::string named = "cannot read descriptor " + std::to_string(fd);
    auto open = descriptors.find(fd);
    if (open == descriptors.end()) {
        return model::failure{named + ": Bad file descriptor"};
    }
    for (const std::string& failing : readFailures) {
        // Compared with the descriptor's present path: after a rename, a fault set for the new
        // name applies and one set for the old name no longer does.
        if (resolve(failing) == open->second) {
            return model::failure{named + ": Input/output error"};
        }
    }
    auto found = files.find(open->second);
    // A descriptor whose file is no longer in the map reads as empty, not as a failure.
    return found == files.end() ? std::string() : found->second.content;
}

void fakeSystem::write(int fd, const std::string& text) {
    auto open = descriptors.find(fd);
    // Empty text stops here because the lookup below would create an entry for a file that is not
    // in the map.
    if (open != descriptors.end() && !text.empty()) {
        files[open->second].content.append(text);
    }
}

platform::startResult fakeSystem::start(const platform::processRequest& request) {
    // Recorded before the script is asked, so attempts that fail to start are in the list as well.
    started.push_back(request);
    // Without onStart a command writes nothing and ends at once.
    commandScript script = onStart ? onStart(request) : commandScript{};
    if (!script.startError.empty()) {
        return model::failure{script.startError};
    }
    // Error text goes first, so it precedes the output when both streams share a descriptor. Text
    // for another kind of target is dropped.
    if (request.error.how == platform::streamTarget::kind::descriptor) {
        write(request.error.descriptor, script.errorText);
    }
    if (request.output.how == platform::streamTarget::kind::descriptor) {
        write(request.output.descriptor, script.outputText);
    }
    return std::unique_ptr<platform::process>(std::make_unique<fakeProcess>(nextProcess++, script.outcome));
}

} // namespace quorba::testing
