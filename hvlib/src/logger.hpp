#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The size-rotating log file. Before a write would take the live file past its
// limit, the file is renamed to the first free numbered name (hvui.log ->
// hvui_n.log, n from 1, skipping numbers whose file or archive exists), a fresh
// live file is opened, and a detached thread packs the numbered file into
// hvui_n.log.tar.gz and removes it.
namespace hvlib::logger {

// The logging facade's entry for info records; the packing threads report
// through it. Until one is set their records go nowhere.
using InfoSink = std::function<void(std::string_view target, std::string_view message)>;
void set_info_sink(InfoSink sink);

namespace detail {
using UniqueFd = platform::UniqueFd;
} // namespace detail

class RotatingLogWriter {
  public:
    RotatingLogWriter(RotatingLogWriter&&) noexcept = default;
    RotatingLogWriter& operator=(RotatingLogWriter&&) noexcept = default;
    RotatingLogWriter(const RotatingLogWriter&) = delete;
    RotatingLogWriter& operator=(const RotatingLogWriter&) = delete;
    ~RotatingLogWriter() = default;

    // One write of the bytes, after a rotation when they would take the live
    // file past the limit (reaching it exactly is allowed). Returns how many
    // bytes were written. Not synchronised: the caller serialises writes.
    //
    // When the fresh live file cannot be opened after a rename, the writer says
    // so on standard error and keeps writing into the renamed file, which is
    // packed only once a fresh live file could be opened; every later write
    // tries again. No byte is written into a file that is being packed.
    [[nodiscard]] Result<std::size_t> write_log(std::string_view bytes);
    // Repeats write_log until every byte is written.
    [[nodiscard]] Result<void> write_all(std::string_view bytes);
    // Every write already went to the file, so there is nothing to flush.
    [[nodiscard]] Result<void> flush() { return {}; }

  private:
    friend Result<RotatingLogWriter> open_log_writer(const std::filesystem::path& path, std::uint64_t limit);

    // A renamed live file whose fresh successor could not be opened yet.
    struct PendingRotation {
        std::filesystem::path numbered;
        std::filesystem::path archive;
    };
    struct WriteFailure {
        HvError error;
        bool interrupted = false;
    };
    RotatingLogWriter(std::filesystem::path path, std::uint64_t limit, detail::UniqueFd file,
                      std::uint64_t size);

    [[nodiscard]] std::expected<std::size_t, WriteFailure> write_some(std::string_view bytes);
    [[nodiscard]] Result<void> rotate();
    // Opens the fresh live file and hands the renamed one to a packer; false,
    // after saying so on standard error, when the open fails.
    bool finish_rotation();

    std::filesystem::path m_path;
    std::uint64_t m_limit;
    detail::UniqueFd m_file;
    std::uint64_t m_size;
    std::optional<PendingRotation> m_pending;
    bool m_told_reopen_failure = false;
};

// Opens (creating) the live file for appending, then packs and removes the
// numbered files an earlier run left behind (n = 1, 2, ... while a numbered
// file or its archive exists), printing two lines on standard output for each.
[[nodiscard]] Result<RotatingLogWriter> open_log_writer(const std::filesystem::path& path,
                                                        std::uint64_t limit);

// Packs a numbered file at gzip level 9, reporting start and elapsed time
// through the info sink, then removes it. A failure leaves the numbered file.
[[nodiscard]] Result<void> compress_rotated_log(const std::filesystem::path& numbered,
                                                const std::filesystem::path& archive);

// Writes a gzip stream (level 0 to 9) holding a GNU tar archive of the source:
// one entry named by the source's last component for a file, or the whole tree
// with names relative to a source folder.
[[nodiscard]] Result<void> pack_tar_gz(const std::filesystem::path& source,
                                       const std::filesystem::path& archive, int level);

// "2.5s", "850.75ms", "12µs", "0ns": the largest unit whose whole part is not 0,
// with the fraction's trailing zeros left out.
[[nodiscard]] std::string format_elapsed(std::chrono::nanoseconds elapsed);

// Waits until no packing thread started by a rotation is running, or the
// timeout passes; true when none is running.
[[nodiscard]] bool wait_for_packers(std::chrono::milliseconds timeout);

} // namespace hvlib::logger
