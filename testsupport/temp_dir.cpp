/*
 * Makes a uniquely named folder under the system's temporary folder and deletes it, with
 * everything in it, when the owning TempDir is destroyed or assigned over. A moved-from TempDir
 * holds an empty path, which remove() treats as nothing to do.
 */
#include "testsupport/temp_dir.hpp"

#include "hvlib/src/platform/system.hpp"

#include <cerrno>
#include <cstdlib>

namespace hvtest {

hvlib::Result<TempDir> TempDir::create(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return hvlib::fail(ec.message());
    // mkdtemp fills in the six trailing X characters in place, so afterwards pattern holds the
    // path of the folder it made.
    std::string pattern = (base / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(hvlib::platform::os_error(errno));
    return TempDir(std::filesystem::path(pattern));
}

TempDir::~TempDir() {
    remove();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

void TempDir::remove() {
    if (m_path.empty()) return;
    std::error_code ec;
    // Files a client made read-only must become writable before they can go
    // from folders that are themselves read-only.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A failed walk or a failed permission change ends the loop early; remove_all is still
        // tried afterwards.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
    m_path.clear();
}

} // namespace hvtest
