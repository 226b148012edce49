#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/network_chunk.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

// File bodies travel zstd-compressed. These adapters sit between a local file
// and the wire framing so that neither side ever holds a whole file: the
// reader compresses while the framing sends, the writer decompresses while the
// framing receives.
namespace hvclib::zstd {

inline constexpr int upload_level = 1;
// The largest chunk the reader offers: one full data frame.
inline constexpr std::size_t chunk_size = 8192;
inline constexpr std::size_t decode_buffer_size = 32768;
// The largest window a downloaded body may declare: 32 MiB. The decoder's
// memory stays well under 64 MiB whatever the server sends.
inline constexpr int max_window_log = 25;

inline constexpr std::string_view incomplete_text = "compressed file contents end inside a frame";

struct ContextDeleter {
    void operator()(ZSTD_CCtx_s* context) const noexcept;
    void operator()(ZSTD_DCtx_s* context) const noexcept;
};
using CompressContext = std::unique_ptr<ZSTD_CCtx_s, ContextDeleter>;
using DecompressContext = std::unique_ptr<ZSTD_DCtx_s, ContextDeleter>;

// Reads a local file and offers its zstd-compressed form in chunks of at most
// 8192 bytes, every chunk but the last full.
class CompressingFileReader final : public hvlib::network::ChunkReader {
  public:
    [[nodiscard]] static hvlib::Result<CompressingFileReader> open(std::string_view path,
                                                                   int level = upload_level);

    CompressingFileReader(CompressingFileReader&& other) noexcept;
    CompressingFileReader& operator=(CompressingFileReader&& other) noexcept;
    ~CompressingFileReader() override;

    [[nodiscard]] hvlib::Result<std::span<const std::uint8_t>> fill() override;
    void consume(std::size_t count) override;

  private:
    CompressingFileReader(int fd, CompressContext context);
    [[nodiscard]] hvlib::Result<void> refill();

    int m_fd = -1;
    CompressContext m_context;
    std::vector<std::uint8_t> m_input;
    std::size_t m_input_begin = 0;
    std::size_t m_input_end = 0;
    bool m_input_done = false;
    bool m_frame_done = false;
    std::vector<std::uint8_t> m_output;
    std::size_t m_output_begin = 0;
    std::size_t m_output_end = 0;
};

// Decompresses what is written into it and hands the plain bytes to a sink
// that outlives it. finish() tells whether the input ended between frames.
class DecompressingWriter final : public hvlib::network::ChunkWriter {
  public:
    [[nodiscard]] static hvlib::Result<DecompressingWriter> create(hvlib::network::ChunkWriter& sink);

    DecompressingWriter(DecompressingWriter&& other) noexcept = default;
    DecompressingWriter& operator=(DecompressingWriter&& other) noexcept = default;
    ~DecompressingWriter() override = default;

    [[nodiscard]] hvlib::Result<void> write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] hvlib::Result<void> flush() override;

    // Succeeds when every frame begun was completed (no input at all is an
    // empty file); otherwise fails with incomplete_text.
    [[nodiscard]] hvlib::Result<void> finish() const;

  private:
    DecompressingWriter(hvlib::network::ChunkWriter& sink, DecompressContext context);

    hvlib::network::ChunkWriter* m_sink;
    DecompressContext m_context;
    std::vector<std::uint8_t> m_output;
    bool m_inside_frame = false;
};

} // namespace hvclib::zstd
