#pragma once

#include "run/runRecord.h"

#include <string>
#include <string_view>

namespace quorba::cli {

/// The run as a JSON document for scripts (docs/report-json.md), ending with
/// a line break. Every text that is not valid UTF-8 is given twice: with
/// U+FFFD for each byte that cannot be read, and exactly, in base64, under
/// the same key followed by "Base64".
std::string runReportJson(const run::runRecord& record);

/// What stands in the report's place while the run goes on: a run that ends
/// before its report leaves this, never an earlier run's report.
std::string runningReportJson(int processId, std::chrono::system_clock::time_point start);

/// A time as UTC in ISO 8601 with milliseconds ("2026-12-20T12:24:06.123Z").
std::string isoTime(std::chrono::system_clock::time_point at);

/// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

/// Whether text is valid UTF-8 (no overlong forms, surrogates or code points
/// above U+10FFFF); when it is not, *readable gets U+FFFD for each byte that
/// cannot be read.
bool validUtf8(std::string_view text, std::string* readable);

} // namespace quorba::cli
