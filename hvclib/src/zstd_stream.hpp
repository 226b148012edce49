#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network_chunk.hpp"
#include "hvlib/src/platform/file_reads.hpp"
#include "hvlib/src/platform/interrupt.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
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
// Files are read in blocks this large: a small file comes in one read.
inline constexpr std::size_t read_block = std::size_t{256} << 10;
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

// A compressor at a level and the buffers a reader works in: a read block of
// `read_size` bytes and one chunk. The uploads of one command share one, a
// file at a time.
class Compressor {
  public:
    [[nodiscard]] static hvlib::Result<Compressor> create(std::size_t read_size = read_block,
                                                          int level = upload_level);

  private:
    friend class CompressingFileReader;
    Compressor(CompressContext context, std::size_t read_size);

    CompressContext m_context;
    std::vector<std::uint8_t> m_input;
    std::vector<std::uint8_t> m_output;
};

// Reads an open file and offers its zstd-compressed form, one frame, in
// chunks of at most 8192 bytes, every chunk but the last full.
class CompressingFileReader final : public hvlib::network::ChunkReader {
  public:
    // Whether the reader keeps the check digest of every byte it reads.
    enum class Check { Off, On };

    // Reads `fd` through `compressor`; both, and the interrupt if any,
    // outlive the reader, and the compressor serves no other reader
    // meanwhile. With the file's size just read, the reads go by it
    // (hvlib::platform::FileReads): a read that ends short at that size ends
    // the file without a further read, and a file that grew is read one byte
    // past it. The interrupt is asked between reads.
    CompressingFileReader(int fd, Compressor& compressor, std::optional<std::uint64_t> size = std::nullopt,
                          Check check = Check::Off, const hvlib::platform::Interrupt* interrupt = nullptr);

    // Opens the file at `path` and reads it through a compressor of its own.
    [[nodiscard]] static hvlib::Result<CompressingFileReader> open(std::string_view path,
                                                                   int level = upload_level);

    CompressingFileReader(CompressingFileReader&& other) noexcept;
    CompressingFileReader& operator=(CompressingFileReader&& other) noexcept;
    ~CompressingFileReader() override;

    [[nodiscard]] hvlib::Result<std::span<const std::uint8_t>> fill() override;
    void consume(std::size_t count) override;

    // With Check::On: the check digest and the count of the bytes read so
    // far. Once the body is through, those are the very bytes it holds.
    [[nodiscard]] std::optional<hvlib::hash::CheckedBytes> read_check() const;

  private:
    struct Owned;
    explicit CompressingFileReader(std::unique_ptr<Owned> owned);
    [[nodiscard]] hvlib::Result<void> refill();
    [[nodiscard]] hvlib::Result<void> read();

    std::unique_ptr<Owned> m_owned;
    Compressor* m_compressor;
    hvlib::platform::FileReads m_reads;
    std::size_t m_input_begin = 0;
    std::size_t m_input_end = 0;
    bool m_input_done = false;
    bool m_frame_done = false;
    std::size_t m_output_begin = 0;
    std::size_t m_output_end = 0;
    std::optional<hvlib::hash::CheckHasher> m_check;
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
