#include "cli/windowLauncher.h"

#include "cli/appFolderChoice.h"
#include "model/pathStyle.h"
#include "platform/moduleLoader.h"
#include "platform/system.h"
#include "window/windowEntry.h"

#include <cstdio>
#include <string>

namespace quorba::cli {

namespace {

/// Beside the executable (a build tree), then where the install rules put it
/// relative to the executable's folder (bin/../lib/quorba).
void* findWindowEntry(platform::system& sys, std::string& errors, bool& installed) {
    const std::string executable = sys.executableFolder();
    const char slash = model::PathStyle::native().separator;
    for (std::string folder : {executable, executable + slash + QUORBA_MODULE_FROM_BIN}) {
        const std::string modulePath = folder + slash + quorbaWindowModuleName;
        if (sys.kindOf(modulePath) == platform::entryKind::missing) {
            errors += "quorba: no window module " + modulePath + "\n";
            continue;
        }
        installed = true;
        const model::result<void*> entry = platform::loadModuleSymbol(modulePath, quorbaWindowEntryName);
        if (entry)
            return *entry;
        errors += "quorba: " + entry.reason() + "\n";
    }
    return nullptr;
}

} // namespace

int openWindow(const char* programName, const commandLineOptions& options) {
    std::string errors;
    bool installed = false;
    void* entry = findWindowEntry(platform::realSystem(), errors, installed);
    if (!entry) {
        // The Debian packages put the window apart, so that a server installs no Qt.
        std::fprintf(stderr,
                     "%squorba: the window cannot open%s; quorba --sync runs a definition "
                     "without it (see quorba --help)\n",
                     errors.c_str(), installed ? "" : " (it is not installed: its package is quorba-window)");
        return exitUsage;
    }
    const std::string appPath = appPathFor(options);
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    auto* windowMain = reinterpret_cast<decltype(&quorbaWindowMain)>(entry);
    return windowMain(argc, argv, appPath.c_str());
}

} // namespace quorba::cli
