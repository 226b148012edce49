#include "hvlib/src/network.hpp"

#include "hvlib/src/hash.hpp"
#include "hvlib/src/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace hvlib::network {

namespace {

constexpr std::size_t check_text_size = 128;
constexpr std::size_t total_size = 8;

void put_u64_be(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
}

std::uint64_t get_u64_be(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in[i];
    return value;
}

// Builds each frame whole and hands it to the stream at once: frames are
// never batched.
class FrameWriter {
  public:
    FrameWriter(ByteStream& stream, std::uint8_t mark) : m_stream(stream), m_mark(mark) {
        m_frame.reserve(frame_header_size + max_frame_payload);
    }

    // One data frame per at most 8192 bytes; nothing for an empty range.
    Result<void> send_data(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const auto part = bytes.first(std::min(bytes.size(), max_frame_payload));
            m_hasher.update(part);
            start_frame(0, part.size());
            m_frame.insert(m_frame.end(), part.begin(), part.end());
            if (auto r = m_stream.write_all(m_frame); !r) return r;
            m_total += part.size();
            bytes = bytes.subspan(part.size());
        }
        return {};
    }

    Result<void> send_end() {
        const std::string check = m_hasher.hex();
        start_frame(1, check.size());
        m_frame.insert(m_frame.end(), check.begin(), check.end());
        std::array<std::uint8_t, total_size> total{};
        put_u64_be(total.data(), m_total);
        m_frame.insert(m_frame.end(), total.begin(), total.end());
        return m_stream.write_all(m_frame);
    }

  private:
    void start_frame(std::uint8_t is_end, std::size_t length) {
        m_frame.resize(frame_header_size);
        m_frame[0] = m_mark;
        m_frame[1] = is_end;
        put_u64_be(m_frame.data() + 2, length);
    }

    ByteStream& m_stream;
    std::uint8_t m_mark;
    std::vector<std::uint8_t> m_frame;
    hash::CheckHasher m_hasher;
    std::uint64_t m_total = 0;
};

struct FrameHeader {
    bool is_end = false;
    std::uint64_t length = 0;
};

Result<FrameHeader> read_header(ByteStream& stream, std::uint8_t expected_mark) {
    std::array<std::uint8_t, frame_header_size> raw{};
    if (auto r = stream.read_exact(raw); !r) return std::unexpected(r.error());
    const std::uint64_t length = get_u64_be(raw.data() + 2);
    if (raw[0] != expected_mark) return fail("content mark error.");
    // NOTE: the length is tested before is_end, so an end frame that is too
    // long is refused as "invalid size.".
    if (length > max_frame_payload) return fail("invalid size.");
    if (raw[1] >= 2) return fail("unknown is_end value.");
    return FrameHeader{raw[1] == 1, length};
}

// Reads the end frame's payload and total and checks both against what came.
Result<void> check_end(ByteStream& stream, std::uint64_t length, std::uint64_t received,
                       const hash::CheckHasher& hasher) {
    // The length is at most 8192 here; the received text is compared as raw
    // bytes, so one that is not even UTF-8 simply differs.
    std::vector<std::uint8_t> check(static_cast<std::size_t>(length));
    if (auto r = stream.read_exact(check); !r) return r;
    std::array<std::uint8_t, total_size> total{};
    if (auto r = stream.read_exact(total); !r) return r;
    if (get_u64_be(total.data()) != received) return fail("nonequal size.");
    const std::string expected = hasher.hex();
    if (check.size() != expected.size() || std::memcmp(check.data(), expected.data(), expected.size()) != 0)
        return fail("nonequal file hash.");
    return {};
}

} // namespace

Result<void> send_bytes(ByteStream& stream, std::span<const std::uint8_t> bytes) {
    FrameWriter writer(stream, message_mark);
    if (auto r = writer.send_data(bytes); !r) return r;
    return writer.send_end();
}

Result<void> send_bytes(ByteStream& stream, std::string_view bytes) {
    return send_bytes(stream, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

struct MessageSender::State {
    explicit State(ByteStream& stream) : writer(stream, message_mark) { pending.reserve(max_frame_payload); }
    FrameWriter writer;
    std::vector<std::uint8_t> pending; // less than a frame's worth
};

MessageSender::MessageSender(ByteStream& stream) : m_state(std::make_unique<State>(stream)) {}

MessageSender::~MessageSender() = default;

Result<void> MessageSender::write(std::span<const std::uint8_t> bytes) {
    auto& pending = m_state->pending;
    if (!pending.empty()) {
        const std::size_t take = std::min(bytes.size(), max_frame_payload - pending.size());
        pending.insert(pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (pending.size() < max_frame_payload) return {};
        if (auto r = m_state->writer.send_data(pending); !r) return r;
        pending.clear();
    }
    // Whole frames go straight from the caller's bytes.
    const std::size_t whole = bytes.size() - bytes.size() % max_frame_payload;
    if (auto r = m_state->writer.send_data(bytes.first(whole)); !r) return r;
    bytes = bytes.subspan(whole);
    pending.assign(bytes.begin(), bytes.end());
    return {};
}

Result<void> MessageSender::write(std::string_view bytes) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<void> MessageSender::finish() {
    if (auto r = m_state->writer.send_data(m_state->pending); !r) return r;
    m_state->pending.clear();
    return m_state->writer.send_end();
}

namespace {

// Collects the payloads of one message. A small message grows in one buffer;
// a large one is kept in blocks and joined once at its end, so that its bytes
// are held at most twice on the way (a buffer that doubles holds them, for a
// moment, up to three times) and the result is no larger than the message.
template <class Buffer> class MessageBuffer {
  public:
    static constexpr std::size_t block_size = std::size_t{1} << 20;

    // Room for the next `size` bytes at the end.
    std::span<std::uint8_t> extend(std::size_t size) {
        if (m_current.size() + size > m_current.capacity() && m_current.size() >= block_size) {
            m_joined += m_current.size();
            m_blocks.push_back(std::move(m_current));
            m_current = Buffer();
            m_current.reserve(std::max(block_size, size));
        }
        const std::size_t at = m_current.size();
        m_current.resize(at + size);
        return {reinterpret_cast<std::uint8_t*>(m_current.data()) + at, size};
    }

    Buffer take() {
        if (m_blocks.empty()) return std::move(m_current);
        Buffer whole;
        whole.reserve(m_joined + m_current.size());
        for (Buffer& block : m_blocks) {
            whole.insert(whole.end(), block.begin(), block.end());
            Buffer().swap(block);
        }
        whole.insert(whole.end(), m_current.begin(), m_current.end());
        return whole;
    }

  private:
    std::vector<Buffer> m_blocks;
    std::size_t m_joined = 0;
    Buffer m_current;
};

template <class Buffer> Result<Buffer> receive_message(ByteStream& stream, std::uint64_t max_size) {
    hash::CheckHasher hasher;
    MessageBuffer<Buffer> message;
    std::uint64_t total = 0;
    for (;;) {
        auto header = read_header(stream, message_mark);
        if (!header) return std::unexpected(header.error());
        if (header->is_end) {
            if (auto r = check_end(stream, header->length, total, hasher); !r)
                return std::unexpected(r.error());
            return message.take();
        }
        if (header->length > max_size - total) return fail("message too large.");
        const auto payload = message.extend(static_cast<std::size_t>(header->length));
        if (auto r = stream.read_exact(payload); !r) return std::unexpected(r.error());
        hasher.update(payload);
        total += header->length;
    }
}

} // namespace

Result<std::vector<std::uint8_t>> recv_bytes(ByteStream& stream, std::uint64_t max_size) {
    return receive_message<std::vector<std::uint8_t>>(stream, max_size);
}

Result<std::string> recv_text(ByteStream& stream, std::uint64_t max_size) {
    auto text = receive_message<std::string>(stream, max_size);
    if (!text) return text;
    if (auto fault = utf8::first_fault(*text)) return fail(utf8::describe(*fault));
    return text;
}

Result<void> send_file(ByteStream& stream, ChunkReader& reader, std::uint8_t mark) {
    FrameWriter writer(stream, mark);
    for (;;) {
        auto chunk = reader.fill();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) return writer.send_end();
        // A reader may offer more than one frame holds; the rest comes again
        // with the next fill.
        const auto part = chunk->first(std::min(chunk->size(), max_frame_payload));
        if (auto r = writer.send_data(part); !r) return r;
        reader.consume(part.size());
    }
}

Result<void> recv_file(ByteStream& stream, ChunkWriter& writer, std::uint8_t mark) {
    hash::CheckHasher hasher;
    std::vector<std::uint8_t> payload(max_frame_payload);
    std::uint64_t total = 0;
    for (;;) {
        auto header = read_header(stream, mark);
        if (!header) return std::unexpected(header.error());
        if (header->is_end) return check_end(stream, header->length, total, hasher);
        const std::span<std::uint8_t> data(payload.data(), static_cast<std::size_t>(header->length));
        if (auto r = stream.read_exact(data); !r) return r;
        hasher.update(data);
        if (auto r = writer.write(data); !r) return r;
        if (auto r = writer.flush(); !r) return r;
        total += header->length;
    }
}

} // namespace hvlib::network
