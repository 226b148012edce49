// The account windows under a display: the new-user and edit-user windows,
// the password entries, the group selection and the own-account window.

#include "hvui/src/ui/admin/password_entries.hpp"
#include "hvui/src/ui/admin/select_groups.hpp"
#include "hvui/src/ui/admin/user_dialogs.hpp"
#include "hvui/src/ui/user/user_window.hpp"
#include "hvui/tests/admin_fixture.hpp"

namespace {

using hvtest::Command;
using hvtest::LogCapture;
using hvtest::LogRecord;
using hvui::test::AdminTest;
using hvui::ui::admin::SelectGroupsWindow;
using hvui::ui::admin::UserFormWindow;
using Names = std::vector<std::string>;

// The targets of the records of a text, in the order written.
Names targets_of(const LogCapture& log, const std::string& text) {
    Names targets;
    // Records are matched on the exact message text.
    for (const auto& record : log.records())
        if (record.message == text) targets.push_back(record.target);
    return targets;
}

class UserWindowsTest : public AdminTest {
  protected:
    static std::string secondary_icon(Gtk::Entry& entry) {
        // Reads "none" when the entry shows no secondary icon, else the icon's name as the window
        // set it.
        if (!entry.get_icon_pixbuf(Gtk::ENTRY_ICON_SECONDARY)) return "none";
        return hvui::ui::admin::secondary_icon_name(entry);
    }
    // set_text emits the entry's changed signal, so handlers that follow typing run as for real
    // input.
    static void type(Gtk::Entry& entry, const std::string& text) { entry.set_text(text); }
};

TEST_F(UserWindowsTest, ANewAccountIsCheckedSentAndListed) {
    auto window = open_admin(boss());
    window->users.add_button.clicked();
    auto* dialog = open_window<UserFormWindow>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "New User");
    EXPECT_EQ(dialog->password.get_input_purpose(), Gtk::INPUT_PURPOSE_PASSWORD);
    EXPECT_FALSE(dialog->password.get_visibility());

    // Each OK click shows only the form's first problem, and nothing reaches the server until all
    // problems are gone.
    dialog->ok_button.clicked();
    // The scripted runner records each modal dialog instead of running it; back() is the latest
    // one.
    EXPECT_EQ(modal.seen().back().title, "Missing Fullname");
    EXPECT_EQ(modal.seen().back().secondary_text, "Failed To Add User");
    // Blanks around the name are trimmed before sending: carol arrives as "carol".
    type(dialog->name, " carol ");
    type(dialog->fullname, "Carol C");
    dialog->ok_button.clicked();
    EXPECT_EQ(modal.seen().back().title, "Missing Password");
    type(dialog->password, "pw");
    type(dialog->confirm_password, "pw ");
    dialog->ok_button.clicked();
    EXPECT_EQ(modal.seen().back().title, "Confirm Password Error");
    type(dialog->confirm_password, "pw");
    type(dialog->group, ":+admin");
    dialog->ok_button.clicked();
    EXPECT_EQ(modal.seen().back().title, "Invalid Group Name");
    EXPECT_EQ(modal.seen().back().text, "A group name cannot begin with \":\": :+admin");
    EXPECT_EQ(count_of(Command::AddUser), 0u);

    type(dialog->group, " dev , ,qa,");
    dialog->description.get_buffer()->set_text("\n first line\nsecond \n");
    dialog->ok_button.clicked();
    // Waits first for every request and for what its answer starts, then for the administration
    // window's own reload.
    settle_workers();
    settle(*window);
    auto request = server->last_request(Command::AddUser);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["username"], "carol");
    EXPECT_EQ(request->json["passwd"], "pw");
    EXPECT_TRUE(request->json["new_passwd"].is_null());
    EXPECT_EQ(request->json["groups"], "dev,qa");
    EXPECT_EQ(request->json["desc"], "first line\nsecond");
    EXPECT_EQ(open_window<UserFormWindow>(), nullptr);
    // The list reloads and shows carol in name order.
    EXPECT_EQ(names_in(window->users.tree_view, 1), (Names{"alice", "bob", "boss", "carol"}));
}

TEST_F(UserWindowsTest, AnEditSendsTheWholeGroupListAndShowsARefusal) {
    auto window = open_admin(boss());
    // With two users selected, the editor opens on the first, alice.
    window->users.select_users_named({"alice", "bob"});
    window->users.edit_button.clicked();
    settle(*window);
    auto* dialog = open_window<UserFormWindow>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Edit User");
    EXPECT_EQ(dialog->name.get_text(), "alice");
    EXPECT_FALSE(dialog->name.get_editable());
    EXPECT_EQ(dialog->group.get_text(), "dev");
    type(dialog->fullname, "Alice A");

    type(dialog->group, "ghost");
    // Held in an optional so that reset ends the capture before the next steps log anything.
    std::optional<LogCapture> log(std::in_place);
    dialog->ok_button.clicked();
    settle_workers();
    EXPECT_EQ(modal.seen().back().title, "Edit User Error");
    EXPECT_EQ(modal.seen().back().text, "group ghost not found");
    // The refusal is logged under hvui::func::user exactly once.
    EXPECT_EQ(targets_of(*log, "group ghost not found"), Names{"hvui::func::user"}) << "logged once";
    log.reset();
    EXPECT_EQ(modal.seen().back().secondary_text, "Failed To Edit User");
    EXPECT_FALSE(modal.seen().back().text_is_markup);
    // A refused edit leaves the window open for another try.
    EXPECT_TRUE(dialog->get_visible());

    type(dialog->group, "qa");
    dialog->ok_button.clicked();
    settle_workers();
    auto request = server->last_request(Command::EditUser);
    ASSERT_TRUE(request.has_value());
    // The edit sends ":!qa", the whole list, with no password fields.
    EXPECT_EQ(request->json["groups"], ":!qa");
    EXPECT_TRUE(request->json["passwd"].is_null());
    EXPECT_TRUE(request->json["new_passwd"].is_null());
    EXPECT_EQ(open_window<UserFormWindow>(), nullptr);
}

TEST_F(UserWindowsTest, AWindowThatOutlivesTheAdministrationWindowStillSaves) {
    LogCapture log;
    auto window = open_admin(boss());
    window->users.add_button.clicked();
    auto* dialog = open_window<UserFormWindow>();
    ASSERT_NE(dialog, nullptr);
    // The administration window is hidden before OK; the user is still added, and the last record
    // is the error logged under hvui::ui::admin.
    window->hide();
    hvui::test::pump_pending();
    type(dialog->name, "erin");
    type(dialog->fullname, "Erin");
    type(dialog->password, "pw");
    type(dialog->confirm_password, "pw");
    dialog->ok_button.clicked();
    settle_workers();
    EXPECT_EQ(count_of(Command::AddUser), 1u);
    EXPECT_EQ(log.records().back(),
              (LogRecord{"hvui::ui::admin", spdlog::level::err, "sending on a closed channel"}));
}

TEST_F(UserWindowsTest, TheMatchIconFollowsBothEntriesAndTheEyeShowsWhileHeld) {
    auto window = open_admin(boss());
    window->users.add_button.clicked();
    auto* dialog = open_window<UserFormWindow>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(secondary_icon(dialog->confirm_password), "none");
    EXPECT_EQ(secondary_icon(dialog->password), "admin_passwd_invisible");
    struct Step {
        std::string password;
        std::string confirm;
        std::string icon;
    };
    // The confirm icon reads ok only when both entries are equal and not empty; a trailing blank
    // or a case change counts as a mismatch.
    const std::vector<Step> steps{
        {"a", "", "admin_passwd_confirm_error"},   {"a", "a", "admin_passwd_confirm_ok"},
        {"a", "a ", "admin_passwd_confirm_error"}, {"a", "A", "admin_passwd_confirm_error"},
        {"ab", "A", "admin_passwd_confirm_error"}, {"", "", "admin_passwd_confirm_error"},
        {"", "x", "admin_passwd_confirm_error"},   {"x", "x", "admin_passwd_confirm_ok"},
    };
    for (const Step& step : steps) {
        type(dialog->password, step.password);
        type(dialog->confirm_password, step.confirm);
        EXPECT_EQ(secondary_icon(dialog->confirm_password), step.icon)
            << step.password << "/" << step.confirm;
    }
    // Pressing the eye reveals only the password entry; releasing it hides the entry again.
    hvui::ui::admin::on_password_icon_press(dialog->password);
    EXPECT_TRUE(dialog->password.get_visibility());
    EXPECT_FALSE(dialog->confirm_password.get_visibility());
    EXPECT_EQ(secondary_icon(dialog->password), "admin_passwd_visible");
    hvui::ui::admin::on_password_icon_release(dialog->password);
    EXPECT_FALSE(dialog->password.get_visibility());
    EXPECT_EQ(secondary_icon(dialog->password), "admin_passwd_invisible");
}

TEST_F(UserWindowsTest, TheGroupSelectionTicksTheNamedGroupsAndWritesTheTickedBack) {
    // With admin gone from the server only dev and qa are listed, in name order; ticking matches
    // exactly, so "Dev" and "ghost" tick nothing and only qa starts ticked.
    server->change_repository([](hvtest::Repository& r) { r.groups.erase("admin"); });
    auto window = open_admin(boss());
    window->users.add_button.clicked();
    auto* dialog = open_window<UserFormWindow>();
    ASSERT_NE(dialog, nullptr);
    type(dialog->group, " qa, ghost,, Dev ");
    hvui::ui::admin::open_select_groups_dialog(dialog->group, boss());
    settle_workers();
    auto* select = open_window<SelectGroupsWindow>();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->get_title(), "Select Groups");
    auto rows = select->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "dev");
    EXPECT_FALSE(rows[0].ticked);
    EXPECT_EQ(rows[1].name, "qa");
    EXPECT_TRUE(rows[1].ticked);
    // Toggling row path "0" ticks dev; applying writes the ticked names in list order, dropping
    // the unmatched ghost and Dev.
    select->on_group_check_toggled("0");
    select->apply_selected_groups();
    EXPECT_EQ(dialog->group.get_text(), "dev, qa");

    // A refused list is shown and opens nothing.
    server->fail_next_reply("groups refused", Command::ListGroups);
    hvui::ui::admin::open_select_groups_dialog(dialog->group, boss());
    settle_workers();
    EXPECT_EQ(modal.seen().back().title, "List Groups");
    EXPECT_EQ(modal.seen().back().text, "groups refused");
    EXPECT_EQ(open_window<SelectGroupsWindow>(), nullptr);
}

TEST_F(UserWindowsTest, TheOwnAccountWindowChangesThePasswordWithTheOldOne) {
    Gtk::Window main_window;
    main_window.show();
    hvui::test::pump_pending();
    // The window fills from the server with the full name and groups read-only.
    hvui::ui::user::open_user_window(alice(), &main_window);
    settle_workers();
    auto* own = open_window<UserFormWindow>();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->get_title(), "Edit User");
    EXPECT_EQ(own->name.get_text(), "alice");
    EXPECT_FALSE(own->fullname.get_editable());
    EXPECT_FALSE(own->group.get_editable());
    EXPECT_EQ(own->group.get_text(), "dev");
    // The full name is empty on the server: the window still saves.
    type(own->password, "n3w");
    type(own->confirm_password, "n3w");
    own->ok_button.clicked();
    // A missing old password is caught before sending: no EditUser reaches the server.
    EXPECT_EQ(modal.seen().back().title, "Missing Old Password");
    EXPECT_EQ(count_of(Command::EditUser), 0u);

    type(own->old_password, "wrong");
    std::optional<LogCapture> log(std::in_place);
    own->ok_button.clicked();
    settle_workers();
    // The server's refusal is shown over the still-open window and logged once.
    EXPECT_EQ(modal.seen().back().title, "User Error");
    EXPECT_EQ(modal.seen().back().text, "old password is wrong");
    EXPECT_EQ(modal.seen().back().secondary_text, "Failed To Change User");
    EXPECT_EQ(targets_of(*log, "old password is wrong"), Names{"hvui::func::user"}) << "logged once";
    log.reset();
    EXPECT_TRUE(own->get_visible());

    type(own->old_password, "alice-pw");
    type(own->email, " a@x ");
    own->ok_button.clicked();
    settle_workers();
    EXPECT_EQ(modal.seen().back().title, "Change User");
    EXPECT_EQ(modal.seen().back().text, "User has been updated");
    EXPECT_EQ(modal.seen().back().secondary_text, "Please relogin");
    // The own window is hidden before the notice, so the notice goes on main_window.
    EXPECT_TRUE(modal.seen().back().has_transient_parent) << "on top of the window it was asked from";
    EXPECT_EQ(open_window<UserFormWindow>(), nullptr);
    auto request = server->last_request(Command::EditUser);
    ASSERT_TRUE(request.has_value());
    // The read-only fields go as null, the e-mail trimmed and the empty description as an empty
    // text.
    EXPECT_TRUE(request->json["fullname"].is_null());
    EXPECT_TRUE(request->json["groups"].is_null());
    EXPECT_EQ(request->json["email"], "a@x");
    EXPECT_EQ(request->json["desc"], "");
    // The server now holds the new password.
    EXPECT_EQ(server->inspect([](const hvtest::Repository& r) { return r.users.at("alice").password; }),
              "n3w");
}

TEST_F(UserWindowsTest, TheWindowAskedFromShowsItIsBusyWhileTheAccountIsRead) {
    Gtk::Window main_window;
    main_window.show();
    hvui::test::pump_pending();
    // The server holds back its GetUser answer until release, which keeps the request running.
    hvtest::AnswerHold answer(*server, Command::GetUser);
    hvui::ui::user::open_user_window(alice(), &main_window);
    hvui::test::pump_pending();
    ASSERT_TRUE(main_window.get_window());
    // A cursor set on main_window's GDK window is the busy sign; it is cleared once the account
    // has arrived.
    EXPECT_TRUE(main_window.get_window()->get_cursor());
    answer.release();
    settle_workers();
    ASSERT_NE(open_window<UserFormWindow>(), nullptr);
    EXPECT_FALSE(main_window.get_window()->get_cursor());
}

TEST_F(UserWindowsTest, TheOwnAccountWindowDoesNotOpenWhenTheAccountCannotBeRead) {
    server->fail_next_reply("who are you", Command::GetUser);
    // With no busy window given, nothing is marked busy and the failure is still shown.
    hvui::ui::user::open_user_window(alice());
    settle_workers();
    EXPECT_EQ(modal.seen().back().title, "Edit User Error");
    EXPECT_EQ(modal.seen().back().text, "who are you");
    EXPECT_EQ(open_window<UserFormWindow>(), nullptr);
}

} // namespace
