// The account wrappers: what they hand back, what reaches the server, and
// what they log (never a password).

#include "hvui/src/func/group.hpp"
#include "hvui/src/func/privilege.hpp"
#include "hvui/src/func/user.hpp"
#include "hvui/src/func/workspace.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/test_server.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using hvtest::Command;
using hvtest::LogCapture;
using hvtest::LogRecord;
using std::nullopt;
using Records = std::vector<LogRecord>;

// Short names for the two spdlog levels that the expected LogRecord triples below compare against.
constexpr auto info = spdlog::level::info;
constexpr auto err = spdlog::level::err;

// Each test gets its own started TestServer with a "dev" group, an admin user boss and a dev
// member alice. boss and alice hold the tickets that login returned for them, and address is where
// every wrapper call connects.
class FuncAdminTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        // ASSERT in SetUp ends the test before server is used when the server did not start, and
        // prints the start error's detail.
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        server->add_group("dev");
        server->add_user("boss", "boss-secret", {"admin"});
        server->add_user("alice", "alice-secret", {"dev"});
        // The tickets are taken after the users exist. Each wrapper call below pairs a user name
        // with that same user's ticket.
        boss = server->login("boss");
        alice = server->login("alice");
        address = server->address();
    }
    // Stops the server that SetUp started, so each test's server lasts only as long as that test.
    void TearDown() override { server->stop(); }

    std::unique_ptr<hvtest::TestServer> server;
    std::string boss;
    std::string alice;
    std::string address;
};

// Adds, edits and deletes one account as boss. An empty new password, unlike nullopt, counts as
// given and is refused with "new password is empty". That refusal and each success leave exactly
// one record under hvui::func::user.
TEST_F(FuncAdminTest, AUserChangeLogsTheServersTextAndNeverAPassword) {
    LogCapture log;
    // Passed in order: address, acting user, that user's ticket, then the new account's fields.
    // The log expectation below shows only the account name "carol" reaching the info line.
    auto added = hvui::func::user::add_user(address, "boss", boss, "carol", "Carol", "carol-secret", "dev",
                                            "c@x", "first");
    ASSERT_TRUE(added.has_value()) << added.error().detail;
    auto edited = hvui::func::user::edit_user(address, "boss", boss, "carol", nullopt, "old-secret", nullopt,
                                              nullopt, "new@x", nullopt);
    ASSERT_TRUE(edited.has_value()) << edited.error().detail;
    // Same edit as above, but the new-password argument is an empty string rather than nullopt.
    // The result carries the refusal text, and the same text appears once at error level.
    auto refused = hvui::func::user::edit_user(address, "boss", boss, "carol", nullopt, "old-secret", "",
                                               nullopt, nullopt, nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "new password is empty");
    // The delete is logged as the fourth record, after the refused edit's error line, so records
    // keep call order.
    ASSERT_TRUE(hvui::func::user::delete_users(address, "boss", boss, "carol").has_value());

    EXPECT_EQ(log.records(), (Records{{"hvui::func::user", info, "user carol added"},
                                      {"hvui::func::user", info, "user carol updated"},
                                      {"hvui::func::user", err, "new password is empty"},
                                      {"hvui::func::user", info, "user carol deleted"}}));
    // All three passwords used here contain "secret", so this search fails on any log line that
    // quotes one of them.
    for (const LogRecord& r : log.records())
        EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;

    // An absent new password travels as null; the old one as typed.
    auto edit = server->requests_of(Command::EditUser).front();
    // front() takes the first EditUser request the server received, which is the successful edit
    // above whose new password was nullopt.
    EXPECT_TRUE(edit.json["new_passwd"].is_null());
    EXPECT_EQ(edit.json["passwd"], "old-secret");
    EXPECT_TRUE(edit.json["groups"].is_null());
}

// Every admin wrapper is called with alice's ticket. alice is only in "dev", so the server answers
// each call with hvtest::kNotAdmin. The text must come back unchanged, appear as a single error
// record under that wrapper's own target, and be marked as already logged.
TEST_F(FuncAdminTest, ARefusalReachesTheCallerLoggedOnceUnderTheWrappersTarget) {
    struct Case {
        std::string name;
        std::function<hvlib::Result<void>()> call;
        std::string target;
    };
    // The lambdas capture these locals by reference. They are only called inside the loop below,
    // while the locals still exist.
    const std::string a = address;
    const std::string uid = alice;
    const std::vector<Case> cases{
        {"add user", [&] { return hvui::func::user::add_user(a, "alice", uid, "x", "X", "p", "", "", ""); },
         "hvui::func::user"},
        {"delete user", [&] { return hvui::func::user::delete_users(a, "alice", uid, "boss"); },
         "hvui::func::user"},
        {"add group", [&] { return hvui::func::group::add_group(a, "alice", uid, "x", "", "", ""); },
         "hvui::func::group"},
        {"edit group", [&] { return hvui::func::group::edit_group(a, "alice", uid, "dev", "", "", ""); },
         "hvui::func::group"},
        {"delete group", [&] { return hvui::func::group::delete_groups(a, "alice", uid, "dev"); },
         "hvui::func::group"},
        {"add permission",
         [&] { return hvui::func::privilege::add_privilege(a, "alice", uid, "dev", "Read", "//d/", ""); },
         "hvui::func::privilege"},
        {"edit permission",
         [&] { return hvui::func::privilege::edit_privilege(a, "alice", uid, 1, "dev", "Read", "//d/", ""); },
         "hvui::func::privilege"},
        {"delete permission", [&] { return hvui::func::privilege::delete_privileges(a, "alice", uid, 1); },
         "hvui::func::privilege"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so one case's records never show up in the next case's
        // comparison.
        LogCapture log;
        auto result = c.call();
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().detail, hvtest::kNotAdmin) << c.name;
        EXPECT_EQ(log.records(), (Records{{c.target, err, std::string(hvtest::kNotAdmin)}})) << c.name;
        // An empty unlogged_text means the error's text is already in the log. A window that
        // displays the failure therefore writes no second line.
        EXPECT_TRUE(hvlib::error::unlogged_text(result.error()).empty())
            << c.name << ": the window that shows it has nothing left to log";
    }
}

// Three reads succeed as boss and must leave no record at all. Then three reads fail in three
// different ways: a not-admin refusal, an injected reply failure and a missing group. Each failure
// is logged once under its wrapper's target, in call order.
TEST_F(FuncAdminTest, AReadLogsNothingOnSuccessAndTheFailureOtherwise) {
    // get_group later reports qa->group as "dev", which is the list given here.
    server->add_group("qa", {"dev"});
    LogCapture log;
    // list_groups returns the repository's groups; the test only requires "qa" to be among them,
    // not an order or count.
    auto groups = hvui::func::group::list_groups(address, "boss", boss);
    ASSERT_TRUE(groups.has_value()) << groups.error().detail;
    EXPECT_TRUE(std::ranges::any_of(*groups, [](const auto& g) { return g.name == "qa"; }));
    auto qa = hvui::func::group::get_group(address, "boss", boss, "qa");
    ASSERT_TRUE(qa.has_value()) << qa.error().detail;
    EXPECT_EQ(qa->group, "dev");
    auto entries = hvui::func::privilege::list_privileges(address, "boss", boss);
    ASSERT_TRUE(entries.has_value()) << entries.error().detail;
    EXPECT_TRUE(log.records().empty());

    // alice's ticket yields the not-admin refusal, logged as the first error record below.
    auto refused = hvui::func::group::list_groups(address, "alice", alice);
    ASSERT_FALSE(refused.has_value());
    // The injected failure targets ListPrivileges only. The get_group call after it still reaches
    // the repository and fails on its own with "group nope not found".
    server->fail_next_reply("no entries today", Command::ListPrivileges);
    auto failed = hvui::func::privilege::list_privileges(address, "boss", boss);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().detail, "no entries today");
    auto missing = hvui::func::group::get_group(address, "boss", boss, "nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(log.records(), (Records{{"hvui::func::group", err, std::string(hvtest::kNotAdmin)},
                                      {"hvui::func::privilege", err, "no entries today"},
                                      {"hvui::func::group", err, "group nope not found"}}));
    // The loop walks the three errors through pointers, so no error is copied. Each must report
    // its text as already logged.
    for (const auto* failure : {&refused.error(), &failed.error(), &missing.error()})
        EXPECT_TRUE(hvlib::error::unlogged_text(*failure).empty()) << failure->detail;
}

// Edits "dev" with all three optional fields nullopt. The lower layer hvclib::group answers with a
// warn record. The wrapper treats that as success and adds its own info record with an empty
// message.
TEST_F(FuncAdminTest, AGroupEditAnsweredWithAWarningIsASuccessWithAnEmptyInfoLine) {
    LogCapture log;
    auto edited = hvui::func::group::edit_group(address, "boss", boss, "dev", nullopt, nullopt, nullopt);
    ASSERT_TRUE(edited.has_value()) << edited.error().detail;
    EXPECT_EQ(log.records(),
              (Records{{"hvclib::group", spdlog::level::warn, "nothing to change for group dev"},
                       {"hvui::func::group", info, ""}}));
}

// Forces a privilege id that does not fit in 32 bits. The test then checks that list, edit and
// delete all carry the id unchanged, and that the repository ends with no privileges.
TEST_F(FuncAdminTest, PermissionIdsPastThirtyTwoBitsTravelWhole) {
    // (1 << 33) + 7 is 8589934599. Its low 32 bits are just 7, so any step that kept only 32 bits
    // would turn it into id 7.
    constexpr std::int64_t big = (std::int64_t{1} << 33) + 7;
    // next_privilege_id decides the id of the next privilege the repository creates, so the add
    // below must return big.
    server->change_repository([&](hvtest::Repository& r) { r.next_privilege_id = big; });
    std::int64_t id = server->add_privilege("dev", "Read", "//depot/");
    ASSERT_EQ(id, big);
    auto listed = hvui::func::privilege::list_privileges(address, "boss", boss);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, big);

    ASSERT_TRUE(
        hvui::func::privilege::edit_privilege(address, "boss", boss, big, "dev", "Write", "//depot/", "c")
            .has_value());
    // last_request shows the id as it went over the wire in the EditPrivilege JSON, not only what
    // the wrapper returned.
    EXPECT_EQ(server->last_request(Command::EditPrivilege)->json["id"], big);
    ASSERT_TRUE(hvui::func::privilege::delete_privileges(address, "boss", boss, big).has_value());
    EXPECT_EQ(server->last_request(Command::DeletePrivilege)->json["id"], big);
    EXPECT_TRUE(server->inspect([](const hvtest::Repository& r) { return r.privileges.empty(); }));
}

// A workspace of alice's is read, renamed from ws to ws2 by edit_workspace, looked up under its
// old name, then deleted twice. The successful read logs nothing. The update is logged under the
// old name, and each failure is logged once at error level.
TEST_F(FuncAdminTest, WorkspacesAreReadEditedAndDeleted) {
    server->add_workspace("ws", "alice", "/tmp/ws");
    LogCapture log;
    auto ws = hvui::func::workspace::get_workspace(address, "alice", alice, "ws");
    ASSERT_TRUE(ws.has_value()) << ws.error().detail;
    EXPECT_EQ(ws->name, "ws");
    ASSERT_TRUE(hvui::func::workspace::edit_workspace(address, "alice", alice, "ws", "ws2", "/tmp/ws2",
                                                      "//    -->     ./", "moved", 0)
                    .has_value());
    // After the rename the old name no longer exists. This lookup's failure is the "workspace ws
    // not found" record.
    auto gone = hvui::func::workspace::get_workspace(address, "alice", alice, "ws");
    ASSERT_FALSE(gone.has_value());
    ASSERT_TRUE(hvui::func::workspace::delete_workspace(address, "alice", alice, "ws2").has_value());
    // ws2 was deleted just above, so the second delete fails and logs "workspace ws2 not found".
    auto again = hvui::func::workspace::delete_workspace(address, "alice", alice, "ws2");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(log.records(), (Records{{"hvui::func::workspace", info, "workspace ws updated"},
                                      {"hvui::func::workspace", err, "workspace ws not found"},
                                      {"hvui::func::workspace", info, "workspace ws2 deleted"},
                                      {"hvui::func::workspace", err, "workspace ws2 not found"}}));
}

} // namespace
