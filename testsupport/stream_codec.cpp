/*
 * Encodes and decodes the framed transfer stream and streams file bodies through zstd. A transfer
 * is a run of frames, each a mark byte, an end byte and an eight-byte big-endian length before its
 * payload; data frames carry at most kMaxPayload bytes, and the last frame carries the hex BLAKE3
 * digest of all data, followed by the eight-byte total length outside any frame. TransferEncoder
 * hashes and buffers as bytes are added and emits the closing frame on finish; read_transfer_into
 * checks each header, hands data payloads to the sink and verifies total and digest at the end.
 * StreamCompressor and StreamDecompressor wrap zstd contexts that live as long as their object.
 */
#include "testsupport/stream_codec.hpp"

#include "hvlib/src/platform/system.hpp"
#include "testsupport/socket.hpp"
#include "testsupport/wire.hpp"

#include <array>
#include <blake3.h>
#include <cerrno>
#include <sys/socket.h>
#include <zstd.h>

namespace hvtest::wire {

namespace {

// Reads from a socket through a buffer, so that a body of many small frames
// costs few system calls.
class BufferedSocket {
  public:
    explicit BufferedSocket(int fd) : m_fd(fd) {}

    // The next n bytes (n at most the buffer's size), valid until the next call.
    hvlib::Result<const std::uint8_t*> take(std::size_t n) {
        // When too few bytes are buffered, the unread ones are moved to the front and reads fill
        // only up to n; this keeps the buffer within its size for any n up to kMaxPayload plus the
        // header.
        if (m_end - m_begin < n) {
            std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin),
                      m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
            m_end -= m_begin;
            m_begin = 0;
            while (m_end < n) {
                // NOTE: never read past the bytes this transfer still needs, so
                // that nothing of the next message is taken from the socket.
                const ssize_t got = ::recv(m_fd, m_buffer.data() + m_end, n - m_end, 0);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    return std::unexpected(hvlib::platform::os_error(errno));
                }
                if (got == 0) return hvlib::fail(std::string(kConnectionClosed));
                m_end += static_cast<std::size_t>(got);
            }
        }
        // The pointer stays valid only until the next take, which may move or overwrite the
        // buffer.
        const std::uint8_t* at = m_buffer.data() + m_begin;
        m_begin += n;
        return at;
    }

  private:
    int m_fd;
    std::array<std::uint8_t, kMaxPayload + kHeaderSize> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace

struct TransferEncoder::Hasher {
    blake3_hasher state;
};

// The hasher sits behind a pointer so the header does not need the BLAKE3 declarations.
TransferEncoder::TransferEncoder(std::uint8_t mark) : m_mark(mark), m_hasher(std::make_unique<Hasher>()) {
    blake3_hasher_init(&m_hasher->state);
    m_pending.reserve(kMaxPayload);
}

TransferEncoder::~TransferEncoder() = default;

void TransferEncoder::put_frame(std::uint8_t is_end, std::span<const std::uint8_t> payload,
                                std::vector<std::uint8_t>& out) {
    // Frame layout: mark, end byte, payload length as eight big-endian bytes, then the payload.
    out.push_back(m_mark);
    out.push_back(is_end);
    put_u64_be(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

// The hash and total cover every byte added, however the bytes are split into frames.
void TransferEncoder::add(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
    blake3_hasher_update(&m_hasher->state, payload.data(), payload.size());
    m_total += payload.size();
    while (!payload.empty()) {
        // With nothing buffered, full-size slices go straight into frames without being copied.
        // Example with N for kMaxPayload: adding 2.5N to an empty encoder writes two frames and
        // buffers 0.5N; adding N next fills the buffer to one more frame and buffers the other
        // 0.5N.
        if (m_pending.empty() && payload.size() >= kMaxPayload) {
            put_frame(0, payload.first(kMaxPayload), out);
            payload = payload.subspan(kMaxPayload);
            continue;
        }
        const std::size_t n = std::min(kMaxPayload - m_pending.size(), payload.size());
        m_pending.insert(m_pending.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
        payload = payload.subspan(n);
        if (m_pending.size() == kMaxPayload) {
            put_frame(0, m_pending, out);
            m_pending.clear();
        }
    }
}

void TransferEncoder::finish(std::vector<std::uint8_t>& out) {
    // A partly filled buffer goes out as a short data frame; an empty one emits no data frame, so
    // an empty transfer is just the end frame and a total of zero.
    if (!m_pending.empty()) put_frame(0, m_pending, out);
    m_pending.clear();
    std::array<std::uint8_t, 64> digest{};
    // A 64-byte BLAKE3 output is taken, longer than the default, and sent as hex text in the end
    // frame.
    blake3_hasher_finalize(&m_hasher->state, digest.data(), digest.size());
    const std::string check = hex_of(digest);
    put_frame(1, std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), out);
    // The total follows the end frame as bare bytes, not inside a frame.
    put_u64_be(out, m_total);
}

hvlib::Result<void> read_transfer_into(int fd, std::uint8_t mark, const PayloadSink& sink) {
    // The buffered reader is local to this call, which is why it must never read beyond this
    // transfer's own bytes.
    BufferedSocket socket(fd);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::uint64_t total = 0;
    for (;;) {
        auto header = socket.take(kHeaderSize);
        if (!header) return std::unexpected(header.error());
        const std::uint8_t frame_mark = (*header)[0];
        const std::uint8_t is_end = (*header)[1];
        const std::uint64_t length = get_u64_be(std::span(*header + 2, 8));
        if (frame_mark != mark) return hvlib::fail("content mark error.");
        // The length check comes before the payload is read, so take is never asked for more than
        // its buffer holds.
        if (length > kMaxPayload) return hvlib::fail("invalid size.");
        if (is_end > 1) return hvlib::fail("unknown is_end value.");
        auto body = socket.take(static_cast<std::size_t>(length));
        if (!body) return std::unexpected(body.error());
        const std::span<const std::uint8_t> payload(*body, static_cast<std::size_t>(length));
        if (is_end == 0) {
            blake3_hasher_update(&hasher, payload.data(), payload.size());
            total += length;
            // The sink sees each payload only while this call lasts, since the next take can
            // overwrite it.
            sink(payload);
            continue;
        }
        const std::string check(reinterpret_cast<const char*>(payload.data()), payload.size());
        auto sent_total = socket.take(8);
        if (!sent_total) return std::unexpected(sent_total.error());
        // The sender's total is checked before its digest; either mismatch fails the whole
        // transfer after the sink has already received every payload.
        if (get_u64_be(std::span(*sent_total, 8)) != total) return hvlib::fail("nonequal size.");
        std::array<std::uint8_t, 64> digest{};
        blake3_hasher_finalize(&hasher, digest.data(), digest.size());
        if (check != hex_of(digest)) return hvlib::fail("nonequal file hash.");
        return {};
    }
}

} // namespace hvtest::wire

namespace hvtest::content {

namespace {

// Size of the scratch buffer each codec call passes to zstd for output.
constexpr std::size_t kCodecBuffer = 128 * 1024;

} // namespace

StreamCompressor::StreamCompressor(std::optional<std::uint64_t> size, int level)
    : m_context(ZSTD_createCCtx()), m_out(kCodecBuffer) {
    ZSTD_CCtx_setParameter(m_context, ZSTD_c_compressionLevel, level);
    // When the caller knows the body's size it is recorded in the zstd frame; without it the frame
    // carries no size.
    if (size) ZSTD_CCtx_setPledgedSrcSize(m_context, *size);
}

StreamCompressor::~StreamCompressor() {
    ZSTD_freeCCtx(m_context);
}

void StreamCompressor::run(std::span<const std::uint8_t> bytes, bool end, const wire::PayloadSink& sink) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
        // The same output buffer is reused each round, so the sink must use the bytes before run
        // continues.
        ZSTD_outBuffer out{m_out.data(), m_out.size(), 0};
        const std::size_t left =
            ZSTD_compressStream2(m_context, &out, &in, end ? ZSTD_e_end : ZSTD_e_continue);
        // NOTE: compression of plain bytes into a growing stream cannot fail.
        if (out.pos > 0) sink(std::span<const std::uint8_t>(m_out.data(), out.pos));
        if (ZSTD_isError(left)) return;
        // Without end the loop stops once all input is consumed, leaving output zstd still holds
        // for later calls; with end it stops only when zstd reports nothing left to flush.
        if (end ? left == 0 : in.pos == in.size) return;
    }
}

void StreamCompressor::add(std::span<const std::uint8_t> bytes, const wire::PayloadSink& sink) {
    run(bytes, false, sink);
}

void StreamCompressor::finish(const wire::PayloadSink& sink) {
    run({}, true, sink);
}

StreamDecompressor::StreamDecompressor() : m_context(ZSTD_createDCtx()) {}

StreamDecompressor::~StreamDecompressor() {
    ZSTD_freeDCtx(m_context);
}

void StreamDecompressor::add(std::span<const std::uint8_t> bytes) {
    // After the first decoding error further input is ignored and the error is kept for finish to
    // report.
    if (!m_error.empty()) return;
    m_input += bytes.size();
    std::array<char, kCodecBuffer> buffer{};
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    while (in.pos < in.size) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        // m_last keeps zstd's hint from the latest call; zero means a frame has been decoded to
        // its end.
        m_last = ZSTD_decompressStream(m_context, &out, &in);
        if (ZSTD_isError(m_last)) {
            m_error = std::string("zstd: ") + ZSTD_getErrorName(m_last);
            return;
        }
        m_contents.append(buffer.data(), out.pos);
    }
}

hvlib::Result<std::string> StreamDecompressor::finish() {
    if (!m_error.empty()) return hvlib::fail(m_error);
    // No input at all is refused rather than returned as an empty body.
    if (m_input == 0) return hvlib::fail("zstd: empty input");
    std::array<char, kCodecBuffer> buffer{};
    ZSTD_inBuffer in{nullptr, 0, 0};
    // Drain whatever the decoder still holds.
    while (m_last != 0) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        m_last = ZSTD_decompressStream(m_context, &out, &in);
        if (ZSTD_isError(m_last)) return hvlib::fail(std::string("zstd: ") + ZSTD_getErrorName(m_last));
        m_contents.append(buffer.data(), out.pos);
        // A round that yields nothing while the decoder still expects more means the frame was cut
        // short; without this check the loop would never end. When add already reached the frame's
        // end, m_last is zero and this loop does not run.
        if (out.pos == 0 && m_last != 0) return hvlib::fail("zstd: truncated input");
    }
    return std::move(m_contents);
}

} // namespace hvtest::content
