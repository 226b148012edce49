#pragma once

#include "hvlib/src/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

// The server's side of a file body as a stream: bodies are compressed and
// framed piece by piece as they go out, and checked and decompressed piece by
// piece as they come in, so that no whole compressed or framed copy of a body
// is ever built.
namespace hvtest::wire {

// Takes the bytes of the transfer in pieces.
using PayloadSink = std::function<void(std::span<const std::uint8_t>)>;

// Frames one transfer as its payload arrives: full data frames of 8192 bytes
// (the last one shorter), then the end frame with the check text and total.
class TransferEncoder {
  public:
    explicit TransferEncoder(std::uint8_t mark);
    TransferEncoder(const TransferEncoder&) = delete;
    TransferEncoder& operator=(const TransferEncoder&) = delete;
    ~TransferEncoder();

    // Appends the frames that became complete to `out`.
    void add(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);
    // Appends the last data frame, if any, and the end frame.
    void finish(std::vector<std::uint8_t>& out);

  private:
    void put_frame(std::uint8_t is_end, std::span<const std::uint8_t> payload,
                   std::vector<std::uint8_t>& out);

    struct Hasher;
    std::uint8_t m_mark;
    std::unique_ptr<Hasher> m_hasher;
    std::vector<std::uint8_t> m_pending;
    std::uint64_t m_total = 0;
};

// Reads one transfer from a socket, checking every frame rule as read_transfer
// does, and hands each data payload to `sink` as it arrives.
[[nodiscard]] hvlib::Result<void> read_transfer_into(int fd, std::uint8_t mark, const PayloadSink& sink);

} // namespace hvtest::wire

namespace hvtest::content {

// zstd compression of a stream; output goes to the sink in pieces. Given the
// size of the whole input, the frame header records it, as a one-shot
// compression's does.
class StreamCompressor {
  public:
    explicit StreamCompressor(std::optional<std::uint64_t> size = std::nullopt, int level = 1);
    StreamCompressor(const StreamCompressor&) = delete;
    StreamCompressor& operator=(const StreamCompressor&) = delete;
    ~StreamCompressor();

    void add(std::span<const std::uint8_t> bytes, const wire::PayloadSink& sink);
    void finish(const wire::PayloadSink& sink);

  private:
    void run(std::span<const std::uint8_t> bytes, bool end, const wire::PayloadSink& sink);

    ZSTD_CCtx_s* m_context;
    std::vector<std::uint8_t> m_out;
};

// zstd decompression of a stream into a text; accepts one or more frames and
// fails, like zstd_decompress, on empty or truncated input.
class StreamDecompressor {
  public:
    StreamDecompressor();
    StreamDecompressor(const StreamDecompressor&) = delete;
    StreamDecompressor& operator=(const StreamDecompressor&) = delete;
    ~StreamDecompressor();

    void add(std::span<const std::uint8_t> bytes);
    // The contents, or the first failure.
    [[nodiscard]] hvlib::Result<std::string> finish();

  private:
    ZSTD_DCtx_s* m_context;
    std::string m_contents;
    std::string m_error;
    std::size_t m_input = 0;
    std::size_t m_last = 0;
};

} // namespace hvtest::content
