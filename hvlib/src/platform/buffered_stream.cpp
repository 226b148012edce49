/*
 * Serves exact reads from one buffer that a single read_some of the TCP stream refills when it
 * runs dry, handing out the bytes between m_begin and m_end in order. Writes pass straight
 * through.
 */
#include "hvlib/src/platform/buffered_stream.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace hvlib::platform {

// A capacity of 0 is raised to 1, so a refill always asks for at least one byte and a 0 from
// read_some can only mean the peer closed.
BufferedStream::BufferedStream(TcpStream& stream, std::size_t capacity)
    : m_stream(stream), m_buffer(std::max<std::size_t>(capacity, 1)) {}

Result<void> BufferedStream::read_exact(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        if (m_begin == m_end) {
            // A read as large as the buffer gains nothing from passing through it.
            if (buffer.size() >= m_buffer.size()) return m_stream.read_exact(buffer);
            auto n = m_stream.read_some(m_buffer);
            if (!n) return std::unexpected(n.error());
            // A refill of 0 bytes means the stream ended before the caller's buffer was full.
            if (*n == 0) return fail(std::string(fill_failed_text));
            m_begin = 0;
            m_end = *n;
        }
        const std::size_t n = std::min(buffer.size(), m_end - m_begin);
        std::memcpy(buffer.data(), m_buffer.data() + m_begin, n);
        m_begin += n;
        buffer = buffer.subspan(n);
    }
    return {};
}

Result<void> BufferedStream::write_all(std::span<const std::uint8_t> bytes) {
    return m_stream.write_all(bytes);
}

} // namespace hvlib::platform
