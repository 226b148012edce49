/*
 * Tests the find, history, erase and listing commands against the scripted server of the shared
 * command fixture. Each test seeds the server with files, workspaces, pending changes or canned
 * replies, calls one client function, then checks the returned value or error text and which
 * requests the server received. History tests turn on whether the path is an arc path, which needs
 * no workspace, or a local path that must first be mapped through one. The erase and listing tests
 * also pin exact decoder error messages and the log records left by skipped replies.
 */
#include "hvclib/src/erase.hpp"
#include "hvclib/src/find.hpp"
#include "hvclib/src/history.hpp"
#include "hvclib/src/ls.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <string>
#include <vector>

namespace {

using hvclib::testing::log_error;
using hvclib::testing::log_warn;
using hvclib::testing::LogCapture;
using hvclib::testing::LogRecord;
using hvtest::Command;
using hvtest::Flag;
using hvtest::Reply;

// Adds nothing to the shared fixture; the tests rely on its server, address, user, uid, workspace
// and request helpers.
class QueryCommands : public hvclib::testing::CommandTest {};

TEST_F(QueryCommands, FindReturnsTheServersMatchesInOrder) {
    server().submit_file("//depot/apple.txt", "a");
    server().submit_file("//depot/pineapple.txt", "p");
    server().submit_file("//other/apple.txt", "o");
    // Deleting pineapple leaves apple.txt as the only live match under //depot, since
    // //other/apple.txt lies outside the searched root.
    server().delete_arc_file("//depot/pineapple.txt");

    auto live = hvclib::find::find_files(address(), user(), uid(), "apple", "//depot", false, "", 50, false);
    ASSERT_TRUE(live) << live.error().detail;
    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ(live->front().path, "//depot/apple.txt");
    EXPECT_FALSE(live->front().latest_is_deleted);

    // With both flags set, the deleted pineapple.txt is returned as well, first in the list, with
    // latest_is_deleted set.
    auto all = hvclib::find::find_files(address(), user(), uid(), "apple", "//depot", true, "", 50, true);
    ASSERT_TRUE(all) << all.error().detail;
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].path, "//depot/pineapple.txt");
    EXPECT_TRUE((*all)[0].latest_is_deleted);

    // A pattern that matches nothing yields an empty list, not an error.
    auto none = hvclib::find::find_files(address(), user(), uid(), "pear", "//depot", true, "", 50, false);
    ASSERT_TRUE(none) << none.error().detail;
    EXPECT_TRUE(none->empty());
}

TEST_F(QueryCommands, HistoryOfAnArcPathAsksNoWorkspace) {
    server().submit_file("//depot/a.txt", "one");
    server().submit_file("//depot/a.txt", "two!");
    // The trailing true asks for descending order, so version 2, holding "two!" of 4 bytes, comes
    // first.
    auto history = hvclib::history::get_file_history(address(), user(), uid(), "no_such_ws", "//depot/a.txt",
                                                     10, 0, true);
    ASSERT_TRUE(history) << history.error().detail;
    EXPECT_EQ(history->file, "//depot/a.txt");
    ASSERT_EQ(history->history_version.size(), 2u);
    EXPECT_EQ(history->history_version[0].version, 2);
    EXPECT_EQ(history->history_version[0].size, 4);
    // An arc path is sent as is, so the nonexistent workspace name is never looked up and only one
    // request reaches the server.
    EXPECT_EQ(request_count(), 1u) << "no workspace request";
}

TEST_F(QueryCommands, HistoryOfALocalPathSendsItsArcPath) {
    server().submit_file("//depot/a.txt", "one");
    // A local path costs one GetWorkspace request to map it, after which History carries the arc
    // path.
    auto history = hvclib::history::get_file_history(address(), user(), uid(), workspace(),
                                                     local("//depot/a.txt").string(), 10, 0, false);
    ASSERT_TRUE(history) << history.error().detail;
    EXPECT_EQ(history->file, "//depot/a.txt");
    EXPECT_EQ(server().requests_of(Command::GetWorkspace).size(), 1u);
    // The paging arguments 10, 0 and false travel unchanged as max_number, offset and descending.
    expect_request(Command::History,
                   R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws",)"
                   R"("file":"//depot/a.txt","max_number":10,"offset":0,"descending":false})");
}

TEST_F(QueryCommands, HistoryOfAPathOutsideTheWorkspaceAsksNothingMore) {
    // The narrow workspace maps //depot/ but excludes //depot/tmp/, so a local file under tmp maps
    // to no arc path.
    server().add_workspace("narrow", user(), root().string(),
                           "//depot/ --> ./depot/\n-//depot/tmp/ --> ./depot/tmp/");
    const std::string excluded = local("//depot/tmp/x.txt").string();
    // Texts that only look like arc paths are local paths, and map to nothing.
    const std::vector<std::string> files = {excluded, "/", "\\\\depot\\a.txt", " //depot/a.txt",
                                            "/elsewhere/a.txt"};
    // Each candidate starts from a cleared request log, then must fail with the "-- not in
    // workspace" text after exactly one workspace query and no history request.
    for (const auto& file : files) {
        server().clear_requests();
        auto history =
            hvclib::history::get_file_history(address(), user(), uid(), "narrow", file, 10, 0, false);
        ASSERT_FALSE(history) << file;
        EXPECT_EQ(history.error().detail, file + " -- not in workspace");
        // Waits until the server has handled everything, so the request counts below are complete.
        ASSERT_TRUE(server().wait_until_idle());
        EXPECT_EQ(server().requests_of(Command::GetWorkspace).size(), 1u) << file;
        EXPECT_TRUE(server().requests_of(Command::History).empty()) << file;
    }
}

// The bare root "//" counts as an arc path: no workspace is fetched, and the canned empty history
// comes back unchanged.
TEST_F(QueryCommands, HistoryOfTheBareRootIsAnArcPath) {
    server().reply_next_with({{Flag::Ok, R"({"file":"//","history_version":[]})"}}, Command::History);
    auto history =
        hvclib::history::get_file_history(address(), user(), uid(), workspace(), "//", 10, 0, false);
    ASSERT_TRUE(history) << history.error().detail;
    EXPECT_TRUE(history->history_version.empty());
    EXPECT_TRUE(server().requests_of(Command::GetWorkspace).empty());
}

// A failed workspace lookup passes its error detail through as the command's error, and no history
// is requested.
TEST_F(QueryCommands, HistoryFailsWithTheWorkspaceQuerysError) {
    auto history = hvclib::history::get_file_history(address(), user(), uid(), "missing",
                                                     local("//a").string(), 10, 0, false);
    ASSERT_FALSE(history);
    EXPECT_EQ(history.error().detail, "workspace missing not found");
    EXPECT_TRUE(server().requests_of(Command::History).empty());
}

// Erasing //depot/ removes a.txt, but b.txt is open in a pending change, so the server keeps it
// and reports it in the second list.
TEST_F(QueryCommands, EraseReturnsWhatTheServerErasedAndKept) {
    const std::string& boss = admin_uid();
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/b.txt");

    auto erased = hvclib::erase::erase_paths(address(), admin, boss, {"//depot/"}, "");
    ASSERT_TRUE(erased) << erased.error().detail;
    EXPECT_EQ(erased->process_erasing_path_list, (std::vector<std::string>{"//depot/a.txt"}));
    EXPECT_EQ(erased->unable_to_deleted_file_list, (std::vector<std::string>{"//depot/b.txt"}));
    // Once erased, a.txt reports a latest version of 0 on the server.
    EXPECT_EQ(server().latest_version("//depot/a.txt"), 0);
}

// Both list fields are required; a missing one fails with the decoder's message, whose column is
// the closing brace, e.g. 37 for the 37-character first record.
TEST_F(QueryCommands, EraseReadsBothListsOfItsRecord) {
    struct Case {
        std::string detail;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"process_erasing_path_list":[],"unable_to_deleted_file_list":[]})", ""},
        {R"({"process_erasing_path_list":["//a"]})",
         "missing field `unable_to_deleted_file_list` at line 1 column 37"},
        {R"({"unable_to_deleted_file_list":[]})",
         "missing field `process_erasing_path_list` at line 1 column 34"},
    };
    for (const auto& c : cases) {
        // Each case answers the next Erase with a single Recv reply holding its record.
        server().reply_next_with({{Flag::Recv, c.detail}}, Command::Erase);
        auto got = hvclib::erase::erase_paths(address(), user(), uid(), {}, "");
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().detail;
            EXPECT_TRUE(got->process_erasing_path_list.empty());
            EXPECT_TRUE(got->unable_to_deleted_file_list.empty());
        } else {
            ASSERT_FALSE(got) << c.detail;
            EXPECT_EQ(got.error().detail, c.error);
        }
    }
}

// The sixth argument chooses folders (true) or files (false), and each result pairs the listed
// root with its direct children only, so neither deeper/ nor sub/b.txt appears.
TEST_F(QueryCommands, ListingGivesFoldersThenFiles) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/sub/b.txt", "b");
    server().submit_file("//depot/sub/deeper/c.txt", "c");
    auto folders = hvclib::ls::list_arc_paths(address(), user(), uid(), workspace(), {"//depot/"}, true,
                                              false, false, "");
    ASSERT_TRUE(folders) << folders.error().detail;
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->front().first, "//depot/");
    EXPECT_EQ(folders->front().second, (std::vector<std::string>{"//depot/sub/"}));

    auto files = hvclib::ls::list_arc_paths(address(), user(), uid(), workspace(), {"//depot/"}, false, false,
                                            false, "");
    ASSERT_TRUE(files) << files.error().detail;
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().second, (std::vector<std::string>{"//depot/a.txt"}));
}

// A scripted conversation of the listing and what it must come to.
struct ListingCase {
    std::string name;
    std::vector<Reply> replies; // then the server closes
    std::string result;         // the first listed path, or the failure
    // Whether the listing must succeed; when it does, result holds the first listed path.
    bool ok;
    // The log records the listing must leave, in order, as source, level and message.
    std::vector<LogRecord> log;
};

// Before the Recv reply, Warning replies are logged as warnings and Ok or Info replies as errors,
// then skipped; an Error reply ends the listing with its text, and the Recv after it is never
// read.
TEST_F(QueryCommands, ListingLogsWhatItSkipsAndEndsOnRecvOrError) {
    const std::string listing = R"([["//x/",["//x/a"]]])";
    // A server that closes mid-conversation surfaces as the read failure "failed to fill whole
    // buffer", and a one-element pair fails the tuple decode at its closing bracket, column 9.
    const std::vector<ListingCase> cases = {
        {"warnings, then an empty list",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}, {Flag::Recv, "[]"}},
         "",
         true,
         {{"hvclib::ls", log_warn, "w1"}, {"hvclib::ls", log_warn, "w2"}}},
        {"Ok is logged as an error and skipped",
         {{Flag::Ok, "fine"}, {Flag::Recv, listing}},
         "//x/",
         true,
         {{"hvclib::ls", log_error, "fine"}}},
        {"Error ends it",
         {{Flag::Info, "i"}, {Flag::Error, "denied"}, {Flag::Recv, listing}},
         "denied",
         false,
         {{"hvclib::ls", log_error, "i"}}},
        {"the server closes after Ok and Info",
         {{Flag::Ok, "o"}, {Flag::Info, "i"}},
         "failed to fill whole buffer",
         false,
         {{"hvclib::ls", log_error, "o"}, {"hvclib::ls", log_error, "i"}}},
        {"a listing that does not read",
         {{Flag::Recv, R"([["//x/"]])"}},
         "invalid length 1, expected a tuple of size 2 at line 1 column 9",
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures only this case's records, so each case compares its own log.
        LogCapture log;
        server().reply_next_with(c.replies, Command::List);
        auto got = hvclib::ls::list_arc_paths(address(), user(), uid(), workspace(), {"//x/"}, true, false,
                                              false, "");
        ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().detail);
        if (c.ok) {
            // An empty listing compares as the empty text.
            EXPECT_EQ(got->empty() ? "" : got->front().first, c.result);
        } else {
            EXPECT_EQ(got.error().detail, c.result);
        }
        EXPECT_EQ(log.records(), c.log);
    }
}

} // namespace
