// Feeds arbitrary bytes, as a peer would send them, to the frame receiver:
// once as a message and once as a file body. Whatever arrives, the receiver
// must answer with a value or an error text, never crash, hang or leak.

#include "hvlib/src/network.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// The peer's bytes, then the end of the stream.
class ScriptedStream final : public hvlib::platform::ByteStream {
  public:
    explicit ScriptedStream(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    hvlib::Result<void> read_exact(std::span<std::uint8_t> buffer) override {
        if (buffer.size() > m_bytes.size() - m_pos) {
            m_pos = m_bytes.size();
            return hvlib::fail(std::string(hvlib::platform::fill_failed_text));
        }
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), buffer.size(), buffer.begin());
        m_pos += buffer.size();
        return {};
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t>) override { return {}; }

  private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

class CountingWriter final : public hvlib::network::ChunkWriter {
  public:
    hvlib::Result<void> write(std::span<const std::uint8_t> bytes) override {
        m_total += bytes.size();
        return {};
    }
    hvlib::Result<void> flush() override { return {}; }
    std::size_t total() const { return m_total; }

  private:
    std::size_t m_total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    {
        ScriptedStream stream(input);
        // A small cap keeps a hostile length from asking for memory.
        auto bytes = hvlib::network::recv_bytes(stream, 1 << 20);
        if (bytes && bytes->size() > size) std::abort();
        if (!bytes && bytes.error().detail.empty()) std::abort();
    }
    {
        ScriptedStream stream(input);
        CountingWriter writer;
        auto body = hvlib::network::recv_file(stream, writer, hvlib::network::file_mark);
        if (writer.total() > size) std::abort();
        if (!body && body.error().detail.empty()) std::abort();
    }
    return 0;
}
