/*
 * Fixture for the workspace chooser tests. Each test starts as the logged-in user demo, with a
 * ticket from the fake server and a login entry that already holds the text typed. add_workspaces
 * seeds the server, and open_chooser opens the chooser for that entry and settles the loop until
 * its list has loaded. The static helpers read rows, select rows and send pointer presses to the
 * chooser's list. A chosen name is written into the entry, so tests compare it with typed to tell
 * whether anything was chosen.
 */
#pragma once

#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/login/workspace_chooser.hpp"
#include "hvui/tests/login_fixture.hpp"
#include "hvui/tests/pointer.hpp"

#include <algorithm>
#include <gtkmm/entry.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hvui::test {

// The workspace chooser and editor of a logged-in demo user.
class WorkspaceChooserTest : public LoginTest {
  protected:
    void SetUp() override {
        LoginTest::SetUp();
        ticket = server->login("demo");
        entry = std::make_shared<Gtk::Entry>();
        // A known starting text lets a test tell a chosen name apart from no change at all.
        entry->set_text("typed");
    }

    // The workspace is empty because the chooser is opened before one is picked; the ticket from
    // SetUp serves as the uid.
    hvui::LoginInfo login() const { return {server->address(), "demo", "", ticket}; }

    // Workspaces of demo, in the order the server keeps them.
    void add_workspaces(const std::vector<std::string>& names) {
        // Each root is /tmp/ followed by the name, and the order of the calls is the order the
        // server lists them in.
        for (const auto& name : names)
            server->add_workspace(name, "demo", "/tmp/" + name);
    }

    hvui::ui::login::WorkspaceChooser open_chooser() {
        auto chooser = hvui::ui::login::open_workspace_chooser(login(), entry);
        settle();
        // The chooser becomes visible only after its list arrives, so a hidden window here means
        // the load failed or has not finished.
        EXPECT_TRUE(chooser.window->get_visible()) << "the list did not load";
        return chooser;
    }

    static std::vector<std::string> names_in(const hvui::ui::login::WorkspaceChooser& chooser) {
        std::vector<std::string> names;
        for (const auto& row : chooser.list_view->get_model()->children())
            names.push_back(row.get_value(hvui::ui::login::workspace_columns().name));
        return names;
    }

    static void select_row(const hvui::ui::login::WorkspaceChooser& chooser, int index) {
        chooser.list_view->get_selection()->select(Gtk::TreeModel::Path(std::to_string(index)));
    }

    static std::optional<int> selected_row(const hvui::ui::login::WorkspaceChooser& chooser) {
        auto selected = chooser.list_view->get_selection()->get_selected();
        if (!selected) return std::nullopt;
        // The first index of the path, which in this flat list is the row number.
        return chooser.list_view->get_model()->get_path(selected)[0];
    }

    // A press of `button` on the list at the middle of row `index`, or below
    // every row when there is no index, as the pointer would send it.
    static bool press_on_list(const hvui::ui::login::WorkspaceChooser& chooser, guint button,
                              std::optional<int> index, GdkEventType type = GDK_BUTTON_PRESS) {
        auto& view = *chooser.list_view;
        Gdk::Rectangle cell;
        // Row 0's cell area gives the top of the rows and their height; every row is taken to be
        // this tall.
        view.get_cell_area(Gtk::TreeModel::Path("0"), *view.get_column(0), cell);
        // At least 1, so the offsets below stay distinct even when the cell has no height yet.
        const int row_height = std::max(cell.get_height(), 1);
        // With a cell at y 0 and a height of 20, index 1 gives 20 + 10 = 30, the middle of row 1.
        // With no index and 3 rows it gives 20 × 5 = 100, two rows past the last one.
        const double y = index ? cell.get_y() + row_height * (*index) + row_height / 2.0
                               : cell.get_y() + row_height * (names_in(chooser).size() + 2);
        // x is 10 pixels in from the left. The result says whether the list's handler consumed the
        // press, and the pump lets any follow-up run.
        const bool consumed = press_on_rows(view, button, 10, y, type);
        pump_pending();
        return consumed;
    }

    static void set_text(Gtk::TextView& view, const std::string& text) { view.get_buffer()->set_text(text); }
    static std::string text_of(Gtk::TextView& view) { return view.get_buffer()->get_text(); }

    std::string ticket;
    std::shared_ptr<Gtk::Entry> entry;
};

} // namespace hvui::test
