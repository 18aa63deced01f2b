#pragma once

#include <string>

namespace quorba::platform {

/// Loads the shared module at path and finds symbolName in it. Returns null
/// with *error set ("cannot load PATH: REASON") when either fails. A module
/// once loaded stays loaded for the life of the process, since its static
/// objects may be in use until the program ends.
void* loadModuleSymbol(const std::string& path, const std::string& symbolName, std::string* error = nullptr);

} // namespace quorba::platform
