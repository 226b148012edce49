#pragma once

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
    // Creates the target's folder with its missing parents when needed, and
    // the temporary file.
    [[nodiscard]] static hvlib::Result<Download> begin(std::string target);

    Download(Download&& other) noexcept;
    Download& operator=(Download&& other) noexcept;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

    [[nodiscard]] const std::string& target() const { return m_target; }
    [[nodiscard]] const std::string& temp_path() const { return m_temp; }

    // Receives one zstd-compressed file body (frame mark 1) into the temporary
    // file. It is complete when the end frame checked out, the compressed
    // stream ended between frames, and the file reached the disk and closed
    // without error.
    [[nodiscard]] hvlib::Result<void> receive(hvlib::platform::ByteStream& stream);

    // Gives the received file the read-only attribute before it is installed.
    [[nodiscard]] hvlib::Result<void> make_readonly();

    // Renames the received file over the target. When the rename fails the
    // temporary file is removed; the error is the removal's when that fails
    // too, else the rename's.
    [[nodiscard]] hvlib::Result<void> install();

  private:
    Download(std::string target, std::string temp, int fd)
        : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd) {}
    void discard() noexcept;

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_received = false;
    bool m_done = false; // installed, or removed on purpose
};

// Reads one file body (mark 1) and throws its contents away, so that the
// conversation can go on past a file that is not to be written.
[[nodiscard]] hvlib::Result<void> discard_body(hvlib::platform::ByteStream& stream);

} // namespace hvclib::download
