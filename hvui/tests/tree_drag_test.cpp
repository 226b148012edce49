#include "hvlib/src/base64.hpp"
#include "hvui/tests/file_tree_fixture.hpp"
#include "hvui/tests/real_pointer.hpp"

// A drag made with the display's real pointer, from a row of the server's tree
// onto another row of the same tree.
namespace {

using namespace hvui::ui::treeview;
using hvui::test::FileTreeTest;
using hvui::test::pump_until;
using hvui::test::RealPointer;

// The middle of a row of the tree, on the screen.
std::pair<int, int> row_on_screen(FileTree& tree, const Gtk::TreeModel::iterator& row) {
    Gdk::Rectangle area;
    tree.view().get_cell_area(tree.store()->get_path(row), *tree.view().get_column(0), area);
    return RealPointer::on_screen(tree.view().get_bin_window()->gobj(), area.get_x() + 20,
                                  area.get_y() + area.get_height() / 2);
}

TEST_F(FileTreeTest, ADragOntoTheTreeItselfPrintsItsBeginAndDropLinesAndChangesNothing) {
    open_panel();
    ASSERT_TRUE(settle());
    FileTree& tree = arc();
    ASSERT_EQ(names(tree, "//"), (std::vector<std::string>{"depot", "top.txt"}));
    Glib::RefPtr<Gdk::DragContext> drag;
    bool dropped = false;
    auto began = tree.view().signal_drag_begin().connect(
        [&drag](const Glib::RefPtr<Gdk::DragContext>& context) { drag = context; });
    auto received = tree.view().signal_drag_data_received().connect(
        [&dropped](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData&, guint, guint) {
            dropped = true;
        });
    // The rows stand where they are drawn once the view has been drawn with them.
    bool drawn = false;
    auto draws = tree.view().signal_draw().connect(
        [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
            drawn = true;
            return false;
        },
        false);
    tree.view().queue_draw();
    ASSERT_TRUE(pump_until([&] { return drawn; }));
    draws.disconnect();
    const auto from = row_on_screen(tree, row_of(tree, "//top.txt"));
    const auto onto = row_on_screen(tree, row_of(tree, "//depot/"));

    testing::internal::CaptureStdout();
    RealPointer pointer;
    pointer.move_to(from);
    pointer.press(1);
    // Past the toolkit's threshold, the drag begins.
    for (int step = 1; step <= 8 && !drag; ++step)
        pointer.move_to({from.first + 4 * step, from.second});
    const bool begun = pump_until([&] { return static_cast<bool>(drag); });
    pointer.move_to(onto);
    // The tree, as the drop target, has answered that it takes the drag.
    const bool accepted = begun && pump_until([&] {
                              return gdk_drag_context_get_dest_window(drag->gobj()) != nullptr &&
                                     gdk_drag_context_get_selected_action(drag->gobj()) != 0;
                          });
    pointer.release(1);
    const bool done = accepted && pump_until([&] { return dropped; });
    settle();
    const std::string printed = testing::internal::GetCapturedStdout();
    began.disconnect();
    received.disconnect();
    ASSERT_TRUE(begun) << printed;
    ASSERT_TRUE(accepted) << printed;
    ASSERT_TRUE(done) << printed;

    const std::string& time = hvui::test::k_elapsed_pattern;
    EXPECT_TRUE(
        hvui::test::printed_lines(printed,
                                  {"left press, first part --> " + time + ", history message --> " + time,
                                   "begin drag", "dest_set info -------------------------------------> 0",
                                   "target ------------------------------------------> text/uri-list",
                                   "-->\\[\"" + hvlib::base64::encode("//top.txt") + "\"\\]"},
                                  false));

    // A drop onto a tree changes nothing.
    EXPECT_EQ(names(tree, "//"), (std::vector<std::string>{"depot", "top.txt"}));
    EXPECT_EQ(names(tree, "//depot/"), std::vector<std::string>{"Loading..."});
    EXPECT_EQ(tree.selected_paths(), std::vector<std::string>{"//top.txt"});
}

} // namespace
