#pragma once

#include "platform/system.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::cli {

/// Appends the bytes in base64 (RFC 4648, with padding).
void appendBase64(std::string& encoded, std::string_view bytes);

/// Writes one JSON document as it goes, laid out as nlohmann's dump(2) lays
/// it out (two spaces a level, "key": value), so that a text of any length is
/// escaped straight into the output and never held twice. Into a report
/// stream in pieces, or, without one, into text().
class jsonWriter {
public:
    explicit jsonWriter(platform::reportStream* into = nullptr) : out(into) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// The next member's key; its value follows.
    void key(std::string_view name);

    /// Valid UTF-8, escaped.
    void text(std::string_view value);
    /// Any bytes, each that cannot be read as UTF-8 given as U+FFFD.
    void readableText(std::string_view value);
    /// The bytes in base64, as a string.
    void base64Text(std::string_view value);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(double value);
    void boolean(bool value);
    void null();
    /// Ends the document (a line break) and passes everything on.
    void finish();

    /// What was written so far, without a stream; what waits for it, with one.
    const std::string& textSoFar() const { return buffer; }

private:
    void beforeValue();
    void close(char bracket);
    void separate();
    void put(std::string_view bytes);
    void putEscaped(std::string_view valid);
    void flushSometimes();

    struct level {
        bool array = false;
        bool empty = true;
    };
    platform::reportStream* out;
    std::string buffer;
    std::vector<level> levels;
    bool afterKey = false;
};

} // namespace quorba::cli
