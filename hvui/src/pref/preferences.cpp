/*
 * Keeps the user's language and font as a small TOML text and moves it between memory and disk.
 * Loading finds the file through the path registry, reads it and parses it; get_preference and
 * set_preference touch only the in-memory copy. Saving formats every set value and writes a new
 * file that replaces the old one by rename. A store whose path lookup failed carries that error,
 * and saving it returns the same error.
 */
#include "hvui/src/pref/preferences.hpp"

#include "hvlib/src/path.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/quoted_string.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <glibmm/ustring.h>
#include <sstream>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

namespace hvui::pref {

namespace {

hvlib::Result<void> append_line(std::string& out, std::string_view key,
                                const std::optional<std::string>& value) {
    if (!value) return {};
    // TOML strings must be UTF-8; failing here avoids writing a file that parse_preferences would
    // later reject and read as empty.
    if (!Glib::ustring(*value).validate())
        return hvlib::fail("invalid UTF-8 in the " + std::string(key) + " preference");
    out.append(key);
    out += " = ";
    hvlib::append_quoted_string(out, *value, hvlib::toml_quoted);
    out += '\n';
    return {};
}

hvlib::Result<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return hvlib::fail("cannot open " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    // Only a hard read error fails; an empty file gives an empty text, which parses to both values
    // unset.
    if (in.bad()) return hvlib::fail("cannot read " + file.string());
    return text.str();
}

// Closes a descriptor and removes a temporary file unless dismissed.
class TempFileGuard {
  public:
    TempFileGuard(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~TempFileGuard() {
        close_fd();
        // Until dismiss() is called after the rename, any early return removes the temporary file,
        // so a failed save leaves no stray file next to the preferences.
        if (!m_dismissed) ::unlink(m_path.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

    int fd() const { return m_fd; }
    int close_fd() {
        if (m_fd < 0) return 0;
        int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }
    void dismiss() { m_dismissed = true; }

  private:
    int m_fd;
    std::string m_path;
    bool m_dismissed = false;
};

hvlib::Result<void> write_file_replacing(const std::filesystem::path& file, const std::string& text) {
    // NOTE: the file is replaced by a rename, which ignores the old file's
    // permissions; ask for write access first so that a file the user made
    // read-only stays as it is.
    mode_t mode = 0644;
    if (int probe = ::open(file.c_str(), O_WRONLY | O_CLOEXEC); probe >= 0) {
        struct stat info {};
        // Only the permission bits are copied: a file at 0600 keeps 0600. If fstat fails, the
        // default 0644 stays.
        if (::fstat(probe, &info) == 0) mode = info.st_mode & 07777;
        ::close(probe);
    } else if (errno != ENOENT) {
        return std::unexpected(hvlib::platform::os_error(errno));
    }

    // mkstemp fills the six X in place with a unique suffix. The temporary sits beside the target,
    // so the final rename stays within one file system.
    std::string temp = file.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(hvlib::platform::os_error(errno));
    TempFileGuard guard(fd, temp);

    std::string_view rest = text;
    // write may take fewer bytes than asked; the loop advances past each part written and retries
    // on EINTR.
    while (!rest.empty()) {
        ssize_t n = ::write(guard.fd(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(hvlib::platform::os_error(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fchmod(guard.fd(), mode) != 0) return std::unexpected(hvlib::platform::os_error(errno));
    // Syncing and closing come before the rename, so the rename only publishes a text already
    // written and synced; a failed close still counts as a failed save.
    if (auto synced = hvlib::platform::sync_file(guard.fd()); !synced) return synced;
    if (guard.close_fd() != 0) return std::unexpected(hvlib::platform::os_error(errno));
    if (::rename(temp.c_str(), file.c_str()) != 0) return std::unexpected(hvlib::platform::os_error(errno));
    guard.dismiss();
    return {};
}

} // namespace

Preferences parse_preferences(std::string_view text) {
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error&) {
        return {};
    }
    Preferences preferences;
    for (auto [key, field] :
         {std::pair{"language", &preferences.language}, std::pair{"font", &preferences.font}}) {
        const toml::node* node = table.get(key);
        if (!node) continue;
        const auto* value = node->as_string();
        // A present key of another type, e.g. font = 11, discards both values, including a
        // language string already read.
        if (!value) return {};
        *field = value->get();
    }
    return preferences;
}

hvlib::Result<std::string> format_preferences(const Preferences& preferences) {
    std::string out;
    if (auto ok = append_line(out, "language", preferences.language); !ok) return std::unexpected(ok.error());
    if (auto ok = append_line(out, "font", preferences.font); !ok) return std::unexpected(ok.error());
    return out;
}

PreferenceStore load_preferences_from(const std::filesystem::path& file) {
    PreferenceStore store{file, {}};
    // A read failure keeps the unset defaults but also keeps the path, so a later save creates the
    // file.
    if (auto text = read_file(file)) store.preferences = parse_preferences(*text);
    return store;
}

PreferenceStore load_preferences() {
    auto path = hvlib::path::get_path("c_preference");
    if (!path) return PreferenceStore{std::unexpected(path.error()), {}};
    return load_preferences_from(*path);
}

std::optional<std::string> get_preference(const PreferenceStore& store, PreferenceKey key) {
    return key == PreferenceKey::Font ? store.preferences.font : store.preferences.language;
}

void set_preference(PreferenceStore& store, PreferenceKey key, std::optional<std::string> value) {
    (key == PreferenceKey::Font ? store.preferences.font : store.preferences.language) = std::move(value);
}

hvlib::Result<void> save_preferences(const PreferenceStore& store) {
    if (!store.path) return std::unexpected(store.path.error());
    auto text = format_preferences(store.preferences);
    if (!text) return std::unexpected(text.error());
    return write_file_replacing(*store.path, *text);
}

} // namespace hvui::pref
