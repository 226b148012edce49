/*
 * Tests the desktop helpers that turn a path into its parent folder or a file URI, and that ask a
 * file manager to show an item. show_in_file_manager takes the bus name to call and a fallback
 * opener. That lets the tests put FakeFileManager on the session bus under a name unique to the
 * process and record either the ShowItems calls it receives or the URIs the fallback opens. When
 * nobody owns the name, the fallback opens the URI of the item's parent folder; a path with no
 * parent opens nothing.
 */
#include "hvui/src/desktop.hpp"
#include "hvui/tests/pump.hpp"

#include <giomm/dbusconnection.h>
#include <giomm/dbusintrospection.h>
#include <giomm/dbusownname.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hvui::desktop::file_uri;
using hvui::desktop::parent_folder;
using hvui::test::pump_until;
using Names = std::vector<std::string>;

// Trailing slashes, even doubled ones, are dropped before the parent is taken, so a path ending in
// dir/ gives the folder above dir. The root and the empty path have no parent, and a bare name's
// parent is '.'.
TEST(ParentFolder, IsTheFolderThatHoldsTheItemATrailingSlashIgnored) {
    const struct {
        const char* path;
        std::optional<fs::path> parent;
    } cases[] = {
        {"/home/alice/ws/a.txt", fs::path("/home/alice/ws")},
        {"/home/alice/ws/dir/", fs::path("/home/alice/ws")},
        {"/home/alice/ws/dir//", fs::path("/home/alice/ws")},
        {"/a", fs::path("/")},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"a.txt", fs::path(".")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
}

TEST(FileUri, EscapesWhatAnAddressCannotHold) {
    // Space, # and ? become %20, %23 and %3F, and the second case shows that .. segments are
    // resolved before the URI is built.
    EXPECT_EQ(file_uri("/tmp/some dir/a#1?.txt"), "file:///tmp/some%20dir/a%231%3F.txt");
    EXPECT_EQ(file_uri("/tmp/x/../y"), "file:///tmp/y");
}

// A file manager on the session bus under a name of the test's own.
class FakeFileManager {
  public:
    // The constructor connects synchronously to the session bus, registers one object that exports
    // ShowItems, then requests the name. owned turns true only later, in the callback, once the
    // bus grants the name, so tests must pump until then.
    explicit FakeFileManager(std::string name) : m_name(std::move(name)) {
        m_bus = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
        auto node = Gio::DBus::NodeInfo::create_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
            "<arg type='s' name='StartupId' direction='in'/></method>"
            "</interface></node>");
        // Each ShowItems call appends one entry per URI, made of the object path, the method and
        // the URI joined by spaces; StartupId is ignored and the reply carries no values.
        m_vtable = std::make_unique<Gio::DBus::InterfaceVTable>(
            [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                   const Glib::ustring& path, const Glib::ustring&, const Glib::ustring& method,
                   const Glib::VariantContainerBase& parameters,
                   const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
                Glib::Variant<std::vector<Glib::ustring>> uris;
                parameters.get_child(uris, 0);
                for (const auto& uri : uris.get())
                    calls.push_back(path + " " + method + " " + uri);
                invocation->return_value(Glib::VariantContainerBase());
            });
        m_object =
            m_bus->register_object("/org/freedesktop/FileManager1", node->lookup_interface(), *m_vtable);
        m_owner = Gio::DBus::own_name(
            Gio::DBus::BUS_TYPE_SESSION, m_name, {},
            [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&) { owned = true; }, {});
    }
    // Releases the name and the object that the constructor registered.
    ~FakeFileManager() {
        Gio::DBus::unown_name(m_owner);
        m_bus->unregister_object(m_object);
    }

    const std::string& name() const { return m_name; }
    bool owned = false;
    Names calls;

  private:
    std::string m_name;
    Glib::RefPtr<Gio::DBus::Connection> m_bus;
    std::unique_ptr<Gio::DBus::InterfaceVTable> m_vtable;
    guint m_object = 0;
    guint m_owner = 0;
};

// Appending the process id keeps separate test processes on one session bus from asking for the
// same name.
std::string unique_name(const char* what) {
    return std::string("org.halvern.test.") + what + std::to_string(::getpid());
}

TEST(ShowInFileManager, AsksTheFileManagerToShowTheItemAndOpensNothingItself) {
    FakeFileManager manager(unique_name("FileManager"));
    // Calls made before the name is owned would reach nobody and take the fallback instead.
    ASSERT_TRUE(pump_until([&] { return manager.owned; }));
    Names opened;
    hvui::desktop::show_in_file_manager(
        "/tmp/some dir/a.txt", [&](const std::string& uri) { opened.push_back(uri); }, manager.name());
    hvui::desktop::show_in_file_manager(
        "/tmp/some dir/sub/", [&](const std::string& uri) { opened.push_back(uri); }, manager.name());
    ASSERT_TRUE(pump_until([&] { return manager.calls.size() == 2; }));
    // The folder's trailing slash is gone from the second URI and the space is escaped in both.
    // opened stays empty because the fallback is used only when nobody owns the name.
    EXPECT_EQ(manager.calls, (Names{"/org/freedesktop/FileManager1 ShowItems file:///tmp/some%20dir/a.txt",
                                    "/org/freedesktop/FileManager1 ShowItems file:///tmp/some%20dir/sub"}));
    EXPECT_TRUE(opened.empty());
}

// Nobody owns this name, so the call falls back to opening the parent folder, which arrives
// through the loop, hence the pump.
TEST(ShowInFileManager, WithoutAFileManagerOpensTheFolderThatHoldsTheItem) {
    Names opened;
    hvui::desktop::show_in_file_manager(
        "/tmp/some dir/a.txt", [&](const std::string& uri) { opened.push_back(uri); }, unique_name("Nobody"));
    ASSERT_TRUE(pump_until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, Names{"file:///tmp/some%20dir"});
}

TEST(ShowInFileManager, APathWithoutAFolderShowsNothing) {
    Names opened;
    // Neither path has a parent folder, so nothing is opened; pump_pending runs whatever is
    // queued, so a late fallback would still show up.
    for (const char* path : {"", "/"})
        hvui::desktop::show_in_file_manager(
            path, [&](const std::string& uri) { opened.push_back(uri); }, unique_name("Nobody"));
    hvui::test::pump_pending();
    EXPECT_TRUE(opened.empty());
}

} // namespace
