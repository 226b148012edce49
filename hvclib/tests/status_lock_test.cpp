/*
 * Tests how status, revert, lock and unlock read a stream of replies. Status and revert read until
 * an Ok, log every other reply and keep the last Error as the failure. Lock and unlock log
 * warnings, end on any other flag, and fail with those warnings when nothing was done. Table cases
 * of type LoopCase script the replies and, through expect_outcome, check the result texts, the
 * error, the part of the error not yet logged, and the captured log records. Further tests use
 * real server state, the guards that fail before connecting, reply timeouts, and a stop flag that
 * ends a held wait.
 */
#include "hvclib/src/lock.hpp"
#include "hvclib/src/revert.hpp"
#include "hvclib/src/status.hpp"
#include "hvclib/src/unlock.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using hvclib::testing::log_error;
using hvclib::testing::log_warn;
using hvclib::testing::LogCapture;
using hvclib::testing::LogRecord;
using hvtest::Command;
using hvtest::Flag;
using hvtest::Reply;

class StatusAndLock : public hvclib::testing::CommandTest {};

// A scripted conversation (the server closes after the replies) and what the
// command must make of it: the texts of its result, or its failure, and the
// records it logs.
struct LoopCase {
    std::string name;
    std::vector<Reply> replies;
    bool ok;
    // Arc paths for status and revert, the locked paths for lock and unlock. Only compared when ok
    // is true.
    std::vector<std::string> result; // arc paths, or the texts of the lock reply
    std::string error;
    // The exact records, in order, that the command must log during the case, each with target,
    // level and text.
    std::vector<LogRecord> log;
    // What of the failure is not in the log yet; none: all of it.
    std::optional<std::string> unlogged = {};
};

// ASSERT_EQ stops the check before the value or error is read on the wrong side. The unlogged text
// defaults to the whole error when the case gives none.
void expect_outcome(const LoopCase& c, const hvlib::Result<std::vector<std::string>>& got,
                    const LogCapture& log) {
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().detail);
    if (c.ok) {
        EXPECT_EQ(*got, c.result);
    } else {
        EXPECT_EQ(got.error().detail, c.error);
        EXPECT_EQ(hvlib::error::unlogged_text(got.error()), c.unlogged.value_or(c.error));
    }
    EXPECT_EQ(log.records(), c.log);
}

// Reduces status items to their arc paths so status results fit the same string comparison as lock
// results.
hvlib::Result<std::vector<std::string>>
arc_paths(const hvlib::Result<std::vector<hvlib::proto::StatusItem>>& got) {
    if (!got) return std::unexpected(got.error());
    std::vector<std::string> paths;
    for (const auto& item : *got)
        paths.push_back(item.arc_file);
    return paths;
}

// Status keeps reading past Errors and other flags until an Ok. A close without an Ok fails with
// the last Error, or with the receive error when no Error came.
TEST_F(StatusAndLock, StatusReadsUntilOkAndKeepsTheLastError) {
    const std::string one = R"([{"arc_file":"//a"}])";
    // A case where the last Error is kept gives "" as unlogged, because that refusal was already
    // logged when it arrived.
    const std::vector<LoopCase> cases = {
        {"two errors, then the server closes",
         {{Flag::Error, "e1"}, {Flag::Error, "e2"}},
         false,
         {},
         "e2",
         {{"hvclib::status", log_error, "e1"}, {"hvclib::status", log_error, "e2"}},
         ""}, // the kept refusal was logged when it came
        {"no reply at all: the receive error, never an empty text",
         {},
         false,
         {},
         "failed to fill whole buffer",
         {}},
        {"a warning, then an empty list",
         {{Flag::Warning, "w"}, {Flag::Ok, "[]"}},
         true,
         {},
         "",
         {{"hvclib::status", log_warn, "w"}}},
        {"other flags are logged as errors but not kept",
         {{Flag::Info, "i"}, {Flag::Recv, "r"}, {Flag::DialogError, "d"}},
         false,
         {},
         "failed to fill whole buffer",
         {{"hvclib::status", log_error, "i"},
          {"hvclib::status", log_error, "r"},
          {"hvclib::status", log_error, "d"}}},
        {"an Ok after an error wins",
         {{Flag::Error, "e1"}, {Flag::Ok, one}},
         true,
         {"//a"},
         "",
         {{"hvclib::status", log_error, "e1"}}},
        {"an empty kept error becomes our text, never an empty one",
         {{Flag::Error, ""}},
         false,
         {},
         std::string(hvclib::command::no_reason_text),
         {{"hvclib::status", log_error, ""}}},
        {"an Ok that does not read",
         {{Flag::Ok, "{}"}},
         false,
         {},
         "invalid type: map, expected a sequence at line 1 column 1",
         {}},
    };
    // A fresh LogCapture per case, so each case's records are compared alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        server().reply_next_with(c.replies, Command::Status);
        auto got = hvclib::status::get_status(address(), user(), uid(), workspace(), {"//a"}, "");
        expect_outcome(c, arc_paths(got), log);
    }
}

// Revert reads its replies as status does: the last Error is kept for a
// server that closes without Ok, and a close without any Error is the
// receive error itself, never an empty text.
TEST_F(StatusAndLock, RevertReadsUntilOkAndKeepsTheLastError) {
    // The same reading rules as status, applied to revert with its own log target.
    const std::vector<LoopCase> cases = {
        {"two errors, then the server closes",
         {{Flag::Error, "e1"}, {Flag::Error, "e2"}},
         false,
         {},
         "e2",
         {{"hvclib::revert", log_error, "e1"}, {"hvclib::revert", log_error, "e2"}},
         ""}, // the kept refusal was logged when it came
        {"no reply at all: the receive error", {}, false, {}, "failed to fill whole buffer", {}},
        {"other flags are logged as errors but not kept",
         {{Flag::Info, "i"}, {Flag::Recv, "r"}},
         false,
         {},
         "failed to fill whole buffer",
         {{"hvclib::revert", log_error, "i"}, {"hvclib::revert", log_error, "r"}}},
        {"a warning and an error, then the reverted files",
         {{Flag::Warning, "w"},
          {Flag::Error, "e"},
          {Flag::Ok, R"([["//gone/a","delete"],["//gone/b",null]])"}},
         true,
         {"//gone/a", "//gone/b"},
         "",
         {{"hvclib::revert", log_warn, "w"}, {"hvclib::revert", log_error, "e"}}},
        {"an empty kept error becomes our text, never an empty one",
         {{Flag::Error, ""}},
         false,
         {},
         std::string(hvclib::command::no_reason_text),
         {{"hvclib::revert", log_error, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        server().reply_next_with(c.replies, Command::Revert);
        auto got =
            hvclib::revert::revert_files(address(), user(), uid(), workspace(), {"//gone/a"}, {}, "", false);
        // Starts as an empty success, then either takes the error or collects the arc half of each
        // reverted pair. The operation half is not checked.
        hvlib::Result<std::vector<std::string>> paths = std::vector<std::string>{};
        if (!got) {
            paths = std::unexpected(got.error());
        } else {
            for (const auto& [arc, op] : *got)
                paths->push_back(arc);
        }
        expect_outcome(c, paths, log);
    }
}

// The server sends an Error and then breaks the transfer. The transfer's own error wins over the
// kept Error "kept", unlike a plain close.
TEST_F(StatusAndLock, StatusFailsWithAnyOtherReceiveError) {
    hvtest::Fault fault;
    fault.command = Command::Status;
    fault.first = {{Flag::Error, "kept"}};
    fault.corrupt_transfer = 1;
    server().add_fault(fault);
    auto got = hvclib::status::get_status(address(), user(), uid(), workspace(), {"//a"}, "");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "nonequal file hash.");
}

// Asks for one mapped folder and one unmapped path. The unmapped one only adds a warning, and the
// call still succeeds with both depot files.
TEST_F(StatusAndLock, StatusOfFilesOnTheServer) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    LogCapture log;
    auto got =
        hvclib::status::get_status(address(), user(), uid(), workspace(), {"//depot/", "/nowhere/x"}, "");
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(arc_paths(got), (std::vector<std::string>{"//depot/a.txt", "//depot/b.txt"}));
    // One submit each, so the first file has exactly one version.
    EXPECT_EQ(got->front().version_count, 1);
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{
                                 {"hvclib::status", log_warn, "/nowhere/x -- not mapped in workspace"}}));
}

// Unlock reads its replies as lock does.
TEST_F(StatusAndLock, LockAndUnlockSkipWarningsAndEndOnAnyOtherFlag) {
    // Warnings are logged and skipped. Any other flag ends the reading, and so does an empty Ok,
    // where the warnings become the failure.
    const std::vector<LoopCase> cases = {
        {"warnings, then the locked files",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}, {Flag::Ok, R"(["//a","//b"])"}},
         true,
         {"//a", "//b"},
         "",
         {{"hvclib::lock", log_warn, "w1"}, {"hvclib::lock", log_warn, "w2"}}},
        {"warnings and nothing locked: the warnings, already in the log, are the failure",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}, {Flag::Ok, "[]"}},
         false,
         {},
         "w1\nw2",
         {{"hvclib::lock", log_warn, "w1"}, {"hvclib::lock", log_warn, "w2"}},
         ""},
        {"nothing locked and no warning: an empty success", {{Flag::Ok, "[]"}}, true, {}, "", {}},
        {"Info ends it", {{Flag::Info, "i"}, {Flag::Ok, "[]"}}, false, {}, "i", {}},
        {"Error ends it, after the warnings that say why",
         {{Flag::Warning, "w"}, {Flag::Error, "e"}},
         false,
         {},
         "w\ne",
         {{"hvclib::lock", log_warn, "w"}},
         "e"},
        {"an Error without a text after a warning: the warning says why",
         {{Flag::Warning, "w"}, {Flag::Error, ""}},
         false,
         {},
         "w",
         {{"hvclib::lock", log_warn, "w"}},
         ""},
        {"the server closes after the warnings that say why",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}},
         false,
         {},
         "w1\nw2\nfailed to fill whole buffer",
         {{"hvclib::lock", log_warn, "w1"}, {"hvclib::lock", log_warn, "w2"}},
         "failed to fill whole buffer"},
        {"the server closes without a word", {}, false, {}, "failed to fill whole buffer", {}},
        {"an Ok that does not read",
         {{Flag::Ok, "[1]"}},
         false,
         {},
         "invalid type: integer `1`, expected a string at line 1 column 2",
         {}},
    };
    // One lock-style command: its code on the server, the log target it must use, and a call that
    // runs it against the fixture's server.
    struct LockCommand {
        Command code;
        std::string target;
        std::function<hvlib::Result<std::vector<std::string>>()> run;
    };
    const std::vector<LockCommand> commands = {
        {Command::Lock, "hvclib::lock",
         [&] { return hvclib::lock::lock_files(address(), user(), uid(), workspace(), {"//a"}, {}, ""); }},
        {Command::Unlock, "hvclib::unlock",
         [&] {
             return hvclib::unlock::unlock_files(address(), user(), uid(), workspace(), false, {"//a"}, {},
                                                 "");
         }},
    };
    // Each case is copied, not referenced, so its log records can be given this command's target.
    // The table is written with "hvclib::lock" throughout.
    for (const LockCommand& command : commands) {
        for (LoopCase c : cases) {
            SCOPED_TRACE(command.target + ": " + c.name);
            for (LogRecord& record : c.log)
                record.target = command.target;
            LogCapture log;
            server().reply_next_with(c.replies, command.code);
            expect_outcome(c, command.run(), log);
        }
    }
}

// Asks to lock b.txt but names a pending where a.txt is open. Only a.txt is locked, and b.txt gets
// a warning.
TEST_F(StatusAndLock, LockOfFilesOpenedInAPending) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/a.txt");
    LogCapture log;
    auto locked =
        hvclib::lock::lock_files(address(), user(), uid(), workspace(), {"//depot/b.txt"}, {pending}, "");
    ASSERT_TRUE(locked) << locked.error().detail;
    EXPECT_EQ(*locked, (std::vector<std::string>{"//depot/a.txt"}));
    EXPECT_TRUE(server().lock_of("//depot/a.txt").has_value());
    EXPECT_EQ(log.records(),
              (std::vector<LogRecord>{
                  {"hvclib::lock", log_warn, "//depot/b.txt -- not opened in a pending, can't lock"}}));
}

// What the user asked for was not done at all: the server's warnings say why,
// and they are the failure; one file done is a success.
TEST_F(StatusAndLock, LockAndUnlockThatDidNothingFailWithTheServersWarnings) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto lock = [&](std::vector<std::string> paths) {
        return hvclib::lock::lock_files(address(), user(), uid(), workspace(), std::move(paths), {}, "");
    };
    const auto unlock = [&](std::vector<std::string> paths) {
        return hvclib::unlock::unlock_files(address(), user(), uid(), workspace(), false, std::move(paths),
                                            {}, "");
    };
    // Neither file is opened in a pending, so nothing is locked. The two warnings, joined by a
    // newline, are the failure.
    auto refused = lock({"//depot/a.txt", "//depot/b.txt"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "//depot/a.txt -- not opened in a pending, can't lock\n"
                                      "//depot/b.txt -- not opened in a pending, can't lock");
    // Unlocking a file that holds no lock fails the same way, with the server's one warning.
    auto not_locked = unlock({"//depot/a.txt"});
    ASSERT_FALSE(not_locked);
    EXPECT_EQ(not_locked.error().detail, "//depot/a.txt -- not locked");

    // Another user holds the lock: he is named, with his workspace and pending.
    server().submit_file("//depot/c.txt", "c");
    const auto bobs = server().add_pending("bob", "bob_ws");
    server().lock_file(bobs, "//depot/c.txt");
    // The refusal names the holder as user@host, then the holder's workspace and pending number.
    const std::string held =
        "//depot/c.txt -- locked by bob@testhost (bob_ws, pending " + std::to_string(bobs) + ")";
    // The file is opened in the user's own pending, so the refusal comes from bob's lock and not
    // from the file being unopened.
    server().open_file(server().add_pending(user(), workspace()), "//depot/c.txt");
    for (const auto& by_bob : {lock({"//depot/c.txt"}), unlock({"//depot/c.txt"})}) {
        ASSERT_FALSE(by_bob);
        EXPECT_EQ(by_bob.error().detail, held);
    }
    // Neither refused call changed who holds the lock.
    EXPECT_EQ(server().lock_of("//depot/c.txt")->user, "bob");

    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/a.txt");
    // a.txt is now opened, so locking a.txt and b.txt locks one of the two. That is a success, and
    // b.txt's warning is not a failure.
    auto partly = lock({"//depot/a.txt", "//depot/b.txt"});
    ASSERT_TRUE(partly) << partly.error().detail;
    EXPECT_EQ(*partly, std::vector<std::string>{"//depot/a.txt"});
    auto released = unlock({"//depot/a.txt", "//depot/b.txt"});
    ASSERT_TRUE(released) << released.error().detail;
    EXPECT_EQ(*released, std::vector<std::string>{"//depot/a.txt"});
}

// An empty path list fails at once with each command's own text.
TEST_F(StatusAndLock, GuardsFailBeforeConnecting) {
    auto status = hvclib::status::get_status(address(), user(), uid(), workspace(), {}, "");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().detail, "no files to check status");
    auto lock = hvclib::lock::lock_files(address(), user(), uid(), workspace(), {}, {}, "");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().detail, "no files to lock");
    // No request reached the server.
    EXPECT_EQ(request_count(), 0u);
    // Neither guard looks at the address.
    EXPECT_EQ(hvclib::lock::lock_files("no address", user(), uid(), "", {}, {}, "").error().detail,
              "no files to lock");
}

// Status and lock both turn a 20 ms reply bound into the same timeout text.
TEST_F(StatusAndLock, ASilentServerFailsBothWithAReplyTimeout) {
    for (const Command code : {Command::Status, Command::Lock}) {
        server().stall_next_reply(code);
        const auto timeout = std::chrono::milliseconds(20);
        auto got =
            code == Command::Status
                ? arc_paths(
                      hvclib::status::get_status(address(), user(), uid(), workspace(), {"//a"}, "", timeout))
                : hvclib::lock::lock_files(address(), user(), uid(), workspace(), {"//a"}, {}, "", timeout);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, "timed out waiting for the server");
    }
}

// A stop flag in the wait ends a status or a revert that the server holds
// without an answer, with no reply bound at all.
TEST_F(StatusAndLock, AStopEndsTheWaitOfAStatusAndOfARevert) {
    // No reply bound is set. The only way out of the held wait is the stop flag set in the Wait.
    for (const Command code : {Command::Status, Command::Revert}) {
        SCOPED_TRACE(static_cast<int>(code));
        // Cleared before each command, so the request count awaited below counts only this
        // command's requests.
        server().clear_requests();
        server().stall_next_reply(code);
        hvclib::StopFlag stop;
        hvclib::command::Wait wait;
        wait.stop = stop;
        std::string failure;
        std::thread caller([&] {
            std::optional<hvlib::HvError> error;
            if (code == Command::Status) {
                auto got =
                    hvclib::status::get_status(address(), user(), uid(), workspace(), {"//a"}, "", wait);
                if (!got) error = got.error();
            } else {
                auto got = hvclib::revert::revert_files(address(), user(), uid(), workspace(), {"//a"}, {},
                                                        "", false, wait);
                if (!got) error = got.error();
            }
            failure = error ? error->detail : "answered";
        });
        // The server holds the request; only the flag can end the wait now.
        EXPECT_TRUE(server().wait_for_requests(code == Command::Status ? 1 : 2));
        EXPECT_TRUE(server().last_request(code).has_value());
        stop.set();
        caller.join();
        // The stop ends the call with its own text rather than a receive or timeout error.
        EXPECT_EQ(failure, "get stop signal");
    }
}

} // namespace
