#pragma once

#include "settings/applicationFolder.h"

namespace quorba::settings {

/// Section "run" of quorba.ini beside the jobs and the time-out: what the
/// command line and the window both take from it.
struct runSettings {
    bool strict = false;  // strict=1: problems before a run end it with status 2
    bool explain = false; // explain=1: each selected file says why, as --explain does
};

/// Reads section "run" of quorba.ini; a missing file gives the defaults.
/// Fails when quorba.ini exists and cannot be read.
model::result<runSettings> readRunSettings(const applicationFolder& folder);

} // namespace quorba::settings
