#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::model {

/// A text that remembers where each of its bytes came from: the offset in
/// the text it was made from, and which replacement (if any) put it there,
/// so that what is found in a substituted text can be shown where it was
/// written. Runs of bytes share one span, so the record stays small beside
/// the text itself.
class trackedText {
public:
    /// A run of bytes from start to the next span's start. Bytes of the
    /// original advance with their offset; inserted bytes all have the
    /// origin of the first byte of the occurrence they replaced.
    /// Packed in 16 bytes: a span may stand for every few bytes of a text.
    struct span {
        std::uint64_t start : 40;
        std::uint64_t by : 24; // 0 for the original text, else the replacement's number
        std::uint64_t origin : 63;
        std::uint64_t inserted : 1;
    };
    /// Numbers past this are kept as 0: the byte is taken for the original's.
    static constexpr std::uint32_t largestNumber = (1u << 24) - 1;

    /// The original bytes, the first of them at offset originBase.
    static trackedText of(std::string original, std::size_t originBase = 0);
    /// Each byte from becomes to; the bytes keep their origins and numbers.
    void replaceBytes(char from, char to);

    const std::string& text() const { return content; }
    /// The offset in the original text of the byte at at; the last byte's
    /// for at past the end, 0 for an empty text.
    std::size_t originOf(std::size_t at) const;
    /// The number of the replacement that brought the byte at at in (the
    /// last one, when nested); 0 for a byte of the original text.
    std::uint32_t insertedBy(std::size_t at) const;
    const std::vector<span>& spans() const { return runs; }

    /// Builds a text piece by piece, merging runs that continue each other.
    class builder {
    public:
        /// Appends length bytes whose origins start at origin (advancing for
        /// bytes of the original, the same for inserted ones).
        void append(std::size_t origin, std::size_t length, std::uint32_t by, bool inserted);
        /// Appends the bytes [from, from + length) of source with their origins.
        void appendFrom(const trackedText& source, std::size_t from, std::size_t length);
        /// Takes the last length bytes off; returns the origin of the first one.
        std::size_t takeOff(std::size_t length);
        std::size_t size() const { return total; }
        void reserve(std::size_t spans) { runs.reserve(spans); }
        /// The tracked text of content, which must be size() bytes long.
        trackedText finish(std::string content);

    private:
        std::vector<span> runs;
        std::size_t total = 0;
    };

private:
    std::size_t spanAt(std::size_t at) const;

    std::string content;
    std::vector<span> runs;
};

/// model::replaceAll on a tracked text, with the same result; the inserted
/// bytes are numbered by. Returns what replaceAll returns.
bool replaceAll(trackedText& tracked, std::string_view find, std::string_view replacement, std::uint32_t by);

} // namespace quorba::model
