/*
 * Checks that the default shell parts can be built and used without a running server. Each test
 * asks default_shell_parts for a fresh set, calls one of its openers or builders, and then finds
 * the resulting window among the toolkit's toplevels by its translated title. Each window is
 * closed, and the test pumps the main loop until the window is no longer listed as a toplevel.
 */
#include "hvui/src/app/shell_parts.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/tests/pump.hpp"

#include <gtest/gtest.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <string>

namespace {

// Returns the first visible toplevel whose title matches, or nullptr. A hidden window with the
// same title does not count, so a window that has been closed but not yet destroyed is not found
// again.
Gtk::Window* toplevel_titled(const std::string& title) {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_title() == title && window->get_visible()) return window;
    return nullptr;
}

// Compares addresses only and never dereferences a window, so it can be asked after the wanted
// window has been destroyed.
bool toplevel_exists(Gtk::Window* wanted) {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window == wanted) return true;
    return false;
}

TEST(DefaultShellParts, ThePreferencesItemOpensAWindowThatGoesOnceClosed) {
    const auto parts = hvui::app::default_shell_parts();
    ASSERT_TRUE(parts.open_preferences);
    ASSERT_TRUE(parts.desktop);
    EXPECT_FALSE(parts.log_setup.folders.empty());

    const std::string title = hvui::i18n::tr("preferences");
    // Checking first that no such window is open ensures the window found next was opened by this
    // call.
    ASSERT_EQ(toplevel_titled(title), nullptr);
    parts.open_preferences(Gtk::CssProvider::create());
    Gtk::Window* window = toplevel_titled(title);
    ASSERT_NE(window, nullptr);
    window->close();
    // Closing alone need not remove the window at once; the loop is pumped until the toplevel list
    // no longer holds it.
    EXPECT_TRUE(hvui::test::pump_until([&] { return !toplevel_exists(window); }));
}

TEST(DefaultShellParts, TheTreePanelHasNoPageWithoutItsWorkspaceAndTheTabsAreEmpty) {
    const auto parts = hvui::app::default_shell_parts();
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    auto tree = parts.build_tree_panel(hvui::ui::treeview::TreePanelContext{
        {}, std::make_shared<Gtk::Entry>(), std::make_shared<Gtk::Label>(), sender, nullptr});
    ASSERT_TRUE(tree);
    // No server to read the workspace from: the panel stays without pages.
    EXPECT_TRUE(hvui::test::pump_until([] { return hvui::request::running_workers() == 0; }));
    // Pumping after the workers end delivers the results they posted to the main loop before the
    // panel is asked anything.
    hvui::test::pump_pending();
    EXPECT_TRUE(tree->selected_paths().empty());
    // With no pages these calls only have to return; nothing is checked after them.
    tree->refresh_current_tree();
    tree->show_in_arc("//a");
    auto tab = parts.build_tab(hvui::ui::tabs::TabKind::Pending, {}, sender);
    ASSERT_TRUE(tab);
    // has_value() means the refresh succeeded, even though the builder was given an empty login.
    EXPECT_TRUE(tab->refresh().has_value());
}

TEST(DefaultShellParts, TheEraseAndBookshelfItemsOpenTheirDialogsWhichGoOnceClosed) {
    const auto parts = hvui::app::default_shell_parts();
    ASSERT_TRUE(parts.open_erase_dialog);
    ASSERT_TRUE(parts.open_bookshelf_dialog);
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    const hvui::LoginInfo login{"127.0.0.1:1", "alice", "ws", "ticket"};

    parts.open_erase_dialog(login, {"//depot/a.txt"}, sender);
    parts.open_bookshelf_dialog(login, sender);
    // Both dialogs are opened first, then each is found by its translated title, closed and waited
    // on in turn.
    for (const char* key : {"erase_files__", "jump_to_bookshelf"}) {
        Gtk::Window* window = toplevel_titled(hvui::i18n::tr(key));
        ASSERT_NE(window, nullptr) << key;
        window->close();
        EXPECT_TRUE(hvui::test::pump_until([&] { return !toplevel_exists(window); })) << key;
    }
}

} // namespace
