#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string_view>

// The attribute and time questions the commands ask of local files. Every
// failure carries the operating system's text, "<message> (os error <n>)".
namespace hvclib::file {

// Last modification in Unix milliseconds, links followed.
[[nodiscard]] hvlib::Result<std::int64_t> modified_millis(std::string_view path);

// The read-only attribute: no write permission for anyone.
[[nodiscard]] hvlib::Result<bool> is_readonly(std::string_view path);

// Sets or clears the read-only attribute; every other attribute stays. A
// link is left as it is: the file it points to, which may lie anywhere, is
// never changed through it.
[[nodiscard]] hvlib::Result<void> set_readonly(std::string_view path, bool readonly);

// True when the path names a symbolic link (the link itself is asked).
[[nodiscard]] bool is_link(std::string_view path);

// True when the path's attributes can be read (links followed), whatever it names.
[[nodiscard]] bool exists(std::string_view path);

// True when the path's attributes can be read and it names a regular file
// (links followed).
[[nodiscard]] bool is_existing_file(std::string_view path);

// Removes a file; the read-only attribute is cleared first when set. A link
// is removed by itself, whatever it points to.
[[nodiscard]] hvlib::Result<void> remove_file(std::string_view path);

} // namespace hvclib::file
