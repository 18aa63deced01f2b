#pragma once

#include "model/pathStyle.h"
#include "platform/system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorba::run {

/// How much of its examination a run tells, one notice a file in walk order.
enum class explainLevel {
    off,
    selected, // why each selected file was selected
    all,      // also each file tested and found fresh
};

/// What the staleness test of one examined file compared, beside its status
/// flags: enough to say why it was selected, or why it was not.
struct fileReason {
    unsigned statusFlags = 0;
    std::int32_t terms = 0;                          // the expression's term bits
    std::string target;                              // placeholders filled; empty: the expression names none
    std::optional<platform::fileStatus> targetFound; // when it opens
    std::string source;                              // the newest source compared, when one opened
    std::optional<platform::fileStatus> sourceFound;
    std::string failedBefore = {}; // why its command failed at the last run, when that selects it

    void clear();
};

/// The term that selected the file: "none" (its target does not exist, or
/// it names none), "0kb", "old", "failedBefore" (its command failed at the
/// last run); "fresh" when none did.
const char* decidingTerm(const fileReason& why);

/// Why, in words: "source S is newer than target T by 3 min 12 s", "target T
/// does not exist", "target T is empty", "its command failed at the last run
/// (exit status 1)", joined when several hold, or for a file not selected "fresh:
/// ..." with what was compared. Paths below decidedFolder are shown from
/// there; control characters as \xHH.
std::string reasonText(const fileReason& why, std::string_view decidedFolder, model::PathStyle style);

/// A time in UTC, ISO 8601: "2020-09-13T12:26:40Z", with fractionDigits
/// digits of the second after a "." ("...:40.250Z" for 3), or with -1 as
/// many as it has ("...:40.25Z", none for a whole second).
std::string utcTimeText(std::int64_t seconds, std::int64_t nanoseconds, int fractionDigits = -1);

/// A file's last-write time as utcTimeText writes it.
inline std::string fileTimeText(const platform::fileStatus& status) {
    return utcTimeText(status.seconds, status.nanoseconds);
}

/// A span in the largest units that fit, two at most: "3 min 12 s", "2 h 5
/// min", "0.25 s" under a second.
std::string spanText(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace quorba::run
