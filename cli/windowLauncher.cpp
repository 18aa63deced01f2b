#include "cli/windowLauncher.h"

#include "model/pathStyle.h"
#include "platform/moduleLoader.h"
#include "platform/system.h"
#include "settings/applicationFolder.h"
#include "window/windowEntry.h"

#include <cstdio>
#include <string>

namespace quorba::cli {

int openWindow(const char* programName, const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    const std::string appPath = settings::applicationFolder::findAppPath(sys, options.appDir);
    const std::string modulePath =
        sys.executableFolder() + model::PathStyle::native().separator + quorbaWindowModuleName;
    std::string error;
    void* entry = platform::loadModuleSymbol(modulePath, quorbaWindowEntryName, &error);
    if (!entry) {
        std::fprintf(stderr,
                     "quorba: %s\nquorba: the window cannot open; quorba --sync runs a definition "
                     "without it (see quorba --help)\n",
                     error.c_str());
        return exitUsage;
    }
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    auto* windowMain = reinterpret_cast<decltype(&quorbaWindowMain)>(entry);
    return windowMain(argc, argv, appPath.c_str());
}

} // namespace quorba::cli
