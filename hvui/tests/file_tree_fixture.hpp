#pragma once

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/treeview/tree_notebook.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "testsupport/server_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace hvui::test {

using namespace hvui::ui::treeview;

// Whether the printed text is these lines, each matching its pattern; with
// `more`, further lines may follow them.
inline testing::AssertionResult printed_lines(const std::string& printed,
                                              const std::vector<std::string>& patterns, bool more) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < printed.size();) {
        const auto end = printed.find('\n', at);
        lines.push_back(printed.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? printed.size() : end + 1;
    }
    const bool count_ok = more ? lines.size() >= patterns.size() : lines.size() == patterns.size();
    bool ok = count_ok;
    for (std::size_t i = 0; ok && i < patterns.size(); ++i)
        ok = std::regex_match(lines[i], std::regex(patterns[i]));
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "printed:\n" << printed;
}

// A time that passed, as the debug lines write it.
inline const std::string k_elapsed_pattern = "[0-9]+(\\.[0-9]{1,9})?(ns|µs|ms|s)";

// The tree panel of a logged-in user in a window of its own, as the main
// window holds it, against the test server.
class FileTreeTest : public hvtest::ServerTest {
  protected:
    using Iter = Gtk::TreeModel::iterator;

    void SetUp() override {
        ServerTest::SetUp();
        hvui::i18n::set_current_locale("en");
        server().submit_file("//depot/a.txt", "alpha");
        server().submit_file("//depot/sub/b.txt", "beta");
        server().submit_file("//top.txt", "top");
        write_local("//depot/a.txt", "alpha");
        write_local("//depot/sub/b.txt", "beta");
        write_local("//local-only.txt", "mine");
    }
    void TearDown() override {
        panel.reset();
        window.reset();
        pump_until([] { return hvui::request::running_workers() == 0; });
        hvui::test::pump_pending();
        ServerTest::TearDown();
    }

    void open_panel(TreeDialogs dialogs = {}) {
        auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
        std::move(receiver).attach([this](hvui::app::AppMsg message) { messages.push_back(message); });
        panel = TreeNotebook::build(
            hvui::ui::treeview::TreePanelContext{hvui::LoginInfo{address(), user(), workspace(), uid()},
                                                 path_entry, status_label, sender, desktop},
            std::move(dialogs));
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(600, 600);
        keep_away_from_pointer(*window, 600);
        window->add(panel->root());
        window->show_all();
        ASSERT_TRUE(pump_until([&] { return panel->notebook().get_n_pages() == 2; }));
        // Rows go in a slice at a time: the first answers are in once a
        // tree shows rows and has none left to put in.
        ASSERT_TRUE(pump_until([&] {
            return !names(arc(), "//").empty() && !names(ws(), root_text()).empty() && !arc().applying() &&
                   !ws().applying();
        }));
    }

    // Places a window, `width` wide, where the display's pointer does not
    // rest: the pointer is shared by every test on the display, and a tree
    // under it would be asked for its tooltips by chance.
    static void keep_away_from_pointer(Gtk::Window& window, int width) {
        GdkDisplay* display = gdk_display_get_default();
        int x = 0;
        int y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
        window.move(x < width + 100 ? width + 200 : 0, 0);
    }

    FileTree& arc() { return *panel->tree("arc"); }
    FileTree& ws() { return *panel->tree("workspace"); }
    std::string root_text() { return ws().workspace().root; }

    // The names of a folder's rows in view order; "?" for a missing folder.
    static std::vector<std::string> names(FileTree& tree, const std::string& folder) {
        auto row = tree.find_row(folder);
        if (!row) return {"?"};
        std::vector<std::string> all;
        const auto children = *row ? (**row)->children() : tree.store()->children();
        for (const auto& child : children)
            all.push_back(child.get_value(tree.columns().name));
        return all;
    }
    static Iter row_of(FileTree& tree, const std::string& path) {
        auto row = tree.find_row(path);
        EXPECT_TRUE(row && *row) << path;
        return row && *row ? **row : Iter();
    }
    void expand(FileTree& tree, const std::string& folder) {
        tree.view().expand_row(tree.store()->get_path(row_of(tree, folder)), false);
    }
    void select(FileTree& tree, const std::vector<std::string>& paths) {
        auto selection = tree.view().get_selection();
        selection->unselect_all();
        for (const auto& path : paths)
            selection->select(row_of(tree, path));
    }
    // Presses a mouse button on a row as the pointer would.
    bool press(FileTree& tree, const std::string& path, guint button, GdkEventType type = GDK_BUTTON_PRESS,
               guint state = 0, guint32 time = GDK_CURRENT_TIME) {
        settle(); // the view lays out its rows first
        Gdk::Rectangle area;
        tree.view().get_cell_area(tree.store()->get_path(row_of(tree, path)), *tree.view().get_column(0),
                                  area);
        return press_at(tree, area.get_x() + 2, area.get_y() + area.get_height() / 2.0, button, type, state,
                        time);
    }
    // Presses a mouse button below the last row.
    bool press_beside_rows(FileTree& tree, guint button) {
        settle();
        return press_at(tree, 2, tree.view().get_bin_window()->get_height() - 2, button, GDK_BUTTON_PRESS, 0,
                        GDK_CURRENT_TIME);
    }
    // A button event at (x, y) of the view's rows.
    static bool press_at(FileTree& tree, double x, double y, guint button, GdkEventType type, guint state,
                         guint32 time) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(tree.view().get_bin_window()->gobj()));
        event->button.button = button;
        event->button.state = state;
        event->button.x = x;
        event->button.y = y;
        event->button.time = time;
        gdk_event_set_device(event,
                             gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        const bool handled = gtk_widget_event(GTK_WIDGET(tree.view().gobj()), event);
        gdk_event_free(event);
        return handled;
    }
    bool key(FileTree& tree, guint keyval, guint state) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(tree.view().get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event,
                             gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        tree.view().grab_focus();
        const bool handled = gtk_widget_event(GTK_WIDGET(tree.view().gobj()), event);
        gdk_event_free(event);
        return handled;
    }
    // Waits until every request of the trees has been answered and what the
    // answers brought is in the rows. A worker hands its answer over before it
    // counts as ended; an answer taken in may start further requests.
    bool settle() {
        return pump_until([this] {
            if (!hvui::test::settle_requests()) return false;
            for (const char* name : {"arc", "workspace"})
                if (const auto tree = panel ? panel->tree(name) : nullptr; tree && tree->applying())
                    return false;
            return true;
        });
    }

    // The first widget of type W under `root` for which `pick` holds.
    template <class W> static W* find_widget(Gtk::Widget& root, const std::function<bool(W&)>& pick) {
        if (auto* found = dynamic_cast<W*>(&root); found != nullptr && pick(*found)) return found;
        if (auto* container = dynamic_cast<Gtk::Container*>(&root))
            for (auto* child : container->get_children())
                if (auto* found = find_widget<W>(*child, pick)) return found;
        return nullptr;
    }
    // The shown top-level window with this title.
    static Gtk::Window* window_titled(const std::string& title) {
        for (auto* shown : Gtk::Window::list_toplevels())
            if (shown->get_visible() && shown->get_title() == title) return shown;
        return nullptr;
    }
    bool release(FileTree& tree, const std::string& path, guint state) {
        return press(tree, path, 1, GDK_BUTTON_RELEASE, state);
    }

    // Every modal dialog is answered at once; the test reads what it said.
    hvui::test::ScriptedModalRunner modal;
    std::shared_ptr<Gtk::Entry> path_entry = std::make_shared<Gtk::Entry>();
    std::shared_ptr<Gtk::Label> status_label = std::make_shared<Gtk::Label>();
    std::shared_ptr<hvui::test::RecordingDesktop> desktop = std::make_shared<hvui::test::RecordingDesktop>();
    std::vector<hvui::app::AppMsg> messages;
    std::shared_ptr<TreeNotebook> panel;
    std::unique_ptr<Gtk::Window> window;
};

} // namespace hvui::test
