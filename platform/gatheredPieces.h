#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorba::platform {

/// The writes into a report's new file, which nobody sees before it takes
/// the report's name, gathered into pieces of 64 KiB: a write call for each
/// line of a large run costs more than the walk, and the bound keeps memory
/// flat. (A FIFO, a pipe or a terminal gets each piece at once instead.)
class gatheredPieces {
public:
    /// Passes bytes on to write, now or in a later piece.
    template <class Write>
    void add(std::string_view bytes, Write&& write) {
        if (bytes.size() >= pieceSize) {
            flush(write); // a long command is not gathered: that would copy it
            write(bytes);
            return;
        }
        pending.append(bytes);
        if (pending.size() >= pieceSize) {
            flush(write);
        }
    }
    /// Passes on what is gathered.
    template <class Write>
    void flush(Write&& write) {
        if (!pending.empty()) {
            write(std::string_view(pending));
            pending.clear();
        }
    }

private:
    static constexpr std::size_t pieceSize = 64 * 1024;
    std::string pending;
};

} // namespace quorba::platform
