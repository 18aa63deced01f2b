#pragma once

#include "model/replacingParameter.h"
#include "run/commandLauncher.h"
#include "run/definitionParameters.h"
#include "run/frontEnd.h"
#include "settings/applicationFolder.h"

#include <string_view>

namespace quorba::run {

/// The begin and end commands of a definition ("[command]" begin= and end=):
/// started with the parameters substituted, without a shell, and never
/// waited for; the process layer reaps each when it ends.
class definitionCommands {
public:
    definitionCommands(settings::applicationFolder& folder, frontEnd& face, definitionParameters& parameters);

    /// Starts the command of key ("begin" or "end") of the definition, through
    /// launcher when it launches them. true when a command was started; false
    /// when none is written, and when it could not be read, expanded or
    /// started, which is told.
    bool start(std::string_view definitionName, std::string_view key, const model::replacingParameter& table,
               const commandLauncher* launcher);

private:
    settings::applicationFolder& appFolder;
    frontEnd& face;
    definitionParameters& parameters;
};

} // namespace quorba::run
