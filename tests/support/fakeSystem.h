#pragma once

#include "model/pathStyle.h"
#include "platform/system.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorba::testing {

/// An in-memory file system and process table for the engine's decisions
/// (walk order, staleness, the log's text) and for faults a real machine
/// cannot make on demand (a folder that cannot be listed, a chosen date).
/// Paths are texts joined by the style's separator; the empty text is the root.
class fakeSystem final : public platform::system {
public:
    explicit fakeSystem(model::PathStyle style = model::PathStyle::posix());

    /// What a started fake command does.
    struct commandScript {
        std::string startError; // not empty: the start fails with this message
        platform::waitOutcome outcome = platform::waitOutcome::ended;
        std::string errorText;  // written to the standard error target
        std::string outputText; // written to the standard output target
    };

    struct fileEntry {
        std::string content;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool readable = true;
    };

    /// Creates the folder and its missing parents.
    void addFolder(const std::string& path);
    /// Creates or replaces a file (and its parents) with a last-write time in seconds.
    void addFile(const std::string& path, std::string content = {}, std::int64_t seconds = 0,
                 std::int64_t nanoseconds = 0);
    /// A folder entry that leads to another folder, as a symbolic link does.
    void addFolderLink(const std::string& path, const std::string& targetFolder);
    void setReadable(const std::string& path, bool readable);
    /// Listing this folder fails with the message.
    void failListing(const std::string& path, std::string message);
    /// Writing this file fails with the message.
    void failWriting(const std::string& path, std::string message);
    /// Creating this file anew, or this folder, fails with the message.
    void failCreating(const std::string& path, std::string message);
    /// Reading this file back fails.
    void failReading(const std::string& path);

    std::optional<fileEntry> file(const std::string& path) const;

    platform::localDate date{2024, 3, 7};
    std::string appFolder = "/app";
    std::function<commandScript(const platform::processRequest&)> onStart;
    std::vector<platform::processRequest> started;
    int openDescriptors() const { return static_cast<int>(descriptors.size()); }

    int lockHolder = 4242;

    std::map<std::string, std::string> environment;
    std::optional<std::string> current = std::string("/work");

    std::string executableFolder() override { return appFolder; }
    std::optional<std::string> environmentVariable(const std::string& name) override;
    std::optional<std::string> currentFolder() override { return current; }
    model::result<void> createFolder(const std::string& folder) override;
    model::result<std::vector<std::string>> listFolder(const std::string& folder, platform::listing what) override;
    /// The folder's entries as listFolder lists them, none looked at.
    model::result<void> examineFolder(const std::string& folder, platform::folderContents& contents) override;
    platform::entryKind kindOf(const std::string& path) override;
    bool isLink(const std::string& path) override;
    std::optional<platform::folderIdentity> identify(const std::string& folder) override;
    platform::fileStatus openForReading(const std::string& path) override;
    model::result<std::string> readWholeFile(const std::string& path) override;
    model::result<void> writeFileReplacing(const std::string& path, const std::string& bytes) override;
    /// As writeFileReplacing: the fake's files have no modes.
    model::result<void> writePrivateFileReplacing(const std::string& path, const std::string& bytes) override;
    /// A folder is refused; anything else is replaced whole at finish.
    model::result<platform::reportPlace> reportPlaceOf(const std::string& path) override;
    std::unique_ptr<platform::reportStream> startReport(const std::string& path) override;
    model::result<int> createFresh(const std::string& path) override;
    model::result<void> renameReplacing(const std::string& from, const std::string& to) override;
    void closeDescriptor(int fd) override;
    model::result<std::string> readDescriptor(int fd) override;
    /// One run at a time per folder, as the real lock gives it: a second try
    /// while the first is held finds it busy, held by lockHolder.
    model::result<platform::lockAttempt> tryLockFolder(const std::string& folder) override;
    platform::localDate today() override { return date; }
    platform::startResult start(const platform::processRequest& request) override;

private:
    struct folderEntry {
        std::uint64_t inode = 0;
        std::optional<std::string> linkTarget;
    };

    std::string resolve(const std::string& path) const;
    std::string parentOf(const std::string& path) const;
    void write(int fd, const std::string& text);

    model::PathStyle pathStyle;
    std::map<std::string, folderEntry> folders;
    std::map<std::string, fileEntry> files;
    std::map<std::string, std::string> listingFailures;
    std::map<std::string, std::string> writeFailures;
    std::map<std::string, std::string> createFailures;
    std::vector<std::string> readFailures;
    std::map<int, std::string> descriptors;
    std::shared_ptr<std::set<std::string>> lockedFolders = std::make_shared<std::set<std::string>>();
    std::uint64_t nextInode = 1;
    int nextDescriptor = 3;
    int nextProcess = 100;
};

} // namespace quorba::testing
