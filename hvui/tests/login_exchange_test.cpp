/*
 * Tests the login step. exchange_login connects to a server address and sends a login record with
 * user, host, ticket and password. It returns a LoginReply saying at which step it ended and with
 * what message, and judge_login_reply turns that reply into a verdict. A test server started for
 * each test has a user "demo" with password "demo", records the raw and decoded requests, and can
 * be told to close or stall on the next login.
 */
#include "hvlib/src/platform/tcp.hpp"
#include "hvui/src/ui/login/login_exchange.hpp"
#include "testsupport/test_server.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvui::ui::login;
using hvlib::proto::HvMsg;
using hvlib::proto::MsgFlag;

// An address where nobody listens: a port that was free a moment ago.
std::string refused_address() {
    auto listener = hvlib::platform::TcpListener::bind("127.0.0.1:0");
    EXPECT_TRUE(listener.has_value());
    return listener ? listener->address() : "127.0.0.1:1";
}

// In these cases a password is asked for only when the step is Replied, the flag is not Ok and the
// detail contains lower-case "password". "Password required" is refused, Ok is accepted whatever
// its text, and a failure at any local step is refused even with "password" in its detail.
TEST(JudgeLoginReply, OnlyTheServerCanAskForAPassword) {
    struct Case {
        LoginStep step;
        MsgFlag flag;
        const char* detail;
        LoginVerdict verdict;
    } const cases[] = {
        {LoginStep::Replied, MsgFlag::Ok, "ticket", LoginVerdict::Accepted},
        {LoginStep::Replied, MsgFlag::Ok, "password", LoginVerdict::Accepted},
        {LoginStep::Replied, MsgFlag::Error, "password required", LoginVerdict::AskPassword},
        {LoginStep::Replied, MsgFlag::Error, "please give your password.", LoginVerdict::AskPassword},
        {LoginStep::Replied, MsgFlag::Warning, "a password, please", LoginVerdict::AskPassword},
        {LoginStep::Replied, MsgFlag::Info, "password", LoginVerdict::AskPassword},
        {LoginStep::Replied, MsgFlag::Error, "Password required", LoginVerdict::Refused},
        {LoginStep::Replied, MsgFlag::Error, "user disabled", LoginVerdict::Refused},
        {LoginStep::Replied, MsgFlag::Warning, "try later", LoginVerdict::Refused},
        {LoginStep::Connect, MsgFlag::Error, "no route to password.example", LoginVerdict::Refused},
        {LoginStep::HostName, MsgFlag::Error, "password", LoginVerdict::Refused},
        {LoginStep::Send, MsgFlag::Error, "password", LoginVerdict::Refused},
        {LoginStep::Receive, MsgFlag::Error, "password", LoginVerdict::Refused},
    };
    for (const auto& c : cases) {
        const LoginReply reply{c.step, HvMsg{c.flag, c.detail}};
        EXPECT_EQ(judge_login_reply(reply), c.verdict) << c.detail << " at step " << static_cast<int>(c.step);
    }
}

class ExchangeLoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        server->add_user("demo", "demo");
    }
    // Stops the server started in SetUp.
    void TearDown() override { server->stop(); }

    std::unique_ptr<hvtest::TestServer> server;
};

TEST_F(ExchangeLoginTest, SendsTheLoginRecordWithThePasswordUntouched) {
    // The user name has blanks on both sides and the ticket is empty, yet the server still issues
    // a valid ticket for "demo".
    const auto reply = exchange_login(server->address(), "  demo ", "", "demo");
    ASSERT_TRUE(reply.from_server()) << reply.msg.detail;
    EXPECT_EQ(reply.msg.mf, MsgFlag::Ok);
    EXPECT_TRUE(server->ticket_is_valid("demo", reply.msg.detail));

    const auto request = server->last_request(hvtest::Command::Login);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->errors.empty()) << request->errors.front();
    ASSERT_GE(request->raw.size(), 2u);
    // The first two raw bytes of the request must have these fixed values.
    EXPECT_EQ(request->raw[0], 0x03);
    EXPECT_EQ(request->raw[1], 0x15);
    std::vector<std::string> keys;
    for (const auto& item : request->json.items())
        keys.push_back(item.key());
    // The record's keys are checked in order, not only for presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"user", "host", "uid", "passwd"}));
    // The blanks around the user name are removed before sending, while the password is sent as
    // given.
    EXPECT_EQ(request->json["user"], "demo");
    EXPECT_EQ(request->json["uid"], "");
    EXPECT_EQ(request->json["passwd"], "demo");
}

TEST_F(ExchangeLoginTest, KeepsBlanksAroundThePassword) {
    const auto reply = exchange_login(server->address(), "demo", "", " demo ");
    EXPECT_EQ(reply.msg.mf, MsgFlag::Error);
    // " demo " with its blanks does not match the stored password, so the server reports a wrong
    // password.
    EXPECT_EQ(reply.msg.detail, hvtest::kWrongPassword);
    EXPECT_EQ(server->last_request(hvtest::Command::Login)->json["passwd"], " demo ");
}

TEST_F(ExchangeLoginTest, ATicketAloneLogsIn) {
    // A ticket issued by the server lets a login with an empty password succeed.
    const std::string ticket = server->login("demo");
    const auto reply = exchange_login(server->address(), "demo", ticket, "");
    EXPECT_TRUE(reply.from_server());
    EXPECT_EQ(reply.msg.mf, MsgFlag::Ok);
    EXPECT_EQ(judge_login_reply(reply), LoginVerdict::Accepted);
}

TEST_F(ExchangeLoginTest, NoTicketMakesTheServerAskForThePassword) {
    // With neither ticket nor password, the server replies with the password-required text, which
    // judge_login_reply turns into AskPassword.
    const auto reply = exchange_login(server->address(), "demo", "", "");
    EXPECT_TRUE(reply.from_server());
    EXPECT_EQ(reply.msg.detail, hvtest::kPasswordRequired);
    EXPECT_EQ(judge_login_reply(reply), LoginVerdict::AskPassword);
}

TEST_F(ExchangeLoginTest, TellsWhereALocalFailureHappened) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        LoginTimeouts timeouts;
        LoginStep step;
        std::string detail; // empty: any text
    };
    // A server that closes is waited for with the program's own bound, so that
    // a busy machine's late close is not taken for silence; a silent one is
    // given up on after a short bound.
    const std::vector<Case> cases = {
        {"server closes without a word", [this] { server->close_next_without_reply(hvtest::Command::Login); },
         LoginTimeouts{}, LoginStep::Receive, "failed to fill whole buffer"},
        {"server falls silent", [this] { server->stall_next_reply(hvtest::Command::Login); },
         LoginTimeouts{std::chrono::seconds(10), std::chrono::milliseconds(200)}, LoginStep::Receive,
         "timed out waiting for the server"},
    };
    for (const auto& c : cases) {
        // arrange makes the server misbehave on the next login only.
        c.arrange();
        const auto reply = exchange_login(server->address(), "demo", "", "demo", c.timeouts);
        // Both failures happen while waiting for the reply, so the step is Receive and the message
        // is made locally, not by the server.
        EXPECT_EQ(reply.step, c.step) << c.what;
        EXPECT_FALSE(reply.from_server()) << c.what;
        EXPECT_EQ(reply.msg.mf, MsgFlag::Error) << c.what;
        EXPECT_EQ(reply.msg.detail, c.detail) << c.what;
        EXPECT_EQ(judge_login_reply(reply), LoginVerdict::Refused) << c.what;
    }
}

TEST(ExchangeLogin, AnUnreachableServerFailsAtTheConnection) {
    // Three ways to fail before anything is sent: a closed port, an address without a port and an
    // empty address; each ends at Connect with some error text.
    for (const std::string& address : {refused_address(), std::string("no-port-here"), std::string("")}) {
        const auto reply = exchange_login(address, "demo", "", "");
        EXPECT_EQ(reply.step, LoginStep::Connect) << address;
        EXPECT_EQ(reply.msg.mf, MsgFlag::Error) << address;
        EXPECT_FALSE(reply.msg.detail.empty()) << address;
    }
}

} // namespace
