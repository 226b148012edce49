#include "hvlib/src/platform/send_buffer.hpp"

namespace hvlib::platform {

SendBuffer::SendBuffer(ByteStream& stream, std::size_t limit) : m_stream(stream), m_limit(limit) {}

Result<void> SendBuffer::read_exact(std::span<std::uint8_t> buffer) {
    return m_stream.read_exact(buffer);
}

Result<void> SendBuffer::write_all(std::span<const std::uint8_t> bytes) {
    if (m_failure) return std::unexpected(*m_failure);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    if (m_bytes.size() >= m_limit) return flush();
    return {};
}

Result<void> SendBuffer::flush() {
    if (m_failure) return std::unexpected(*m_failure);
    if (m_bytes.empty()) return {};
    // NOTE: a failed write leaves the stream's position undefined; what was
    // gathered is dropped with it rather than sent twice.
    auto written = m_stream.write_all(m_bytes);
    m_bytes.clear();
    if (!written) m_failure = written.error();
    return written;
}

} // namespace hvlib::platform
