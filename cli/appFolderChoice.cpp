/*
 * Answers which application folder the options lead to, in two ways. appPathFor hands a command
 * its folder path and tells any problem on standard error without failing. printWhere instead asks
 * for the choice together with its reason, looks up what stands at that path, and prints the path
 * on one line and the reason with the folder's state on the next.
 */
#include "cli/appFolderChoice.h"

#include "cli/definitionChoice.h"
#include "platform/system.h"
#include "settings/applicationFolder.h"

#include <cstdio>

namespace quorba::cli {

namespace {

std::string reasonText(platform::system& sys, const settings::appFolderChoice& choice) {
    switch (choice.reason) {
    case settings::appFolderReason::option:
        return "given by --app-dir";
    case settings::appFolderReason::variable:
        return "given by the environment variable QUORBA_APP_DIR";
    case settings::appFolderReason::executable:
        return "the executable's folder";
    // These two reasons leave the switch because their text is built at run time or is shared
    // wording about what the executable's folder lacks.
    case settings::appFolderReason::userConfig:
    case settings::appFolderReason::noUserFolder:
        break;
    }
    std::string executable = sys.executableFolder();
    if (choice.reason == settings::appFolderReason::noUserFolder) {
        return "the executable's folder, though it holds no quorba.ini and no *.quorba.ini: no per-user folder can "
               "be used, since neither XDG_CONFIG_HOME nor HOME is set to an absolute folder";
    }
    return "the per-user folder ($XDG_CONFIG_HOME/quorba, else ~/.config/quorba), since the executable's folder " +
           (executable.empty() ? std::string("/") : executable) + " holds no quorba.ini and no *.quorba.ini";
}

} // namespace

std::string appPathFor(const commandLineOptions& options) {
    std::string problem;
    std::string path = settings::applicationFolder::findAppPath(platform::realSystem(), options.appDir, &problem);
    if (!problem.empty())
        complain(problem);
    return path;
}

int printWhere(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    const settings::appFolderChoice choice = settings::applicationFolder::locate(sys, options.appDir);
    std::string state;
    switch (sys.kindOf(choice.path)) {
    case platform::entryKind::folder:
        break;
    case platform::entryKind::missing:
        // Only the per-user folder may be absent without fault, so it gets its own wording; with
        // --app-dir naming an absent folder the line ends in "(missing)".
        state = choice.reason == settings::appFolderReason::userConfig
                    ? " (not there yet: created on first use, with an example definition)"
                    : " (missing)";
        break;
    default:
        state = " (no folder)";
        break;
    }
    std::printf("%s\n%s%s\n", choice.path.empty() ? "/" : choice.path.c_str(), reasonText(sys, choice).c_str(),
                state.c_str());
    // Standard output is buffered, so a failed write may show only at the flush; its result
    // therefore decides the exit status.
    return std::fflush(stdout) == 0 ? exitSucceeded : exitFailed;
}

} // namespace quorba::cli
