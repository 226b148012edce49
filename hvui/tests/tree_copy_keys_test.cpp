#include "hvui/tests/file_tree_fixture.hpp"
#include "hvui/tests/pump.hpp"

#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>

// The copy keys of a tree put the selected paths on the clipboard. The
// clipboard is the display's, shared by every program on it, so this runs
// alone.
namespace {

using hvui::test::FileTreeTest;
using hvui::test::pump_until;

TEST_F(FileTreeTest, CtrlCCopiesTheSelectedPathsWhateverLockKeysAreOn) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());

    auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
    clipboard->set_text("before");
    arc().view().get_selection()->unselect_all();
    key(arc(), GDK_KEY_c, GDK_CONTROL_MASK);
    EXPECT_EQ(clipboard->wait_for_text(), "before"); // nothing selected: the clipboard stays
    select(arc(), {"//depot/", "//depot/a.txt"});
    key(arc(), GDK_KEY_C, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_EQ(clipboard->wait_for_text(), "before");
    key(arc(), GDK_KEY_C, GDK_CONTROL_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK); // Caps and Num Lock on
    EXPECT_EQ(clipboard->wait_for_text(), "//depot/\n//depot/a.txt");
}

} // namespace
