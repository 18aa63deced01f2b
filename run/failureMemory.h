#pragma once

#include "run/runObserver.h"
#include "settings/applicationFolder.h"

#include <map>
#include <string>
#include <string_view>

namespace quorba::run {

/// The files of one definition whose command failed by its own account (an
/// exit status other than 0, a signal, a time-out, or it could not start):
/// each is selected again at the next run of the definition, whatever the
/// times say, until its command succeeds. Kept in one small file per
/// definition in the application folder, never in the user's trees.
class failureMemory {
public:
    /// Reads the memory of definitionName afresh; a missing file remembers
    /// nothing. Fails, saying why (remembering nothing), when the file cannot
    /// be read or is not such a memory.
    model::result<void> load(const settings::applicationFolder& folder, std::string_view definitionName);
    /// Forgets every file, to be written at the next save.
    void clear();

    bool empty() const { return failed.empty(); }
    /// Each remembered file's path, to why its command failed.
    const std::map<std::string, std::string>& files() const { return failed; }
    /// Why the file's command failed before ("exit status 3"), or null.
    const std::string* failedBefore(const std::string& path) const;
    /// How the file's command ended in this run. A failure by its own
    /// account is remembered; an end with status 0 is forgotten, also when
    /// the command wrote text (its warnings would re-run it for ever); a
    /// launcher that could not run it changes nothing.
    void tell(const std::string& path, const commandResult& result);

    /// Writes the memory when it changed (through a new file, mode 0600),
    /// leaving out files that no longer exist; nothing needing writing is
    /// no failure. Fails, saying why.
    model::result<void> save();

    /// The memory's text: a header line, then one line per file, its path
    /// escaped, a TAB and the reason.
    std::string text() const;
    /// The files of text; false when it is not such a memory.
    static bool parse(std::string_view text, std::map<std::string, std::string>& files);

private:
    const settings::applicationFolder* appFolder = nullptr;
    std::string memoryPath;
    std::map<std::string, std::string> failed; // path to reason
    bool changed = false;
};

} // namespace quorba::run
