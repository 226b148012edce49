#pragma once

#include "hvclib/src/leftovers.hpp"
#include "hvclib/src/zstd_stream.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/network_chunk.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the downloads of one command share, so that a file costs little more
// than its own bytes: one decompression context and one output block reused
// for every body, the folder last found or made, and the file systems written
// to, each flushed once at the end instead of every file on its own.
namespace hvclib::download {

// Decompressed output is written in blocks of this size.
inline constexpr std::size_t output_block_size = std::size_t{1} << 20;

class Batch {
  public:
    [[nodiscard]] static hvlib::Result<Batch> create();

    Batch(Batch&&) noexcept = default;
    Batch& operator=(Batch&&) noexcept = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() = default;

    // Makes the folder that holds `target`, with its missing parents, unless
    // it is the one found or made last, and sweeps it of leftovers once. The
    // folder is then held open until the next one is asked for.
    [[nodiscard]] hvlib::Result<void> ensure_parent_folder(const std::string& target);

    // The folder held open by the last ensure_parent_folder, for names
    // relative to it (AT_FDCWD when the target named no folder).
    [[nodiscard]] int folder_fd() const;

    // The sweep of the command's folders, which also marks its temporary files.
    [[nodiscard]] LeftoverSweep& sweep() { return m_sweep; }

    // Decompresses one zstd body into the open file `fd` (not owned) while
    // the wire framing receives it. Output goes to the file a block at a
    // time; the per-frame flush of the framing writes nothing, the block is
    // written when full and by finish(). With a limit, output past it is
    // counted but never written.
    class BodyWriter final : public hvlib::network::ChunkWriter {
      public:
        [[nodiscard]] hvlib::Result<void> write(std::span<const std::uint8_t> bytes) override;
        [[nodiscard]] hvlib::Result<void> flush() override { return {}; }
        // Writes what is left; fails with the incomplete text when the body
        // ended inside a compressed frame.
        [[nodiscard]] hvlib::Result<void> finish();
        // Every byte the body decompressed to, also past the limit.
        [[nodiscard]] std::uint64_t written() const { return m_written; }

      private:
        friend class Batch;
        BodyWriter(Batch& batch, int fd, std::optional<std::uint64_t> limit)
            : m_batch(&batch), m_fd(fd), m_limit(limit) {}
        [[nodiscard]] hvlib::Result<void> write_block();

        Batch* m_batch;
        int m_fd;
        std::vector<std::uint8_t>* m_memory = nullptr; // instead of the file, when set
        std::optional<std::uint64_t> m_limit;
        std::uint64_t m_written = 0;
        std::size_t m_filled = 0;
        bool m_inside_frame = false;
    };
    [[nodiscard]] BodyWriter body_writer(int fd, std::optional<std::uint64_t> limit = std::nullopt);

    // Receives one zstd-compressed file body (frame mark 1) whole into
    // `contents` (emptied first) instead of a file: for a small file, which
    // then goes to disk in one write. At most `limit` bytes are kept, the rest
    // only counted. Gives the number of bytes the body decompressed to.
    [[nodiscard]] hvlib::Result<std::uint64_t> receive_body(hvlib::platform::ByteStream& stream,
                                                            std::uint64_t limit,
                                                            std::vector<std::uint8_t>& contents);

    // Notes that the file at `path`, on the file system `device`, was written.
    void note_written(std::uint64_t device, const std::string& path);

    // Takes over the file systems another batch of the same command wrote
    // to, so that one flush serves both.
    void adopt_written(Batch& other);

    // Flushes every file system written to; the command reports success only
    // after this.
    [[nodiscard]] hvlib::Result<void> flush();

  private:
    explicit Batch(zstd::DecompressContext context);

    zstd::DecompressContext m_context;
    std::vector<std::uint8_t> m_block;
    std::string m_known_folder;
    hvlib::platform::UniqueFd m_folder;
    LeftoverSweep m_sweep;
    struct Written {
        std::uint64_t device;
        std::string folder;
    };
    std::vector<Written> m_written;
};

} // namespace hvclib::download
