/*
 * Builds JSON text in a buffer and, when there is a stream, hands it on whenever about a piece has
 * gathered. Every value first goes through beforeValue, which puts the comma, line break and
 * indent unless a key has just done so. The stack of levels tells how deep to indent and whether a
 * comma is due. The caller must pair each begin with its end, put a key before each member's value
 * and call finish last, since nothing here checks that order.
 */
#include "cli/jsonWriter.h"

#include "model/utf8.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace quorba::cli {

namespace {

// Passed on in pieces of about this size.
constexpr std::size_t pieceSize = 64 * 1024;

} // namespace

void jsonWriter::put(std::string_view bytes) { buffer.append(bytes); }

// Without a stream the buffer just grows, as it is then the result itself.
void jsonWriter::flushSometimes() {
    if (out && buffer.size() >= pieceSize) {
        out->write(buffer);
        buffer.clear();
    }
}

// Needs an open level. The second member two levels deep gets ",\n" and four spaces, the first one
// there only "\n" and the spaces.
void jsonWriter::separate() {
    level& inner = levels.back();
    put(inner.empty ? "\n" : ",\n");
    inner.empty = false;
    buffer.append(levels.size() * 2, ' ');
}

// A value after a key stays on the key's line, and the outermost value, with no level open, gets
// nothing before it.
void jsonWriter::beforeValue() {
    if (afterKey) {
        afterKey = false;
    } else if (!levels.empty()) {
        separate();
    }
}

void jsonWriter::key(std::string_view name) {
    separate();
    put("\"");
    putEscaped(name);
    put("\": ");
    afterKey = true;
}

void jsonWriter::beginObject() {
    beforeValue();
    put("{");
    // Pushed only after beforeValue, so that the bracket itself is indented and counted as an
    // entry of the enclosing level.
    levels.push_back({false, true});
}

void jsonWriter::beginArray() {
    beforeValue();
    put("[");
    levels.push_back({true, true});
}

// The level is popped before the indent is measured, which lines the bracket up with the line that
// opened it. An empty container gets no line break and stays "{}" or "[]".
void jsonWriter::close(char bracket) {
    const bool empty = levels.back().empty;
    levels.pop_back();
    if (!empty) {
        put("\n");
        buffer.append(levels.size() * 2, ' ');
    }
    buffer.push_back(bracket);
    flushSometimes();
}

void jsonWriter::endObject() { close('}'); }

void jsonWriter::endArray() { close(']'); }

// Copies runs of plain bytes whole and breaks them only at a quote, a backslash or a byte below
// 0x20. Bytes from 0x80 up pass unchanged, so the caller has to make sure that the text is valid
// UTF-8.
void jsonWriter::putEscaped(std::string_view valid) {
    std::size_t plain = 0; // start of the bytes not yet put that need no escape
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            // A long run without escapes is passed on here, or the buffer would grow to hold all
            // of it. The byte at i is not yet copied and starts the next run.
            if (i - plain >= pieceSize) {
                buffer.append(valid.substr(plain, i - plain));
                plain = i;
                flushSometimes();
            }
            continue;
        }
        buffer.append(valid.substr(plain, i - plain));
        plain = i + 1;
        switch (byte) {
        case '"':
            put("\\\"");
            break;
        case '\\':
            put("\\\\");
            break;
        case '\b':
            put("\\b");
            break;
        case '\f':
            put("\\f");
            break;
        case '\n':
            put("\\n");
            break;
        case '\r':
            put("\\r");
            break;
        case '\t':
            put("\\t");
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            put(escaped);
        }
        }
    }
    buffer.append(valid.substr(plain));
    flushSometimes();
}

void jsonWriter::text(std::string_view value) {
    beforeValue();
    put("\"");
    putEscaped(value);
    put("\"");
    flushSometimes();
}

void jsonWriter::readableText(std::string_view value) {
    beforeValue();
    put("\"");
    std::size_t readFrom = 0; // start of the valid run not yet put
    for (std::size_t i = 0; i < value.size();) {
        const model::utf8::decodedCharacter c = model::utf8::decodeAt(value, i);
        // Codes from invalidByteBase up mark what could not be decoded. The valid run before it
        // goes out first, then U+FFFD in its place, and the next run starts behind it.
        if (c.code >= model::utf8::invalidByteBase) {
            putEscaped(value.substr(readFrom, i - readFrom));
            put("\xEF\xBF\xBD");
            readFrom = i + c.length;
        }
        i += c.length;
    }
    putEscaped(value.substr(readFrom));
    put("\"");
    flushSometimes();
}

// Three bytes make 24 bits, read as four digits of six bits. For "fo" the group is 0x666f00, whose
// values 25, 38 and 60 give "Zm8", and "=" stands for the missing third byte.
void appendBase64(std::string& encoded, std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        encoded.push_back(digits[(group >> 18) & 63]);
        encoded.push_back(digits[(group >> 12) & 63]);
        encoded.push_back(left > 1 ? digits[(group >> 6) & 63] : '=');
        encoded.push_back(left > 2 ? digits[group & 63] : '=');
    }
}

void jsonWriter::base64Text(std::string_view value) {
    beforeValue();
    put("\"");
    // In whole groups of three bytes, so that only the last piece is padded.
    constexpr std::size_t piece = pieceSize / 4 * 3;
    // A full piece is 49152 bytes and makes 65536 digits, enough for flushSometimes to pass it on
    // at once.
    for (std::size_t i = 0; i < value.size(); i += piece) {
        appendBase64(buffer, value.substr(i, piece));
        flushSometimes();
    }
    put("\"");
    flushSometimes();
}

// Numbers, booleans and null do not flush. They wait in the buffer for the next text, closing
// bracket or finish.
void jsonWriter::number(std::int64_t value) {
    beforeValue();
    put(std::to_string(value));
}

void jsonWriter::number(std::uint64_t value) {
    beforeValue();
    put(std::to_string(value));
}

void jsonWriter::number(double value) {
    beforeValue();
    // A whole number keeps its fraction, 2.0 and not 2, and a value that is not finite comes out
    // as null.
    put(nlohmann::ordered_json(value).dump()); // the library's shortest form, as before
}

void jsonWriter::boolean(bool value) {
    beforeValue();
    put(value ? "true" : "false");
}

void jsonWriter::null() {
    beforeValue();
    put("null");
}

// Passes on the rest however short it is. The stream's own finish is not called, so that stays
// with its owner.
void jsonWriter::finish() {
    put("\n");
    if (out) {
        out->write(buffer);
        buffer.clear();
    }
}

} // namespace quorba::cli
