/*
 * Opens a shared library and looks up one symbol in it, giving the address or a failure whose
 * reason comes from dlerror().
 */
#include "platform/moduleLoader.h"

#include <dlfcn.h>

namespace quorba::platform {

namespace {

// dlerror() often begins with the path itself; say it only once.
std::string lastReason(const std::string& path) {
    const char* reason = dlerror();
    std::string text = reason ? reason : "unknown reason";
    if (text.starts_with(path + ": "))
        text.erase(0, path.size() + 2);
    return text;
}

} // namespace

model::result<void*> loadModuleSymbol(const std::string& path, const std::string& symbolName) {
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        return model::failure{"cannot load " + path + ": " + lastReason(path)};
    }
    dlerror();
    void* symbol = dlsym(module, symbolName.c_str());
    if (!symbol) {
        // The reason is read before dlclose(), which may replace the pending dlerror() text.
        model::failure why{"cannot load " + path + ": " + lastReason(path)};
        dlclose(module);
        return why;
    }
    // The module stays open: closing it could unmap what the address points to.
    return symbol;
}

} // namespace quorba::platform
