// The administration window under a display, against the test server: what
// the panes show, the requests that reach the server, the refusals shown.

#include "hvui/src/ui/admin/group_dialogs.hpp"
#include "hvui/src/ui/admin/new_permission.hpp"
#include "hvui/tests/admin_fixture.hpp"

#include <algorithm>

namespace {

using hvtest::Command;
using hvtest::LogCapture;
using hvtest::LogRecord;
using hvui::test::AdminTest;
using hvui::ui::admin::AdminMessage;
using hvui::ui::admin::GroupFormWindow;
using hvui::ui::admin::NewPermissionWindow;
using Names = std::vector<std::string>;

// Uses AdminTest's helpers unchanged.
class AdminWindowTest : public AdminTest {};

// After opening, the user and group lists have each been requested twice and the permission list
// once, and every pane shows no selection.
TEST_F(AdminWindowTest, OpensWithUsersAndGroupsListedTwiceAndPermissionsOnce) {
    server->add_privilege("dev", "Read", "//depot/");
    auto window = open_admin(boss());
    EXPECT_EQ(window->get_title(), "Admin");
    // Column 1 of the user tree holds the names, in the order shown.
    EXPECT_EQ(names_in(window->users.tree_view, 1), (Names{"alice", "bob", "boss"}));
    const Names groups = names_in(window->groups.tree_view, 1);
    EXPECT_TRUE(std::ranges::find(groups, "dev") != groups.end());
    EXPECT_EQ(window->permissions.rows().size(), 1u);
    // Each pane's selection counter starts at "Selected: 0".
    for (auto* counter :
         {&window->users.select_count, &window->groups.select_count, &window->permissions.select_count})
        EXPECT_EQ(counter->get_text(), "Selected: 0");
    EXPECT_EQ(count_of(Command::ListUsers), 2u);
    EXPECT_EQ(count_of(Command::ListGroups), 2u);
    EXPECT_EQ(count_of(Command::ListPrivileges), 1u);
    // The user list request carries the uid of the logged-in administrator.
    EXPECT_EQ(server->last_request(Command::ListUsers)->json["uid"], boss_uid);
}

// A non-administrator gets one refusal at opening and empty lists. Creating a group is refused as
// well, and its dialog stays open.
TEST_F(AdminWindowTest, ANonAdministratorSeesTheServersRefusal) {
    LogCapture log;
    auto window = open_admin(alice());
    EXPECT_TRUE(names_in(window->users.tree_view, 1).empty());
    EXPECT_TRUE(names_in(window->groups.tree_view, 1).empty());
    const LogRecord refused{"hvui::ui::admin", spdlog::level::err, std::string(hvtest::kNotAdmin)};
    // Exactly one record: the refusal of the first list ends the loading, so no further lists are
    // asked for.
    EXPECT_EQ(std::ranges::count(log.records(), refused), 1)
        << "the lists behind the refused one are not asked";
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].text, hvtest::kNotAdmin);
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);

    // Trying to create a group shows the refusal in the error dialog.
    window->groups.add_button.clicked();
    auto* dialog = open_window<GroupFormWindow>();
    ASSERT_NE(dialog, nullptr);
    dialog->name.set_text("ops");
    dialog->ok_button.clicked();
    // Waits for the add request's worker before the dialog history is read.
    settle_workers();
    ASSERT_FALSE(modal.seen().empty());
    EXPECT_EQ(modal.seen().back().title, "Group Error");
    EXPECT_EQ(modal.seen().back().text, hvtest::kNotAdmin);
    EXPECT_EQ(modal.seen().back().secondary_text, "Failed To Add Group");
    // After the refusal the form stays open, and the server has recorded no AddGroup.
    EXPECT_TRUE(dialog->get_visible());
    EXPECT_EQ(count_of(Command::AddGroup), 0u);
}

// After the window closes, queued messages are dropped and new sends fail with an error.
TEST_F(AdminWindowTest, AClosedWindowIgnoresReloadsQueuedOrSentLater) {
    LogCapture log;
    auto window = open_admin(boss());
    // The sender is a copy that outlives the hide.
    const auto sender = window->sender();
    server->clear_requests();
    // Queued while open, handled after the close: nothing runs.
    ASSERT_TRUE(sender.send(AdminMessage::RefreshAll).has_value());
    window->hide();
    hvui::test::pump_pending();
    // A send after the close returns an error instead of queuing the message.
    auto late = sender.send(AdminMessage::RefreshUsers);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().detail, "sending on a closed channel");
    // send_or_log logs the same error under the admin target instead of returning it, as the last
    // record shows.
    sender.send_or_log(AdminMessage::RefreshGroups);
    hvui::test::pump_pending();
    // Neither the queued RefreshAll nor the later messages reached the server.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(log.records().back(),
              (LogRecord{"hvui::ui::admin", spdlog::level::err, "sending on a closed channel"}));
}

// A reload selects again by name the users that are still listed, and selects nothing new.
TEST_F(AdminWindowTest, AReloadKeepsTheSelectionOfUsersThatStay) {
    auto window = open_admin(boss());
    // Rows 0 and 2 of alice, bob and boss.
    select_paths(window->users.tree_view, {"0", "2"}); // alice, boss
    EXPECT_EQ(window->users.select_count.get_text(), "Selected: 2");
    server->add_user("carol", "pw");
    // bob goes and carol arrives, so the rows move while the selection must follow the names.
    server->change_repository([](hvtest::Repository& r) { r.users.erase("bob"); });
    window->refresh_button.clicked();
    hvui::test::pump_pending();
    settle(*window);
    EXPECT_EQ(names_in(window->users.tree_view, 1), (Names{"alice", "boss", "carol"}));
    // carol is listed but not selected: only names selected before the reload are selected again.
    EXPECT_EQ(window->users.selected_user_names(), (Names{"alice", "boss"}));
}

// Deleting several users stops at the first failure and reloads the list.
TEST_F(AdminWindowTest, DeletingUsersStopsAtTheFirstFailureAndReloads) {
    server->add_user("carol", "pw");
    server->add_user("dave", "pw");
    auto window = open_admin(boss());
    // After the two additions, rows 0, 3 and 4 are alice, carol and dave.
    select_paths(window->users.tree_view, {"0", "3", "4"}); // alice, carol, dave
    // carol is removed on the server while still listed, so her deletion fails.
    server->change_repository([](hvtest::Repository& r) { r.users.erase("carol"); });
    modal.answer(Gtk::RESPONSE_YES);
    window->users.remove_button.clicked();
    settle(*window);
    ASSERT_EQ(modal.seen().size(), 2u);
    EXPECT_EQ(modal.seen()[0].title, "Login Warning");
    EXPECT_EQ(modal.seen()[0].text, "Do you want to delete users below?");
    // The question lists the selected names, one per line.
    EXPECT_EQ(modal.seen()[0].secondary_text, "alice\ncarol\ndave");
    EXPECT_EQ(modal.seen()[1].title, "Delete User Error");
    EXPECT_EQ(modal.seen()[1].text, "user carol not found");
    EXPECT_EQ(modal.seen()[1].secondary_text, "Failed to delete carol");
    // Two requests: alice's succeeded and carol's failed. dave's was never sent.
    EXPECT_EQ(count_of(Command::DeleteUser), 2u);
    // The reload shows dave still present and alice gone.
    EXPECT_EQ(names_in(window->users.tree_view, 1), (Names{"bob", "boss", "dave"}));

    // No: nothing is deleted and nothing reloads.
    server->clear_requests();
    select_paths(window->users.tree_view, {"0"});
    // With NO, the server receives no request at all, not even a reload.
    modal.answer(Gtk::RESPONSE_NO);
    window->users.remove_button.clicked();
    settle(*window);
    EXPECT_TRUE(server->requests().empty());
}

// A right click on an unselected row selects that row alone. The menu depends on how many rows are
// selected.
TEST_F(AdminWindowTest, ARightClickActsOnTheRowUnderThePointer) {
    auto window = open_admin(boss());
    auto& view = window->users.tree_view;
    select_paths(view, {"0"});           // alice
    // bob replaces the earlier selection of alice.
    EXPECT_TRUE(press_on(view, 3, "1")); // bob, not selected
    EXPECT_EQ(window->users.selected_user_names(), (Names{"bob"}));
    // The menu for a single row; "-" is a separator.
    EXPECT_EQ(menu_labels(window->users.last_menu()),
              (Names{"View User", "-", "New User", "Edit User", "Delete User", "Refresh"}));
    modal.answer(Gtk::RESPONSE_YES);
    activate(window->users.last_menu(), "Delete User");
    settle(*window);
    EXPECT_EQ(server->last_request(Command::DeleteUser)->json["username"], "bob");

    select_paths(view, {"0", "1"});
    // Pressing on one of two selected rows keeps both, and the menu for several rows has a generic
    // Delete.
    EXPECT_TRUE(press_on(view, 3, "0")); // a selected row keeps the selection
    EXPECT_EQ(menu_labels(window->users.last_menu()), (Names{"New User", "-", "Delete", "Refresh"}));
    // A press on no row clears the selection and leaves only New User and Refresh.
    EXPECT_TRUE(press_on(view, 3, std::nullopt));
    EXPECT_EQ(window->users.selected_count(), 0);
    EXPECT_EQ(menu_labels(window->users.last_menu()), (Names{"New User", "Refresh"}));
}

// Parent cycles from the server still give a finite tree: a and b each appear twice, and the
// self-parented group once.
TEST_F(AdminWindowTest, AParentRingFromTheServerIsShownOnceAlongEachBranch) {
    auto window = open_admin(boss());
    server->change_repository([](hvtest::Repository& r) {
        // a and b are each other's parent, and self is its own parent.
        r.groups["a"].name = "a";
        r.groups["a"].parents = {"b"};
        r.groups["b"].name = "b";
        r.groups["b"].parents = {"a"};
        r.groups["self"].name = "self";
        r.groups["self"].parents = {"self"};
    });
    window->refresh_button.clicked();
    hvui::test::pump_pending();
    settle(*window);
    const Names names = names_in(window->groups.tree_view, 1);
    EXPECT_EQ(std::ranges::count(names, "a"), 2);
    EXPECT_EQ(std::ranges::count(names, "b"), 2);
    EXPECT_EQ(std::ranges::count(names, "self"), 1);
}

// Adding or editing a group is refused before anything is sent when the group would sit below
// itself. A parent list without cycles goes through.
TEST_F(AdminWindowTest, AGroupIsNeverPlacedBelowItself) {
    server->change_repository([](hvtest::Repository& r) { r.groups["dev"].parents = {"qa"}; });
    auto window = open_admin(boss());
    window->groups.add_button.clicked();
    auto* added = open_window<GroupFormWindow>();
    ASSERT_NE(added, nullptr);
    // The name is trimmed: " ops " is reported as ops, which also appears in its own parent list.
    added->name.set_text(" ops ");
    added->group.set_text("dev, ops");
    added->ok_button.clicked();
    // The refusal appears right after the click, with no worker to wait for.
    ASSERT_FALSE(modal.seen().empty());
    EXPECT_EQ(modal.seen().back().title, "Group Cycle");
    EXPECT_EQ(modal.seen().back().text, "A group cannot be its own parent: ops");
    added->hide();

    // qa below dev, which is below qa: refused before anything is sent.
    window->groups.select_groups_named({"qa"});
    window->groups.edit_button.clicked();
    settle(*window);
    auto* edited = open_window<GroupFormWindow>();
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->name.get_text(), "qa");
    // An existing group's name is shown but cannot be edited.
    EXPECT_FALSE(edited->name.get_editable());
    edited->group.set_text("dev");
    edited->ok_button.clicked();
    settle_workers();
    EXPECT_EQ(modal.seen().back().title, "Group Cycle");
    EXPECT_EQ(modal.seen().back().text, "The parent dev would place qa below itself");
    EXPECT_EQ(modal.seen().back().secondary_text, "Failed To Edit Group");
    // Neither an edit nor an add reached the server.
    EXPECT_EQ(count_of(Command::EditGroup), 0u);
    EXPECT_EQ(count_of(Command::AddGroup), 0u);
    // The form stays open after the refusal.
    EXPECT_TRUE(edited->get_visible());

    // A sound parent list goes through and the tree reloads.
    edited->group.set_text(" admin ,  ");
    edited->ok_button.clicked();
    settle_workers();
    settle(*window);
    // A successful edit closes the form.
    EXPECT_EQ(open_window<GroupFormWindow>(), nullptr);
    auto request = server->last_request(Command::EditGroup);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["groups"], "admin ,");
}

// Deleting the nested row dev below qa rewrites dev's parents instead of deleting the group.
TEST_F(AdminWindowTest, DeletingAHierarchyRewritesTheChildsParents) {
    server->change_repository([](hvtest::Repository& r) { r.groups["dev"].parents = {"qa", "admin"}; });
    auto window = open_admin(boss());
    // The row dev below qa.
    std::optional<std::string> nested;
    // Looks for the dev row whose parent row is qa. Returning false keeps foreach_iter going
    // through the whole model.
    window->groups.tree_view.get_model()->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        Glib::ustring name;
        it->get_value(1, name);
        if (name == "dev" && it->parent()) {
            Glib::ustring parent;
            it->parent()->get_value(1, parent);
            if (parent == "qa") nested = window->groups.tree_view.get_model()->get_path(it).to_string();
        }
        return false;
    });
    ASSERT_TRUE(nested.has_value());
    select_paths(window->groups.tree_view, {*nested});
    modal.answer(Gtk::RESPONSE_YES);
    window->groups.remove_button.clicked();
    settle(*window);
    ASSERT_FALSE(modal.seen().empty());
    EXPECT_EQ(modal.seen().front().title, "Delete Group Hierarchy Confirm");
    // The confirmation names the row and its upper level.
    EXPECT_EQ(modal.seen().front().secondary_text, "dev, Up Level:qa");
    auto request = server->last_request(Command::EditGroup);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["grp_name"], "dev");
    // qa is dropped from dev's parents qa and admin, so only admin is sent.
    EXPECT_EQ(request->json["groups"], "admin");
    // The email is sent as null: only the parent list is changed.
    EXPECT_TRUE(request->json["email"].is_null());
    EXPECT_EQ(count_of(Command::DeleteGroup), 0u);
}

// Permission ids above 32 bits survive the round trip. A level edit changes only the edited row
// unless that row is selected.
TEST_F(AdminWindowTest, PermissionIdsPastThirtyTwoBitsAndTheLevelSelectionRule) {
    // base is 2^32 + 1 = 4294967297, so the three privileges get ids base, base+1 and base+2 in
    // the order they are added.
    constexpr std::int64_t base = (std::int64_t{1} << 32) + 1;
    server->change_repository([&](hvtest::Repository& r) { r.next_privilege_id = base; });
    server->add_privilege("dev", "Read", "//a/");
    server->add_privilege("dev", "Read", "//b/");
    server->add_privilege("qa", "Write", "//c/");
    auto window = open_admin(boss());
    auto& pane = window->permissions;
    ASSERT_EQ(pane.rows().size(), 3u);
    // The third row's id is base+2, not a value cut to 32 bits.
    EXPECT_EQ(pane.rows()[2].form.id, base + 2);
    // Selects rows 0 and 2 but not row 1.
    select_paths(pane.tree_view, {"0", "2"});

    // The edited row is not selected: that row alone.
    pane.on_permission_level_edited("1", "Admin");
    settle(*window);
    auto edits = server->requests_of(Command::EditPrivilege);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].json["id"], base + 1);
    EXPECT_EQ(edits[0].json["permission"], "Admin");
    EXPECT_EQ(pane.rows()[1].form.permission, "Admin");

    // The edited row is selected: every selected row that has another level.
    server->clear_requests();
    // Row 0 is selected, so rows 0 and 2 are candidates. Row 2 already has Write, so only row 0
    // (id base) is sent.
    pane.on_permission_level_edited("0", "Write");
    settle(*window);
    edits = server->requests_of(Command::EditPrivilege);
    ASSERT_EQ(edits.size(), 1u); // the third has Write already
    EXPECT_EQ(edits[0].json["id"], base);

    // A refusal is shown and the list reloads with the server's values.
    server->clear_requests();
    server->fail_next_reply("level refused", Command::EditPrivilege);
    // The refused edit is shown, and the reload puts back Write, the value the server holds from
    // the previous edit.
    pane.on_permission_level_edited("0", "NoAccess");
    settle(*window);
    EXPECT_EQ(modal.seen().back().title, "Edit Permission Error");
    EXPECT_EQ(modal.seen().back().text, "level refused");
    EXPECT_EQ(count_of(Command::ListPrivileges), 1u);
    EXPECT_EQ(pane.rows()[0].form.permission, "Write");

    // Comments are sent as typed; an unchanged path sends nothing.
    server->clear_requests();
    // The comment is sent with its spaces kept.
    pane.on_permission_comment_edited("2", " note ");
    // The path edit adds no request, so only the comment edit is counted.
    pane.on_permission_path_edited("2", "  \\\\c/ ");
    settle(*window);
    edits = server->requests_of(Command::EditPrivilege);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].json["comment"], " note ");
    EXPECT_EQ(edits[0].json["id"], base + 2);
}

// A failed permission reload keeps the rows already shown and is logged only once, under the
// privilege target.
TEST_F(AdminWindowTest, AFailedPermissionReloadKeepsTheOldList) {
    server->add_privilege("dev", "Read", "//a/");
    LogCapture log;
    auto window = open_admin(boss());
    ASSERT_EQ(window->permissions.rows().size(), 1u);
    server->fail_next_reply("list refused", Command::ListPrivileges);
    // Sends the refresh message directly rather than through a button.
    window->sender().send_or_log(AdminMessage::RefreshPermissions);
    hvui::test::pump_pending();
    settle(*window);
    EXPECT_EQ(window->permissions.rows().size(), 1u);
    // Once: the list's wrapper logs it, and the window has nothing to add.
    auto refusals = log.records();
    // Keeps only the records of the refused text, so the comparison checks their target and count.
    std::erase_if(refusals, [](const LogRecord& r) { return r.message != "list refused"; });
    EXPECT_EQ(refusals,
              (std::vector<LogRecord>{{"hvui::func::privilege", spdlog::level::err, "list refused"}}));
}

// Adding a permission for several groups stops at the first failing group. The form keeps the
// groups not yet added, so a retry adds nothing twice.
TEST_F(AdminWindowTest, ANewPermissionOkAfterAPartialFailureAddsNothingTwice) {
    auto window = open_admin(boss());
    window->groups.select_groups_named({"qa", "dev"});
    window->permissions.add_button.clicked();
    auto* dialog = open_window<NewPermissionWindow>();
    ASSERT_NE(dialog, nullptr);
    // The form starts with the selected groups, as "dev,qa", and the NoAccess level.
    EXPECT_EQ(dialog->group.get_text(), "dev,qa");
    EXPECT_EQ(dialog->permission.get_active_text(), "NoAccess");
    dialog->group.set_text("dev, ghost ,qa");
    dialog->permission.set_active_id("Read");
    dialog->ok_button.clicked();
    // OK without a path only warns about it and sends nothing.
    EXPECT_EQ(modal.seen().back().title, "Missing Path");
    dialog->path.set_text("//depot/");
    dialog->ok_button.clicked();
    settle_workers();
    settle(*window);
    EXPECT_EQ(modal.seen().back().title, "Add Permission Error");
    EXPECT_EQ(modal.seen().back().text, "group ghost not found");
    // dev was added, ghost failed, and the field now holds the failed group and the ones after it,
    // trimmed and joined with commas.
    EXPECT_EQ(dialog->group.get_text(), "ghost,qa");
    EXPECT_TRUE(dialog->get_visible());
    // The one row is dev's new permission, made before the failure.
    EXPECT_EQ(window->permissions.rows().size(), 1u);

    // The retry holds only qa, so dev is not added a second time.
    dialog->group.set_text("qa");
    dialog->ok_button.clicked();
    settle_workers();
    settle(*window);
    EXPECT_EQ(open_window<NewPermissionWindow>(), nullptr);
    auto entries = window->permissions.rows();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].form.group, "dev");
    EXPECT_EQ(entries[1].form.group, "qa");
    // The retried row has the Read level chosen before the first attempt.
    EXPECT_EQ(entries[1].form.permission, "Read");
}

// Adding users to groups warns when either side is empty, then sends one EditUser per user.
// Viewing a user's relatives selects that user's groups.
TEST_F(AdminWindowTest, SelectedUsersAreAddedToSelectedGroups) {
    auto window = open_admin(boss());
    // The OK answer is for the two warnings.
    modal.answer(Gtk::RESPONSE_OK);
    window->add_to_groups_button.clicked();
    EXPECT_EQ(modal.seen().back().secondary_text, "None of users are selected");
    window->users.select_users_named({"alice", "bob"});
    window->add_to_groups_button.clicked();
    EXPECT_EQ(modal.seen().back().secondary_text, "None of groups are selected");

    window->groups.select_groups_named({"qa", "dev"});
    window->add_to_groups_button.clicked();
    settle(*window);
    // One request per selected user, in list order.
    auto edits = server->requests_of(Command::EditUser);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].json["username"], "alice");
    EXPECT_EQ(edits[1].json["username"], "bob");
    for (const auto& edit : edits) {
        // Each request sends the groups as ":+dev,qa" with the fullname null, and the server then
        // holds both groups for bob.
        EXPECT_EQ(edit.json["groups"], ":+dev,qa");
        EXPECT_TRUE(edit.json["fullname"].is_null());
    }
    // A report lists the groups that were added, one per line.
    EXPECT_EQ(modal.seen().back().title, "Update Group");
    EXPECT_EQ(modal.seen().back().secondary_text, "dev\nqa");
    EXPECT_EQ(server->inspect([](const hvtest::Repository& r) { return r.users.at("bob").groups; }),
              (Names{"dev", "qa"}));

    // The groups of a user are selected and their permissions shown.
    server->add_privilege("dev", "Read", "//a/");
    // The admin privilege does not belong to one of alice's groups, so it must not be shown.
    server->add_privilege("admin", "Admin", "//");
    window->users.select_users_named({"alice"});
    // Selects alice's groups and turns the group filter on in the permission pane.
    window->users.view_relative_button.clicked();
    settle(*window);
    EXPECT_EQ(window->groups.selected_group_names(), (Names{"dev", "qa"}));
    EXPECT_TRUE(window->permissions.selected_groups_only.get_active());
    // qa has no privilege, so only dev's row is shown.
    ASSERT_EQ(window->permissions.rows().size(), 1u);
    EXPECT_EQ(window->permissions.rows()[0].form.group, "dev");
}

// The filter for selected items narrows the list only until the next reload, while its toggle
// stays on.
TEST_F(AdminWindowTest, OnlySelectedItemsLastUntilTheNextReload) {
    auto window = open_admin(boss());
    auto& users = window->users;
    users.select_users_named({"alice", "boss"});
    // The list narrows to the two selected users.
    users.view_selected_toggle.set_active(true);
    settle(*window);
    EXPECT_EQ(users.all_user_names(), (Names{"alice", "boss"}));
    window->refresh_button.clicked();
    hvui::test::pump_pending();
    settle(*window);
    // After the refresh all users are listed again, though the toggle is still active.
    EXPECT_EQ(users.all_user_names(), (Names{"alice", "bob", "boss"}));
    EXPECT_TRUE(users.view_selected_toggle.get_active());
    users.select_users_named({});
    users.view_selected_toggle.set_active(false);
    settle(*window);
    EXPECT_EQ(users.all_user_names(), (Names{"alice", "bob", "boss"}));

    auto& groups = window->groups;
    groups.select_groups_named({"qa"});
    groups.view_selected_toggle.set_active(true);
    settle(*window);
    // With qa selected and the filter on, the top-level names are qa alone.
    EXPECT_EQ(groups.child_group_names(std::nullopt), (Names{"qa"}));
}

// The group menu offers hierarchy deletion only when every selected row is nested.
TEST_F(AdminWindowTest, TheGroupMenuOffersHierarchyDeletionForNestedRowsOnly) {
    server->change_repository([](hvtest::Repository& r) {
        r.groups["dev"].parents = {"qa"};
        r.groups["ops"].name = "ops";
        r.groups["ops"].parents = {"qa"};
    });
    auto window = open_admin(boss());
    auto& groups = window->groups;
    // Expanded so that the nested rows can be selected and pressed.
    groups.tree_view.expand_all();
    Names nested;
    std::optional<std::string> top_qa;
    groups.tree_view.get_model()->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        const std::string path = groups.tree_view.get_model()->get_path(it).to_string();
        // dev and ops are the only nested rows, both below qa.
        if (it->parent()) nested.push_back(path);
        Glib::ustring name;
        it->get_value(1, name);
        if (!it->parent() && name == "qa") top_qa = path;
        return false;
    });
    ASSERT_EQ(nested.size(), 2u);
    ASSERT_TRUE(top_qa.has_value());
    select_paths(groups.tree_view, nested);
    // With only nested rows selected, the menu adds Delete Hierarchy.
    EXPECT_TRUE(press_on(groups.tree_view, 3, nested.front()));
    EXPECT_EQ(menu_labels(groups.last_menu()),
              (Names{"New Group", "-", "Delete Hierarchy", "Delete", "Refresh"}));
    select_paths(groups.tree_view, {nested.front(), *top_qa});
    // With a top-level row in the selection, Delete Hierarchy is left out.
    EXPECT_TRUE(press_on(groups.tree_view, 3, *top_qa));
    EXPECT_EQ(menu_labels(groups.last_menu()), (Names{"New Group", "-", "Delete", "Refresh"}));

    // The users of the selected groups are selected, and the groups'
    // permissions shown.
    server->add_privilege("qa", "Read", "//q/");
    server->add_privilege("dev", "Read", "//d/");
    groups.select_groups_named({"dev"});
    // Selects the users of dev and shows dev's permissions, not qa's.
    groups.view_relative_button.clicked();
    settle(*window);
    EXPECT_EQ(window->users.selected_user_names(), (Names{"alice"}));
    ASSERT_EQ(window->permissions.rows().size(), 1u);
    EXPECT_EQ(window->permissions.rows()[0].form.path, "//d/");
}

} // namespace
