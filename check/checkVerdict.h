#pragma once

namespace quorba::check {

/// What a check of definitions found.
enum class checkVerdict {
    clean,    // no finding
    warnings, // warnings only
    errors,   // at least one error
    refused,  // a usage error: nothing was checked
};

} // namespace quorba::check
