#include "hvui/tests/pending_tab_fixture.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtkmm/button.h>
#include <regex>
#include <sstream>

// A drop onto the pending tab, made with the pointer as a hand makes it, in a
// window that a window manager placed and never told where: the toolkit then
// believes the window stands where it asked to stand. The drop must still land
// on the row under the pointer.
namespace {

using hvui::test::PendingTabTest;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using namespace std::chrono_literals;

class PendingDropTest : public PendingTabTest {
  protected:
    void SetUp() override {
        PendingTabTest::SetUp();
        m_display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    }

    void TearDown() override {
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        pump_pending();
        source.reset();
        PendingTabTest::TearDown();
        if (m_wm_frame != 0) XDestroyWindow(m_display, m_wm_frame);
        XFlush(m_display);
    }

    // Does what a reparenting window manager does when it puts a new window
    // in its frame and places the frame: the window itself hears nothing of
    // where it went.
    void place_frame_unannounced(int x, int y) {
        const Window client = gdk_x11_window_get_xid(frame->get_window()->gobj());
        const Window root = DefaultRootWindow(m_display);
        m_wm_frame = XCreateSimpleWindow(m_display, root, 0, 0, 1000, 700, 0, 0, 0);
        XMapRaised(m_display, m_wm_frame);
        XReparentWindow(m_display, client, m_wm_frame, 0, 0);
        // The mark by which drags find the window inside its frame.
        const Atom wm_state = XInternAtom(m_display, "WM_STATE", False);
        const long state[2] = {1 /* normal */, 0};
        XChangeProperty(m_display, client, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        // The display is the toolkit's own connection: once it is in sync,
        // the events these made are queued for the toolkit, which takes them.
        XSync(m_display, False);
        pump_pending();
        XMoveWindow(m_display, m_wm_frame, x, y);
        XSync(m_display, False);
        pump_pending();
    }

    // A small window elsewhere from which the paths can be dragged.
    void show_source(std::vector<std::string> paths) {
        source = std::make_unique<Gtk::Window>();
        source->move(1200, 50);
        source->set_default_size(120, 60);
        auto* button = Gtk::manage(new Gtk::Button("drag me"));
        button->drag_source_set({Gtk::TargetEntry("text/uri-list", Gtk::TargetFlags(0), 0)},
                                Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
        button->signal_drag_data_get().connect(
            [paths = std::move(paths)](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                       guint) {
                const auto uris = hvui::ui::treeview::encode_drag_paths(paths);
                std::vector<const gchar*> list;
                for (const auto& uri : uris)
                    list.push_back(uri.c_str());
                list.push_back(nullptr);
                gtk_selection_data_set_uris(data.gobj(), const_cast<gchar**>(list.data()));
            });
        button->signal_drag_begin().connect(
            [this](const Glib::RefPtr<Gdk::DragContext>&) { drag_began = true; });
        button->signal_drag_end().connect(
            [this](const Glib::RefPtr<Gdk::DragContext>&) { drag_ended = true; });
        button->signal_button_release_event().connect(
            [this](GdkEventButton*) {
                released_without_drag = true;
                return false;
            },
            false);
        source->add(*button);
        source->show_all();
        // Shown once the toolkit has heard from the display that it is.
        pump_until([this] {
            return source->get_mapped() &&
                   (gdk_window_get_state(source->get_window()->gobj()) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
        });
        source_button = button;
    }

    // Where a widget's point stands on the screen, as the display server knows it.
    static std::pair<int, int> on_screen(GdkWindow* window, int x, int y) {
        int ox = 0;
        int oy = 0;
        gdk_window_get_origin(window, &ox, &oy);
        return {ox + x, oy + y};
    }

    // Nothing of another test's windows stands above these.
    void raise_windows() {
        XRaiseWindow(m_display, m_wm_frame);
        gdk_window_raise(source->get_window()->gobj());
        XSync(m_display, False);
        pump_pending();
    }

    void pointer_to(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XFlush(m_display);
        pump_until([] { return false; }, 30ms);
    }

    // Drags from the source onto the middle of a row of the tab, the pointer
    // moving in steps as a hand moves it, and waits until the drag is over:
    // dropped or given up, or never begun and the release taken by the button.
    void drag_onto(const Gtk::TreeModel::iterator& row) {
        drag_began = drag_ended = released_without_drag = false;
        const auto alloc = source_button->get_allocation();
        const auto [sx, sy] =
            on_screen(source_button->get_window()->gobj(), alloc.get_x() + alloc.get_width() / 2,
                      alloc.get_y() + alloc.get_height() / 2);
        Gdk::Rectangle cell;
        tab->tree_view().get_cell_area(tab->tree_store()->get_path(row), *tab->tree_view().get_column(0),
                                       cell);
        const auto [tx, ty] = on_screen(tab->tree_view().get_bin_window()->gobj(), cell.get_x() + 40,
                                        cell.get_y() + cell.get_height() / 2);
        pointer_to(sx, sy);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        pump_until([] { return false; }, 50ms);
        for (int step = 1; step <= 4; ++step)
            pointer_to(sx - 5 * step, sy + 5 * step);
        for (int step = 1; step <= 10; ++step)
            pointer_to(sx + (tx - sx) * step / 10, sy + (ty - sy) * step / 10);
        pointer_to(tx + 1, ty);
        pointer_to(tx, ty);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        EXPECT_TRUE(pump_until([this] { return drag_began ? drag_ended : released_without_drag; }, 60s))
            << "the drag did not end";
    }

    std::unique_ptr<Gtk::Window> source;
    Gtk::Button* source_button = nullptr;
    bool drag_began = false;
    bool drag_ended = false;
    bool released_without_drag = false;

  private:
    Display* m_display = nullptr;
    Window m_wm_frame = 0;
};

TEST_F(PendingDropTest, ADropLandsOnThePendingUnderThePointerInAWindowNeverMoved) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    const auto b = own_pending();
    server().open_file(a, "//depot/a.txt");
    refresh();

    place_frame_unannounced(0, 150);
    int believed_x = 0;
    int believed_y = 0;
    gdk_window_get_position(frame->get_window()->gobj(), &believed_x, &believed_y);
    const auto [true_x, true_y] = on_screen(frame->get_window()->gobj(), 0, 0);
    ASSERT_EQ(true_y - believed_y, 150) << "the window does not know where it stands";

    show_source({"//depot/a.txt"});
    // NOTE: the display is shared with other tests, whose windows and pointer
    // grabs may take a drag; a drag that brought no drop to the tab at all is
    // made again. One that did must have landed right.
    int drops = 0;
    auto counted = tab->tree_view().signal_drag_drop().connect(
        [&drops](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
            ++drops;
            return false;
        },
        false);
    testing::internal::CaptureStdout();
    for (int attempt = 0; attempt < 5 && drops == 0; ++attempt) {
        raise_windows();
        drag_onto(pending_iter(b));
    }
    counted.disconnect();
    settle();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(drops, 1);
    // The drop says where it looks for its row: a point of that row.
    std::vector<std::pair<int, int>> positions;
    const std::regex line("drop position --> (-?[0-9]+), (-?[0-9]+)");
    std::istringstream lines(printed);
    for (std::string text; std::getline(lines, text);)
        if (std::smatch m; std::regex_match(text, m, line))
            positions.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
    ASSERT_EQ(positions.size(), 1u) << printed;
    int bin_x = 0;
    int bin_y = 0;
    tab->tree_view().convert_widget_to_bin_window_coords(positions[0].first, positions[0].second, bin_x,
                                                         bin_y);
    Gdk::Rectangle row;
    tab->tree_view().get_background_area(tab->tree_store()->get_path(pending_iter(b)),
                                         *tab->tree_view().get_column(0), row);
    EXPECT_GE(bin_y, row.get_y()) << printed;
    EXPECT_LT(bin_y, row.get_y() + row.get_height()) << printed;
    EXPECT_EQ(server().opened_files(b).count("//depot/a.txt"), 1u);
    EXPECT_EQ(server().opened_files(a).count("//depot/a.txt"), 0u);
}

} // namespace
