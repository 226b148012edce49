// Clicks on the administration window's permissions, made as a hand makes
// them: the pointer moves onto the row, which gives the window the keyboard
// on a display without a window manager, and each click carries the modifier
// bits of the keys held and the lock keys on. The level choice that opens
// takes the display's grab.

#include "hvui/tests/admin_fixture.hpp"
#include "hvui/tests/real_pointer.hpp"

#include <gtkmm/window.h>

namespace {

using hvtest::Command;
using hvui::test::AdminTest;
using hvui::test::click_on_rows;
using hvui::test::pump_until;
using hvui::test::RealPointer;

class PermissionLevelClickTest : public AdminTest {
  protected:
    // A left click on the row `path` in `column` with the modifier bits
    // `state`, once the pointer is there and the window has the keyboard: the
    // list changes its selection only then.
    void click(Gtk::TreeView& view, const std::string& path, int column, guint state) {
        const auto [x, y] = point_on(view, path, column);
        m_pointer.move_to(
            RealPointer::on_screen(view.get_bin_window()->gobj(), static_cast<int>(x), static_cast<int>(y)));
        auto* window = dynamic_cast<Gtk::Window*>(view.get_toplevel());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(pump_until([window] { return window->is_active(); }))
            << "the window never took the keyboard";
        click_on_rows(view, 1, x, y, state);
    }

    RealPointer m_pointer;
};

// A left click on the level of one of several selected entries opens the
// level choice and keeps them all selected, whatever Num Lock and Caps Lock.
// The entries are selected with a click and a Control-click, and the level
// clicked is of the entry clicked first: the cursor is on the other one, and
// the list itself would take that click to select its entry alone.
TEST_F(PermissionLevelClickTest, ClickingTheLevelOfASelectedEntryOpensTheChoiceWithLockKeysOn) {
    server->add_privilege("dev", "Read", "//a/");
    server->add_privilege("dev", "Read", "//b/");
    server->add_privilege("qa", "Write", "//c/");
    auto window = open_admin(boss());
    auto& view = window->permissions.tree_view;
    const int group_column = 0;
    const int level_column = 1;
    struct Case {
        std::string name;
        guint state;
    };
    const std::vector<Case> cases = {
        {"no lock key", 0},
        {"num lock", GDK_MOD2_MASK},
        {"caps lock", GDK_LOCK_MASK},
        {"both", GDK_MOD2_MASK | GDK_LOCK_MASK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click(view, "2", group_column, c.state);
        click(view, "0", group_column, GDK_CONTROL_MASK | c.state);
        ASSERT_EQ(view.get_selection()->count_selected_rows(), 2);
        click(view, "2", level_column, c.state);
        Gtk::TreeModel::Path cursor;
        Gtk::TreeViewColumn* column = nullptr;
        view.get_cursor(cursor, column);
        EXPECT_EQ(cursor.to_string(), "2");
        EXPECT_EQ(column, view.get_column(level_column));
        EXPECT_FALSE(view.get_children().empty()) << "the level choice is open";
        EXPECT_EQ(view.get_selection()->count_selected_rows(), 2);
        // The choice closes without a change before the next case.
        view.set_cursor(Gtk::TreeModel::Path("1"));
        hvui::test::pump_pending();
    }
    EXPECT_EQ(count_of(Command::EditPrivilege), 0u);
}

} // namespace
