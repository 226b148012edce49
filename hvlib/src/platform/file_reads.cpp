/*
 * Produces the successive reads of one file, caps each read at one byte past the known size, and
 * decides after each read whether the reads are over.
 */
#include "hvlib/src/platform/file_reads.hpp"

#include "hvlib/src/platform/system.hpp"

#include <algorithm>

namespace hvlib::platform {

Result<std::span<std::uint8_t>> FileReads::next(std::span<std::uint8_t> buffer) {
    if (m_done || buffer.empty()) return std::span<std::uint8_t>();
    if (m_started && m_interrupt) {
        if (auto going_on = m_interrupt->check(); !going_on)
            return std::unexpected(std::move(going_on.error()));
    }
    m_started = true;
    std::size_t asked = buffer.size();
    if (m_size) {
        // NOTE: the count never passes the size by more than one byte, the
        // read that ends the reads.
        const std::uint64_t left = *m_size - m_count + 1;
        if (left < asked) asked = static_cast<std::size_t>(left);
    }
    auto got = m_from == From::Offset ? read_next(m_fd, buffer.first(asked))
                                      : read_at(m_fd, buffer.first(asked), m_count);
    if (!got) return std::unexpected(std::move(got.error()));
    m_count += *got;
    // Example: with size 10 and a 4096-byte buffer, asked is 11. A read of 10 falls short and
    // lands on the size, so the reads end. A read of 11 means the file grew, and the reads end
    // too.
    m_done = *got == 0 || (m_size && (m_count > *m_size || (*got < asked && m_count == *m_size)));
    return buffer.first(*got);
}

} // namespace hvlib::platform
