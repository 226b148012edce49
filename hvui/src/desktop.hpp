#pragma once

#include "hvlib/src/error.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What the program asks of the desktop: show a local file or folder in the
// file manager, open a web address. Arguments always travel as a list, never
// through a shell, and a file itself is never opened.
namespace hvui::desktop {

inline constexpr std::string_view k_file_manager_service = "org.freedesktop.FileManager1";

using OpenUri = std::function<void(const std::string& uri)>;

// Opens the address with the desktop's default handler.
[[nodiscard]] hvlib::Result<void> open_with_default_handler(const std::string& uri);

// The folder that holds the path, a trailing "/" ignored: "/a/b/" and "/a/b"
// both give "/a". Nothing for an empty path or a root.
[[nodiscard]] std::optional<std::filesystem::path> parent_folder(std::string_view path);

// "file://" address of a local path (made absolute); nothing when it has none.
[[nodiscard]] std::optional<std::string> file_uri(const std::filesystem::path& path);

// Asks the file manager over D-Bus (ShowItems) to show the path selected in its
// folder. When that fails, `fallback` opens the folder that holds the path.
// Returns at once; the answer comes on the main loop.
void show_in_file_manager(std::string_view path, OpenUri fallback,
                          std::string service = std::string(k_file_manager_service));

class Desktop {
  public:
    virtual ~Desktop() = default;
    // Failures are ignored.
    virtual void open_uri(const std::string& uri) = 0;
    virtual void show_in_file_manager(std::string_view path) = 0;
};

// The running desktop session.
[[nodiscard]] std::shared_ptr<Desktop> system_desktop();

} // namespace hvui::desktop
