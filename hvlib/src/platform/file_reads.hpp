#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/interrupt.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace hvlib::platform {

// The reads of one open regular file to its end, a buffer at a time.
//
// With the size read before the bytes, a read never asks for more than one
// byte past it: a read that ends exactly where the size says is the last (a
// regular file gives fewer bytes than asked only at its end), without a
// further read to tell, and a file that grew meanwhile gives the one byte
// more and ends the reads there, however much it grew. A file that shrank
// ends at a read of 0. Either way count() differs from the size, for the
// caller to refuse.
//
// The interrupt, when there is one, is asked before every read but the first,
// so that a file of gigabytes is left within a read of the request.
class FileReads {
  public:
    // From the file's offset on, moving it, or from its start, leaving the
    // offset where it is.
    enum class From { Offset, Start };

    // The interrupt, if any, outlives the reads.
    explicit FileReads(int fd, std::optional<std::uint64_t> size = std::nullopt,
                       const Interrupt* interrupt = nullptr, From from = From::Offset)
        : m_fd(fd), m_size(size), m_interrupt(interrupt), m_from(from) {}

    // The next bytes, read into `buffer`; none once the reads are over.
    [[nodiscard]] Result<std::span<std::uint8_t>> next(std::span<std::uint8_t> buffer);

    // The bytes read so far.
    [[nodiscard]] std::uint64_t count() const { return m_count; }
    // Whether the reads are over.
    [[nodiscard]] bool done() const { return m_done; }

  private:
    int m_fd;
    std::optional<std::uint64_t> m_size;
    const Interrupt* m_interrupt;
    From m_from;
    std::uint64_t m_count = 0;
    bool m_done = false;
    bool m_started = false;
};

} // namespace hvlib::platform
