/*
 * Tests the workspace tab against the fake server. They cover refresh and its merge of rows by
 * name, the context menu built from the selection and the clicked row, the new and edit windows,
 * the details window and deletion. The fixture builds a WorkspaceTab whose folder picker returns
 * picked_folder and shows its page. In TearDown it drops the tab and closes every window titled
 * Workspace. Workspace windows are read through cell, which looks up a column and row in the
 * window's grid, so the helpers pin down the layout each window must have. Dialogs are recorded by
 * modal, which can be given its answer in advance.
 */
#include "hvclib/src/workspace.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_dialog.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_tab.hpp"
#include "hvui/tests/field_caption.hpp"
#include "hvui/tests/login_fixture.hpp"
#include "hvui/tests/tab_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace {

using hvui::test::pump_pending;
using hvui::test::pump_until;
using hvui::test::visible_windows_titled;
using hvui::ui::tabs::workspace::WorkspaceTab;

class WorkspaceTabTest : public hvui::test::TabTest {
  protected:
    void SetUp() override {
        TabTest::SetUp();
        // The picker returns whatever picked_folder holds when the folder button is pressed; it
        // stays empty unless a test sets it.
        tab = std::make_unique<WorkspaceTab>(login(), [this] { return picked_folder; });
        show_page(tab->root());
    }
    void TearDown() override {
        // The tab is dropped before its windows are closed, and the events that follow are drained
        // before the base fixture tears down.
        tab.reset();
        for (Gtk::Window* open : visible_windows_titled("Workspace"))
            open->close();
        pump_pending();
        TabTest::TearDown();
    }

    void refresh() {
        // A refresh that returns an error fails the test; settle then lets the reply update the
        // rows.
        ASSERT_TRUE(tab->refresh().has_value());
        settle();
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& item : tab->all_workspace_items())
            out.push_back(item.name);
        return out;
    }

    std::optional<hvtest::Workspace> on_server(const std::string& name) {
        // Reads the server's state directly and returns a copy of the named workspace, or nothing
        // if it is absent.
        return server().inspect([&](const hvtest::Repository& repo) -> std::optional<hvtest::Workspace> {
            if (auto found = repo.workspaces.find(name); found != repo.workspaces.end()) return found->second;
            return std::nullopt;
        });
    }

    // The workspace windows open now, latest last.
    std::vector<Gtk::Window*> workspace_windows() { return visible_windows_titled("Workspace"); }

    // The widget of type T in a window's grid cell; a scrolled cell gives its child.
    template <class T> static T* cell(Gtk::Window& window, int column, int row) {
        auto* grid = hvui::test::find_child<Gtk::Grid>(window);
        if (grid == nullptr) return nullptr;
        Gtk::Widget* widget = grid->get_child_at(column, row);
        // A scrolled cell is unwrapped to its child, so text views inside scrolled windows can be
        // found at their grid position.
        if (auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(widget)) widget = scroll->get_child();
        return dynamic_cast<T*>(widget);
    }
    // Layout of the workspace windows: row 0 holds the name, row 1 the new name (edit only), row 2
    // the root, row 3 the mapping and row 4 the description, with the buttons on row 5.
    static Gtk::Entry* name_entry(Gtk::Window& w) { return cell<Gtk::Entry>(w, 1, 0); }
    static Gtk::Entry* new_name_entry(Gtk::Window& w) { return cell<Gtk::Entry>(w, 1, 1); }
    static Gtk::Entry* root_entry(Gtk::Window& w) { return cell<Gtk::Entry>(w, 1, 2); }
    static Gtk::TextView* mapping_view(Gtk::Window& w) { return cell<Gtk::TextView>(w, 1, 3); }
    static Gtk::TextView* description_view(Gtk::Window& w) { return cell<Gtk::TextView>(w, 1, 4); }
    static void click(Gtk::Window& w, int column, int row) {
        // Dereferences the button without a check, so a wrong cell crashes the test instead of
        // failing it.
        cell<Gtk::Button>(w, column, row)->clicked();
        pump_pending();
    }

    std::optional<std::filesystem::path> picked_folder;
    std::unique_ptr<WorkspaceTab> tab;
};

TEST_F(WorkspaceTabTest, RefreshListsThePageAndMergesByName) {
    server().add_workspace("b_ws", user(), "/tmp/b", "//    -->     ./", "line one\nline two");
    refresh();
    const auto request = server().last_request(hvtest::Command::ListWorkspaces);
    ASSERT_TRUE(request.has_value());
    // The tab fetches one page of at most 200 entries.
    EXPECT_EQ(request->json["max_number"], 200);
    EXPECT_EQ(request->json["offset"], 0);
    EXPECT_EQ(request->json["descending"], false);
    ASSERT_EQ(names(), (std::vector<std::string>{workspace(), "b_ws"}));
    // A description with several lines is shown on one line, with the line break turned into a
    // space.
    EXPECT_EQ(tab->all_workspace_items()[1].desc, "line one line two");

    // Kept rows keep their place and selection; new ones come after them.
    select_rows(tab->list_view(), {"1"});
    server().add_workspace("a_ws", user(), "/tmp/a");
    // The descending order is set before this refresh, yet the merge keeps the existing rows in
    // place and appends a_ws after them.
    tab->sort_des_radio().set_active(true);
    refresh();
    EXPECT_EQ(server().last_request(hvtest::Command::ListWorkspaces)->json["descending"], true);
    auto shown = names();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], "a_ws");
    ASSERT_EQ(tab->selected_workspace_items().size(), 1u);
    // The selection follows b_ws by name through the merge.
    EXPECT_EQ(tab->selected_workspace_items()[0].name, "b_ws");

    // A workspace gone from the server goes from the list.
    ASSERT_TRUE(hvclib::workspace::delete_workspace(address(), user(), uid(), "b_ws").has_value());
    refresh();
    // A workspace missing from the reply is removed, leaving the other two rows.
    EXPECT_EQ(names().size(), 2u);
    EXPECT_EQ(std::ranges::count(names(), "b_ws"), 0);
}

TEST_F(WorkspaceTabTest, AFailedQueryKeepsTheRowsAndABadNumberIsShown) {
    refresh();
    ASSERT_EQ(names(), std::vector<std::string>{workspace()});
    // A failed list reply leaves the rows as they were and opens no dialog.
    server().fail_next_reply("list is down", hvtest::Command::ListWorkspaces);
    refresh();
    EXPECT_EQ(names(), std::vector<std::string>{workspace()});
    EXPECT_TRUE(modal.seen().empty());

    const auto asked = server().requests_of(hvtest::Command::ListWorkspaces).size();
    // An empty page size cannot be parsed, so the refresh stops with an error dialog and sends no
    // request at all.
    tab->max_display_entry().set_text("");
    refresh();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Error");
    EXPECT_EQ(modal.seen()[0].text, "cannot parse integer from empty string");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);
    EXPECT_EQ(server().requests_of(hvtest::Command::ListWorkspaces).size(), asked);
}

TEST_F(WorkspaceTabTest, TheMenuFollowsTheSelection) {
    server().add_workspace("b_ws", user(), "/tmp/b");
    server().add_workspace("c_ws", user(), "/tmp/c");
    refresh();
    struct Case {
        std::vector<std::string> selected;
        std::optional<Gtk::TreeModel::Path> clicked;
        std::vector<std::string> menu;
    };
    // Each case gives the selected rows, the row under the right press (none means below the rows)
    // and the expected labels. With one row selected and a press on row 2, View and Edit appear.
    // With two rows selected, only Delete joins New and Refresh.
    const std::vector<Case> cases = {
        {{"0"}, std::nullopt, {"New", "-", "Refresh"}},
        {{"0"}, Gtk::TreeModel::Path("2"), {"View", "-", "New", "Edit", "Delete", "-", "Refresh"}},
        {{"0", "1"}, Gtk::TreeModel::Path("0"), {"New", "-", "Delete", "-", "Refresh"}},
    };
    for (const auto& c : cases) {
        select_rows(tab->list_view(), c.selected);
        press_on_view(tab->list_view(), 3, c.clicked);
        ASSERT_NE(tab->context_menu(), nullptr);
        EXPECT_EQ(menu_labels(*tab->context_menu()), c.menu);
        tab->context_menu()->popdown();
    }
    // The clicked row does not join the selection.
    EXPECT_EQ(tab->selected_workspace_items().size(), 2u);
}

TEST_F(WorkspaceTabTest, NewWorkspaceIsCreatedAndAFailureKeepsTheWindow) {
    refresh();
    tab->open_new_workspace_dialog();
    auto windows = workspace_windows();
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Window& shown = *windows[0];
    // A new window has no new-name field at row 1, and its mapping starts as the default line.
    EXPECT_EQ(new_name_entry(shown), nullptr); // no new-name field in a new window
    EXPECT_EQ(mapping_view(shown)->get_buffer()->get_text(), "//    -->     ./");

    // The default workspace already exists on the server, so creating it again must be refused.
    name_entry(shown)->set_text(workspace()); // a name that exists
    picked_folder = "/tmp/new_root";
    // Column 2, row 2 is the folder button, which writes the picked folder into the root entry.
    click(shown, 2, 2); // the folder button
    EXPECT_EQ(root_entry(shown)->get_text(), "/tmp/new_root");
    click(shown, 1, 5); // Apply And Close
    settle();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Workspace Error");
    EXPECT_EQ(modal.seen()[0].text, "workspace " + workspace() + " already exists");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent); // on top of the workspace window
    // After the refusal the window stays open and keeps the name that was typed.
    ASSERT_EQ(workspace_windows().size(), 1u);
    EXPECT_EQ(name_entry(shown)->get_text(), workspace());

    name_entry(shown)->set_text("fresh_ws");
    description_view(shown)->get_buffer()->set_text("made here");
    // Column 0, row 5 is Apply, which creates the workspace and keeps the window.
    click(shown, 0, 5); // Apply
    settle();
    const auto created = on_server("fresh_ws");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->root, "/tmp/new_root");
    EXPECT_EQ(created->description, "made here");
    // A new workspace is created unlocked, and the list picks it up once.
    EXPECT_EQ(created->lock, 0);
    EXPECT_EQ(workspace_windows().size(), 1u); // Apply keeps the window
    EXPECT_EQ(std::ranges::count(names(), "fresh_ws"), 1);
}

TEST_F(WorkspaceTabTest, TheFieldsOfTheWorkspaceWindowsAreNamedByTheirCaptions) {
    server().add_workspace("old_ws", user(), "/tmp/old", "//    -->     ./", "before");
    refresh();
    tab->open_new_workspace_dialog();
    ASSERT_EQ(workspace_windows().size(), 1u);
    Gtk::Window& created = *workspace_windows()[0];
    hvui::test::expect_captioned(*name_entry(created), "Workspace Name");
    hvui::test::expect_captioned(*root_entry(created), "Workspace Root");
    hvui::test::expect_captioned(*mapping_view(created), "Mapping");
    hvui::test::expect_captioned(*description_view(created), "Description");
    created.close();
    pump_pending();

    select_rows(tab->list_view(), {"1"});
    tab->open_edit_workspace_dialog();
    settle();
    ASSERT_EQ(workspace_windows().size(), 1u);
    // The edit window adds the new-name field, which also carries a caption of its own.
    hvui::test::expect_captioned(*new_name_entry(*workspace_windows()[0]), "Workspace New Name");
}

TEST_F(WorkspaceTabTest, EditRenamesAndTheNextApplyNamesTheNewName) {
    server().add_workspace("old_ws", user(), "/tmp/old", "//    -->     ./", "before");
    refresh();
    select_rows(tab->list_view(), {"1"});
    tab->open_edit_workspace_dialog();
    settle();
    auto windows = workspace_windows();
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Window& shown = *windows[0];
    EXPECT_EQ(name_entry(shown)->get_text(), "old_ws");
    // In the edit window the name is fixed, the new name starts as the current one and the root is
    // shown with a trailing slash.
    EXPECT_FALSE(name_entry(shown)->get_sensitive());
    EXPECT_EQ(new_name_entry(shown)->get_text(), "old_ws");
    EXPECT_EQ(root_entry(shown)->get_text(), "/tmp/old/");
    EXPECT_EQ(description_view(shown)->get_buffer()->get_text(), "before");

    new_name_entry(shown)->set_text("new_ws");
    // Apply with a different new name renames old_ws to new_ws on the server.
    click(shown, 0, 5);
    settle();
    EXPECT_FALSE(on_server("old_ws").has_value());
    ASSERT_TRUE(on_server("new_ws").has_value());
    // After the rename the name field takes the new name, so the next request names new_ws and not
    // old_ws.
    EXPECT_EQ(name_entry(shown)->get_text(), "new_ws");
    EXPECT_EQ(std::ranges::count(names(), "new_ws"), 1);

    description_view(shown)->get_buffer()->set_text("after");
    // Column 1, row 5 is Apply And Close; on success it closes the window without an error.
    click(shown, 1, 5);
    settle();
    EXPECT_EQ(server().last_request(hvtest::Command::EditWorkspace)->json["name"], "new_ws");
    EXPECT_EQ(on_server("new_ws")->description, "after");
    EXPECT_TRUE(modal.seen().empty());
    EXPECT_TRUE(workspace_windows().empty());
}

TEST_F(WorkspaceTabTest, EditingAWorkspaceTheServerNoLongerKnowsShowsTheError) {
    server().add_workspace("gone_ws", user(), "/tmp/gone");
    refresh();
    // The workspace is deleted behind the tab's back, so the edit window's lookup fails: an error
    // is shown and no window opens.
    ASSERT_TRUE(hvclib::workspace::delete_workspace(address(), user(), uid(), "gone_ws").has_value());
    select_rows(tab->list_view(), {"1"});
    tab->open_edit_workspace_dialog();
    settle();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Workspace Error");
    EXPECT_EQ(modal.seen()[0].text, "workspace gone_ws not found");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent); // on top of the tab's window
    EXPECT_TRUE(workspace_windows().empty());
}

// The details of a workspace the server no longer knows: no window, and the
// refusal in the log once, as the lookup's wrapper wrote it.
TEST_F(WorkspaceTabTest, ViewingAWorkspaceTheServerNoLongerKnowsIsLoggedOnce) {
    server().add_workspace("gone_ws", user(), "/tmp/gone");
    refresh();
    ASSERT_TRUE(hvclib::workspace::delete_workspace(address(), user(), uid(), "gone_ws").has_value());
    // Captures the log from here on, so that only the double press below can produce records.
    hvtest::LogCapture log;
    select_rows(tab->list_view(), {"1"});
    press_on_view(tab->list_view(), 1, Gtk::TreeModel::Path("1"), GDK_2BUTTON_PRESS);
    settle();
    EXPECT_TRUE(workspace_windows().empty());
    std::vector<std::string> targets;
    for (const auto& record : log.records())
        if (record.message == "workspace gone_ws not found") targets.push_back(record.target);
    // The refusal is logged exactly once, under the wrapper's target.
    EXPECT_EQ(targets, std::vector<std::string>{"hvui::func::workspace"});
}

TEST_F(WorkspaceTabTest, DeleteAsksOnceAndStopsAtTheFirstRefusal) {
    for (const char* name : {"d1", "d2", "d3"})
        server().add_workspace(name, user(), std::string("/tmp/") + name);
    refresh();
    ASSERT_EQ(names().size(), 4u);
    // d2 is gone behind the tab's back, so the server refuses it.
    ASSERT_TRUE(hvclib::workspace::delete_workspace(address(), user(), uid(), "d2").has_value());
    select_rows(tab->list_view(), {"1", "2", "3"});
    // The answer is given before the question is asked; modal returns it as the user's reply.
    modal.answer(Gtk::RESPONSE_YES);
    tab->confirm_delete_workspace();
    settle();
    ASSERT_EQ(modal.seen().size(), 2u);
    EXPECT_EQ(modal.seen()[0].title, "Delete Workspace");
    EXPECT_EQ(modal.seen()[0].text, "Do you want to delete the workspace below?");
    // One question lists all three names, one per line.
    EXPECT_EQ(modal.seen()[0].secondary_text, "d1\nd2\nd3");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent) << "the question stays on top of the tab's window";
    EXPECT_EQ(modal.seen()[1].title, "Workspace Error");
    EXPECT_TRUE(modal.seen()[1].has_transient_parent);
    EXPECT_FALSE(on_server("d1").has_value());
    EXPECT_TRUE(on_server("d3").has_value());
    // d1 is deleted and the refusal at d2 stops the run, so d3 is never requested and stays on the
    // server.
    EXPECT_EQ(server().requests_of(hvtest::Command::DeleteWorkspace).size(), 3u); // d2 from the test, d1, d2
    EXPECT_EQ(names(), (std::vector<std::string>{workspace(), "d3"}));
}

TEST_F(WorkspaceTabTest, TheDeleteKeyAsksAndNoSendsNothing) {
    refresh();
    select_rows(tab->list_view(), {"0"});
    modal.answer(Gtk::RESPONSE_NO);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free releases the event's window, so a reference is taken here to keep the view's
    // window alive.
    event->key.window = GDK_WINDOW(g_object_ref(tab->list_view().get_window()->gobj()));
    event->key.keyval = GDK_KEY_Delete;
    // The Delete key on the list asks the same question as the menu; answering No sends no delete
    // request.
    gtk_widget_event(GTK_WIDGET(tab->list_view().gobj()), event);
    gdk_event_free(event);
    settle();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Delete Workspace");
    // The question is closed once it has been answered.
    EXPECT_FALSE(modal.seen()[0].visible_after_answer);
    EXPECT_TRUE(server().requests_of(hvtest::Command::DeleteWorkspace).empty());
    EXPECT_TRUE(on_server(workspace()).has_value());
}

TEST_F(WorkspaceTabTest, ADoubleClickOnASelectedRowShowsItsDetails) {
    server().add_workspace("shown_ws", user(), "/tmp/shown", "//a/ --> ./a/\n//b/ --> ./b/", "two\nlines");
    refresh();
    select_rows(tab->list_view(), {"1"});
    // A double press on the selected row opens that row's details.
    press_on_view(tab->list_view(), 1, Gtk::TreeModel::Path("1"), GDK_2BUTTON_PRESS);
    settle();
    auto windows = workspace_windows();
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Window& shown = *windows[0];
    // The details window puts a label at row 0, the mapping at row 2, the description at row 3 and
    // the lock checkbox at row 4.
    EXPECT_EQ(cell<Gtk::Label>(shown, 1, 0)->get_text(), "shown_ws");
    EXPECT_EQ(cell<Gtk::TextView>(shown, 1, 2)->get_buffer()->get_text(), "//a/ --> ./a/\n//b/ --> ./b/");
    EXPECT_EQ(cell<Gtk::TextView>(shown, 1, 3)->get_buffer()->get_text(), "two\nlines");
    // The details are read only: the mapping cannot be edited and the lock cannot be toggled.
    EXPECT_FALSE(cell<Gtk::TextView>(shown, 1, 2)->get_editable());
    auto* lock = cell<Gtk::CheckButton>(shown, 1, 4);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->get_active());
    EXPECT_FALSE(lock->get_sensitive());
}

TEST_F(WorkspaceTabTest, DetailsShowEveryFieldAsPlainText) {
    hvlib::proto::WorkspaceItem item;
    item.name = "<b>ws</b>";
    item.root = "/r";
    item.lock = -1;
    item.user = "u";
    item.host = "h";
    item.time = 1'700'000'000'000;
    auto details = hvui::ui::tabs::workspace::show_workspace_details(item);
    EXPECT_EQ(details.window->get_title(), "Workspace");
    EXPECT_EQ(details.name->get_text(), "<b>ws</b>");
    // The name is shown literally, with markup turned off, and it can be selected for copying.
    EXPECT_FALSE(details.name->get_use_markup());
    EXPECT_TRUE(details.name->get_selectable());
    // A lock of -1 shows checked, whereas the lock of 0 above showed unchecked.
    EXPECT_TRUE(details.lock->get_active());
    // The time is formatted through the same local time function the tab uses, so the test does
    // not depend on the time zone.
    EXPECT_EQ(details.time->get_text(), hvlib::path::format_local_time(1'700'000'000'000));
}

} // namespace
