/*
 * Calls the native window directly, without loading a module, and returns its status.
 */
#include "cli/windowLauncher.h"

#include "cli/appFolderChoice.h"
#include "window/win32/nativeWindow.h"

namespace quorba::cli {

int openWindow(const char*, const commandLineOptions& options) {
    return window::win32::runNativeWindow(appPathFor(options));
}

} // namespace quorba::cli
