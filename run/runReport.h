#pragma once

#include "platform/system.h"
#include "run/heldLog.h"
#include "settings/applicationFolder.h"

#include <memory>
#include <string>

namespace quorba::run {

/// The run report beside the definitions: the log as shown, without its
/// notices. While a run goes an earlier run's report is kept aside, so a run
/// that ends before its report (killed, out of memory) never leaves that one
/// at the name as its own; it is put back where this run's cannot be written.
class runReport {
public:
    runReport(settings::applicationFolder& folder, heldLog& log);
    ~runReport();
    runReport(const runReport&) = delete;
    runReport& operator=(const runReport&) = delete;

    /// Moves an earlier run's report out of the report's name while this run goes on.
    void putEarlierAside();
    /// Called once the log is cleared for a run: with keepLog false the report
    /// is written as the log goes and the log keeps no text (a front end that
    /// shows it as it comes); otherwise it is written from the log at the end.
    void start(bool keepLog);
    /// Writes the report (through a new file renamed over the old, so a
    /// failure half-way leaves the last good report in place). Fails, saying why.
    model::result<void> finish();

private:
    std::string path() const;
    /// Whether the report at reportPath replaces a file (else nothing is put aside).
    bool replaced(const std::string& reportPath) const;
    std::string earlierPath() const;

    settings::applicationFolder& appFolder;
    heldLog& runLog;
    std::unique_ptr<platform::reportStream> stream; // the report as it goes, without a kept log
};

} // namespace quorba::run
