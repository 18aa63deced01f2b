#pragma once

#include <filesystem>
#include <string>

namespace quorba::testing {

/// The system's form of a path the tests write in UTF-8.
std::filesystem::path nativePath(const std::string& text);

} // namespace quorba::testing
