#include "hvui/src/desktop.hpp"

#include "hvlib/src/log.hpp"

#include <giomm/appinfo.h>
#include <giomm/dbusconnection.h>
#include <glibmm/convert.h>
#include <glibmm/variant.h>
#include <vector>

namespace hvui::desktop {

namespace fs = std::filesystem;

hvlib::Result<void> open_with_default_handler(const std::string& uri) {
    try {
        // A false return means no application claims the URI, so it becomes a failure with the URI
        // in its text.
        if (!Gio::AppInfo::launch_default_for_uri(uri)) return hvlib::fail("no handler for " + uri);
    } catch (const Glib::Error& e) {
        return hvlib::fail(e.what().raw());
    }
    return {};
}

std::optional<fs::path> parent_folder(std::string_view path) {
    std::string text(path);
    // Trailing slashes are stripped, but one character always stays, so "/" remains a root and
    // "/a//" becomes "/a".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.empty()) return std::nullopt;
    const fs::path item(text);
    // A path with no relative part, such as "/", has no parent to show.
    if (!item.has_relative_path()) return std::nullopt; // a root
    fs::path parent = item.parent_path();
    // A bare name like "a.txt" has an empty parent path, so the current directory "." is returned.
    if (parent.empty()) parent = ".";
    return parent;
}

std::optional<std::string> file_uri(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    try {
        // lexically_normal drops "." and ".." components without touching the disk; a path
        // filename_to_uri cannot convert throws, which gives an empty result.
        return Glib::filename_to_uri(absolute.lexically_normal().string());
    } catch (const Glib::Error&) {
        return std::nullopt;
    }
}

void show_in_file_manager(std::string_view path, OpenUri fallback, std::string service) {
    const auto folder = parent_folder(path);
    if (!folder) return;
    std::string item_text(path);
    // The same stripping as in parent_folder, so "/a/b/" is shown as the item "/a/b" inside the
    // folder "/a".
    while (item_text.size() > 1 && item_text.back() == '/')
        item_text.pop_back();
    const auto item_uri = file_uri(item_text);
    const auto folder_uri = file_uri(*folder);
    // Captured by value so that the D-Bus reply callback, which runs after this function has
    // returned, still holds the folder URI; it does nothing when the folder has no URI or no
    // fallback was given.
    auto open_folder = [fallback, folder_uri] {
        if (folder_uri && fallback) fallback(*folder_uri);
    };
    if (!item_uri) {
        open_folder();
        return;
    }
    Glib::RefPtr<Gio::DBus::Connection> bus;
    try {
        bus = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
    } catch (const Glib::Error& e) {
        hvlib::log::debug("hvui::desktop", "no session bus: " + e.what().raw());
    }
    if (!bus) {
        open_folder();
        return;
    }
    // ShowItems takes the list of item URIs and a startup id, passed empty here.
    const std::vector<Glib::ustring> uris = {*item_uri};
    const auto parameters = Glib::VariantContainerBase::create_tuple(
        {Glib::Variant<std::vector<Glib::ustring>>::create(uris), Glib::Variant<Glib::ustring>::create("")});
    // Returns at once; the reply lambda holds its own RefPtr to the bus, keeping it alive until
    // the answer arrives, and opens the folder when call_finish throws. `service` names the
    // destination on the bus.
    bus->call(
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems", parameters,
        [bus, open_folder](Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                bus->call_finish(result);
            } catch (const Glib::Error& e) {
                hvlib::log::debug("hvui::desktop", "file manager did not answer: " + e.what().raw());
                open_folder();
            }
        },
        service);
}

namespace {

class SystemDesktop final : public Desktop {
  public:
    // The Result is dropped on purpose: Desktop's contract ignores failures.
    void open_uri(const std::string& uri) override { (void)open_with_default_handler(uri); }
    void show_in_file_manager(std::string_view path) override {
        desktop::show_in_file_manager(path,
                                      [](const std::string& uri) { (void)open_with_default_handler(uri); });
    }
};

} // namespace

std::shared_ptr<Desktop> system_desktop() {
    return std::make_shared<SystemDesktop>();
}

} // namespace hvui::desktop
