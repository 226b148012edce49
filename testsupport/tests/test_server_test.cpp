// The test server driven over a raw socket with hand-written requests.

#include "testsupport/content.hpp"
#include "testsupport/sample_repository.hpp"
#include "testsupport/test_server.hpp"
#include "testsupport/tests/raw_client.hpp"
#include "testsupport/tests/seeded_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using hvtest::Command;
using hvtest::Flag;
using rawtest::Bytes;
using rawtest::Client;
using rawtest::Envelope;
using rawtest::kRoot;
using rawtest::SeededServer;

// Lists workspaces (0x32) for the seeded user and expects exactly one, with its keys in this fixed
// order.
TEST_F(SeededServer, WorkspaceListingReturnsTheSeededWorkspace) {
    Envelope reply = exchange(0x32, workspace_request(""));
    EXPECT_EQ(reply.mf, "Ok");
    nlohmann::ordered_json list = nlohmann::ordered_json::parse(reply.detail);
    ASSERT_EQ(list.size(), 1u) << reply.detail;
    const auto& ws = list[0];
    std::vector<std::string> keys;
    // Iterating an ordered_json keeps the order the server wrote, so the comparison below checks
    // order as well as names.
    for (auto it = ws.begin(); it != ws.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "root", "mapping", "description", "lock", "user",
                                              "host", "time"}));
    EXPECT_EQ(ws["name"], "demo_ws");
    // Roots are returned with a trailing slash.
    EXPECT_EQ(ws["root"], std::string(kRoot) + "/");
    EXPECT_EQ(ws["mapping"], "//    -->     ./");
    EXPECT_EQ(ws["user"], "demo");
}

// Creates a workspace (0x2e), fetches it back (0x31), lists it next to demo_ws, and checks the
// errors for a duplicate create and for an unknown name.
TEST_F(SeededServer, WorkspacesAreCreatedReadAndListedPerOwner) {
    std::string create = head() +
                         R"(,"name":"second","new_name":"","root":"/tmp/second","mapping":"//depot/ --> ./",)"
                         R"("desc":"two","lock":0,"max_number":500,"offset":0,"descending":false})";
    Envelope created = exchange(0x2e, create);
    EXPECT_EQ(created.mf, "Ok");
    // A second create with identical fields is refused, not treated as an update.
    EXPECT_EQ(exchange(0x2e, create).detail, "workspace second already exists");

    Envelope got = exchange(0x31, workspace_request("second"));
    ASSERT_EQ(got.mf, "Ok");
    auto item = nlohmann::json::parse(got.detail);
    // The root /tmp/second gains a slash, and the desc field is reported under the key
    // description.
    EXPECT_EQ(item["root"], "/tmp/second/");
    EXPECT_EQ(item["description"], "two");

    auto list = nlohmann::json::parse(exchange(0x32, workspace_request("")).detail);
    EXPECT_EQ(list.size(), 2u) << "alice's workspace is not demo's";

    // An unknown name is an Error whose detail names the workspace asked for.
    Envelope missing = exchange(0x31, workspace_request("nowhere"));
    EXPECT_EQ(missing.mf, "Error");
    EXPECT_EQ(missing.detail, "workspace nowhere not found");
}

// Login (0x15) with the right password returns a 32-character ticket in the detail; the cases
// below show when a ticket alone is enough.
TEST_F(SeededServer, LoginAsksForAPasswordAndHandsOutATicket) {
    // Builds the login JSON by hand, fields in the order user, host, uid, passwd.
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
    // Without a password only the caller's own valid ticket succeeds, and it is echoed back; a
    // wrong password and an unknown user both get kWrongPassword.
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
    // Guards the constant's wording: it must mention the password.
    EXPECT_NE(std::string(hvtest::kPasswordRequired).find("password"), std::string::npos);
}

// Logout (0x16) ends the fixture's ticket, so the same request that worked a moment before is
// refused with kInvalidTicket.
TEST_F(SeededServer, LogoutEndsTheTicketAndLaterRequestsAreRefused) {
    EXPECT_EQ(exchange(0x31, workspace_request("demo_ws")).mf, "Ok");
    // head() is used as an open JSON object prefix, so closing it with } gives a request holding
    // only its fields.
    Envelope out = exchange(0x16, head() + "}");
    EXPECT_EQ(out.mf, "Ok");
    Envelope refused = exchange(0x31, workspace_request("demo_ws"));
    EXPECT_EQ(refused.mf, "Error");
    EXPECT_EQ(refused.detail, hvtest::kInvalidTicket);
    EXPECT_FALSE(server->ticket_is_valid("demo", uid));
}

// Each case breaks one parsing rule and expects the exact Error detail: every field present, in
// the declared order, of the declared type, none extra, integers within signed 64 bits, and a
// known command code.
TEST_F(SeededServer, RequestsAreCheckedFieldByField) {
    struct Case {
        const char* name;
        std::uint8_t code;
        std::string json;
        std::string detail;
    };
    std::string ticket = uid;
    // In the out-of-order case, swapping name and new_name is enough, and the error names
    // new_name; 9223372036854775808 is 2^63, one past the largest signed 64-bit value, so it is
    // refused even inside a list.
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
    // The payload starts with 0x04 where request() puts 0x03 before the code (see the recorded
    // bytes in the next test), and that alone earns invalid request header.
    Bytes payload = {0x04, 0x31};
    rawtest::append(payload, rawtest::bytes_of(workspace_request("demo_ws")));
    client.send(rawtest::transfer(payload));
    Envelope bad_header = client.read_envelope();
    EXPECT_EQ(bad_header.mf, "Error");
    EXPECT_EQ(bad_header.detail, "invalid request header");
}

// After one get-workspace exchange, the record for that command holds the raw payload (0x03, the
// code, the JSON text), the parsed JSON, a finished flag, no errors and exactly one Ok reply,
// while no listing was recorded.
TEST_F(SeededServer, RecordsEveryRequestRawWithItsReplies) {
    std::string json = workspace_request("demo_ws");
    exchange(0x31, json);
    // Waits until the server has finished with the request so the record read below is complete.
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

// stall_next_reply makes the server record the next GetWorkspace request but never answer it;
// stopping the server then ends the connection with no bytes sent.
TEST_F(SeededServer, StalledRequestIsRecordedButNeverAnswered) {
    server->stall_next_reply(Command::GetWorkspace);
    Client client(server->port());
    client.send(rawtest::request(0x31, workspace_request("demo_ws")));
    ASSERT_TRUE(server->wait_for_requests(1));
    // The stall is used up by the request it caught, so no scripted behaviour is left pending.
    EXPECT_EQ(server->pending_fault_count(), 0u);
    server->stop();
    EXPECT_TRUE(client.read_all().empty()) << "the server said something before it stopped";
    // The stalled request stays in the log after stop.
    EXPECT_EQ(server->requests().at(0).code, 0x31);
}

// Runs twice: once calling release inside the hold's scope, once leaving the scope with the hold
// still active; either way the held GetWorkspace reply arrives afterwards.
TEST_F(SeededServer, AHeldAnswerGoesWhenReleasedOrWhenTheHoldEnds) {
    const std::string json = workspace_request("demo_ws");
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "hold ended");
        // Clears the log so requests().at(0) below is this pass's held request.
        server->clear_requests();
        Client held(server->port());
        {
            hvtest::AnswerHold hold(*server, Command::GetWorkspace);
            held.send(rawtest::request(0x31, json));
            ASSERT_TRUE(server->wait_for_requests(1));
            // A later request of another command is answered meanwhile.
            EXPECT_EQ(exchange(0x32, workspace_request("")).mf, "Ok");
            // While held, the request is already recorded but still unfinished and without
            // replies.
            const auto first = server->requests().at(0);
            EXPECT_EQ(first.code, 0x31);
            EXPECT_FALSE(first.finished);
            EXPECT_TRUE(first.replies.empty());
            if (released) hold.release();
        }
        // Read after the scope closes so both passes wait for the same reply.
        EXPECT_EQ(held.read_envelope().mf, "Ok");
    }
}

// Captures a whole reply first, then checks three scripted closes, one per connection: a cut after
// 15 bytes, a close with no reply, and a close after one transfer of an Edit reply.
TEST_F(SeededServer, CloseFaultsCutTheReplyWhereTheyAreTold) {
    std::string json = workspace_request("demo_ws");
    Client whole(server->port());
    whole.send(rawtest::request(0x31, json));
    Bytes full = whole.read_all();
    ASSERT_GT(full.size(), 15u);

    server->close_after_bytes(15);
    Client cut(server->port());
    cut.send(rawtest::request(0x31, json));
    // The cut reply is byte for byte the first 15 bytes of the whole one, so only its length
    // changes.
    EXPECT_EQ(cut.read_all(), Bytes(full.begin(), full.begin() + 15));

    server->close_next_without_reply();
    Client silent(server->port());
    silent.send(rawtest::request(0x31, json));
    // close_next_without_reply yields no bytes at all.
    EXPECT_TRUE(silent.read_all().empty());

    // Edit answers a note (Ok) and then the record (Recv): only the note comes.
    server->close_after_transfers(1, Command::Edit);
    Client one(server->port());
    one.send(rawtest::request(
        0x09,
        head() + R"(,"workspace":"demo_ws","pending":-1,"path_list":["//depot/docs/guide.txt"],"rgx":""})"));
    EXPECT_EQ(one.read_envelope().mf, "Ok");
    // The connection closes after the first transfer, so nothing else arrives.
    EXPECT_TRUE(one.read_all().empty());
}

// Each corruption mode damages one field of a GetWorkspace reply frame, read here as mark at byte
// 0, is_end at byte 1, a big-endian 64-bit length at bytes 2 to 9, the payload from byte 10, then
// 128 bytes of check text and an 8-byte total.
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
        // At least the 10-byte head, the 128-byte check text and the 8-byte total must be present
        // so the offsets below stay inside all.
        ASSERT_GT(all.size(), 10u + 128 + 8) << c.name;
        std::uint64_t length = rawtest::read_be64(&all[2]);
        switch (c.how) {
        case hvtest::Corruption::CheckText: {
            Bytes payload(all.begin() + 10, all.begin() + 10 + static_cast<std::ptrdiff_t>(length));
            std::string check = rawtest::text_of(Bytes(all.end() - 8 - 128, all.end() - 8));
            // The check text no longer matches the payload's b3_text, while the total still equals
            // the length, so the check is the only field damaged.
            EXPECT_NE(check, rawtest::b3_text(payload)) << c.name;
            EXPECT_EQ(rawtest::read_be64(&*(all.end() - 8)), length) << c.name;
            break;
        }
        case hvtest::Corruption::Total:
            // The total reads one more than the length field.
            EXPECT_EQ(rawtest::read_be64(&*(all.end() - 8)), length + 1) << c.name;
            break;
        // Mark becomes 7, is_end becomes 2 and length becomes 8193; those cases look at nothing
        // else in the frame.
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

// send_first puts a Warning ahead of the next ListWorkspaces reply, fail_next_reply swaps the next
// GetWorkspace reply for an Error, and reply_next_with swaps the next reply, here a status one,
// for exactly the listed messages.
TEST_F(SeededServer, ScriptedRepliesComeFirstOrInsteadForTheNamedCommandOnly) {
    server->send_first(Flag::Warning, "careful", Command::ListWorkspaces);
    server->fail_next_reply("no such luck", Command::GetWorkspace);

    Client listing(server->port());
    listing.send(rawtest::request(0x32, workspace_request("")));
    Envelope warning = listing.read_envelope();
    EXPECT_EQ(warning.mf, "Warning");
    EXPECT_EQ(warning.detail, "careful");
    EXPECT_EQ(listing.read_envelope().mf, "Ok");

    // The GetWorkspace failure was not used up by the listing, a different command; it hits this
    // request only, and the next one is answered normally.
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
    // Nothing follows the two scripted messages; the normal status answer is never sent.
    EXPECT_TRUE(twice.read_all().empty());
}

// Status (0x24) filtered by rgx util under //depot/src/ returns only strings.hpp: 18 keys, its
// path under kRoot, alice's lock and edit, and no pending of demo's.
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

    // A path under kRoot is accepted as well and reported by its depot path; demo has README.md
    // open for edit.
    Envelope readme = exchange(0x24, head() + R"(,"workspace":"demo_ws","path_list":[")" +
                                         std::string(kRoot) + R"(/depot/README.md"],"rgx":""})");
    auto mine = nlohmann::json::parse(readme.detail);
    ASSERT_EQ(mine.size(), 1u) << readme.detail;
    EXPECT_EQ(mine[0]["arc_file"], "//depot/README.md");
    EXPECT_EQ(mine[0]["self_edit_op"], "edit");
}

TEST_F(SeededServer, StatusNamesEveryPendingThatHasEachPathOpen) {
    // Pendings whose open files interleave with the paths asked about, and
    // one that holds none of them between two that do.
    const std::int64_t mine = server->add_pending("demo", "demo_ws", "mine");
    server->open_file(mine, "//depot/a/2.txt", "add");
    server->open_file(mine, "//depot/b/1.txt", "add");
    const std::int64_t none = server->add_pending("alice", "alice_ws", "elsewhere");
    server->open_file(none, "//depot/m/1.txt", "add");
    const std::int64_t first = server->add_pending("alice", "alice_ws", "first");
    server->open_file(first, "//depot/a/1.txt", "add");
    server->open_file(first, "//depot/a/2.txt", "add");
    server->open_file(first, "//depot/b/0.txt", "add");
    server->open_file(first, "//depot/b/1.txt", "delete");
    const std::int64_t last = server->add_pending("alice", "alice_ws", "last");
    server->open_file(last, "//depot/b/1.txt", "edit");
    server->open_file(last, "//depot/zz/9.txt", "add");

    // Asks for a file two other pendings hold, an unknown file, a folder, README.md, and a file
    // inside that folder again; the reply is in depot path order and names each file once.
    Envelope reply =
        exchange(0x24, head() + R"(,"workspace":"demo_ws","path_list":["//depot/b/1.txt","//depot/a/3.txt",)"
                                R"("//depot/a/","//depot/README.md","//depot/a/2.txt"],"rgx":""})");
    ASSERT_EQ(reply.mf, "Ok");
    auto items = nlohmann::json::parse(reply.detail);
    std::vector<std::string> arcs;
    for (const auto& item : items)
        arcs.push_back(item["arc_file"]);
    // The path nobody knows is left out; the folder brings what is below it.
    EXPECT_EQ(arcs, (std::vector<std::string>{"//depot/README.md", "//depot/a/1.txt", "//depot/a/2.txt",
                                              "//depot/b/1.txt"}));
    ASSERT_EQ(items.size(), 4u);

    struct Want {
        nlohmann::json self_pending, self_op, other_pendings, other_ops;
    };
    const nlohmann::json null;
    // Rows follow arcs; other pendings appear in the order they were added, first before last,
    // with ops matched by position (delete from first, edit from last).
    const std::vector<Want> wants = {
        {null, null, null, null}, // README.md: demo's first pending, filled below
        {null, null, nlohmann::json::array({first}), nlohmann::json::array({"add"})},
        {mine, "add", nlohmann::json::array({first}), nlohmann::json::array({"add"})},
        {mine, "add", nlohmann::json::array({first, last}), nlohmann::json::array({"delete", "edit"})},
    };
    // Starts at 1 because row 0, README.md, is checked separately below.
    for (std::size_t i = 1; i < wants.size(); ++i) {
        SCOPED_TRACE(arcs[i]);
        EXPECT_EQ(items[i]["self_edit_pending"], wants[i].self_pending);
        EXPECT_EQ(items[i]["self_edit_op"], wants[i].self_op);
        EXPECT_EQ(items[i]["other_edit_pending_list"], wants[i].other_pendings);
        EXPECT_EQ(items[i]["other_edit_op_list"], wants[i].other_ops);
    }
    EXPECT_EQ(items[0]["self_edit_op"], "edit");
    // Nobody else has README.md open, so the list is null.
    EXPECT_TRUE(items[0]["other_edit_pending_list"].is_null());
    // The host item list lines up with the pending list, so entry 1 describes last.
    const auto& hosts = items[3]["other_edit_host_item_list"];
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[1]["id"], last);
    EXPECT_EQ(hosts[1]["workspace"], "alice_ws");
}

// ------------------------------------------------------------- transfers

class TransferServer : public SeededServer {
  protected:
    // Every transfer test starts with a new pending change of demo's in demo_ws, kept in pending.
    void SetUp() override {
        SeededServer::SetUp();
        pending = server->add_pending("demo", "demo_ws", "to submit");
    }
    std::int64_t pending = 0;
};

// Walks the whole submit dialog: the server names the opened files (Info) and asks for hashes by
// id (Recv), the client sends hashes, the server answers Ok and a flag list, then the client sends
// a header, the zstd body and a one-byte recheck answer, and the server ends with a Recv summary.
TEST_F(TransferServer, SubmitTakesHashesBodiesAndRechecksThenCommits) {
    const std::string arc = "//depot/new.txt";
    const std::string contents = "hello, server\n";
    const std::string hash = hvtest::content::content_hash(contents);
    server->open_file(pending, arc, "add");

    Client client(server->port());
    client.send(rawtest::request(
        0x25, head() + R"(,"workspace":"demo_ws","path_list":[],"desc":"add one","rgx":"","pending":)" +
                  std::to_string(pending) + "}"));
    Envelope info = client.read_envelope();
    EXPECT_EQ(info.mf, "Info");
    // path_list is empty, yet the file opened in the pending is named.
    EXPECT_EQ(info.detail, R"(["//depot/new.txt"])");
    Envelope wanted = client.read_envelope();
    EXPECT_EQ(wanted.mf, "Recv");
    EXPECT_EQ(wanted.detail, R"([{"id":1,"file":"//depot/new.txt"}])");

    client.send(rawtest::send_envelope(R"([")" + hash + R"("])"));
    EXPECT_EQ(client.read_envelope().mf, "Ok");
    Envelope known = client.read_envelope();
    EXPECT_EQ(known.mf, "Recv");
    EXPECT_EQ(known.detail, "[false]");

    // The header names the file by the id 1 from the server's Recv list, and modified becomes the
    // time in the have record.
    client.send(rawtest::send_envelope(R"({"id":1,"hash":")" + hash + R"(","modified":1700000000123})"));
    client.send(rawtest::transfer(rawtest::zstd(contents), 1));
    // A single 0x00 byte as the recheck answer lets the commit go ahead; the next test sends 0x01
    // instead.
    client.send(rawtest::transfer(Bytes{0x00}));
    Envelope done = client.read_envelope();
    ASSERT_EQ(done.mf, "Recv") << done.detail;
    auto header = nlohmann::ordered_json::parse(done.detail);
    EXPECT_EQ(header["op"], "submit");
    EXPECT_EQ(header["path_list"], nlohmann::json::array({arc}));
    EXPECT_TRUE(client.read_all().empty());
    client.close();

    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_EQ(server->file_contents(arc), contents);
    // The have record takes version 1 and the modified time from the header.
    EXPECT_EQ(server->have("demo_ws", arc), (hvtest::HaveRecord{1, 1700000000123}));
    EXPECT_TRUE(server->opened_files(pending).empty());
    auto recorded = server->last_request(Command::Submit);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_TRUE(recorded->errors.empty()) << recorded->errors.front();
    // Follow-ups are the hash list, the header, the body and the recheck byte, in that order; the
    // body is kept decompressed as text.
    ASSERT_EQ(recorded->follow_ups.size(), 4u);
    EXPECT_EQ(recorded->follow_ups[2].kind, hvtest::RecordedMessage::Kind::FileBody);
    EXPECT_EQ(recorded->follow_ups[2].text, contents);
    EXPECT_EQ(recorded->follow_ups[3].raw, Bytes{0x00});
}

// Same dialog for an edit of guide.txt, but the recheck answer 0x01 stops it: the depot stays at
// version 3 and the file stays open for edit.
TEST_F(TransferServer, SubmitStopsWithoutCommittingWhenTheRecheckSaysChanged) {
    const std::string arc = "//depot/docs/guide.txt";
    const std::string contents = "edited\n";
    const std::string hash = hvtest::content::content_hash(contents);
    server->open_file(pending, arc, "edit");

    Client client(server->port());
    client.send(rawtest::request(
        0x25, head() +
                  R"(,"workspace":"demo_ws","path_list":["//depot/docs/"],"desc":"","rgx":"","pending":)" +
                  std::to_string(pending) + "}"));
    // Skips the Info and Recv replies; the two reads after the hashes skip Ok and the flag list.
    client.read_envelope();
    client.read_envelope();
    client.send(rawtest::send_envelope(R"([")" + hash + R"("])"));
    client.read_envelope();
    client.read_envelope();
    client.send(rawtest::send_envelope(R"({"id":1,"hash":")" + hash + R"(","modified":5})"));
    client.send(rawtest::transfer(rawtest::zstd(contents), 1));
    client.send(rawtest::transfer(Bytes{0x01}));
    client.close();
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_EQ(server->latest_version(arc), 3);
    EXPECT_EQ(server->opened_files(pending).at(arc), "edit");
}

// A file locked by another user ends the submit right after the hashes with an Error whose detail
// is a JSON list with one message, naming alice.
TEST_F(TransferServer, SubmitReportsLocksOfOtherUsersAsAListPerFile) {
    const std::string arc = "//depot/src/util/strings.hpp"; // locked by alice
    server->open_file(pending, arc, "edit");
    Client client(server->port());
    client.send(rawtest::request(
        0x25, head() + R"(,"workspace":"demo_ws","path_list":[],"desc":"","rgx":"","pending":)" +
                  std::to_string(pending) + "}"));
    client.read_envelope();
    client.read_envelope();
    // The hash need not match anything for the lock to be reported.
    client.send(rawtest::send_envelope(R"([")" + hvtest::content::content_hash("x") + R"("])"));
    Envelope locked = client.read_envelope();
    EXPECT_EQ(locked.mf, "Error");
    auto list = nlohmann::json::parse(locked.detail);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].get<std::string>().find("alice"), std::string::npos);
}

// Shelve (0x20) lists both paths asked for, the client sends a hash for a.txt and null for b.txt,
// the server answers [false,null], and only a.txt is then uploaded and shelved.
TEST_F(TransferServer, ShelveUploadsOnlyWhatTheServerLacks) {
    server->open_file(pending, "//depot/a.txt", "add");
    Client client(server->port());
    client.send(rawtest::request(
        0x20,
        head() +
            R"(,"workspace":"demo_ws","arc_list":["//depot/a.txt","//depot/b.txt"],"rgx":"","pending":)" +
            std::to_string(pending) + R"(,"pending_list":[]})"));
    Envelope files = client.read_envelope();
    EXPECT_EQ(files.mf, "Recv");
    EXPECT_EQ(files.detail, R"(["//depot/a.txt","//depot/b.txt"])");
    const std::string contents = "shelved a\n";
    // A null hash gets a null answer, and b.txt is never uploaded.
    client.send(rawtest::send_envelope(R"([")" + hvtest::content::content_hash(contents) + R"(",null])"));
    EXPECT_EQ(client.read_envelope().mf, "Ok");
    EXPECT_EQ(client.read_envelope().detail, "[false,null]");
    // The upload header names the file by its index in the listed paths, 0 for a.txt.
    client.send(rawtest::send_envelope(R"({"index":0,"path":"//depot/a.txt"})"));
    client.send(rawtest::transfer(rawtest::zstd(contents), 1));
    client.send(rawtest::transfer(Bytes{0x00}));
    Envelope done = client.read_envelope();
    EXPECT_EQ(done.mf, "Recv");
    EXPECT_EQ(done.detail, R"(["//depot/a.txt"])");
    client.close();
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_EQ(server->shelved_files(pending),
              (std::map<std::string, std::string>{{"//depot/a.txt", contents}}));
}

// GetShelved (0x23) lists null for the path that is not shelved, then sends a header and a zstd
// body for guide.txt; on the second pass send_wrong_ids makes the header carry index 2 instead of
// 1.
TEST_F(TransferServer, GetShelvedSendsHeadersAndBodies) {
    server->shelve_file(pending, "//depot/docs/guide.txt", "draft\n");
    for (bool wrong : {false, true}) {
        if (wrong) server->send_wrong_ids(Command::GetShelved);
        Client client(server->port());
        client.send(rawtest::request(
            0x23,
            head() +
                R"(,"workspace":"demo_ws","arc_list":["//depot/none.txt","//depot/docs/guide.txt"],"rgx":"","pending":)" +
                std::to_string(pending) + R"(,"pending_list":[]})"));
        Envelope list = client.read_envelope();
        EXPECT_EQ(list.mf, "Recv");
        EXPECT_EQ(list.detail, R"([null,"//depot/docs/guide.txt"])");
        Envelope header = client.read_envelope();
        EXPECT_EQ(header.detail, wrong ? R"({"index":2,"path":"//depot/docs/guide.txt"})"
                                       : R"({"index":1,"path":"//depot/docs/guide.txt"})");
        // read_transfer(1) followed by unzstd gives back the shelved text.
        EXPECT_EQ(rawtest::unzstd(client.read_transfer(1)), "draft\n");
        EXPECT_TRUE(client.read_all().empty());
    }
}

class SyncServer : public SeededServer {
  protected:
    // Builds a sync (0x26) request for revision #1 of main.cpp, with force chosen by the caller.
    std::string sync_request(bool force) const {
        return head() + R"(,"change_list":[],"force":)" + (force ? "true" : "false") +
               R"(,"workspace":"demo_ws","path_list":["//depot/src/main.cpp#1"],"rgx":""})";
    }

    // The list a sync of //depot/src/main.cpp#1 announces, built by hand.
    Bytes expected_list(std::optional<std::uint8_t> local_time) const {
        std::string body = "int main() { return 0; }\n";
        std::string hash = hvtest::content::content_hash(body);
        std::string arc = "//depot/src/main.cpp";
        std::string cli = std::string(kRoot) + "/depot/src/main.cpp";
        // Two 64-bit values of 1, low byte first, open the list; each string follows as its length
        // in one byte plus seven zero bytes, so this builder only fits strings shorter than 256
        // bytes.
        Bytes b = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        b.push_back(static_cast<std::uint8_t>(arc.size()));
        rawtest::append(b, Bytes(7, 0));
        rawtest::append(b, rawtest::bytes_of(arc));
        b.push_back(static_cast<std::uint8_t>(cli.size()));
        rawtest::append(b, Bytes(7, 0));
        rawtest::append(b, rawtest::bytes_of(cli));
        rawtest::append(b, {1, 1, 0, 0, 0, 0, 0, 0, 0}); // version 1
        // A known local time is a 1 byte, then the time in one byte plus seven zeros; no time is a
        // single 0 byte.
        if (local_time) {
            rawtest::append(b, {1, *local_time, 0, 0, 0, 0, 0, 0, 0});
        } else {
            b.push_back(0);
        }
        // Body and hash sizes are also written in a single byte, so both must stay under 256
        // bytes.
        rawtest::append(b, {1, 1, static_cast<std::uint8_t>(body.size()), 0, 0, 0, 0, 0, 0, 0});
        rawtest::append(b, {1, 1, static_cast<std::uint8_t>(hash.size()), 0, 0, 0, 0, 0, 0, 0});
        rawtest::append(b, rawtest::bytes_of(hash));
        return b;
    }
};

// Three passes against a workspace holding version 2 with time 1: unforced, the client answers
// whether its file changed, and [true] gets no body and keeps the have record; [false] and force
// both get the body and record version 1 with the time the client sends back.
TEST_F(SyncServer, SendsTheListThenHeadersAndBodiesAndKeepsReportedTimes) {
    struct Case {
        const char* name;
        bool force;
        bool changed;
    };
    for (const Case& c : {Case{"changed flag false", false, false}, Case{"changed flag true", false, true},
                          Case{"forced", true, false}}) {
        server->set_have("demo_ws", "//depot/src/main.cpp", 2, 1); // the workspace holds version 2
        Client client(server->port());
        client.send(rawtest::request(0x26, sync_request(c.force)));
        Envelope list = client.read_envelope();
        ASSERT_EQ(list.mf, "Recv") << c.name << list.detail;
        // expected_list(1), since the listed local time is the have record's time, 1.
        EXPECT_EQ(rawtest::base64_decode(list.detail), expected_list(1)) << c.name;

        if (!c.force) client.send(rawtest::send_envelope(c.changed ? "[true]" : "[false]"));
        Envelope header = client.read_envelope();
        EXPECT_EQ(header.mf, "Recv") << c.name;
        // The header is just the file's id, 1.
        EXPECT_EQ(header.detail, "1") << c.name;
        if (!c.changed) {
            EXPECT_EQ(rawtest::unzstd(client.read_transfer(1)), "int main() { return 0; }\n") << c.name;
            client.send(rawtest::send_envelope("1700000000999"));
        }
        // Shuts the client's write side, then expects the server to send nothing more.
        client.close_write();
        EXPECT_TRUE(client.read_all().empty()) << c.name;
        client.close();
        ASSERT_TRUE(server->wait_until_idle());
        auto have = server->have("demo_ws", "//depot/src/main.cpp");
        ASSERT_TRUE(have.has_value());
        EXPECT_EQ(*have, c.changed ? (hvtest::HaveRecord{2, 1}) : (hvtest::HaveRecord{1, 1700000000999}))
            << c.name;
        auto recorded = server->last_request(Command::Sync);
        EXPECT_TRUE(recorded->errors.empty()) << c.name << ": " << recorded->errors.front();
    }
}

// With version 1 already held, a sync to #1 is a plain Ok; with send_wrong_ids the header reads
// 1001 instead of 1.
TEST_F(SyncServer, NothingToSyncIsOkAndWrongIdsShiftTheHeader) {
    server->set_have("demo_ws", "//depot/src/main.cpp", 1, 1);
    Envelope nothing = exchange(0x26, sync_request(false));
    EXPECT_EQ(nothing.mf, "Ok");

    server->set_have("demo_ws", "//depot/src/main.cpp", 2, 1);
    server->send_wrong_ids(Command::Sync);
    Client client(server->port());
    client.send(rawtest::request(0x26, sync_request(true)));
    client.read_envelope();
    // Skips the list; the header carries the shifted id.
    EXPECT_EQ(client.read_envelope().detail, "1001");
}

// A forced sync of //depot/ lists every file the workspace does not hold up to date.
TEST_F(SyncServer, ASyncOfTheWholeDepotNamesEveryFileThatIsNotUpToDate) {
    Client client(server->port());
    client.send(rawtest::request(
        0x26,
        head() +
            R"(,"change_list":[],"force":true,"workspace":"demo_ws","path_list":["//depot/"],"rgx":""})"));
    Envelope list = client.read_envelope();
    ASSERT_EQ(list.mf, "Recv");
    Bytes bytes = rawtest::base64_decode(list.detail);
    // README, assets/logo.bin, docs/guide.txt, src/main.cpp, src/util/strings.hpp; the deleted file is not
    // held.
    EXPECT_EQ(bytes[0], 5);
}

} // namespace
