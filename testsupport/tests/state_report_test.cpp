// The repository as an end-to-end test reads it from the server program:
// one JSON line per "state" line on its input.

#include "testsupport/state_report.hpp"
#include "testsupport/tests/state_input.hpp"
#include "testsupport/test_server.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

// Seeds one submitted change, one pending change with an opened and a shelved file, and a have
// record, then checks that the state report shows each of them.
TEST(StateReport, AnswersEachStateLineWithWhatTheRepositoryHolds) {
    auto server = hvtest::TestServer::start().value();
    server->add_user("ann", "pw");
    server->add_workspace("ws", "ann", "/tmp/ws");
    const auto change = server->submit_file("//d/a.txt", "one\n",
                                            {.user = "ann", .host = "h", .workspace = "ws", .desc = "first"});
    const auto pending = server->add_pending("ann", "ws", "draft");
    server->open_file(pending, "//d/a.txt", "edit");
    server->shelve_file(pending, "//d/a.txt", std::string("bin\xff", 4));
    server->set_have("ws", "//d/a.txt", 1, 5);

    // Three input lines give three output lines in the same order: a report for each state line,
    // tagged with its number, and an unknown line echoing anything else.
    std::istringstream lines(rawtest::answers_to(*server, "state 1\nhello\nstate 2\n"));
    std::string first, unknown, second;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, unknown));
    ASSERT_TRUE(std::getline(lines, second));
    EXPECT_EQ(unknown, "unknown hello");
    ASSERT_TRUE(first.starts_with("state 1 {"));
    ASSERT_TRUE(second.starts_with("state 2 {"));

    // The report JSON follows the "state 1 " prefix, and changes are keyed by their change number
    // written as text.
    const Json report = Json::parse(first.substr(std::string("state 1 ").size()));
    const Json& submitted = report["changes"][std::to_string(change)];
    EXPECT_EQ(submitted["status"], "submitted");
    EXPECT_EQ(submitted["desc"], "first");
    EXPECT_EQ(submitted["files"][0]["arc_file"], "//d/a.txt");
    const Json& draft = report["changes"][std::to_string(pending)];
    EXPECT_EQ(draft["status"], "pending");
    EXPECT_EQ(draft["opened"]["//d/a.txt"], "edit");
    EXPECT_EQ(draft["shelved"]["//d/a.txt"], "bin\xef\xbf\xbd"); // not UTF-8: replaced, not an error
    EXPECT_EQ(report["files"]["//d/a.txt"][0]["contents"], "one\n");
    // The root /tmp/ws is reported with a slash appended.
    EXPECT_EQ(report["workspaces"]["ws"]["root"], "/tmp/ws/");
    // have holds the version passed to set_have, 1, not its second value, 5.
    EXPECT_EQ(report["workspaces"]["ws"]["have"]["//d/a.txt"], 1);
}

} // namespace
