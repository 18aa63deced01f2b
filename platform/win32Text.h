#pragma once

#include <string>
#include <string_view>

namespace quorba::platform::win32 {

/// UTF-8 (the program's text) to UTF-16 (what the W functions take). A byte
/// that is not valid UTF-8 becomes U+FFFD.
std::wstring wide(std::string_view text);

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

/// The system's text for an error code (GetLastError), in UTF-8, without the
/// trailing period and line break.
std::string reasonOf(unsigned long error);

/// A path for the W functions: the separator made "\", and the root (the
/// empty text, as APP_PATH writes it) and a bare drive ("c:") given their "\".
std::wstring systemPath(std::string_view path);

} // namespace quorba::platform::win32
