#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

// Large files for the tests of Stop inside the reads of one file, and what
// this process has read of them.
namespace hvtest {

class TestServer;

// The file of a test of Stop inside one file: larger than anything read in a
// few reads; how far into a phase of its reads Stop is pressed; and less than
// a command may read once Stop is set, the read under way and little else.
inline constexpr std::uint64_t stop_test_file_size = std::uint64_t{128} << 20;
inline constexpr std::uint64_t stop_pressed_into = std::uint64_t{4} << 20;
inline constexpr std::uint64_t read_after_stop_at_most = std::uint64_t{16} << 20;

// A file of `size` zero bytes at `path` that takes no room on the disk.
void make_sparse_file(const std::string& path, std::uint64_t size);

// A large file of zero bytes, sparse on disk at `path`, as the workspace
// holds it after a sync of the server's latest version of `arc`: the server
// knows its identity and size (not its bytes), and the time it was put in
// place. It is not opened in any pending.
void have_large_file(TestServer& server, const std::string& workspace, const std::string& arc,
                     const std::string& path, std::uint64_t size);

// Every byte this process has read so far, through any read call: a
// command's reads of its files, and little besides.
[[nodiscard]] std::uint64_t bytes_read_so_far();

// Waits until this process has read `total` bytes in all, or `running` has
// ended, then presses Stop (`press`); gives the read count just after. A
// test compares it with the count once the command has ended.
template <class T, class Press>
std::uint64_t press_once_read(const std::future<T>& running, std::uint64_t total, Press&& press) {
    while (running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           bytes_read_so_far() < total) {
    }
    press();
    return bytes_read_so_far();
}

} // namespace hvtest
