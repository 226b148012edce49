#pragma once

#include "hvclib/src/download_batch.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace hvclib::sync {

// The first name made of the base and the decimal counter (base0, base1, ...)
// under which nothing exists; the counter is left one past the number used.
[[nodiscard]] std::string find_free_name(std::string_view base, std::int32_t& counter);

} // namespace hvclib::sync

namespace hvclib::download {

inline constexpr std::string_view temp_suffix = ".hvt";

// A file body on its way into the workspace. It lands in a temporary file
// beside its target (the target's name followed by ".hvt", or that name with
// the first free number) and replaces the target in one rename once it is
// complete, so that the old file stays whole until then. The temporary file
// is removed when the object goes without having been installed, whatever
// went wrong.
class Download {
  public:
    // How the file is left once installed. A read-only file is created so
    // from the start, which costs no further call.
    enum class Access { Writable, ReadOnly };

    // Creates the target's folder with its missing parents when needed, and
    // the temporary file.
    [[nodiscard]] static hvlib::Result<Download> begin(std::string target);
    [[nodiscard]] static hvlib::Result<Download> begin(std::string target, Batch& batch, Access access);

    // begin() and receive() within a command's batch: the complete file,
    // waiting to be installed.
    [[nodiscard]] static hvlib::Result<Download>
    fetch(std::string target, hvlib::platform::ByteStream& stream, Batch& batch, Access access);

    Download(Download&& other) noexcept;
    Download& operator=(Download&& other) noexcept;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

    [[nodiscard]] const std::string& target() const { return m_target; }
    [[nodiscard]] const std::string& temp_path() const { return m_temp; }

    // Receives one zstd-compressed file body (frame mark 1) into the temporary
    // file. It is complete when the end frame checked out, the compressed
    // stream ended between frames, and the file was written and closed
    // without error. Alone it also waits until the file reached the disk;
    // within a batch the batch's flush does that for every file at once.
    [[nodiscard]] hvlib::Result<void> receive(hvlib::platform::ByteStream& stream);
    [[nodiscard]] hvlib::Result<void> receive(hvlib::platform::ByteStream& stream, Batch& batch);

    // The received file's modification time in Unix milliseconds, taken
    // when it was closed; an install by rename keeps it.
    [[nodiscard]] std::int64_t modified_millis() const { return m_modified; }

    // Gives the received file the read-only attribute before it is installed.
    [[nodiscard]] hvlib::Result<void> make_readonly();

    // Renames the received file over the target. When the rename fails the
    // temporary file is removed; the error is the removal's when that fails
    // too, else the rename's.
    [[nodiscard]] hvlib::Result<void> install();

  private:
    Download(std::string target, std::string temp, int fd, Access access)
        : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd), m_access(access) {}
    enum class Flush { Now, WithBatch };
    [[nodiscard]] static hvlib::Result<Download> create_temp(std::string target, Access access);
    [[nodiscard]] hvlib::Result<void> receive_into(hvlib::platform::ByteStream& stream, Batch& batch,
                                                   Flush flush);
    void discard() noexcept;

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    Access m_access = Access::Writable;
    std::int64_t m_modified = 0;
    bool m_received = false;
    bool m_done = false; // installed, or removed on purpose
};

// Reads one file body (mark 1) and throws its contents away, so that the
// conversation can go on past a file that is not to be written.
[[nodiscard]] hvlib::Result<void> discard_body(hvlib::platform::ByteStream& stream);

} // namespace hvclib::download
