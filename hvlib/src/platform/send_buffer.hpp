#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hvlib::platform {

// Gathers what is written to a stream and hands it on in one write when
// flushed, so that a run of short messages (a report per file) costs one
// system call among them instead of one per frame. The bytes and their order
// are exactly those written; only the moment they leave changes. Reads go
// straight to the stream.
//
// NOTE: nothing is sent unless flush() is called (or the gathered bytes reach
// the limit): a writer that then waits for the peer's answer must flush
// first. Bytes still gathered when the buffer goes are dropped, never sent
// from a destructor that could not report the failure.
//
// A write to the stream that fails leaves its position undefined, so the
// failure is kept: every later write and flush fails at once with it, and
// the caller stops at its next write, not one flush later.
class SendBuffer final : public ByteStream {
  public:
    explicit SendBuffer(ByteStream& stream, std::size_t limit = std::size_t{64} << 10);

    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> buffer) override;
    // Gathers the bytes; once as many as the limit are gathered, they go on.
    [[nodiscard]] Result<void> write_all(std::span<const std::uint8_t> bytes) override;

    // Hands every gathered byte to the stream.
    [[nodiscard]] Result<void> flush();

    [[nodiscard]] std::size_t gathered() const { return m_bytes.size(); }

    // The failure of the write that failed, if one did.
    [[nodiscard]] const std::optional<HvError>& failure() const { return m_failure; }

  private:
    ByteStream& m_stream;
    std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
    std::optional<HvError> m_failure;
};

} // namespace hvlib::platform
