#include "run/runReport.h"

namespace quorba::run {

runReport::runReport(settings::applicationFolder& folder, heldLog& log) : appFolder(folder), runLog(log) {}

runReport::~runReport() = default;

std::string runReport::path() const { return appFolder.pathOf(settings::runReportFileName); }

bool runReport::replaced(const std::string& reportPath) const {
    // A FIFO or a device is never moved; what cannot take a report is left as it is.
    const model::result<platform::reportPlace> place = appFolder.system().reportPlaceOf(reportPath);
    return place && *place == platform::reportPlace::replaced;
}

std::string runReport::earlierPath() const {
    // One name is enough: the run lock makes it this run's alone.
    return appFolder.pathOf("." + std::string(settings::runReportFileName) + ".earlier");
}

void runReport::putEarlierAside() {
    platform::system& sys = appFolder.system();
    const std::string reportPath = path();
    if (replaced(reportPath)) {
        (void)sys.renameReplacing(reportPath, earlierPath()); // else this run's report replaces it
    }
}

void runReport::start(bool keepLog) {
    if (!keepLog) {
        stream = appFolder.system().startReport(path());
    }
    runLog.writeInto(stream.get(), keepLog);
}

model::result<void> runReport::finish() {
    const std::string reportPath = path();
    platform::system& sys = appFolder.system();
    if (replaced(reportPath)) {
        // Back at its name, the earlier report (or one a killed run left
        // aside) passes its mode on, and stays where this one cannot be written.
        (void)sys.renameReplacing(earlierPath(), reportPath); // else the new report replaces it
    }
    model::result<void> written;
    if (!stream) {
        written = sys.writeFileReplacing(reportPath, runLog.reportText() + "\r\n");
    } else {
        runLog.writeInto(nullptr, true);
        stream->write("\r\n");
        written = stream->finish();
        stream.reset();
    }
    if (!written && written.reason().empty()) {
        return model::failure{"cannot write " + reportPath};
    }
    return written;
}

} // namespace quorba::run
