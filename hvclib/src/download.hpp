#pragma once

#include "hvclib/src/download_batch.hpp"
#include "hvclib/src/leftovers.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/system.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hvclib::sync {

// The first name made of the base and the decimal counter (base0, base1, ...)
// under which nothing exists; the counter is left one past the number used.
// None when the base holds a NUL (no such name can be asked about) or when
// none of the next max_free_name_tries names is free.
[[nodiscard]] std::optional<std::string> find_free_name(std::string_view base, std::int32_t& counter);

inline constexpr std::int32_t max_free_name_tries = 1000;

} // namespace hvclib::sync

namespace hvclib::download {

// A file body on its way into the workspace. It lands in a temporary file
// beside its target (the target's name followed by ".hvt", or that name with
// the first free number) and replaces the target in one rename once it is
// complete, so that the old file stays whole until then. The temporary file
// is removed when the object goes without having been installed, whatever
// went wrong. Before the first download into a folder, the leftovers of
// downloads that were killed there are removed (see leftovers.hpp).
class Download {
  public:
    // Creates the target's folder with its missing parents when needed, and
    // the temporary file. A target with a NUL in it fails with
    // "<target> -- invalid file name"; one for which no free temporary name
    // is found fails with "<target> -- no free temporary file name".
    [[nodiscard]] static hvlib::Result<Download> begin(std::string target, LeftoverSweep& sweep);
    [[nodiscard]] static hvlib::Result<Download> begin(std::string target);
    // Within a command's batch, which knows the folders already made and swept.
    [[nodiscard]] static hvlib::Result<Download> begin(std::string target, Batch& batch);

    // begin() and receive(): the complete file, waiting to be installed.
    [[nodiscard]] static hvlib::Result<Download>
    fetch(std::string target, hvlib::platform::ByteStream& stream, LeftoverSweep& sweep);
    [[nodiscard]] static hvlib::Result<Download> fetch(std::string target,
                                                       hvlib::platform::ByteStream& stream);

    Download(Download&& other) noexcept;
    Download& operator=(Download&& other) noexcept;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

    [[nodiscard]] const std::string& target() const { return m_target; }
    [[nodiscard]] const std::string& temp_path() const { return m_temp; }

    // How a body that arrived whole (its frames checked out, its compressed
    // stream ended between frames) turned out.
    enum class Body {
        Complete,  // on disk and closed, waiting to be installed
        WrongSize, // not the size announced; nothing to install
    };

    // Receives one zstd-compressed file body (frame mark 1) into the temporary
    // file. With an expected size, a body of another size is WrongSize (and
    // never more than that size reaches the disk); the conversation can go on
    // after it. A failure leaves the stream's position undefined. Alone it
    // waits until the file reached the disk; within a batch the batch's
    // flush at the end of the command does that for every file at once, and
    // the batch's decompression context and output block serve.
    [[nodiscard]] hvlib::Result<Body> receive(hvlib::platform::ByteStream& stream,
                                              std::optional<std::int64_t> expected_size = std::nullopt);
    [[nodiscard]] hvlib::Result<Body> receive(hvlib::platform::ByteStream& stream, Batch& batch,
                                              std::optional<std::int64_t> expected_size = std::nullopt);

    // Writes a body that was received whole and checked (Batch::receive_body)
    // into the temporary file and closes it: then it is complete, as after
    // receive() within the batch.
    [[nodiscard]] hvlib::Result<void> store(std::span<const std::uint8_t> contents, Batch& batch);

    // The received file's modification time in Unix milliseconds, read when
    // it was closed (or else made read-only); neither that nor the install by
    // rename changes it.
    [[nodiscard]] std::int64_t modified_millis() const { return m_facts ? m_facts->modified_millis : 0; }

    // The bytes of contents that arrived, also past an expected size.
    [[nodiscard]] std::uint64_t received_size() const { return m_received_size; }

    // "<target> -- received <n> bytes, the server announced <m>"
    [[nodiscard]] std::string wrong_size_text(std::int64_t expected_size) const;

    // Gives the received file the read-only attribute before it is installed.
    [[nodiscard]] hvlib::Result<void> make_readonly();

    // Renames the received file over the target. When the rename fails the
    // temporary file is removed; the error is the removal's when that fails
    // too, else the rename's.
    [[nodiscard]] hvlib::Result<void> install();

  private:
    Download(std::string target, std::string temp, int fd)
        : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd) {}
    // The temporary file, once the target's folder stands and was swept; made
    // relative to `folder`, an open descriptor of that folder, when given.
    [[nodiscard]] static hvlib::Result<Download> create_temp(std::string target, LeftoverSweep& sweep,
                                                             std::optional<int> folder = std::nullopt);
    enum class Flush { Now, WithBatch };
    [[nodiscard]] hvlib::Result<Body> receive_into(hvlib::platform::ByteStream& stream, Batch& batch,
                                                   std::optional<std::int64_t> expected_size, Flush flush);
    // Puts the complete file on the batch's account (or on disk now) and
    // closes it.
    [[nodiscard]] hvlib::Result<void> close_complete(Batch& batch, Flush flush);
    void discard() noexcept;
    void take_mark_off();
    void close_file() noexcept;

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    std::uint64_t m_received_size = 0;
    std::optional<hvlib::platform::FileFacts> m_facts; // once closed within a batch, or made read-only
    bool m_received = false;
    bool m_unmarked = false;
    bool m_done = false; // installed, or removed on purpose
};

// "<target> -- received <n> bytes, the server announced <m>"
[[nodiscard]] std::string wrong_size_text(std::string_view target, std::uint64_t received,
                                          std::int64_t expected_size);

// Reads one file body (mark 1) and throws its contents away, so that the
// conversation can go on past a file that is not to be written.
[[nodiscard]] hvlib::Result<void> discard_body(hvlib::platform::ByteStream& stream);

} // namespace hvclib::download
