#pragma once

#include "cli/options.h"

#include <string>

namespace quorba::cli {

/// The application folder for these options (the per-user one created on
/// first use); a folder that could not be created is said on standard error
/// and still given, so the command's own message names it.
std::string appPathFor(const commandLineOptions& options);

/// quorba --where: the application folder in use and why, without creating it.
int printWhere(const commandLineOptions& options);

} // namespace quorba::cli
