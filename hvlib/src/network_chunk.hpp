#pragma once

#include "hvlib/src/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Sources and sinks of file bodies on the wire. The upload and download
// commands put zstd compression behind these; plain files and memory buffers
// serve where no compression is wanted.
namespace hvlib::network {

// A buffered source read chunk by chunk: fill() shows the next bytes without
// taking them, consume() takes some of them.
class ChunkReader {
  public:
    ChunkReader() = default;
    virtual ~ChunkReader() = default;
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The bytes available now (at most 8192 with this system's readers); an
    // empty chunk means the end of the input. The view stays valid until the
    // next fill() or consume().
    [[nodiscard]] virtual Result<std::span<const std::uint8_t>> fill() = 0;
    // Takes the first `count` bytes of the last chunk; count is at most its size.
    virtual void consume(std::size_t count) = 0;

  protected:
    ChunkReader(ChunkReader&&) = default;
    ChunkReader& operator=(ChunkReader&&) = default;
};

// A sink of bytes that may buffer them until flush().
class ChunkWriter {
  public:
    ChunkWriter() = default;
    virtual ~ChunkWriter() = default;
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    [[nodiscard]] virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual Result<void> flush() = 0;

  protected:
    ChunkWriter(ChunkWriter&&) = default;
    ChunkWriter& operator=(ChunkWriter&&) = default;
};

// Serves a byte range that outlives the reader, `chunk_size` bytes at a time.
class MemoryChunkReader final : public ChunkReader {
  public:
    explicit MemoryChunkReader(std::span<const std::uint8_t> data, std::size_t chunk_size = 8192);

    [[nodiscard]] Result<std::span<const std::uint8_t>> fill() override;
    void consume(std::size_t count) override;

  private:
    std::span<const std::uint8_t> m_rest;
    std::size_t m_chunk_size;
};

// Collects everything written.
class MemoryChunkWriter final : public ChunkWriter {
  public:
    MemoryChunkWriter() = default;

    [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] Result<void> flush() override { return {}; }

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads a local file through an 8192-byte buffer.
class FileChunkReader final : public ChunkReader {
  public:
    [[nodiscard]] static Result<FileChunkReader> open(const std::filesystem::path& path);

    FileChunkReader(FileChunkReader&& other) noexcept;
    FileChunkReader& operator=(FileChunkReader&& other) noexcept;
    ~FileChunkReader() override;

    [[nodiscard]] Result<std::span<const std::uint8_t>> fill() override;
    void consume(std::size_t count) override;

  private:
    explicit FileChunkReader(int fd);

    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// Writes a local file (created or truncated) through an 8192-byte buffer.
// close() reports a failure of the last write; the destructor only closes.
class FileChunkWriter final : public ChunkWriter {
  public:
    [[nodiscard]] static Result<FileChunkWriter> create(const std::filesystem::path& path);

    FileChunkWriter(FileChunkWriter&& other) noexcept;
    FileChunkWriter& operator=(FileChunkWriter&& other) noexcept;
    ~FileChunkWriter() override;

    [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] Result<void> flush() override;
    // Flushes and closes the file.
    [[nodiscard]] Result<void> close();

  private:
    explicit FileChunkWriter(int fd);

    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace hvlib::network
