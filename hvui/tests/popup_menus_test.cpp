/*
 * Checks two pop-up menus. With no history, the login window's history button pops up a visible
 * menu with no items. A right press on the workspace chooser's list pops up a single New item: on
 * a row the selection is kept, and below the rows it is cleared.
 */
#include "hvui/tests/login_fixture.hpp"
#include "hvui/tests/workspace_chooser_fixture.hpp"

#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

// Pop-up menus take the display's pointer grab, which only one program on a
// display holds at a time: these tests run alone (see CMakeLists.txt).
namespace {

using namespace hvui;
using hvui::test::LoginWindowTest;
using hvui::test::menu_item_labels;
using hvui::test::pump_pending;
using hvui::test::WorkspaceChooserTest;

TEST_F(LoginWindowTest, AnEmptyHistoryLeavesTheEntriesEmptyAndPopsUpAnEmptyMenu) {
    open_login_window();
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"", "", ""}));
    window->history_btn->clicked();
    pump_pending();
    ASSERT_NE(window->keep->history_menu, nullptr);
    EXPECT_TRUE(window->keep->history_menu->get_visible());
    EXPECT_TRUE(menu_item_labels(*window->keep->history_menu).empty());
}

TEST_F(WorkspaceChooserTest, ARightClickPopsUpNewAndKeepsOrClearsTheSelection) {
    add_workspaces({"one", "two"});
    auto chooser = open_chooser();
    select_row(chooser, 0);

    // press_on_list takes the button (3, the right one) and a row index, or nullopt for the space
    // below the rows.
    EXPECT_TRUE(press_on_list(chooser, 3, 1)) << "the right press is consumed";
    EXPECT_EQ(selected_row(chooser), 0) << "on a row the selection stays";
    ASSERT_NE(chooser.keep->context_menu, nullptr);
    auto items = chooser.keep->context_menu->get_children();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(items[0])->get_label(), "New");
    EXPECT_TRUE(chooser.keep->context_menu->get_visible());
    // Each menu is popped down before the next press, which lets go of its grab.
    chooser.keep->context_menu->popdown();

    EXPECT_TRUE(press_on_list(chooser, 3, std::nullopt));
    EXPECT_EQ(selected_row(chooser), std::nullopt) << "below the rows the selection is cleared";
    chooser.keep->context_menu->popdown();
}

} // namespace
