/*
 * Tests which key presses count as edit keys and how the main window routes them. is_edit_key is
 * checked against a table of keys and modifier states. The fixture test then presses Control with
 * each key on the window. A focused entry edits its own text, while with no focus Control+C
 * reaches the tree's copy of the selected paths.
 */
#include "hvui/src/app/actions.hpp"
#include "hvui/tests/main_window_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>

namespace {

using hvui::test::MainWindowTest;
using hvui::test::press_key;
using hvui::test::pump_pending;

// Only Control may be held: Caps Lock and Num Lock (Mod2) are ignored and an uppercase keyval
// still counts, but adding Shift or Alt (Mod1) rejects the key.
TEST(EditKey, OnlyTheFourKeysWithControlAlone) {
    const auto control = GDK_CONTROL_MASK;
    struct Case {
        guint key;
        int state;
        bool edit;
    } const cases[] = {
        {GDK_KEY_c, control, true},
        {GDK_KEY_x, control, true},
        {GDK_KEY_v, control, true},
        {GDK_KEY_a, control, true},
        {GDK_KEY_C, control, true},                 // with Caps Lock on
        {GDK_KEY_c, control | GDK_LOCK_MASK, true}, // Caps Lock is no modifier here
        {GDK_KEY_c, control | GDK_MOD2_MASK, true}, // nor is Num Lock
        {GDK_KEY_c, control | GDK_SHIFT_MASK, false},
        {GDK_KEY_c, control | GDK_MOD1_MASK, false},
        {GDK_KEY_c, 0, false},
        {GDK_KEY_q, control, false},
        {GDK_KEY_F5, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hvui::app::is_edit_key(c.key, static_cast<GdkModifierType>(c.state)), c.edit)
            << gdk_keyval_name(c.key) << " state " << c.state;
}

class EditKeys : public MainWindowTest {
  protected:
    void key(guint keyval) {
        press_key(window(), keyval, GDK_CONTROL_MASK);
        pump_pending();
    }

    // Takes the recorded calls and leaves the list empty; clear() is needed because a moved-from
    // vector is only left valid, not necessarily empty.
    std::vector<std::string> tree_calls() {
        auto calls = std::move(tree->calls);
        tree->calls.clear();
        return calls;
    }

    // wait_for_text blocks until the clipboard answers with its text.
    static std::string clipboard_text() { return Gtk::Clipboard::get()->wait_for_text(); }
};

TEST_F(EditKeys, InAFocusedEntryTheKeysEditItsTextAndElsewhereTheyAreTheWindows) {
    tree->selection = {"/home/alice/ws/notes.txt"};
    auto& entry = *main->path_entry;
    entry.set_text("//depot/a.txt");
    entry.grab_focus();
    pump_pending();
    (void)tree_calls();

    key(GDK_KEY_a);
    int start = 0;
    int end = 0;
    ASSERT_TRUE(entry.get_selection_bounds(start, end));
    // Control+A selects all 13 characters of "//depot/a.txt".
    EXPECT_EQ(std::pair(start, end), std::pair(0, 13));
    key(GDK_KEY_c);
    EXPECT_EQ(clipboard_text(), "//depot/a.txt");
    key(GDK_KEY_x);
    EXPECT_EQ(entry.get_text(), "");
    key(GDK_KEY_v);
    key(GDK_KEY_v);
    // Cut emptied the entry, and each paste inserts the clipboard text at the cursor, which gives
    // two copies.
    EXPECT_EQ(entry.get_text(), "//depot/a.txt//depot/a.txt");
    EXPECT_TRUE(tree_calls().empty()) << "the window's Copy did not run";

    // With no widget focused, the same key goes to the window's own Copy, which calls the tree.
    window().unset_focus();
    key(GDK_KEY_c);
    EXPECT_EQ(tree_calls(), std::vector<std::string>{"copy_selected_paths"});
}

} // namespace
