// The test server driven over a raw socket with hand-written requests.

#include "testsupport/sample_repository.hpp"
#include "testsupport/test_server.hpp"
#include "testsupport/tests/raw_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using hvtest::Command;
using hvtest::Flag;
using rawtest::Bytes;
using rawtest::Client;
using rawtest::Envelope;

constexpr const char* kRoot = "/tmp/hv_demo_root";

class SeededServer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        hvtest::seed_sample_repository(*server, kRoot);
        uid = server->login("demo");
    }

    // The head every request begins with.
    std::string head(const std::string& user = "demo") const {
        return R"({"user":")" + user + R"(","host":"testbox","uid":")" + uid + R"(")";
    }

    std::string workspace_request(const std::string& name) const {
        return head() + R"(,"name":")" + name +
               R"(","new_name":"","root":"","mapping":"","desc":"","lock":0,"max_number":500,"offset":0,"descending":false})";
    }

    // One request and one reply on a connection of its own.
    Envelope exchange(std::uint8_t code, const std::string& json) {
        Client client(server->port());
        client.send(rawtest::request(code, json));
        return client.read_envelope();
    }

    std::unique_ptr<hvtest::TestServer> server;
    std::string uid;
};

TEST_F(SeededServer, WorkspaceListingReturnsTheSeededWorkspace) {
    Envelope reply = exchange(0x32, workspace_request(""));
    EXPECT_EQ(reply.mf, "Ok");
    nlohmann::ordered_json list = nlohmann::ordered_json::parse(reply.detail);
    ASSERT_EQ(list.size(), 1u) << reply.detail;
    const auto& ws = list[0];
    std::vector<std::string> keys;
    for (auto it = ws.begin(); it != ws.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "root", "mapping", "description", "lock", "user",
                                              "host", "time"}));
    EXPECT_EQ(ws["name"], "demo_ws");
    EXPECT_EQ(ws["root"], std::string(kRoot) + "/");
    EXPECT_EQ(ws["mapping"], "//    -->     ./");
    EXPECT_EQ(ws["user"], "demo");
}

TEST_F(SeededServer, WorkspacesAreCreatedReadAndListedPerOwner) {
    std::string create = head() +
                         R"(,"name":"second","new_name":"","root":"/tmp/second","mapping":"//depot/ --> ./",)"
                         R"("desc":"two","lock":0,"max_number":500,"offset":0,"descending":false})";
    Envelope created = exchange(0x2e, create);
    EXPECT_EQ(created.mf, "Ok");
    EXPECT_EQ(exchange(0x2e, create).detail, "workspace second already exists");

    Envelope got = exchange(0x31, workspace_request("second"));
    ASSERT_EQ(got.mf, "Ok");
    auto item = nlohmann::json::parse(got.detail);
    EXPECT_EQ(item["root"], "/tmp/second/");
    EXPECT_EQ(item["description"], "two");

    auto list = nlohmann::json::parse(exchange(0x32, workspace_request("")).detail);
    EXPECT_EQ(list.size(), 2u) << "alice's workspace is not demo's";

    Envelope missing = exchange(0x31, workspace_request("nowhere"));
    EXPECT_EQ(missing.mf, "Error");
    EXPECT_EQ(missing.detail, "workspace nowhere not found");
}

TEST_F(SeededServer, LoginAsksForAPasswordAndHandsOutATicket) {
    auto login = [&](const std::string& user, const std::string& ticket, const std::string& passwd) {
        return exchange(0x15, R"({"user":")" + user + R"(","host":"testbox","uid":")" + ticket +
                                  R"(","passwd":")" + passwd + R"("})");
    };
    Envelope fresh = login("demo", "", "demo");
    ASSERT_EQ(fresh.mf, "Ok");
    EXPECT_EQ(fresh.detail.size(), 32u);
    EXPECT_TRUE(server->ticket_is_valid("demo", fresh.detail));

    struct Case {
        const char* name;
        std::string user;
        std::string ticket;
        std::string passwd;
        std::string mf;
        std::string detail;
    };
    const Case cases[] = {
        {"no password, no ticket", "demo", "", "", "Error", std::string(hvtest::kPasswordRequired)},
        {"no password, unknown ticket", "demo", "0123", "", "Error", std::string(hvtest::kPasswordRequired)},
        {"no password, another user's ticket", "alice", fresh.detail, "", "Error",
         std::string(hvtest::kPasswordRequired)},
        {"no password, own ticket", "demo", fresh.detail, "", "Ok", fresh.detail},
        {"wrong password", "demo", "", "nope", "Error", std::string(hvtest::kWrongPassword)},
        {"unknown user", "nobody", "", "demo", "Error", std::string(hvtest::kWrongPassword)},
    };
    for (const Case& c : cases) {
        Envelope reply = login(c.user, c.ticket, c.passwd);
        EXPECT_EQ(reply.mf, c.mf) << c.name;
        EXPECT_EQ(reply.detail, c.detail) << c.name;
    }
    EXPECT_NE(std::string(hvtest::kPasswordRequired).find("password"), std::string::npos);
}

TEST_F(SeededServer, LogoutEndsTheTicketAndLaterRequestsAreRefused) {
    EXPECT_EQ(exchange(0x31, workspace_request("demo_ws")).mf, "Ok");
    Envelope out = exchange(0x16, head() + "}");
    EXPECT_EQ(out.mf, "Ok");
    Envelope refused = exchange(0x31, workspace_request("demo_ws"));
    EXPECT_EQ(refused.mf, "Error");
    EXPECT_EQ(refused.detail, hvtest::kInvalidTicket);
    EXPECT_FALSE(server->ticket_is_valid("demo", uid));
}

TEST_F(SeededServer, RequestsAreCheckedFieldByField) {
    struct Case {
        const char* name;
        std::uint8_t code;
        std::string json;
        std::string detail;
    };
    std::string ticket = uid;
    const Case cases[] = {
        {"missing field", 0x31,
         head() +
             R"(,"name":"demo_ws","new_name":"","root":"","mapping":"","desc":"","lock":0,"max_number":500,"offset":0})",
         "invalid request: missing field `descending`"},
        {"fields out of order", 0x31,
         head() +
             R"(,"new_name":"","name":"demo_ws","root":"","mapping":"","desc":"","lock":0,"max_number":500,"offset":0,"descending":false})",
         "invalid request: field `new_name` out of order"},
        {"wrong type", 0x31,
         head() +
             R"(,"name":"demo_ws","new_name":"","root":"","mapping":"","desc":"","lock":"0","max_number":500,"offset":0,"descending":false})",
         "invalid request: field `lock` must be a signed 64-bit integer"},
        {"unknown field", 0x16, head() + R"(,"extra":1})", "invalid request: unknown field `extra`"},
        {"integer beyond 64 bits", 0x19, head() + R"(,"pending_list":[9223372036854775808]})",
         "invalid request: field `pending_list` must be a list of signed 64-bit integers"},
        {"never sent code", 0x12, head() + "}", "unknown command code 0x12"},
    };
    for (const Case& c : cases) {
        Envelope reply = exchange(c.code, c.json);
        EXPECT_EQ(reply.mf, "Error") << c.name;
        EXPECT_EQ(reply.detail, c.detail) << c.name;
    }

    Client client(server->port());
    Bytes payload = {0x04, 0x31};
    rawtest::append(payload, rawtest::bytes_of(workspace_request("demo_ws")));
    client.send(rawtest::transfer(payload));
    Envelope bad_header = client.read_envelope();
    EXPECT_EQ(bad_header.mf, "Error");
    EXPECT_EQ(bad_header.detail, "invalid request header");
}

TEST_F(SeededServer, RecordsEveryRequestRawWithItsReplies) {
    std::string json = workspace_request("demo_ws");
    exchange(0x31, json);
    ASSERT_TRUE(server->wait_until_idle());
    auto recorded = server->last_request(Command::GetWorkspace);
    ASSERT_TRUE(recorded.has_value());
    Bytes expected = {0x03, 0x31};
    rawtest::append(expected, rawtest::bytes_of(json));
    EXPECT_EQ(recorded->raw, expected);
    EXPECT_EQ(recorded->json_text, json);
    EXPECT_EQ(recorded->json["name"], "demo_ws");
    EXPECT_TRUE(recorded->finished);
    EXPECT_TRUE(recorded->errors.empty());
    ASSERT_EQ(recorded->reply_messages().size(), 1u);
    EXPECT_EQ(recorded->reply_messages()[0].flag, Flag::Ok);
    EXPECT_FALSE(server->last_request(Command::ListWorkspaces).has_value());
}

TEST_F(SeededServer, StalledRequestIsRecordedButNeverAnswered) {
    server->stall_next_reply(Command::GetWorkspace);
    Client client(server->port());
    client.send(rawtest::request(0x31, workspace_request("demo_ws")));
    ASSERT_TRUE(server->wait_for_requests(1));
    EXPECT_EQ(server->pending_fault_count(), 0u);
    server->stop();
    EXPECT_TRUE(client.read_all().empty()) << "the server said something before it stopped";
    EXPECT_EQ(server->requests().at(0).code, 0x31);
}

TEST_F(SeededServer, CloseFaultsCutTheReplyWhereTheyAreTold) {
    std::string json = workspace_request("demo_ws");
    Client whole(server->port());
    whole.send(rawtest::request(0x31, json));
    Bytes full = whole.read_all();
    ASSERT_GT(full.size(), 15u);

    server->close_after_bytes(15);
    Client cut(server->port());
    cut.send(rawtest::request(0x31, json));
    EXPECT_EQ(cut.read_all(), Bytes(full.begin(), full.begin() + 15));

    server->close_next_without_reply();
    Client silent(server->port());
    silent.send(rawtest::request(0x31, json));
    EXPECT_TRUE(silent.read_all().empty());

    // Edit answers a note (Ok) and then the record (Recv): only the note comes.
    server->close_after_transfers(1, Command::Edit);
    Client one(server->port());
    one.send(rawtest::request(
        0x09,
        head() + R"(,"workspace":"demo_ws","pending":-1,"path_list":["//depot/docs/guide.txt"],"rgx":""})"));
    EXPECT_EQ(one.read_envelope().mf, "Ok");
    EXPECT_TRUE(one.read_all().empty());
}

TEST_F(SeededServer, CorruptedTransfersBreakTheNamedPartOfTheFrame) {
    struct Case {
        hvtest::Corruption how;
        const char* name;
    };
    const Case cases[] = {{hvtest::Corruption::CheckText, "check text"},
                          {hvtest::Corruption::Total, "total"},
                          {hvtest::Corruption::Mark, "mark"},
                          {hvtest::Corruption::Length, "length"},
                          {hvtest::Corruption::IsEnd, "is_end"}};
    std::string json = workspace_request("demo_ws");
    for (const Case& c : cases) {
        server->corrupt_transfer(0, c.how);
        Client client(server->port());
        client.send(rawtest::request(0x31, json));
        Bytes all = client.read_all();
        ASSERT_GT(all.size(), 10u + 128 + 8) << c.name;
        std::uint64_t length = rawtest::read_be64(&all[2]);
        switch (c.how) {
        case hvtest::Corruption::CheckText: {
            Bytes payload(all.begin() + 10, all.begin() + 10 + static_cast<std::ptrdiff_t>(length));
            std::string check = rawtest::text_of(Bytes(all.end() - 8 - 128, all.end() - 8));
            EXPECT_NE(check, rawtest::b3_text(payload)) << c.name;
            EXPECT_EQ(rawtest::read_be64(&*(all.end() - 8)), length) << c.name;
            break;
        }
        case hvtest::Corruption::Total:
            EXPECT_EQ(rawtest::read_be64(&*(all.end() - 8)), length + 1) << c.name;
            break;
        case hvtest::Corruption::Mark:
            EXPECT_EQ(all[0], 7) << c.name;
            break;
        case hvtest::Corruption::Length:
            EXPECT_EQ(length, 8193u) << c.name;
            break;
        case hvtest::Corruption::IsEnd:
            EXPECT_EQ(all[1], 2) << c.name;
            break;
        }
    }
}

TEST_F(SeededServer, ScriptedRepliesComeFirstOrInsteadForTheNamedCommandOnly) {
    server->send_first(Flag::Warning, "careful", Command::ListWorkspaces);
    server->fail_next_reply("no such luck", Command::GetWorkspace);

    Client listing(server->port());
    listing.send(rawtest::request(0x32, workspace_request("")));
    Envelope warning = listing.read_envelope();
    EXPECT_EQ(warning.mf, "Warning");
    EXPECT_EQ(warning.detail, "careful");
    EXPECT_EQ(listing.read_envelope().mf, "Ok");

    Envelope failed = exchange(0x31, workspace_request("demo_ws"));
    EXPECT_EQ(failed.mf, "Error");
    EXPECT_EQ(failed.detail, "no such luck");
    EXPECT_EQ(exchange(0x31, workspace_request("demo_ws")).mf, "Ok");

    server->reply_next_with({{Flag::Error, "first"}, {Flag::Error, "second"}});
    Client twice(server->port());
    twice.send(
        rawtest::request(0x24, head() + R"(,"workspace":"demo_ws","path_list":["//depot/"],"rgx":""})"));
    EXPECT_EQ(twice.read_envelope().detail, "first");
    EXPECT_EQ(twice.read_envelope().detail, "second");
    EXPECT_TRUE(twice.read_all().empty());
}

TEST_F(SeededServer, StatusReportsOwnOpensAndOtherUsersLocks) {
    Envelope reply =
        exchange(0x24, head() + R"(,"workspace":"demo_ws","path_list":["//depot/src/"],"rgx":"util"})");
    ASSERT_EQ(reply.mf, "Ok");
    auto items = nlohmann::ordered_json::parse(reply.detail);
    ASSERT_EQ(items.size(), 1u) << reply.detail;
    const auto& item = items[0];
    EXPECT_EQ(item.size(), 18u);
    EXPECT_EQ(item["arc_file"], "//depot/src/util/strings.hpp");
    EXPECT_EQ(item["client_file"], std::string(kRoot) + "/depot/src/util/strings.hpp");
    EXPECT_EQ(item["other_lock_host_item"]["user"], "alice");
    EXPECT_EQ(item["other_edit_op_list"], nlohmann::json::array({"edit"}));
    EXPECT_TRUE(item["self_edit_pending"].is_null());
    EXPECT_EQ(item["version_count"], 1);

    Envelope readme = exchange(0x24, head() + R"(,"workspace":"demo_ws","path_list":[")" +
                                         std::string(kRoot) + R"(/depot/README.md"],"rgx":""})");
    auto mine = nlohmann::json::parse(readme.detail);
    ASSERT_EQ(mine.size(), 1u) << readme.detail;
    EXPECT_EQ(mine[0]["arc_file"], "//depot/README.md");
    EXPECT_EQ(mine[0]["self_edit_op"], "edit");
}

} // namespace
