// The administration window under a display: the read-only views of a user
// and a group, the failures of its requests shown on top of it, the traces
// and log records of its panes, and the captions of its dialogs' fields.

#include "hvui/src/ui/admin/group_dialogs.hpp"
#include "hvui/src/ui/admin/new_permission.hpp"
#include "hvui/src/ui/admin/user_dialogs.hpp"
#include "hvui/src/ui/user/user_window.hpp"
#include "hvui/tests/admin_fixture.hpp"
#include "hvui/tests/field_caption.hpp"
#include "hvui/tests/short_reply_bound.hpp"

#include <algorithm>
#include <functional>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <map>

namespace {

using hvtest::Command;
using hvtest::LogCapture;
using hvtest::LogRecord;
using hvui::test::AdminTest;
using hvui::ui::admin::AdminWindow;
using hvui::ui::admin::GroupFormWindow;
using hvui::ui::admin::NewPermissionWindow;
using hvui::ui::admin::UserFormWindow;
using Names = std::vector<std::string>;

// Fixture helpers that find toplevel windows by title, read a view window's grid of captions and
// values, close windows and wait for them to go, count captured error records, and deliver a
// synthetic key press straight to a widget.
class AdminViewsTest : public AdminTest {
  protected:
    // The windows of this title that exist, shown or not.
    static std::vector<Gtk::Window*> windows_titled(const std::string& title) {
        // Walks every toplevel GTK knows of, hidden ones included, so a closed window that still
        // exists is still found here.
        std::vector<Gtk::Window*> found;
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (window->get_title() == title) found.push_back(window);
        }
        return found;
    }
    // Same as windows_titled, but only the visible windows, which is what a test means by a window
    // being open.
    static std::vector<Gtk::Window*> shown_titled(const std::string& title) {
        auto found = windows_titled(title);
        // A window that was hidden but not yet destroyed drops out here while windows_titled still
        // returns it.
        std::erase_if(found, [](Gtk::Window* window) { return !window->get_visible(); });
        return found;
    }

    // What a view window shows: caption -> value, the description's text
    // included.
    static std::map<std::string, std::string> shown_values(Gtk::Window& window) {
        // Expects the window's child to be a Gtk::Grid with the caption label in column 0 and the
        // value widget in column 1 of each row.
        std::map<std::string, std::string> values;
        auto* grid = dynamic_cast<Gtk::Grid*>(window.get_child());
        // Without a grid the map stays empty, so every values["..."] lookup in a test yields an
        // empty string and the comparison fails instead of crashing.
        if (grid == nullptr) return values;
        // Rows are read from 0 until column 0 is empty, so a row with no caption ends the scan and
        // later rows are not read.
        for (int row = 0; grid->get_child_at(0, row) != nullptr; ++row) {
            auto* caption = dynamic_cast<Gtk::Label*>(grid->get_child_at(0, row));
            Gtk::Widget* value = grid->get_child_at(1, row);
            // A row whose caption is not a label, or that has no value widget, is skipped but does
            // not stop the scan.
            if (caption == nullptr || value == nullptr) continue;
            // Plain values come from a label; a scrolled TextView gives its whole buffer, so a
            // multi-line description compares with its newline kept. Other value widgets are left
            // out of the map.
            if (auto* label = dynamic_cast<Gtk::Label*>(value)) {
                values[caption->get_text()] = label->get_text();
            } else if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(value)) {
                if (auto* text = dynamic_cast<Gtk::TextView*>(scrolled->get_child()))
                    values[caption->get_text()] = text->get_buffer()->get_text();
            }
        }
        return values;
    }

    // Closes every window of this title and waits until they are gone.
    static void close_all(const std::string& title) {
        // Only the visible windows are closed. The wait then runs until no window of that title
        // exists at all, so being hidden is not enough.
        for (Gtk::Window* window : shown_titled(title))
            window->close();
        // The ASSERT only ends this helper. The calling test records the fatal failure but keeps
        // running.
        ASSERT_TRUE(hvui::test::pump_until([&] { return windows_titled(title).empty(); }));
    }

    // Counts exact matches on target, level and message, using LogRecord equality. Records of the
    // same text under another target are not counted.
    std::size_t admin_records(const LogCapture& log, const std::string& text) const {
        const LogRecord record{"hvui::ui::admin", spdlog::level::err, text};
        return static_cast<std::size_t>(std::ranges::count(log.records(), record));
    }
    // The error records of a text, whatever their target.
    static std::size_t error_records(const LogCapture& log, const std::string& text) {
        // Matches on level and message only, so the same failure logged by a request's wrapper and
        // by the window would count twice.
        return static_cast<std::size_t>(std::ranges::count_if(log.records(), [&](const LogRecord& r) {
            return r.level == spdlog::level::err && r.message == text;
        }));
    }

    // The widget must be realized, since its GdkWindow is taken as the event's window.
    static void send_key(Gtk::Widget& widget, guint keyval) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // The extra reference is needed because gdk_event_free releases the event's window along
        // with the event.
        event->key.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        GdkDisplay* display = gdk_window_get_display(event->key.window);
        // Gives the event the default seat's keyboard as its device, since GTK3 key handling may
        // look at the event's device.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // Delivered synchronously to the widget's handlers, without going through the main loop.
        gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
    }
};

// Opens the user view by a double click on the first row, checks every caption's value, then opens
// a second view from the context menu.
TEST_F(AdminViewsTest, ViewUserShowsTheAccountAndClosingItLetsTheWindowGo) {
    // The repository is changed before the window opens, so the user's GetUser reply carries these
    // values.
    server->change_repository([](hvtest::Repository& r) {
        auto& alice = r.users.at("alice");
        alice.fullname = "Alice Adams";
        alice.email = "alice@example.org";
        alice.desc = "first line\nsecond line";
        alice.edited_user = "boss";
        alice.edited_host = "desk-7";
    });
    auto window = open_admin(boss());
    auto& view = window->users.tree_view;
    select_paths(view, {"0"}); // alice
    // A double click (GDK_2BUTTON_PRESS with button 1) on row "0" opens the view. settle then
    // waits until the reply has built the window.
    press_on(view, 1, "0", GDK_2BUTTON_PRESS, 1);
    settle(*window);
    auto shown = shown_titled("View User");
    ASSERT_EQ(shown.size(), 1u);
    auto values = shown_values(*shown[0]);
    EXPECT_EQ(values["Name"], "alice");
    EXPECT_EQ(values["Fullname"], "Alice Adams");
    EXPECT_EQ(values["Email"], "alice@example.org");
    // The group value comes from the fixture's repository, which is not touched above.
    EXPECT_EQ(values["Group"], "dev");
    EXPECT_EQ(values["EditedUser"], "boss");
    EXPECT_EQ(values["EditedHost"], "desk-7");
    // Read from the TextView's buffer, so the line break must survive the round trip through the
    // server.
    EXPECT_EQ(values["Description"], "first line\nsecond line");

    // The menu item opens a further window; with two users selected, the
    // first in list order is shown.
    select_paths(view, {"1"}); // bob
    // A right click on a selected row keeps that selection, so the menu acts on the selected user.
    EXPECT_TRUE(press_on(view, 3, "1"));
    activate(window->users.last_menu(), "View User");
    settle(*window);
    shown = shown_titled("View User");
    // The first view is still open, so two visible windows of this title are expected.
    ASSERT_EQ(shown.size(), 2u);
    // The last GetUser request shows which user the menu item fetched.
    EXPECT_EQ(server->last_request(Command::GetUser)->json["username"], "bob");

    // After both views are destroyed, the admin window must still be visible: closing a view does
    // not take its parent with it.
    close_all("View User");
    EXPECT_TRUE(window->get_visible());
}

// Views a group through view_selected_group and checks the grid's values, the parent list under
// the "Group" caption included.
TEST_F(AdminViewsTest, ViewGroupShowsTheGroupAndClosingItLetsTheWindowGo) {
    server->change_repository([](hvtest::Repository& r) {
        auto& qa = r.groups.at("qa");
        qa.email = "qa@example.org";
        qa.desc = "testers";
        // With dev as its parent, qa also appears nested below dev in the tree, which is why the
        // tree is collapsed before selecting.
        qa.parents = {"dev"};
    });
    auto window = open_admin(boss());
    auto& groups = window->groups;
    groups.tree_view.collapse_all(); // the top-level row of qa alone is selected
    groups.select_groups_named({"qa"});
    // Guards the case below: exactly one name must be selected before the view is asked for.
    ASSERT_EQ(groups.selected_group_names(), (Names{"qa"}));
    groups.view_selected_group();
    settle(*window);
    auto shown = shown_titled("View Group");
    ASSERT_EQ(shown.size(), 1u);
    auto values = shown_values(*shown[0]);
    EXPECT_EQ(values["Name"], "qa");
    EXPECT_EQ(values["Email"], "qa@example.org");
    EXPECT_EQ(values["Group"], "dev");
    EXPECT_EQ(values["Description"], "testers");

    close_all("View Group");
}

// With the filter for selected groups on, the permission pane follows the group tree's selection
// as it stands after each reload.
TEST_F(AdminViewsTest, OnlySelectedGroupsFollowTheGroupTreeAsTheReloadLeftIt) {
    server->add_privilege("dev", "Read", "//dev/");
    server->add_privilege("qa", "Write", "//qa/");
    auto window = open_admin(boss());
    auto& permissions = window->permissions;
    window->groups.select_groups_named({"dev"});
    // Turning the filter on reloads the pane. Of the two privileges only dev's row remains.
    permissions.selected_groups_only.set_active(true);
    settle(*window);
    ASSERT_EQ(permissions.rows().size(), 1u);
    EXPECT_EQ(permissions.rows()[0].form.group, "dev");

    // The group goes on the server: the reload of the tree drops its row and
    // its selection, and the permissions that follow show no group at all.
    server->change_repository([](hvtest::Repository& r) { r.groups.erase("dev"); });
    // Cleared so that count_of below sees only what this refresh sends.
    server->clear_requests();
    window->refresh_button.clicked();
    // The click queues messages. pump_pending handles them, then settle waits for the workers'
    // replies.
    hvui::test::pump_pending();
    settle(*window);
    EXPECT_TRUE(window->groups.selected_group_names().empty());
    EXPECT_TRUE(permissions.rows().empty());
    // With the filter on and no group selected, the pane sends no ListPrivileges request at all.
    EXPECT_EQ(count_of(Command::ListPrivileges), 0u);

    // A group selected again is read when its reload runs.
    window->groups.select_groups_named({"qa"});
    // The second refresh reloads the tree and then the permissions for the newly selected qa.
    window->refresh_button.clicked();
    hvui::test::pump_pending();
    settle(*window);
    ASSERT_EQ(permissions.rows().size(), 1u);
    EXPECT_EQ(permissions.rows()[0].form.group, "qa");
}

// Checks the lines written to stdout by viewing groups and by a key press on the permission tree.
TEST_F(AdminViewsTest, TheGroupViewAndThePermissionKeysLeaveTheirTraces) {
    auto window = open_admin(boss());
    auto& groups = window->groups;
    // Capture starts before the first action, so all of these trace lines are collected.
    testing::internal::CaptureStdout();
    // An empty selection still writes its trace line ("[]"), but nothing is viewed, as the missing
    // "view grp" line shows.
    groups.select_groups_named({});
    groups.view_selected_group();
    groups.select_groups_named({"qa", "dev"});
    // Two groups are selected, but only the first in the trace's order, dev, is viewed.
    groups.view_selected_group();
    settle(*window);
    // Sent after settle, so the group's reply has been handled before the key reaches the
    // permission tree.
    send_key(window->permissions.tree_view, GDK_KEY_a);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "view action --> []\n"
                   "view action --> [\"dev\", \"qa\"]\n"
                   "view grp --> dev\n"
                   "---> delete\n");
    // Only dev was fetched, which matches the single "view grp" line.
    EXPECT_EQ(server->last_request(Command::GetGroup)->json["grp_name"], "dev");
    // Closes the dev view opened above, so it does not outlive the test.
    close_all("View Group");
}

// A request of the window that fails: what to select, what to do, the error
// dialog's title, the list that reloads after it, and whether the failure is
// also logged under the window's own target.
struct FailingRequest {
    // Used for SCOPED_TRACE and as part of the refused text, so each case's error text is
    // different.
    std::string what;
    // The command whose next reply the server turns into a failure.
    Command failing;
    // Selects what the case needs and starts the request on the given window.
    std::function<void(AdminWindow&)> act;
    // True when a confirmation comes before the request. It is answered YES and checked for a
    // transient parent.
    bool asks_first = false;
    // The title the error dialog must have.
    std::string title;
    // The list command that must be sent again after the error dialog has appeared.
    Command reloaded;
    // Compared exactly with the records under the admin target, while all error records of the
    // text are capped at one.
    std::size_t admin_log = 0; // the window's own lines; a request's wrapper logs its failure itself
};

// For each request of the admin window, a failure must appear as an error dialog on top of the
// window, followed by a reload of its list, with no view or edit window left open.
TEST_F(AdminViewsTest, AFailedRequestIsShownOnTopOfTheWindowAndItsListReloads) {
    // Gives the permission pane a row "0" for the edit and delete permission cases.
    server->add_privilege("dev", "Read", "//dev/");
    // Gives qa a parent so that the group tree has nested rows.
    server->change_repository([](hvtest::Repository& r) { r.groups.at("qa").parents = {"dev"}; });
    auto window = open_admin(boss());
    auto select_user = [&](const std::string& name) { window->users.select_users_named({name}); };
    // Collapses the tree first so that only the top-level row of the name gets selected.
    auto select_top_group = [&](const std::string& name) {
        window->groups.tree_view.collapse_all();
        window->groups.select_groups_named({name});
    };
    const std::vector<FailingRequest> cases = {
        {"view a user from the menu", Command::GetUser,
         [&](AdminWindow& w) {
             select_user("alice");
             w.users.view_selected_user();
         },
         false, "User Error", Command::ListUsers, 0},
        {"view a user by a double click", Command::GetUser,
         [&](AdminWindow& w) {
             select_user("alice");
             // Unlike the menu path, the double-click path also logs the failure under the
             // window's own target: admin_log is 1 for this case only.
             press_on(w.users.tree_view, 1, "0", GDK_2BUTTON_PRESS, 1);
         },
         false, "User Error", Command::ListUsers, 1},
        {"edit a user", Command::GetUser,
         [&](AdminWindow& w) {
             select_user("bob");
             w.users.edit_button.clicked();
         },
         false, "Edit User Error", Command::ListUsers, 0},
        {"delete a user", Command::DeleteUser,
         [&](AdminWindow& w) {
             select_user("bob");
             w.users.remove_button.clicked();
         },
         true, "Delete User Error", Command::ListUsers, 0},
        {"view a group", Command::GetGroup,
         [&](AdminWindow& w) {
             select_top_group("dev");
             w.groups.view_selected_group();
         },
         false, "Group Error", Command::ListGroups, 0},
        {"edit a group", Command::GetGroup,
         [&](AdminWindow& w) {
             select_top_group("dev");
             w.groups.edit_button.clicked();
         },
         false, "Edit Group Error", Command::ListGroups, 0},
        {"delete a group", Command::DeleteGroup,
         [&](AdminWindow& w) {
             select_top_group("qa");
             w.groups.remove_button.clicked();
         },
         true, "Delete Group Error", Command::ListGroups, 0},
        {"read the groups for a hierarchy deletion", Command::ListGroups,
         [&](AdminWindow& w) { w.groups.confirm_delete_group_hierarchy(); }, false,
         "Delete Group Hierarchy Error", Command::ListGroups, 0},
        {"edit a permission", Command::EditPrivilege,
         [&](AdminWindow& w) { w.permissions.on_permission_comment_edited("0", "new note"); }, false,
         "Edit Permission Error", Command::ListPrivileges, 0},
        {"delete a permission", Command::DeletePrivilege,
         [&](AdminWindow& w) {
             // Selects the single permission row directly through the view's selection.
             w.permissions.tree_view.get_selection()->select(Gtk::TreeModel::Path("0"));
             w.permissions.remove_button.clicked();
         },
         true, "Delete Permission Error", Command::ListPrivileges, 0},
        {"add users to groups", Command::EditUser,
         [&](AdminWindow& w) {
             select_user("bob");
             select_top_group("qa");
             // The request that fails is EditUser, and the user list is what must reload.
             w.add_to_groups_button.clicked();
         },
         false, "User Error", Command::ListUsers, 0},
        {"select the groups of users", Command::ListUsers,
         [&](AdminWindow& w) {
             select_user("alice");
             // Selecting the groups of users starts with the user list, so that list's request is
             // the one that fails.
             w.users.view_relative_button.clicked();
         },
         false, "User Error", Command::ListUsers, 0},
    };
    for (const FailingRequest& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case keeps each case's record counts separate.
        LogCapture log;
        // Cleared so that count_of counts only this case's requests.
        server->clear_requests();
        // The error text depends on the case, so the dialog text and log checks below match this
        // case only.
        server->fail_next_reply("refused: " + c.what, c.failing);
        // The index of this case's first dialog in modal.seen(), which is where the confirmation
        // of a confirming case appears.
        const std::size_t seen_before = modal.seen().size();
        // Registered before the handler for the error dialog, for the question that comes before
        // the request.
        if (c.asks_first) modal.answer(Gtk::RESPONSE_YES);
        Gtk::Window* parent = nullptr;
        std::size_t reloads_before_dialog = 0;
        bool shown = false;
        // The handler records that the dialog appeared, its transient parent, and the reload count
        // at that moment, then answers OK.
        modal.answer_with([&](Gtk::Dialog& dialog) {
            shown = true;
            parent = dialog.get_transient_for();
            reloads_before_dialog = count_of(c.reloaded);
            return Gtk::RESPONSE_OK;
        });
        c.act(*window);
        settle(*window);
        // Without an error dialog the remaining checks are meaningless, so the test stops here.
        ASSERT_TRUE(shown);
        EXPECT_EQ(modal.seen().back().title, c.title);
        EXPECT_EQ(modal.seen().back().text, "refused: " + c.what);
        // The dialog must be transient for the admin window itself, not for some other window.
        EXPECT_EQ(parent, window.get());
        if (c.asks_first) {
            // A confirming case needs at least the question and the error, and the question must
            // also have a transient parent.
            ASSERT_GT(modal.seen().size(), seen_before + 1);
            EXPECT_TRUE(modal.seen()[seen_before].has_transient_parent) << "the question is on top too";
        }
        // The list command must have been sent again after the error dialog appeared.
        EXPECT_GT(count_of(c.reloaded), reloads_before_dialog);
        EXPECT_EQ(admin_records(log, "refused: " + c.what), c.admin_log);
        // A failure may be logged once at most, whatever the target.
        EXPECT_LE(error_records(log, "refused: " + c.what), 1u) << "never written twice";
        // No view or edit window may remain visible after the failed request.
        EXPECT_TRUE(shown_titled("View User").empty());
        EXPECT_TRUE(shown_titled("View Group").empty());
        for (auto* dialog : {"Edit User", "Edit Group"})
            EXPECT_TRUE(shown_titled(dialog).empty());
    }
}

// A refresh of the window that cannot load its lists: who opens it, what is
// done to the server first, and the text the user reads.
struct UnloadableRefresh {
    std::string what;
    // Chooses which account opens the window: boss when true, alice when false.
    bool as_administrator = true;
    // Acts on the owning pointer so that a case can reset it, which destroys the server.
    std::function<void(std::unique_ptr<hvtest::TestServer>&)> before;
    // The expected text, both in the dialog and in the log.
    std::string text;
};

// The first list that cannot be loaded ends the refresh: the lists behind it
// are not asked for, the server's text is shown once on top of the window and
// logged once, and the window stops showing that it waits. The same for the
// opening and for the refresh button.
TEST_F(AdminViewsTest, ARefreshThatCannotLoadSaysWhyOnceOnTopOfTheWindow) {
    // The bound object lives for the whole test, across all three cases, the silent server's
    // timeout included.
    const hvui::test::ShortReplyBound bound("300");
    const std::vector<UnloadableRefresh> cases = {
        {"not an administrator", false, [](auto&) {}, std::string(hvtest::kNotAdmin)},
        {"a silent server", true, [](auto& s) { s->fall_silent(); }, "timed out waiting for the server"},
        // Gone, its port closed: nothing answers the connection.
        {"the server down", true, [](auto& s) { s.reset(); }, "Connection refused (os error 111)"},
    };
    // Each case uses a new server and a new window.
    for (const UnloadableRefresh& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server, since the previous case may have silenced it or destroyed it.
        start_server();
        // The server is changed after it starts and before the window opens, so the opening
        // already meets the failure.
        c.before(server);
        LogCapture log;
        std::vector<Gtk::Window*> parents;
        // Records each error dialog's transient parent and answers OK.
        auto record_parent = [&parents](Gtk::Dialog& dialog) {
            parents.push_back(dialog.get_transient_for());
            return Gtk::RESPONSE_OK;
        };
        // Set before the window opens, because opening already runs a refresh that fails.
        modal.answer_with(record_parent);
        const std::size_t seen_before = modal.seen().size();
        auto window = open_admin(c.as_administrator ? boss() : alice());
        // Registered again for the refresh button's failure: one handler per expected error
        // dialog.
        modal.answer_with(record_parent);
        window->refresh_button.clicked();
        settle(*window);

        // Exactly two dialogs: one for the opening, one for the button.
        ASSERT_EQ(modal.seen().size(), seen_before + 2) << "one error for the opening, one for the refresh";
        for (std::size_t i = seen_before; i < modal.seen().size(); ++i) {
            EXPECT_EQ(modal.seen()[i].title, "Admin");
            EXPECT_EQ(modal.seen()[i].text, c.text);
            EXPECT_EQ(modal.seen()[i].message_type, Gtk::MESSAGE_ERROR);
        }
        // Both dialogs must be transient for this admin window.
        EXPECT_EQ(parents, (std::vector<Gtk::Window*>{window.get(), window.get()}));
        // Logged once per refresh under the admin target, so twice in all.
        EXPECT_EQ(admin_records(log, c.text), 2u);
        // With the server gone, the connection is refused and no request reaches a server.
        // Otherwise ListUsers is sent once by the opening and once by the button.
        const std::size_t sent = c.what == "the server down" ? 0 : 2;
        EXPECT_EQ(count_of(Command::ListUsers), sent) << "the first list of each refresh only";
        // Neither the group list nor the permission list is ever asked for, since the user list
        // fails first.
        EXPECT_EQ(count_of(Command::ListGroups), 0u);
        EXPECT_EQ(count_of(Command::ListPrivileges), 0u);
        // The waiting state is fully cleared: not busy, spinner stopped, refresh button usable
        // again.
        EXPECT_FALSE(window->busy());
        EXPECT_FALSE(window->spinner.property_active());
        EXPECT_TRUE(window->refresh_button.is_sensitive());
        EXPECT_TRUE(names_in(window->users.tree_view, 1).empty());
        // Hiding the window and draining the workers keeps this case's work from running into the
        // next case.
        window->hide();
        settle_workers();
    }
}

// Each field of the user, group and permission dialogs, and of the own-account window, must be
// named by its caption.
TEST_F(AdminViewsTest, TheFieldsOfTheAccountGroupAndPermissionWindowsAreNamedByTheirCaptions) {
    auto window = open_admin(boss());
    window->users.add_button.clicked();
    // Returns the opened window of that type, or nullptr when none is open.
    auto* user = open_window<UserFormWindow>();
    ASSERT_NE(user, nullptr);
    const std::pair<Gtk::Widget*, std::string> user_fields[] = {
        {&user->name, "Name"},
        {&user->fullname, "Fullname"},
        {&user->password, "Password"},
        {&user->confirm_password, "Confirm Password"},
        {&user->email, "Email"},
        {&user->group, "Group"},
        {&user->description, "Description"},
    };
    // expect_captioned checks the widget against its caption text for each field.
    for (const auto& [field, caption] : user_fields)
        hvui::test::expect_captioned(*field, caption);
    // Hidden before the next dialog opens.
    user->hide();

    window->groups.add_button.clicked();
    auto* group = open_window<GroupFormWindow>();
    ASSERT_NE(group, nullptr);
    const std::pair<Gtk::Widget*, std::string> group_fields[] = {
        {&group->name, "Name"},
        {&group->email, "Email"},
        {&group->group, "Group"},
        {&group->description, "Description"},
    };
    for (const auto& [field, caption] : group_fields)
        hvui::test::expect_captioned(*field, caption);
    group->hide();

    window->permissions.add_button.clicked();
    auto* permission = open_window<NewPermissionWindow>();
    ASSERT_NE(permission, nullptr);
    const std::pair<Gtk::Widget*, std::string> permission_fields[] = {
        {&permission->group, "Group"},
        {&permission->permission, "Permission"},
        {&permission->path, "Path"},
        {&permission->comment, "Comment"},
    };
    for (const auto& [field, caption] : permission_fields)
        hvui::test::expect_captioned(*field, caption);
    permission->hide();

    // The own-account window has the old password too.
    hvui::ui::user::open_user_window(alice());
    // The own-account window is shown only after its background work is done, so the workers are
    // drained before looking for it.
    settle_workers();
    auto* own = open_window<UserFormWindow>();
    ASSERT_NE(own, nullptr);
    // Only the own-account form has the old-password field, checked here together with the new
    // password.
    hvui::test::expect_captioned(own->old_password, "Old Password");
    hvui::test::expect_captioned(own->password, "Password");
    own->hide();
}

} // namespace
