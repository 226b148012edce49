/*
 * Implements the chunk readers and writers: memory ones over a span or a vector, and file ones
 * over a POSIX descriptor with an 8192-byte buffer. A reader hands out a view with fill() and
 * advances with consume(), so a caller fills, uses part of the view, then consumes that many
 * bytes. The file writer gathers small writes in its buffer and sends them out on flush() or
 * close(). Each file type owns one descriptor, and a move hands it over and leaves -1 behind.
 */
#include "hvlib/src/network_chunk.hpp"

#include "hvlib/src/platform/system.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hvlib::network {

namespace {

constexpr std::size_t buffer_size = 8192;

std::unexpected<HvError> errno_failure(int code) {
    return std::unexpected(platform::os_error(code));
}

} // namespace

// ---- memory ----

MemoryChunkReader::MemoryChunkReader(std::span<const std::uint8_t> data, std::size_t chunk_size)
    : m_rest(data), m_chunk_size(std::max<std::size_t>(chunk_size, 1)) {}

// Gives up to m_chunk_size bytes of what is left; the view is empty only once everything is
// consumed.
Result<std::span<const std::uint8_t>> MemoryChunkReader::fill() {
    return m_rest.first(std::min(m_rest.size(), m_chunk_size));
}

void MemoryChunkReader::consume(std::size_t count) {
    // Clamped, so a count past the end leaves an empty rest rather than failing.
    m_rest = m_rest.subspan(std::min(count, m_rest.size()));
}

Result<void> MemoryChunkWriter::write(std::span<const std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return {};
}

// ---- FileChunkReader ----

Result<FileChunkReader> FileChunkReader::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_failure(errno);
    // Built before fstat so that the descriptor is closed by the destructor on either failure
    // below.
    FileChunkReader reader(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_failure(errno);
    if (S_ISDIR(st.st_mode)) return errno_failure(EISDIR);
    return reader;
}

// The buffer is sized once here; fill() reads into all of it.
FileChunkReader::FileChunkReader(int fd) : m_fd(fd), m_buffer(buffer_size) {}

// Taking the descriptor and leaving -1 keeps the moved-from destructor from closing it.
FileChunkReader::FileChunkReader(FileChunkReader&& other) noexcept
    : ChunkReader(), m_fd(std::exchange(other.m_fd, -1)), m_buffer(std::move(other.m_buffer)),
      m_begin(other.m_begin), m_end(other.m_end) {}

FileChunkReader& FileChunkReader::operator=(FileChunkReader&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_buffer = std::move(other.m_buffer);
        m_begin = other.m_begin;
        m_end = other.m_end;
    }
    return *this;
}

FileChunkReader::~FileChunkReader() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::span<const std::uint8_t>> FileChunkReader::fill() {
    // Reads again only after every buffered byte is consumed; a read of zero bytes gives the empty
    // chunk that marks the end.
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        auto n = platform::read_next(m_fd, m_buffer);
        if (!n) return std::unexpected(n.error());
        m_end = *n;
    }
    return std::span<const std::uint8_t>(m_buffer.data() + m_begin, m_end - m_begin);
}

void FileChunkReader::consume(std::size_t count) {
    // Clamped to m_end, so m_begin never passes the bytes read.
    m_begin = std::min(m_begin + count, m_end);
}

// ---- FileChunkWriter ----

Result<FileChunkWriter> FileChunkWriter::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno_failure(errno);
    return FileChunkWriter(fd);
}

FileChunkWriter::FileChunkWriter(int fd) : m_fd(fd) {
    m_buffer.reserve(buffer_size);
}

FileChunkWriter::FileChunkWriter(FileChunkWriter&& other) noexcept
    : ChunkWriter(), m_fd(std::exchange(other.m_fd, -1)), m_buffer(std::move(other.m_buffer)) {}

FileChunkWriter& FileChunkWriter::operator=(FileChunkWriter&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

FileChunkWriter::~FileChunkWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<void> FileChunkWriter::write(std::span<const std::uint8_t> bytes) {
    if (m_fd < 0) return errno_failure(EBADF);
    // Example: 8000 buffered plus a 500-byte write is 8500, which is over 8192. The 8000 are
    // flushed and the 500 are then buffered.
    if (m_buffer.size() + bytes.size() > buffer_size) {
        if (auto r = flush(); !r) return r;
        // A write as large as the buffer gains nothing from copying.
        if (bytes.size() >= buffer_size) return platform::write_whole(m_fd, bytes);
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    return {};
}

Result<void> FileChunkWriter::flush() {
    if (m_fd < 0) return errno_failure(EBADF);
    auto r = platform::write_whole(m_fd, m_buffer);
    // The buffer is emptied even when the write failed.
    m_buffer.clear();
    return r;
}

Result<void> FileChunkWriter::close() {
    if (m_fd < 0) return errno_failure(EBADF);
    auto flushed = flush();
    const int fd = std::exchange(m_fd, -1);
    // A flush failure wins; the close failure is reported only when the flush succeeded.
    if (::close(fd) != 0 && flushed) return errno_failure(errno);
    return flushed;
}

} // namespace hvlib::network
