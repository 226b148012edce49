#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/tcp.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hvlib::platform {

// Reads a TCP stream through a large buffer, so that the many small reads of
// the framing (headers, short messages, end frames) cost one system call
// among them instead of one each. Writes go straight to the stream.
//
// NOTE: once bytes were read through it, the stream must only be read through
// it, or the bytes it holds would be skipped.
class BufferedStream final : public ByteStream {
  public:
    explicit BufferedStream(TcpStream& stream, std::size_t capacity = std::size_t{256} << 10);

    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] Result<void> write_all(std::span<const std::uint8_t> bytes) override;

    // Bytes received and not yet read: when none, the next read waits for the peer.
    [[nodiscard]] std::size_t buffered() const { return m_end - m_begin; }

  private:
    TcpStream& m_stream;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace hvlib::platform
