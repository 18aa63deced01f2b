#include "run/runReport.h"

namespace quorba::run {

runReport::runReport(settings::applicationFolder& folder, heldLog& log) : appFolder(folder), runLog(log) {}

runReport::~runReport() = default;

std::string runReport::path() const { return appFolder.pathOf(settings::runReportFileName); }

std::string runReport::earlierPath() const {
    // One name is enough: the run lock makes it this run's alone.
    return appFolder.pathOf("." + std::string(settings::runReportFileName) + ".earlier");
}

void runReport::putEarlierAside() {
    // A FIFO or a device is never moved.
    platform::system& sys = appFolder.system();
    const std::string reportPath = path();
    std::string why;
    if (sys.reportPlaceOf(reportPath, &why) == platform::reportPlace::replaced) {
        (void)sys.renameReplacing(reportPath, earlierPath()); // else this run's report replaces it
    }
}

void runReport::start(bool keepLog) {
    if (!keepLog) {
        stream = appFolder.system().startReport(path());
    }
    runLog.writeInto(stream.get(), keepLog);
}

bool runReport::finish(std::string* error) {
    const std::string reportPath = path();
    platform::system& sys = appFolder.system();
    std::string why;
    if (sys.reportPlaceOf(reportPath, &why) == platform::reportPlace::replaced) {
        // Back at its name, the earlier report (or one a killed run left
        // aside) passes its mode on, and stays where this one cannot be written.
        (void)sys.renameReplacing(earlierPath(), reportPath); // else the new report replaces it
    }
    bool written = false;
    if (!stream) {
        const model::result<void> whole = sys.writeFileReplacing(reportPath, runLog.reportText() + "\r\n");
        if (!whole) {
            *error = whole.reason();
        }
        written = whole.ok();
    } else {
        runLog.writeInto(nullptr, true);
        stream->write("\r\n");
        written = stream->finish(error);
        stream.reset();
    }
    if (!written && error->empty()) {
        *error = "cannot write " + reportPath;
    }
    return written;
}

} // namespace quorba::run
