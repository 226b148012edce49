/*
 * Checks the workspace wrappers against a TestServer that holds one user, "demo", whose ticket
 * SetUp keeps. list_workspaces must return the server's order and log only a failure, and
 * new_workspace must log the server's text on success or failure. A stalled reply checks that the
 * time-out argument ends the call.
 */
#include "hvui/src/func/workspace.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/test_server.hpp"

#include <gtest/gtest.h>

namespace {

using hvtest::LogCapture;
using hvtest::LogRecord;

// Each test starts its own server; ticket is demo's login result and goes with every call.
class FuncWorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        server->add_user("demo", "demo");
        ticket = server->login("demo");
    }
    void TearDown() override { server->stop(); }

    std::unique_ptr<hvtest::TestServer> server;
    std::string ticket;
};

// b_ws is added before a_ws and comes back first, so the list is not re-sorted by name.
TEST_F(FuncWorkspaceTest, ListsInTheServersOrderAndLogsOnlyAFailure) {
    server->add_workspace("b_ws", "demo", "/tmp/b");
    server->add_workspace("a_ws", "demo", "/tmp/a");
    LogCapture log;
    auto items = hvui::func::workspace::list_workspaces(server->address(), "demo", ticket, -1, 0, false);
    ASSERT_TRUE(items.has_value()) << items.error().detail;
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].name, "b_ws");
    EXPECT_EQ((*items)[1].name, "a_ws");
    EXPECT_TRUE(log.records().empty());

    // The injected failure text becomes both the returned detail and the only record, at error
    // level under hvui::func::workspace.
    server->fail_next_reply("listing refused", hvtest::Command::ListWorkspaces);
    auto refused = hvui::func::workspace::list_workspaces(server->address(), "demo", ticket, -1, 0, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "listing refused");
    EXPECT_EQ(log.records(),
              (std::vector<LogRecord>{{"hvui::func::workspace", spdlog::level::err, "listing refused"}}));
}

TEST_F(FuncWorkspaceTest, CreatingLogsTheServersTextOrTheFailure) {
    LogCapture log;
    ASSERT_TRUE(hvui::func::workspace::new_workspace(server->address(), "demo", ticket, "ws", "/tmp/ws",
                                                     "//    -->     ./", "desc", 0)
                    .has_value());
    // The same name a second time makes the server answer "workspace ws already exists". That text
    // is handed back and logged after the first call's info line.
    auto again = hvui::func::workspace::new_workspace(server->address(), "demo", ticket, "ws", "/tmp/ws",
                                                      "//    -->     ./", "desc", 0);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().detail, "workspace ws already exists");
    EXPECT_EQ(log.records(),
              (std::vector<LogRecord>{
                  {"hvui::func::workspace", spdlog::level::info, "workspace ws created"},
                  {"hvui::func::workspace", spdlog::level::err, "workspace ws already exists"}}));
}

// The server holds back the next ListWorkspaces reply. The extra 200 ms argument makes the call
// give up with "timed out waiting for the server" instead of waiting on.
TEST_F(FuncWorkspaceTest, ASilentServerEndsWithinTheReplyTimeOut) {
    server->stall_next_reply(hvtest::Command::ListWorkspaces);
    auto items = hvui::func::workspace::list_workspaces(server->address(), "demo", ticket, -1, 0, false,
                                                        std::chrono::milliseconds(200));
    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error().detail, "timed out waiting for the server");
}

} // namespace
