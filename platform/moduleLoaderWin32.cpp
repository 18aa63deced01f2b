/*
 * Loads a DLL and looks up one export, giving its address or a failure worded from GetLastError().
 */
#include "platform/moduleLoader.h"
#include "platform/win32Text.h"

#include <windows.h>

namespace quorba::platform {

model::result<void*> loadModuleSymbol(const std::string& path, const std::string& symbolName) {
    HMODULE module = ::LoadLibraryExW(win32::systemPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        return model::failure{"cannot load " + path + ": " + win32::reasonOf(::GetLastError())};
    }
    FARPROC symbol = ::GetProcAddress(module, symbolName.c_str());
    if (!symbol) {
        // The reason is taken before FreeLibrary, which may change the last error.
        model::failure why{"cannot load " + path + ": " + win32::reasonOf(::GetLastError())};
        ::FreeLibrary(module);
        return why;
    }
    // The module stays loaded so that the address remains valid.
    return reinterpret_cast<void*>(symbol);
}

} // namespace quorba::platform
