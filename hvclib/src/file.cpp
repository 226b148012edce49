/*
 * Thin wrappers over the platform layer and POSIX stat and lstat. Each copies the string_view into
 * an owned string so the system calls get a terminated name. set_readonly and remove_file check
 * lstat first, so a link's target is never changed through them.
 */
#include "hvclib/src/file.hpp"

#include "hvlib/src/platform/system.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hvclib::file {

namespace {

std::filesystem::path as_path(std::string_view path) {
    return std::filesystem::path(std::string(path));
}

} // namespace

hvlib::Result<std::int64_t> modified_millis(std::string_view path) {
    return hvlib::platform::modified_millis(as_path(path));
}

hvlib::Result<bool> is_readonly(std::string_view path) {
    return hvlib::platform::is_readonly(as_path(path));
}

hvlib::Result<void> set_readonly(std::string_view path, bool readonly) {
    // When lstat fails, for example on a missing path, is_link gives false, and the platform call
    // then reports the error.
    if (is_link(path)) return {};
    return hvlib::platform::set_readonly(as_path(path), readonly);
}

bool is_link(std::string_view path) {
    struct stat st {};
    // lstat asks about the link itself, not about what it points to.
    return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(std::string_view path) {
    struct stat st {};
    // Any stat failure, permission denied included, counts as not existing.
    return ::stat(std::string(path).c_str(), &st) == 0;
}

bool is_existing_file(std::string_view path) {
    struct stat st {};
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

hvlib::Result<void> remove_file(std::string_view path) {
    const std::string name(path);
    struct stat st {};
    // lstat lets a dangling link still be removed.
    if (::lstat(name.c_str(), &st) != 0) return std::unexpected(hvlib::platform::os_error(errno));
    // NOTE: a link is removed by itself; the attribute of the file it points
    // to is not the link's and stays as it is.
    if (!S_ISLNK(st.st_mode)) {
        auto readonly = is_readonly(path);
        if (!readonly) return std::unexpected(readonly.error());
        if (*readonly) {
            if (auto r = set_readonly(path, false); !r) return r;
        }
    }
    // If unlink fails after the attribute was cleared, the attribute stays cleared.
    if (::unlink(name.c_str()) != 0) return std::unexpected(hvlib::platform::os_error(errno));
    return {};
}

} // namespace hvclib::file
