#include "hvui/src/app/shell_parts.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/tests/pump.hpp"

#include <gtest/gtest.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>
#include <string>

namespace {

Gtk::Window* toplevel_titled(const std::string& title) {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_title() == title && window->get_visible()) return window;
    return nullptr;
}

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
    ASSERT_EQ(toplevel_titled(title), nullptr);
    parts.open_preferences(Gtk::CssProvider::create());
    Gtk::Window* window = toplevel_titled(title);
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_TRUE(hvui::test::pump_until([&] { return !toplevel_exists(window); }));
}

TEST(DefaultShellParts, TheTreePanelAndTabsAreEmptyUntilTheirModulesFillThem) {
    const auto parts = hvui::app::default_shell_parts();
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    auto tree = parts.build_tree_panel(hvui::ui::treeview::TreePanelContext{{}, nullptr, nullptr, sender});
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->selected_paths().empty());
    auto tab = parts.build_tab(hvui::ui::tabs::TabKind::Pending, {}, sender);
    ASSERT_TRUE(tab);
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
    for (const char* key : {"erase_files__", "jump_to_bookshelf"}) {
        Gtk::Window* window = toplevel_titled(hvui::i18n::tr(key));
        ASSERT_NE(window, nullptr) << key;
        window->close();
        EXPECT_TRUE(hvui::test::pump_until([&] { return !toplevel_exists(window); })) << key;
    }
}

} // namespace
