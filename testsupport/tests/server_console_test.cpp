// The test server program's console: what a test outside the process may do
// besides reading the repository.

#include "testsupport/server_console.hpp"
#include "testsupport/state_report.hpp"
#include "testsupport/tests/seeded_server.hpp"
#include "testsupport/tests/state_input.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace {

using rawtest::SeededServer;
using Json = nlohmann::json;

// The JSON after "<word> <tag> " of an answer line.
Json answer(hvtest::TestServer& server, std::string_view line, std::string_view head) {
    // If no answer comes or the prefix differs, the failure is recorded and a null Json is
    // returned, so the callers' field lookups compare unequal.
    const auto got = hvtest::console_answer(server, line);
    if (!got || !got->starts_with(head)) {
        ADD_FAILURE() << line << " -> " << got.value_or("(none)");
        return {};
    }
    return Json::parse(got->substr(head.size()));
}

TEST_F(SeededServer, ConsoleScriptsARefusalOfTheNextRequestOfACommandAndCountsItsRequests) {
    // Queues, under tag 1, a refusal for the next request with code 0x26, using the remaining
    // words as its text.
    EXPECT_EQ(answer(*server, "fail-next 1 0x26 //depot/src/main.cpp -- no permission", "fail-next 1 ")["ok"],
              true);
    ASSERT_EQ(server->pending_fault_count(), 1u);
    // Another command goes through; the sync meets the refusal.
    EXPECT_EQ(exchange(0x31, workspace_request("demo_ws")).mf, "Ok");
    EXPECT_EQ(server->pending_fault_count(), 1u);
    const std::string sync = head() + R"(,"change_list":[],"force":false,"workspace":"demo_ws",)"
                                      R"("path_list":["//depot/src/main.cpp"],"rgx":""})";
    // The matching request gets Error with exactly the scripted text, and the queue empties.
    const auto refused = exchange(0x26, sync);
    EXPECT_EQ(refused.mf, "Error");
    EXPECT_EQ(refused.detail, "//depot/src/main.cpp -- no permission");
    EXPECT_EQ(server->pending_fault_count(), 0u);

    // Waiting until the server is idle lets the finished count include the refused request.
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_EQ(answer(*server, "requests 2 0x26", "requests 2 "), (Json{{"count", 1}, {"finished", 1}}));
    // The code may also be given in decimal (0x26 is 38), the tag may be any word, and a trailing
    // carriage return is accepted.
    EXPECT_EQ(answer(*server, "requests x 38\r", "requests x ")["count"], 1) << "the code in decimal";
    // No request with code 0x24 was sent, so its count is 0.
    EXPECT_EQ(answer(*server, "requests 3 0x24", "requests 3 ")["count"], 0);
}

TEST_F(SeededServer, ConsoleSilencesTheNextRequestOfACommand) {
    EXPECT_EQ(answer(*server, "stall-next 1 0x31", "stall-next 1 ")["ok"], true);
    ASSERT_EQ(server->pending_fault_count(), 1u);
    // The request is read and never answered: the client meets the end of the
    // connection only once it gives up itself.
    auto link = hvtest::connect_tcp("127.0.0.1", server->port());
    ASSERT_TRUE(link.has_value());
    ASSERT_TRUE(
        hvtest::write_all(link->get(), rawtest::request(0x31, workspace_request("demo_ws"))).has_value());
    pollfd wait{link->get(), POLLIN, 0};
    // poll with a 300 ms timeout returns 0 only when nothing is readable; an end of stream would
    // also make POLLIN ready.
    EXPECT_EQ(::poll(&wait, 1, 300), 0) << "nothing came, not even the end of the stream";
    // The fault is used up as soon as the request is read.
    EXPECT_EQ(server->pending_fault_count(), 0u);
    link->reset();
    // The next one is answered again.
    EXPECT_EQ(exchange(0x31, workspace_request("demo_ws")).mf, "Ok");
}

TEST_F(SeededServer, ConsoleRefusesWhatItCannotReadAndLeavesOtherLinesAlone) {
    // Lines missing the tag, code or text, or giving a word or a value above one byte as the code,
    // each get an answer with an error field, and none of them queues a fault.
    for (const char* line :
         {"fail-next", "fail-next 1", "fail-next 1 0x26", "fail-next 1 sync text", "fail-next 1 0x1ff text",
          "requests", "requests 1", "requests 1 sync", "stall-next", "stall-next 1", "stall-next 1 list"}) {
        const auto got = hvtest::console_answer(*server, line);
        ASSERT_TRUE(got.has_value()) << line;
        const auto json = Json::parse(got->substr(got->find('{')));
        EXPECT_TRUE(json.contains("error")) << line << ": " << *got;
    }
    EXPECT_EQ(server->pending_fault_count(), 0u);
    // Empty lines, state lines and unknown words get no console answer at all.
    for (const char* line : {"", "state 1", "hello", "requests-all 1 0x26"})
        EXPECT_FALSE(hvtest::console_answer(*server, line).has_value()) << line;
}

TEST_F(SeededServer, TheProgramsInputAnswersStateAndConsoleLinesInTurn) {
    // answers_to answers every input line in order: state and console lines in their own way, and
    // an unknown word as "unknown hello". Only the text before " {" is compared, and the fail-next
    // line leaves one fault queued.
    std::istringstream lines(
        rawtest::answers_to(*server, "requests 1 0x26\nstate 2\nfail-next 3 0x26 no\nhello\n"));
    std::vector<std::string> heads;
    for (std::string line; std::getline(lines, line);)
        heads.push_back(line.substr(0, line.find(" {")));
    EXPECT_EQ(heads, (std::vector<std::string>{"requests 1", "state 2", "fail-next 3", "unknown hello"}));
    EXPECT_EQ(server->pending_fault_count(), 1u);
}

} // namespace
