// The test server program's console: what a test outside the process can ask.

#include "testsupport/server_console.hpp"
#include "testsupport/tests/seeded_server.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using rawtest::SeededServer;
using Json = nlohmann::json;

Json ask(hvtest::TestServer& server, std::string_view line) {
    return Json::parse(hvtest::console_answer(server, line));
}

TEST_F(SeededServer, ConsoleTellsAFilesLatestVersionWithItsChangeAndContents) {
    const Json guide = ask(*server, "file //depot/docs/guide.txt");
    EXPECT_EQ(guide["version"], 3);
    EXPECT_EQ(guide["op"], "edit");
    EXPECT_EQ(guide["description"], "more steps");
    EXPECT_EQ(guide["contents"], "Step 1: log in.\nStep 2: sync.\nStep 3: submit.\n");

    const Json deleted = ask(*server, "file //depot/old/legacy.txt");
    EXPECT_EQ(deleted["op"], "delete");
    EXPECT_TRUE(deleted["contents"].is_null());

    const Json missing = ask(*server, "file //depot/nowhere.txt");
    EXPECT_EQ(missing["version"], 0);
    EXPECT_FALSE(missing.contains("contents"));

    // Bytes that are no text still give an answer.
    EXPECT_EQ(ask(*server, "file //depot/assets/logo.bin")["version"], 1);
}

TEST_F(SeededServer, ConsoleScriptsARefusalOfTheNextRequestOfACommand) {
    EXPECT_EQ(ask(*server, "fail-next 0x26 //depot/src/main.cpp -- no permission")["ok"], true);
    ASSERT_EQ(server->pending_fault_count(), 1u);
    // Another command goes through; the sync meets the refusal.
    EXPECT_EQ(exchange(0x31, workspace_request("demo_ws")).mf, "Ok");
    EXPECT_EQ(server->pending_fault_count(), 1u);
    const std::string sync = head() + R"(,"change_list":[],"force":false,"workspace":"demo_ws",)"
                                      R"("path_list":["//depot/src/main.cpp"],"rgx":""})";
    const auto refused = exchange(0x26, sync);
    EXPECT_EQ(refused.mf, "Error");
    EXPECT_EQ(refused.detail, "//depot/src/main.cpp -- no permission");
    EXPECT_EQ(server->pending_fault_count(), 0u);
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_EQ(ask(*server, "requests 0x26"), (Json{{"count", 1}, {"finished", 1}}));
    EXPECT_EQ(ask(*server, "requests 38")["count"], 1) << "the code in decimal";
    EXPECT_EQ(ask(*server, "requests 0x24")["count"], 0);
}

TEST_F(SeededServer, ConsoleRefusesWhatItCannotRead) {
    for (const char* line : {"", "files //depot/a", "file depot/a", "fail-next", "fail-next 0x26",
                             "fail-next sync text", "fail-next 0x1ff text", "requests", "requests sync"}) {
        const Json answer = ask(*server, line);
        EXPECT_TRUE(answer.contains("error")) << line << ": " << answer.dump();
    }
    EXPECT_EQ(server->pending_fault_count(), 0u);
}

TEST_F(SeededServer, ConsoleAnswersEachLineOfItsInputUntilItEnds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::ostringstream out;
    std::atomic<bool> stop = false;
    std::thread console([&] { hvtest::serve_console(*server, fds[0], out, stop); });
    const std::string input = "file //depot/README.md\r\n\nfile //depot/nowhere\n";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    console.join(); // returns once the input ends
    ::close(fds[0]);

    std::istringstream lines(out.str());
    std::vector<Json> answers;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(line.starts_with("answer ")) << line;
        answers.push_back(Json::parse(line.substr(7)));
    }
    ASSERT_EQ(answers.size(), 2u) << out.str();
    EXPECT_EQ(answers[0]["version"], 1);
    EXPECT_EQ(answers[1]["version"], 0);
}

} // namespace
