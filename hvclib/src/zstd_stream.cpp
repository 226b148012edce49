#include "hvclib/src/zstd_stream.hpp"

#include "hvlib/src/platform/system.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <zstd.h>

namespace hvclib::zstd {

namespace {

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

// ---- CompressingFileReader ----

hvlib::Result<CompressingFileReader> CompressingFileReader::open(std::string_view path, int level) {
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(hvlib::platform::os_error(errno));
    CompressContext context(ZSTD_createCCtx());
    if (!context) {
        ::close(fd);
        return hvlib::fail("failed to create the zstd compressor");
    }
    const std::size_t r = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    if (ZSTD_isError(r)) {
        ::close(fd);
        return zstd_failure(r);
    }
    return CompressingFileReader(fd, std::move(context));
}

CompressingFileReader::CompressingFileReader(int fd, CompressContext context)
    : m_fd(fd), m_context(std::move(context)), m_input(chunk_size), m_output(chunk_size) {}

CompressingFileReader::CompressingFileReader(CompressingFileReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_context(std::move(other.m_context)),
      m_input(std::move(other.m_input)), m_input_begin(other.m_input_begin), m_input_end(other.m_input_end),
      m_input_done(other.m_input_done), m_frame_done(other.m_frame_done), m_output(std::move(other.m_output)),
      m_output_begin(other.m_output_begin), m_output_end(other.m_output_end) {}

CompressingFileReader& CompressingFileReader::operator=(CompressingFileReader&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_context = std::move(other.m_context);
        m_input = std::move(other.m_input);
        m_input_begin = other.m_input_begin;
        m_input_end = other.m_input_end;
        m_input_done = other.m_input_done;
        m_frame_done = other.m_frame_done;
        m_output = std::move(other.m_output);
        m_output_begin = other.m_output_begin;
        m_output_end = other.m_output_end;
    }
    return *this;
}

CompressingFileReader::~CompressingFileReader() {
    if (m_fd >= 0) ::close(m_fd);
}

hvlib::Result<std::span<const std::uint8_t>> CompressingFileReader::fill() {
    if (m_output_begin == m_output_end) {
        if (auto r = refill(); !r) return std::unexpected(r.error());
    }
    return std::span<const std::uint8_t>(m_output.data() + m_output_begin, m_output_end - m_output_begin);
}

void CompressingFileReader::consume(std::size_t count) {
    m_output_begin += std::min(count, m_output_end - m_output_begin);
}

// Compresses until the output buffer is full or the frame is complete.
hvlib::Result<void> CompressingFileReader::refill() {
    m_output_begin = 0;
    m_output_end = 0;
    while (m_output_end < m_output.size() && !m_frame_done) {
        if (m_input_begin == m_input_end && !m_input_done) {
            ssize_t n = 0;
            do {
                n = ::read(m_fd, m_input.data(), m_input.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) return std::unexpected(hvlib::platform::os_error(errno));
            m_input_begin = 0;
            m_input_end = static_cast<std::size_t>(n);
            m_input_done = n == 0;
        }
        ZSTD_inBuffer in{m_input.data() + m_input_begin, m_input_end - m_input_begin, 0};
        ZSTD_outBuffer out{m_output.data() + m_output_end, m_output.size() - m_output_end, 0};
        const ZSTD_EndDirective mode = m_input_done ? ZSTD_e_end : ZSTD_e_continue;
        const std::size_t r = ZSTD_compressStream2(m_context.get(), &out, &in, mode);
        if (ZSTD_isError(r)) return zstd_failure(r);
        m_input_begin += in.pos;
        m_output_end += out.pos;
        if (m_input_done && r == 0) m_frame_done = true;
    }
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
        const std::size_t r = ZSTD_decompressStream(m_context.get(), &out, &in);
        if (ZSTD_isError(r)) return zstd_failure(r);
        m_inside_frame = r != 0;
        more_output = out.pos == out.size && r != 0;
        if (out.pos > 0) {
            if (auto w = m_sink->write(std::span<const std::uint8_t>(m_output.data(), out.pos)); !w) return w;
        }
    }
    return {};
}

hvlib::Result<void> DecompressingWriter::flush() {
    return m_sink->flush();
}

hvlib::Result<void> DecompressingWriter::finish() const {
    if (m_inside_frame) return hvlib::fail(std::string(incomplete_text));
    return {};
}

} // namespace hvclib::zstd
