/*
 * Adapts zstd's streaming API to the chunked reader and writer interfaces. CompressingFileReader
 * pulls blocks from a file through FileReads, optionally hashes them, and compresses them into one
 * frame that callers take with fill() and consume(). DecompressingWriter feeds compressed bytes to
 * a decompression context and passes each decoded run on to a sink. Compressor bundles a
 * compression context with the input block and output chunk buffers. A reader either borrows a
 * Compressor or, when made by open(), owns one together with the file descriptor. The reader
 * tracks its state with begin/end cursors into both buffers plus two flags: input exhausted and
 * frame ended.
 */
#include "hvclib/src/zstd_stream.hpp"

#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <zstd.h>

namespace hvclib::zstd {

namespace {

// Uses zstd's own name for the error code as the failure text.
std::unexpected<hvlib::HvError> zstd_failure(std::size_t code) {
    return hvlib::fail(ZSTD_getErrorName(code));
}

} // namespace

void ContextDeleter::operator()(ZSTD_CCtx_s* context) const noexcept {
    ZSTD_freeCCtx(context);
}
void ContextDeleter::operator()(ZSTD_DCtx_s* context) const noexcept {
    ZSTD_freeDCtx(context);
}

// ---- Compressor ----

hvlib::Result<Compressor> Compressor::create(std::size_t read_size, int level) {
    CompressContext context(ZSTD_createCCtx());
    if (!context) return hvlib::fail("failed to create the zstd compressor");
    // setParameter reports failure only through its return code, so ZSTD_isError must be checked
    // before the context is used.
    const std::size_t r = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    if (ZSTD_isError(r)) return zstd_failure(r);
    return Compressor(std::move(context), read_size);
}

// The output buffer is chunk_size bytes, which is why no span from fill() ever exceeds 8192 bytes.
Compressor::Compressor(CompressContext context, std::size_t read_size)
    : m_context(std::move(context)), m_input(read_size), m_output(chunk_size) {}

// ---- CompressingFileReader ----

struct CompressingFileReader::Owned {
    hvlib::platform::UniqueFd fd;
    Compressor compressor;
};

CompressingFileReader::CompressingFileReader(int fd, Compressor& compressor,
                                             std::optional<std::uint64_t> size, Check check,
                                             const hvlib::platform::Interrupt* interrupt)
    : m_compressor(&compressor), m_reads(fd, size, interrupt) {
    // A body that failed halfway leaves the context inside a frame.
    ZSTD_CCtx_reset(m_compressor->m_context.get(), ZSTD_reset_session_only);
    // Without Check::On no hasher exists, so read() skips hashing and read_check() returns
    // nullopt.
    if (check == Check::On) m_check.emplace();
}

// The fd and compressor live in a heap-allocated Owned, so their addresses, held in m_reads and
// m_compressor, stay valid when this reader is later moved.
CompressingFileReader::CompressingFileReader(std::unique_ptr<Owned> owned)
    : CompressingFileReader(owned->fd.get(), owned->compressor) {
    m_owned = std::move(owned);
}

hvlib::Result<CompressingFileReader> CompressingFileReader::open(std::string_view path, int level) {
    // O_CLOEXEC keeps the descriptor out of child processes; on failure errno is turned into the
    // OS error.
    hvlib::platform::UniqueFd fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(hvlib::platform::os_error(errno));
    auto compressor = Compressor::create(read_block, level);
    if (!compressor) return std::unexpected(compressor.error());
    return CompressingFileReader(std::make_unique<Owned>(std::move(fd), std::move(*compressor)));
}

// A defaulted move is enough because the borrowed compressor and any Owned data are reached
// through pointers, which move without changing their targets.
CompressingFileReader::CompressingFileReader(CompressingFileReader&& other) noexcept = default;
CompressingFileReader& CompressingFileReader::operator=(CompressingFileReader&& other) noexcept = default;
CompressingFileReader::~CompressingFileReader() = default;

hvlib::Result<std::span<const std::uint8_t>> CompressingFileReader::fill() {
    // A new round of compression runs only once the caller has consumed every byte offered. After
    // the frame is done, refill() resets both cursors and skips its loop, so the empty span
    // signals the end of the body.
    if (m_output_begin == m_output_end) {
        if (auto r = refill(); !r) return std::unexpected(r.error());
    }
    return std::span<const std::uint8_t>(m_compressor->m_output.data() + m_output_begin,
                                         m_output_end - m_output_begin);
}

void CompressingFileReader::consume(std::size_t count) {
    // Clamped, so consuming more than was offered just empties the current chunk.
    m_output_begin += std::min(count, m_output_end - m_output_begin);
}

std::optional<hvlib::hash::CheckedBytes> CompressingFileReader::read_check() const {
    if (!m_check) return std::nullopt;
    return hvlib::hash::CheckedBytes{m_check->digest(), m_reads.count()};
}

// Compresses until the output buffer is full or the frame is complete.
// NOTE: the compressor takes the input in pieces of at most 8192 bytes,
// whatever the read block, so that the body is the same bytes however large
// the reads were.
hvlib::Result<void> CompressingFileReader::refill() {
    std::vector<std::uint8_t>& input = m_compressor->m_input;
    std::vector<std::uint8_t>& output = m_compressor->m_output;
    // Resetting here is safe because fill() calls refill() only after all output was consumed.
    m_output_begin = 0;
    m_output_end = 0;
    while (m_output_end < output.size() && !m_frame_done) {
        // A new block is read only when the previous one is fully fed to zstd; m_reads.done() lets
        // the end be noticed without one more read.
        if (m_input_begin == m_input_end && !m_input_done) {
            if (m_reads.done()) {
                m_input_done = true;
            } else if (auto r = read(); !r) {
                return r;
            }
        }
        // For example, a 262144-byte block is fed in at least 32 pieces of at most 8192 bytes
        // each.
        const std::size_t piece = std::min(chunk_size, m_input_end - m_input_begin);
        ZSTD_inBuffer in{input.data() + m_input_begin, piece, 0};
        ZSTD_outBuffer out{output.data() + m_output_end, output.size() - m_output_end, 0};
        // m_input_done is set only when the input cursors meet, so ZSTD_e_end always goes with an
        // empty piece and just asks zstd to flush and close the frame.
        const ZSTD_EndDirective mode = m_input_done ? ZSTD_e_end : ZSTD_e_continue;
        const std::size_t r = ZSTD_compressStream2(m_compressor->m_context.get(), &out, &in, mode);
        if (ZSTD_isError(r)) return zstd_failure(r);
        m_input_begin += in.pos;
        m_output_end += out.pos;
        // With ZSTD_e_end, a return of 0 means everything is flushed; a nonzero value means more
        // output is pending, and the loop retries with fresh output space.
        if (m_input_done && r == 0) m_frame_done = true;
    }
    return {};
}

hvlib::Result<void> CompressingFileReader::read() {
    auto got = m_reads.next(m_compressor->m_input);
    if (!got) return std::unexpected(got.error());
    m_input_begin = 0;
    m_input_end = got->size();
    // An empty read is the end of file.
    m_input_done = got->empty();
    // The digest covers the plain file bytes in read order, not the compressed body.
    if (m_check) m_check->update(*got);
    return {};
}

// ---- DecompressingWriter ----

hvlib::Result<DecompressingWriter> DecompressingWriter::create(hvlib::network::ChunkWriter& sink) {
    DecompressContext context(ZSTD_createDCtx());
    if (!context) return hvlib::fail("failed to create the zstd decompressor");
    // A body that declares a larger window is refused rather than decoded.
    const std::size_t r = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, max_window_log);
    if (ZSTD_isError(r)) return zstd_failure(r);
    return DecompressingWriter(sink, std::move(context));
}

DecompressingWriter::DecompressingWriter(hvlib::network::ChunkWriter& sink, DecompressContext context)
    : m_sink(&sink), m_context(std::move(context)), m_output(decode_buffer_size) {}

hvlib::Result<void> DecompressingWriter::write(std::span<const std::uint8_t> bytes) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // NOTE: a full output buffer may hide more output for the same input, so
    // the loop also runs while the last round filled it, unless that round
    // ended a frame (then everything is out, and another round would only
    // announce the next frame).
    bool more_output = false;
    while (in.pos < in.size || more_output) {
        ZSTD_outBuffer out{m_output.data(), m_output.size(), 0};
        // The return value is 0 exactly when a frame has just been completed and fully flushed.
        const std::size_t r = ZSTD_decompressStream(m_context.get(), &out, &in);
        if (ZSTD_isError(r)) return zstd_failure(r);
        // finish() relies on this flag; it stays false if write() was never called.
        m_inside_frame = r != 0;
        // For example, a chunk that decodes to 40000 bytes fills 32768 in the first round with r
        // nonzero, so a second round runs even with all input used and yields the remaining 7232.
        more_output = out.pos == out.size && r != 0;
        if (out.pos > 0) {
            // On a sink failure the rest of `in` is left undecoded and the error is returned at
            // once.
            if (auto w = m_sink->write(std::span<const std::uint8_t>(m_output.data(), out.pos)); !w) return w;
        }
    }
    return {};
}

hvlib::Result<void> DecompressingWriter::flush() {
    // Every decoded run is already handed to the sink inside write(), so only the sink has
    // anything to flush.
    return m_sink->flush();
}

hvlib::Result<void> DecompressingWriter::finish() const {
    if (m_inside_frame) return hvlib::fail(std::string(incomplete_text));
    return {};
}

} // namespace hvclib::zstd
