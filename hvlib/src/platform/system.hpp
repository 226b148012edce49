#pragma once

#include "hvlib/src/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

// The Linux stand-ins for the platform services the client needs: one thin
// function per operating-system call, errno turned into an HvError at the call.
// Error texts read "<strerror> (os error <n>)".
namespace hvlib::platform {

// "<message> (os error <code>)" for an errno value.
[[nodiscard]] std::string os_error_text(int code);
[[nodiscard]] HvError os_error(int code);

// The machine's host name as configured locally (gethostname); no resolver
// lookup, so commands never wait on DNS for it.
[[nodiscard]] Result<std::string> host_name();

// Full path of the running program (/proc/self/exe).
[[nodiscard]] Result<std::filesystem::path> exe_path();

// $XDG_CONFIG_HOME, else $HOME/.config; nothing when neither is set.
[[nodiscard]] std::optional<std::filesystem::path> user_config_base();
// $XDG_STATE_HOME, else $HOME/.local/state; nothing when neither is set.
[[nodiscard]] std::optional<std::filesystem::path> user_state_base();

// The read-only attribute is the absence of every write bit; the other mode
// bits are kept when it is changed.
[[nodiscard]] Result<bool> is_readonly(const std::filesystem::path& p);
[[nodiscard]] Result<void> set_readonly(const std::filesystem::path& p, bool readonly);
// The same for a file whose permission bits the caller has just read (from an
// open descriptor): the file is not looked at again.
[[nodiscard]] Result<void> set_readonly(const std::filesystem::path& p, bool readonly,
                                        std::uint32_t permissions);
// The same for an open file, whatever name it has now.
[[nodiscard]] Result<void> set_open_readonly(int fd, bool readonly, std::uint32_t permissions);
// Gives an open file exactly these permission bits.
[[nodiscard]] Result<void> set_open_permissions(int fd, std::uint32_t permissions);
// Whether permission bits are read-only.
[[nodiscard]] bool readonly_permissions(std::uint32_t permissions);
// The bits set_readonly and set_open_readonly give a file that had these:
// every write bit taken away.
[[nodiscard]] std::uint32_t readonly_permissions_of(std::uint32_t permissions);

// The Unix millisecond a time in Unix nanoseconds falls in: rounded down,
// also before 1970.
[[nodiscard]] constexpr std::int64_t millis_of_nanos(std::int64_t nanos) {
    constexpr std::int64_t per_milli = 1'000'000;
    return nanos / per_milli - (nanos % per_milli < 0 ? 1 : 0);
}

// Modification time in Unix milliseconds (links followed).
[[nodiscard]] Result<std::int64_t> modified_millis(const std::filesystem::path& p);
// What one look at a file tells: its modification time in Unix
// milliseconds, the file system that holds it, its permission bits, whether it
// is a regular file, its length, its number on its file system, whether it
// is a symbolic link (only when the link itself was asked), its
// modification time to the nanosecond, and the moment to the nanosecond its
// contents or attributes last changed, which the system sets on every write
// and every change of its times and no one can set back.
struct FileFacts {
    std::int64_t modified_millis = 0;
    std::uint64_t device = 0;
    std::uint32_t permissions = 0;
    bool regular = false;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    bool link = false;
    std::int64_t modified_nanos = 0;
    std::int64_t changed_nanos = 0;
    std::uint64_t links = 0; // the names the file has
};
[[nodiscard]] Result<FileFacts> open_file_facts(int fd);
// The same for the file at a path (links followed).
[[nodiscard]] Result<FileFacts> file_facts(const std::filesystem::path& p);
// The same for the entry `name` of the open folder `folder`; a link is
// described itself, not followed.
[[nodiscard]] Result<FileFacts> entry_facts(int folder, const char* name);
// Where the file or folder open at `fd` is now: the absolute path the system
// knows it by, every link resolved, following it when it is renamed or moved.
[[nodiscard]] Result<std::string> open_path(int fd);
[[nodiscard]] Result<void> set_modified_millis(const std::filesystem::path& p, std::int64_t millis);

// Reads from the open file's offset on, moving it, going on after an
// interruption; gives the count read, 0 at the end.
[[nodiscard]] Result<std::size_t> read_next(int fd, std::span<std::uint8_t> buffer);
// Reads at `offset` of the open file without moving its offset (pread),
// going on after an interruption; gives the count read, 0 at the end.
[[nodiscard]] Result<std::size_t> read_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);

// Writes every byte to the open file, going on after an interruption or a
// short write; a write that takes nothing fails with "failed to write whole
// buffer".
[[nodiscard]] Result<void> write_whole(int fd, std::span<const std::uint8_t> bytes);

// Flush a file's data to disk.
[[nodiscard]] Result<void> sync_file(int fd);

// Flush everything written to the file system that holds the open file or
// folder: one call for any number of files written there.
[[nodiscard]] Result<void> sync_file_system(int fd);

} // namespace hvlib::platform
