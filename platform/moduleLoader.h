#pragma once

#include "model/result.h"

#include <string>

namespace quorba::platform {

/// Loads the shared module at path and finds symbolName in it. Fails
/// ("cannot load PATH: REASON") when either fails. A module once loaded
/// stays loaded for the life of the process, since its static objects may
/// be in use until the program ends.
model::result<void*> loadModuleSymbol(const std::string& path, const std::string& symbolName);

} // namespace quorba::platform
