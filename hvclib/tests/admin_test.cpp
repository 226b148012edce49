/*
 * Tests the user, group and privilege administration calls against the test server that
 * CommandTest provides. Each test calls the client as the admin, passing admin_uid() as the
 * session, then checks either the server's reply text or the parsed record. Failures are checked
 * through the error's detail string. reply_next_with scripts the server's next reply to one
 * command, which shows how the client treats Ok, Warning and Info flags. LogCapture collects what
 * the client logs while it lives.
 */
#include "hvclib/src/group.hpp"
#include "hvclib/src/privilege.hpp"
#include "hvclib/src/user.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <string>
#include <vector>

namespace {

using hvclib::testing::LogCapture;
using hvclib::testing::LogRecord;
using hvtest::Command;
using hvtest::Flag;
using std::nullopt;

// All server setup comes from CommandTest; the fixture adds nothing.
class AdminCommands : public hvclib::testing::CommandTest {};

TEST_F(AdminCommands, UsersAreAddedReadEditedListedAndDeleted) {
    const std::string& boss = admin_uid();
    // The group is created first because add_user names dev as carol's group.
    server().add_group("dev");
    auto added =
        hvclib::user::add_user(address(), admin, boss, "carol", "Carol C", "pw", "dev", "c@x", "first");
    ASSERT_TRUE(added) << added.error().detail;
    EXPECT_EQ(*added, "user carol added");

    auto carol = hvclib::user::get_user(address(), admin, boss, "carol");
    ASSERT_TRUE(carol) << carol.error().detail;
    EXPECT_EQ(carol->name, "carol");
    EXPECT_EQ(carol->fullname, "Carol C");
    EXPECT_EQ(carol->email, "c@x");
    EXPECT_EQ(carol->desc, "first");
    EXPECT_EQ(carol->group, "dev");
    // The record's user and host are the admin's name and the fixture's host, the account and host
    // the add was sent from.
    EXPECT_EQ(carol->user, admin);
    EXPECT_EQ(carol->host, host());

    // A user changes his own password with the old one.
    const std::string carol_uid = server().login("carol");
    auto edited = hvclib::user::edit_user(address(), "carol", carol_uid, "carol", nullopt, "pw", "pw2",
                                          nullopt, nullopt, "second");
    ASSERT_TRUE(edited) << edited.error().detail;
    EXPECT_EQ(*edited, "user carol updated");
    // After the first edit the old password "pw" no longer matches, so the server refuses this
    // one.
    auto wrong = hvclib::user::edit_user(address(), "carol", carol_uid, "carol", nullopt, "pw", "pw3",
                                         nullopt, nullopt, nullopt);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().detail, "old password is wrong");

    auto listed = hvclib::user::list_users(address(), admin, boss);
    ASSERT_TRUE(listed) << listed.error().detail;
    std::vector<std::string> names;
    for (const auto& u : *listed)
        names.push_back(u.name);
    // The listing holds the fixture's existing users plus carol, in the order the server returned
    // them.
    EXPECT_EQ(names, (std::vector<std::string>{"alice", admin, "carol"}));

    auto deleted = hvclib::user::delete_user(address(), admin, boss, "carol");
    ASSERT_TRUE(deleted) << deleted.error().detail;
    EXPECT_EQ(*deleted, "user carol deleted");
    auto gone = hvclib::user::get_user(address(), admin, boss, "carol");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().detail, "user carol not found");
}

TEST_F(AdminCommands, AnEmptyUserListIsAnEmptyResult) {
    // A scripted empty JSON array, sent to the plain user, must parse as an empty vector rather
    // than an error.
    server().reply_next_with({{Flag::Ok, "[]"}}, Command::ListUsers);
    auto listed = hvclib::user::list_users(address(), user(), uid());
    ASSERT_TRUE(listed) << listed.error().detail;
    EXPECT_TRUE(listed->empty());
}

TEST_F(AdminCommands, GroupsAreAddedReadEditedListedAndDeleted) {
    const std::string& boss = admin_uid();
    // base is created with every optional left out, so that dev can name it as its group.
    ASSERT_TRUE(hvclib::group::add_group(address(), admin, boss, "base", nullopt, nullopt, nullopt));
    auto added = hvclib::group::add_group(address(), admin, boss, "dev", "d@x", "devs", "base");
    ASSERT_TRUE(added) << added.error().detail;
    EXPECT_EQ(*added, "group dev added");

    auto dev = hvclib::group::get_group(address(), admin, boss, "dev");
    ASSERT_TRUE(dev) << dev.error().detail;
    EXPECT_EQ(dev->name, "dev");
    EXPECT_EQ(dev->email, "d@x");
    EXPECT_EQ(dev->desc, "devs");
    EXPECT_EQ(dev->group, "base");

    // The nullopt fields stay unset in the request; the listing below confirms the description
    // took the new value.
    auto edited = hvclib::group::edit_group(address(), admin, boss, "dev", nullopt, "developers", nullopt);
    ASSERT_TRUE(edited) << edited.error().detail;
    EXPECT_EQ(*edited, "group dev updated");

    auto listed = hvclib::group::list_groups(address(), admin, boss);
    ASSERT_TRUE(listed) << listed.error().detail;
    std::vector<std::string> names;
    for (const auto& g : *listed) {
        names.push_back(g.name);
        if (g.name == "dev") {
            EXPECT_EQ(g.desc, "developers");
        }
    }
    // The admin group already exists in the fixture, so the listing shows three groups.
    EXPECT_EQ(names, (std::vector<std::string>{"admin", "base", "dev"}));

    auto deleted = hvclib::group::delete_group(address(), admin, boss, "dev");
    ASSERT_TRUE(deleted) << deleted.error().detail;
    EXPECT_EQ(*deleted, "group dev deleted");
}

TEST_F(AdminCommands, OnlyEditingAGroupTakesAWarningForSuccess) {
    const std::string& boss = admin_uid();
    server().add_group("dev");
    LogCapture log;

    // The test server warns when an edit changes nothing.
    auto edited = hvclib::group::edit_group(address(), admin, boss, "dev", nullopt, nullopt, nullopt);
    ASSERT_TRUE(edited) << edited.error().detail;
    EXPECT_EQ(*edited, "");
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{{"hvclib::group", hvclib::testing::log_warn,
                                                      "nothing to change for group dev"}}));

    // The same Warning flag on an add is a failure, with the warning text as the detail.
    server().reply_next_with({{Flag::Warning, "careful"}}, Command::AddGroup);
    auto added = hvclib::group::add_group(address(), admin, boss, "qa", nullopt, nullopt, nullopt);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().detail, "careful");
    // Only the edit's record is present, so the failed add added none.
    EXPECT_EQ(log.records().size(), 1u) << "a failed add logs nothing";

    // An Info reply to an edit is a failure too; only Warning is taken as success, and only for
    // edits.
    server().reply_next_with({{Flag::Info, "fyi"}}, Command::EditGroup);
    auto informed = hvclib::group::edit_group(address(), admin, boss, "dev", nullopt, "d", nullopt);
    ASSERT_FALSE(informed);
    EXPECT_EQ(informed.error().detail, "fyi");
}

TEST_F(AdminCommands, PermissionsAreAddedListedEditedAndDeleted) {
    const std::string& boss = admin_uid();
    server().add_group("dev");
    auto added = hvclib::privilege::add_privilege(address(), admin, boss, "dev", "Read", "//depot/", "why");
    ASSERT_TRUE(added) << added.error().detail;

    auto listed = hvclib::privilege::list_privileges(address(), admin, boss);
    ASSERT_TRUE(listed) << listed.error().detail;
    ASSERT_EQ(listed->size(), 1u);
    const auto entry = listed->front();
    // The new id is only known from the listing, so the add message is checked after it.
    EXPECT_EQ(*added, "permission " + std::to_string(entry.id) + " added");
    EXPECT_EQ(entry.group_name, "dev");
    EXPECT_EQ(entry.permission, "Read");
    EXPECT_EQ(entry.path, "//depot/");
    EXPECT_EQ(entry.comment, "why");

    auto edited = hvclib::privilege::edit_privilege(address(), admin, boss, entry.id, "dev", "Write",
                                                    "//depot/", "more");
    ASSERT_TRUE(edited) << edited.error().detail;
    listed = hvclib::privilege::list_privileges(address(), admin, boss);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->front().permission, "Write");

    auto deleted = hvclib::privilege::delete_privilege(address(), admin, boss, entry.id);
    ASSERT_TRUE(deleted) << deleted.error().detail;
    // A second delete of the same id fails with the server's not-found text.
    auto again = hvclib::privilege::delete_privilege(address(), admin, boss, entry.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().detail, "permission " + std::to_string(entry.id) + " not found");
}

TEST_F(AdminCommands, TheServersRefusalIsTheError) {
    // alice is no administrator.
    auto added = hvclib::group::add_group(address(), user(), uid(), "x", nullopt, nullopt, nullopt);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().detail, "permission denied, only an administrator can do this");
}

} // namespace
