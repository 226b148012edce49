/*
 * Exercises the workspace chooser opened from the login window, and the editor that creates
 * workspaces from it, against the fake server. The tests cover the list request and its order, Ok,
 * double clicks and clicks below the rows, and refreshes that fail or stall. They also cover the
 * context menu's first item, Apply and Apply And Close, the folder button and accessible names in
 * two locales. ChooseAndLogInTest swaps in a main window starter that records each login and
 * starts the app with recording fakes, so the path from the workspace icon to an open main window
 * can be followed. Error dialogs are read back from the fixture's dialogs recorder.
 */
#include "hvlib/src/log.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/app/app.hpp"
#include "hvui/src/ui/login/workspace_chooser.hpp"
#include "hvui/tests/pointer.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "hvui/tests/workspace_chooser_fixture.hpp"

#include <gtkmm/grid.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/spinner.h>

namespace {

using namespace hvui;
using hvui::test::find_child;
using hvui::test::LoginTest;
using hvui::test::press_on_rows;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using hvui::test::visible_windows_titled;
using ui::login::WorkspaceChooser;
using ui::login::WorkspaceEditor;

using hvui::test::WorkspaceChooserTest;

TEST_F(WorkspaceChooserTest, ListsTheNamesInTheServersOrderAndSortsOnTheHeader) {
    add_workspaces({"zeta", "alpha", "mid"});
    auto chooser = open_chooser();
    EXPECT_TRUE(chooser.window->get_visible());
    EXPECT_EQ(chooser.window->get_title(), "Select Workspace");
    EXPECT_EQ(chooser.list_view->get_column(0)->get_title(), "Name");
    // The rows keep the server's order rather than being sorted on arrival.
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    const auto request = server->last_request(hvtest::Command::ListWorkspaces);
    ASSERT_TRUE(request.has_value());
    // The chooser asks for max_number -1 from offset 0, whereas the workspace tab asks for 200.
    EXPECT_EQ(request->json["max_number"], -1);
    EXPECT_EQ(request->json["offset"], 0);
    EXPECT_EQ(request->json["descending"], false);
    EXPECT_EQ(request->json["uid"], ticket);

    // A click on the Name header sorts the rows ascending by name.
    chooser.list_view->get_column(0)->clicked();
    settle();
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"alpha", "mid", "zeta"}));
}

TEST_F(WorkspaceChooserTest, OkPutsTheSelectedNameIntoTheLoginWindowAndCloses) {
    add_workspaces({"zeta", "alpha"});
    auto chooser = open_chooser();
    // Row 1 is alpha, because the list keeps the server's order of zeta, then alpha.
    select_row(chooser, 1);
    chooser.ok_button->clicked();
    settle();
    EXPECT_EQ(entry->get_text(), "alpha");
    EXPECT_FALSE(chooser.window->get_visible());
}

TEST_F(WorkspaceChooserTest, AnEmptyListAndOkLeaveTheEntryAsItWas) {
    auto chooser = open_chooser();
    EXPECT_TRUE(chooser.window->get_visible());
    EXPECT_TRUE(names_in(chooser).empty());
    // With no row selected, Ok closes the chooser but writes nothing into the entry.
    chooser.ok_button->clicked();
    settle();
    EXPECT_EQ(entry->get_text(), "typed");
    EXPECT_FALSE(chooser.window->get_visible());
}

TEST_F(WorkspaceChooserTest, AListThatCannotBeLoadedShowsAnErrorAndNoChooser) {
    // The very first list request fails, so the chooser is never shown and exactly one error
    // dialog reports the server's text.
    server->fail_next_reply("no list for you", hvtest::Command::ListWorkspaces);
    auto chooser = ui::login::open_workspace_chooser(login(), entry);
    settle();
    EXPECT_FALSE(chooser.window->get_visible());
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Refresh Workspace Error");
    EXPECT_EQ(dialogs.seen()[0].text, "no list for you");
    EXPECT_EQ(dialogs.seen()[0].secondary_text, "Failed to refresh workspace");
    EXPECT_TRUE(visible_windows_titled("Select Workspace").empty());
}

TEST_F(WorkspaceChooserTest, AFailedRefreshKeepsTheListAndClosesTheChooser) {
    add_workspaces({"one"});
    auto chooser = open_chooser();
    // Here the list has already loaded once. The failed refresh keeps the old rows, shows the
    // error over the chooser and then hides the chooser.
    server->fail_next_reply("gone away", hvtest::Command::ListWorkspaces);
    chooser.refresh_button->clicked();
    settle();
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "gone away");
    EXPECT_TRUE(dialogs.seen()[0].has_transient_parent) << "on top of the chooser";
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"one"}));
    EXPECT_FALSE(chooser.window->get_visible());
}

TEST_F(WorkspaceChooserTest, RefreshShowsWhatTheServerHoldsNow) {
    add_workspaces({"one"});
    auto chooser = open_chooser();
    add_workspaces({"two"});
    chooser.refresh_button->clicked();
    settle();
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"one", "two"}));
}

TEST_F(WorkspaceChooserTest, ADoubleClickOnARowChoosesItAndCloses) {
    add_workspaces({"one", "two"});
    auto chooser = open_chooser();
    select_row(chooser, 1);
    // Button 1 with a double press in the middle of the second row.
    press_on_list(chooser, 1, 1, GDK_2BUTTON_PRESS);
    EXPECT_EQ(entry->get_text(), "two");
    EXPECT_FALSE(chooser.window->get_visible());
}

TEST_F(WorkspaceChooserTest, ADoubleClickBelowTheRowsDoesNothing) {
    add_workspaces({"one"});
    auto chooser = open_chooser();
    select_row(chooser, 0);
    // No index puts the press below every row, where a double press must neither choose nor close.
    press_on_list(chooser, 1, std::nullopt, GDK_2BUTTON_PRESS);
    EXPECT_EQ(entry->get_text(), "typed");
    EXPECT_TRUE(chooser.window->get_visible());
}

TEST_F(WorkspaceChooserTest, ALeftClickBelowTheRowsClearsTheSelection) {
    add_workspaces({"one", "two"});
    auto chooser = open_chooser();
    select_row(chooser, 1);
    // A single left press below the rows clears the selection.
    press_on_list(chooser, 1, std::nullopt);
    EXPECT_EQ(selected_row(chooser), std::nullopt);

    // The press goes on to the list's own handling.
    select_row(chooser, 1);
    // A press far below any row, sent straight to the handler: it clears the selection but returns
    // false, so the list's default handling still runs.
    GdkEventButton press{};
    press.type = GDK_BUTTON_PRESS;
    press.button = 1;
    press.y = 10000;
    EXPECT_FALSE(ui::login::on_workspace_list_button_press(*chooser.list_view, press, chooser));
    EXPECT_EQ(selected_row(chooser), std::nullopt);
}

TEST_F(WorkspaceChooserTest, TheNewItemOpensTheEditor) {
    auto chooser = open_chooser();
    // A right press below the rows opens the context menu, whose first item starts the editor.
    press_on_list(chooser, 3, std::nullopt);
    ASSERT_NE(chooser.keep->context_menu, nullptr);
    auto* item = dynamic_cast<Gtk::MenuItem*>(chooser.keep->context_menu->get_children().at(0));
    chooser.keep->context_menu->popdown();
    item->activate();
    settle();
    auto editors = visible_windows_titled("Workspace");
    ASSERT_EQ(editors.size(), 1u);
    auto* grid = dynamic_cast<Gtk::Grid*>(editors[0]->get_child());
    ASSERT_NE(grid, nullptr);
    // The mapping field is at column 1, row 3 of the editor's grid; find_child digs the text view
    // out of whatever wraps it.
    auto* mapping = find_child<Gtk::TextView>(*grid->get_child_at(1, 3));
    ASSERT_NE(mapping, nullptr);
    // A new editor starts with this default mapping line already filled in.
    EXPECT_EQ(text_of(*mapping), "//    -->     ./");
}

TEST_F(WorkspaceChooserTest, ApplyCreatesTheWorkspaceAndReloadsTheList) {
    add_workspaces({"one"});
    auto chooser = open_chooser();
    WorkspaceEditor editor = ui::login::show_workspace_editor(chooser);
    editor.name_entry->set_text("fresh");
    editor.root_entry->set_text("/home/demo/fresh");
    // A mapping with several lines and an exclusion line, which the request below must carry byte
    // for byte.
    set_text(*editor.mapping_view, "//depot/  -->  ./depot/\n-//depot/tmp/\n");
    set_text(*editor.description_view, "my new workspace");
    editor.apply_button->clicked();
    settle();

    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"one", "fresh"}));
    const auto request = server->last_request(hvtest::Command::NewWorkspace);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["name"], "fresh");
    EXPECT_EQ(request->json["mapping"], "//depot/  -->  ./depot/\n-//depot/tmp/\n");
    EXPECT_EQ(request->json["desc"], "my new workspace");
    EXPECT_EQ(request->json["lock"], 0);
    EXPECT_EQ(request->json["uid"], ticket);
    // Apply leaves the editor open with its fields, so a second press sends the very same request.
    EXPECT_TRUE(editor.window->get_visible());
    EXPECT_EQ(editor.name_entry->get_text(), "fresh");

    // The same request again: the server now refuses it.
    editor.apply_button->clicked();
    settle();
    ASSERT_EQ(server->requests_of(hvtest::Command::NewWorkspace).size(), 2u);
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Workspace Error");
    EXPECT_EQ(dialogs.seen()[0].text, "workspace fresh already exists");
    // The refusal comes with no secondary text, and the editor keeps its fields so the user can
    // correct them.
    EXPECT_EQ(dialogs.seen()[0].secondary_text, "");
    EXPECT_TRUE(editor.window->get_visible());
    EXPECT_EQ(editor.root_entry->get_text(), "/home/demo/fresh");
}

TEST_F(WorkspaceChooserTest, TheDefaultMappingLineIsSentUnchanged) {
    auto chooser = open_chooser();
    WorkspaceEditor editor = ui::login::show_workspace_editor(chooser);
    editor.name_entry->set_text("plain");
    editor.root_entry->set_text("/tmp/plain");
    editor.apply_button->clicked();
    settle();
    // An untouched mapping field sends the default line as it is, and an empty description is sent
    // as an empty string.
    EXPECT_EQ(server->last_request(hvtest::Command::NewWorkspace)->json["mapping"], "//    -->     ./");
    EXPECT_EQ(server->last_request(hvtest::Command::NewWorkspace)->json["desc"], "");
}

TEST_F(WorkspaceChooserTest, ApplyAndCloseClosesTheEditorEvenWhenRefused) {
    auto chooser = open_chooser();
    WorkspaceEditor editor = ui::login::show_workspace_editor(chooser);
    // An empty name is refused, yet Apply And Close still closes the editor after showing the
    // error over it.
    editor.apply_and_close_button->clicked();
    settle();
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "workspace name is empty");
    EXPECT_TRUE(dialogs.seen()[0].has_transient_parent) << "on top of the editor";
    EXPECT_FALSE(editor.window->get_visible());
}

TEST_F(WorkspaceChooserTest, AnEditorStillReloadsItsClosedChooser) {
    auto chooser = open_chooser();
    WorkspaceEditor editor = ui::login::show_workspace_editor(chooser);
    // The chooser is closed first; the editor still reloads its list after creating the workspace,
    // without showing the chooser again.
    chooser.window->close();
    settle();
    editor.name_entry->set_text("late");
    editor.root_entry->set_text("/tmp/late");
    editor.apply_and_close_button->clicked();
    settle();
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"late"}));
    EXPECT_FALSE(chooser.window->get_visible());
}

TEST_F(WorkspaceChooserTest, TheFolderButtonFillsTheRootUnlessCancelled) {
    auto chooser = open_chooser();
    std::optional<std::filesystem::path> answer = "/home/demo/chosen";
    // The folder picker is passed in, and an empty optional stands for a cancelled choice.
    WorkspaceEditor editor = ui::login::show_workspace_editor(chooser, [&answer] { return answer; });
    editor.root_entry->set_text("/before");
    auto* grid = dynamic_cast<Gtk::Grid*>(editor.window->get_child());
    ASSERT_NE(grid, nullptr);
    // The folder button sits at column 2, row 2, next to the root entry.
    auto* folder_button = dynamic_cast<Gtk::Button*>(grid->get_child_at(2, 2));
    ASSERT_NE(folder_button, nullptr);

    answer.reset();
    folder_button->clicked();
    EXPECT_EQ(editor.root_entry->get_text(), "/before");
    answer = "/home/demo/chosen";
    folder_button->clicked();
    EXPECT_EQ(editor.root_entry->get_text(), "/home/demo/chosen");
}

TEST_F(WorkspaceChooserTest, UntilItsListIsThereTheChooserStaysHiddenWhileTheOpenerShowsItWaits) {
    Gtk::Window opener;
    Gtk::Button button("Login");
    Gtk::Spinner spinner;
    opener.add(button);
    opener.show_all();
    // The stalled reply keeps the list from arriving, so the opener's waiting state can be
    // inspected.
    server->stall_next_reply(hvtest::Command::ListWorkspaces);
    auto chooser = ui::login::open_workspace_chooser(
        login(), entry, {.window = &opener, .controls = {&button}, .spinner = &spinner});
    ASSERT_TRUE(server->wait_for_requests(1));
    pump_pending();
    // While the list is still coming, the chooser stays hidden, the opener's controls are
    // insensitive and its spinner runs.
    EXPECT_FALSE(chooser.window->get_visible());
    EXPECT_FALSE(button.get_sensitive());
    EXPECT_TRUE(spinner.property_active());

    // Stopping the server fails the stalled request. The error then appears over the opener, which
    // gets its controls back and stops its spinner.
    server->stop(); // the list never comes
    settle();
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Refresh Workspace Error");
    EXPECT_TRUE(dialogs.seen()[0].has_transient_parent) << "on top of the window that waited";
    EXPECT_FALSE(chooser.window->get_visible());
    EXPECT_TRUE(button.get_sensitive());
    EXPECT_FALSE(spinner.property_active());
}

TEST_F(WorkspaceChooserTest, ARefreshWaitsInTheChooserAndClosingItDropsTheAnswer) {
    add_workspaces({"one"});
    auto chooser = open_chooser();
    // Counts list requests: the first comes from open_chooser, and a second means the refresh has
    // reached the server.
    const auto lists = [&] { return server->requests_of(hvtest::Command::ListWorkspaces).size(); };
    server->stall_next_reply(hvtest::Command::ListWorkspaces);
    chooser.refresh_button->clicked();
    ASSERT_TRUE(pump_until([&] { return lists() == 2; }));
    pump_pending();
    EXPECT_FALSE(chooser.refresh_button->get_sensitive());
    EXPECT_TRUE(chooser.spinner->get_visible());
    EXPECT_TRUE(chooser.spinner->property_active());
    // A press while the refresh is waiting must not send a third request.
    chooser.refresh_button->clicked();
    pump_pending();
    EXPECT_EQ(lists(), 2u) << "a second press starts nothing";

    // Closing the chooser during the wait drops the late outcome: the stop below produces no
    // dialog and leaves the old rows in place.
    chooser.window->close();
    ASSERT_TRUE(pump_until([&] { return !chooser.window->get_visible(); }));
    server->stop();
    settle();
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"one"}));
}

TEST_F(WorkspaceChooserTest, TheEditorWaitsForTheCreationAndTheReloadBeforeItCloses) {
    auto chooser = open_chooser();
    WorkspaceEditor editor = ui::login::show_workspace_editor(chooser);
    editor.name_entry->set_text("slow");
    editor.root_entry->set_text("/tmp/slow");
    // The delay keeps the creation pending, so the editor's waiting state can be checked before
    // the loop runs.
    server->delay_next_reply(std::chrono::milliseconds(300), hvtest::Command::NewWorkspace);
    editor.apply_and_close_button->clicked();
    // The answer can come only through the loop, which has not run yet.
    EXPECT_FALSE(editor.apply_button->get_sensitive());
    EXPECT_FALSE(editor.apply_and_close_button->get_sensitive());
    EXPECT_TRUE(editor.spinner->property_active());
    EXPECT_TRUE(editor.window->get_visible()) << "closing now would drop the outcome";
    // This press is made while waiting, and the single NewWorkspace request counted below shows
    // that it started nothing.
    editor.apply_button->clicked();

    settle();
    EXPECT_EQ(server->requests_of(hvtest::Command::NewWorkspace).size(), 1u);
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(names_in(chooser), (std::vector<std::string>{"slow"}));
    // The editor closes only once both the creation and the list reload have finished.
    EXPECT_TRUE(pump_until([&] { return !editor.window->get_visible(); }));
}

TEST_F(WorkspaceChooserTest, WidgetsWithoutTextOfTheirOwnAreNamedInTheLanguageOfTheWindow) {
    // Each locale opens its own chooser and editor and closes both at the end, so the next locale
    // starts with no windows open.
    for (const std::string locale : {"en", "zh"}) {
        SCOPED_TRACE(locale);
        i18n::set_current_locale(locale);
        auto chooser = open_chooser();
        WorkspaceEditor editor = ui::login::show_workspace_editor(chooser);
        auto* grid = dynamic_cast<Gtk::Grid*>(editor.window->get_child());
        ASSERT_NE(grid, nullptr);
        // The refresh button, the folder button and both spinners have no visible text, so their
        // accessible names come from the catalogue for the current locale.
        EXPECT_EQ(accessible::name_of(*chooser.refresh_button), i18n::translate(locale, "refresh"));
        EXPECT_EQ(accessible::name_of(*grid->get_child_at(2, 2)), i18n::translate(locale, "select_folder"));
        EXPECT_EQ(accessible::name_of(*chooser.spinner), i18n::translate(locale, "waiting_for_server"));
        EXPECT_EQ(accessible::name_of(*editor.spinner), i18n::translate(locale, "waiting_for_server"));
        editor.window->close();
        chooser.window->close();
        settle();
    }
}

TEST(ChooseRootFolder, AnEntryThatIsGoneIsLeftAlone) {
    auto entry = std::make_shared<Gtk::Entry>();
    std::weak_ptr<Gtk::Entry> weak = entry;
    entry.reset();
    bool asked = false;
    // The entry has already expired, so the picker is never called and nothing is written.
    ui::tabs::workspace::choose_root_folder(weak, [&asked] {
        asked = true;
        return std::optional<std::filesystem::path>("/x");
    });
    EXPECT_FALSE(asked);
}

// The whole road: the workspace icon, the chooser, the login with the chosen
// workspace, and the main window it opens.
class ChooseAndLogInTest : public WorkspaceChooserTest {
  protected:
    // Each login is recorded in started, and the app is started with a recording tree panel,
    // recording tabs and an in-memory log in place of the real parts.
    ui::login::MainWindowStarter starter() override {
        return [this](const Glib::RefPtr<Gtk::Application>& application, LoginInfo who,
                      Glib::RefPtr<Gtk::CssProvider> provider) -> hvlib::Result<void> {
            started.push_back(who);
            app::ShellParts parts;
            parts.build_tree_panel = [](ui::treeview::TreePanelContext) {
                return std::make_shared<test::RecordingTreePanel>();
            };
            parts.build_tab = test::recording_tabs(std::make_shared<test::TabLog>());
            parts.log_setup = app::LogSetupOptions{
                {std::filesystem::temp_directory_path()}, test::memory_log_file(log_file), false};
            return app::start_app(application, std::move(who), std::move(provider), std::move(parts));
        };
    }

    void TearDown() override {
        WorkspaceChooserTest::TearDown();
        // The fixture's TearDown closes the windows. The main window's log outputs must then go
        // away, while the login test below sees them present during the run.
        EXPECT_TRUE(pump_until([] { return !hvlib::log::has_outputs(); })) << "the main window's log stayed";
    }

    std::shared_ptr<test::MemoryLogFile> log_file = std::make_shared<test::MemoryLogFile>();
};

TEST_F(ChooseAndLogInTest, ChoosingAWorkspaceAndLoggingInOpensTheMainWindow) {
    add_workspaces({"zeta", "alpha"});
    open_login_window();
    fill(server->address(), "demo");
    press_workspace_icon();
    // No ticket has been saved yet, so pressing the icon first asks for the password.
    ASSERT_NE(password_prompt(), nullptr) << "no ticket yet";
    enter_password("demo");

    auto choosers = visible_windows_titled("Select Workspace");
    ASSERT_EQ(choosers.size(), 1u);
    // Choosing a workspace neither hides the login window nor starts the main window.
    EXPECT_TRUE(window->app_win->get_visible()) << "the login window stays behind the chooser";
    EXPECT_TRUE(started.empty());
    auto* list = find_child<Gtk::TreeView>(*choosers[0]);
    ASSERT_NE(list, nullptr);
    list->get_selection()->select(Gtk::TreeModel::Path("1"));
    // Row 1 is alpha, which Ok writes into the login window's workspace entry.
    Gtk::Button* ok = test::find_button_labelled(*choosers[0], "Ok");
    ASSERT_NE(ok, nullptr);
    ok->clicked();
    settle();
    EXPECT_EQ(window->workspace_entry->get_text(), "alpha");
    EXPECT_TRUE(visible_windows_titled("Select Workspace").empty());

    click_login();
    ASSERT_TRUE(pump_until([&] { return !started.empty(); }));
    EXPECT_EQ(started.front().workspace, "alpha");
    // The main window receives a ticket that the server accepts for demo, and the login window
    // hides once it is up.
    EXPECT_TRUE(server->ticket_is_valid("demo", started.front().uid));
    EXPECT_FALSE(window->app_win->get_visible());
    auto mains = visible_windows_titled("Halvern");
    ASSERT_EQ(mains.size(), 1u) << "the main window is up";
    EXPECT_TRUE(hvlib::log::has_outputs());
}

TEST_F(ChooseAndLogInTest, EveryWorkspaceLoginOpensAChooserOfItsOwn) {
    add_workspaces({"one"});
    {
        // The saved ticket lets the icon open the chooser without a password prompt; the store
        // lives in its own scope so it is released before the login window opens.
        auto store = hvlib::db::login::open_login_ticket();
        ASSERT_TRUE(ui::login::save_login_ticket(*store, server->address(), "demo", ticket).has_value());
    }
    open_login_window();
    fill(server->address(), "demo");
    press_workspace_icon();
    // Two presses give two separate choosers rather than reusing the first one.
    press_workspace_icon();
    ASSERT_TRUE(pump_until([] { return visible_windows_titled("Select Workspace").size() == 2; }));
    EXPECT_EQ(password_prompt(), nullptr);
    EXPECT_TRUE(started.empty());
}

} // namespace
