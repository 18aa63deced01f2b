/*
 * Loads a DLL and returns the address of one exported name, or null with the system's reason in
 * *error.
 */
#include "platform/moduleLoader.h"
#include "platform/win32Text.h"

#include <windows.h>

namespace quorba::platform {

void* loadModuleSymbol(const std::string& path, const std::string& symbolName, std::string* error) {
    // For an absolute path, this flag makes the search for the module's own dependencies begin in
    // its folder instead of the program's.
    HMODULE module = ::LoadLibraryExW(win32::systemPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        if (error)
            *error = "cannot load " + path + ": " + win32::reasonOf(::GetLastError());
        return nullptr;
    }
    FARPROC symbol = ::GetProcAddress(module, symbolName.c_str());
    if (!symbol) {
        // The error code is read before FreeLibrary, which may overwrite it.
        if (error)
            *error = "cannot load " + path + ": " + win32::reasonOf(::GetLastError());
        ::FreeLibrary(module);
        return nullptr;
    }
    return reinterpret_cast<void*>(symbol);
}

} // namespace quorba::platform
