#pragma once

#include "settings/applicationFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorba::settings {

/// How long a file command is waited for, in seconds; 0 waits however long it runs.
inline constexpr std::int32_t defaultTimeoutSeconds = 10;
inline constexpr std::int32_t mostTimeoutSeconds = 7 * 24 * 3600;

/// What a time-out takes, in the words of every message about one: "a whole
/// number of seconds from 0 (no limit) to 604800".
std::string timeoutWanted();

/// A whole number of seconds from 0 to mostTimeoutSeconds, digits only; it
/// fails for anything else, so that a typo never means "no limit".
model::result<std::int32_t> timeoutSecondsOf(std::string_view text);

/// "timeout" of section "run" of quorba.ini.
struct timeoutSetting {
    std::int32_t seconds = defaultTimeoutSeconds;
    /// Why the default stands in for the file's value: it is not a number of seconds.
    std::string problem;
};

/// Reads the setting afresh; a missing file or key gives the default without
/// a problem. Fails when the file cannot be read.
model::result<timeoutSetting> readTimeoutSetting(const applicationFolder& folder);

/// The context menu's information line: "Time-out: 10 s", "Time-out: none".
std::string timeoutCaption(std::int32_t seconds);

} // namespace quorba::settings
