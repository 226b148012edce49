/*
 * Drives the file, change, shelf, erase and logout wrappers against a real test server supplied by
 * hvtest::ServerTest, which also gives the user, ticket (uid), workspace and local file helpers.
 * The commands under the wrappers write their own records, so most expectations look only at
 * targets starting with "hvui". Failure tests use reply_next_with to make the next reply of one
 * command carry an Error flag. The rule checked throughout is that a wrapper hands back the
 * failure text, logs it once and marks it as logged; get_pending_files is the exception, leaving
 * logging to its caller.
 */
#include "hvui/src/func/add.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/func/erase.hpp"
#include "hvui/src/func/lock.hpp"
#include "hvui/src/func/logout.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/func/query.hpp"
#include "hvui/src/func/revert.hpp"
#include "hvui/src/func/status.hpp"
#include "hvui/src/func/transfer.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using hvtest::Command;
using hvtest::LogCapture;
using hvtest::LogRecord;
namespace func = hvui::func;
namespace level = spdlog::level;

// Adds helpers on top of ServerTest for setting up files and pendings and for building expected
// records.
class FuncWrappersTest : public hvtest::ServerTest {
  protected:
    // A submitted file that the workspace holds as the server delivered it.
    std::string held_file(const std::string& arc, const std::string& contents) {
        // The server gets the file first and the local copy is written with the same contents, so
        // the workspace holds exactly what the server has. The arc path is returned unchanged for
        // passing on.
        server().submit_file(arc, contents);
        write_local(arc, contents);
        return arc;
    }
    // Creates a pending for the fixture's own user and workspace and returns its number.
    std::int64_t new_pending() { return server().add_pending(user(), workspace()); }

    // The records of the wrappers, without the commands' own.
    static std::vector<LogRecord> own_records(const LogCapture& log) {
        auto records = log.records();
        // Drops every record whose target does not start with "hvui", for example "hvclib::sync".
        std::erase_if(records, [](const LogRecord& r) { return !r.target.starts_with("hvui"); });
        return records;
    }
    // Shorthands for the expected records at info and error level.
    static LogRecord info(std::string target, std::string message) {
        return {std::move(target), level::info, std::move(message)};
    }
    static LogRecord error(std::string target, std::string message) {
        return {std::move(target), level::err, std::move(message)};
    }
};

// Adds, edits and deletes one file each into pending p. Every wrapper must log one line per file
// and one count line, both ending in " in pending N", and the server must hold each file open for
// its action.
TEST_F(FuncWrappersTest, OpeningFilesLogsEachFileAndTheCount) {
    // write_local returns a local path, which add takes as a string, while edit and delete get arc
    // paths. The add line still names the file by its arc path.
    const auto added = write_local("//depot/new.txt", "new");
    held_file("//depot/e.txt", "e");
    held_file("//depot/d.txt", "d");
    const auto p = new_pending();
    const std::string in_p = " in pending " + std::to_string(p);

    LogCapture log;
    ASSERT_TRUE(func::add::add_files(address(), user(), uid(), workspace(), {added.string()}, "", p));
    ASSERT_TRUE(func::edit::edit_files(address(), user(), uid(), workspace(), {"//depot/e.txt"}, "", p));
    ASSERT_TRUE(func::del::delete_files(address(), user(), uid(), workspace(), {"//depot/d.txt"}, "", p));
    EXPECT_EQ(own_records(log), (std::vector<LogRecord>{
                                    info("hvui::func::add", "//depot/new.txt -- added" + in_p),
                                    info("hvui::func::add", "add 1 files" + in_p),
                                    info("hvui::func::edit", "//depot/e.txt -- edited" + in_p),
                                    info("hvui::func::edit", "edit 1 files" + in_p),
                                    info("hvui::func::delete", "//depot/d.txt -- deleted" + in_p),
                                    info("hvui::func::delete", "delete 1 files" + in_p),
                                }));
    // opened_files maps each arc path to the action it is open for in p.
    EXPECT_EQ(server().opened_files(p),
              (std::map<std::string, std::string>{
                  {"//depot/new.txt", "add"}, {"//depot/e.txt", "edit"}, {"//depot/d.txt", "delete"}}));
}

// Every wrapper hands the command's failure on (never success, never an empty
// answer) and logs its text once under its own target.
TEST_F(FuncWrappersTest, AFailureIsLoggedOnceAndHandedOn) {
    // target is where the failure must be logged, and command is the one whose next reply is made
    // an error. expected defaults to the injected text.
    struct Case {
        std::string target;
        Command command;
        std::function<hvlib::Result<void>()> call;
        std::string expected = "refused by the server";
    };
    const std::string a = address(), u = user(), t = uid(), w = workspace();
    // The wrappers that return data are turned by outcome::failure_of into the Result<void> that
    // Case::call returns, so one table holds them all.
    auto void_of = [](const auto& result) { return func::outcome::failure_of(result); };
    const std::vector<Case> cases = {
        {"hvui::func::add", Command::Add, [&] { return func::add::add_files(a, u, t, w, {"//x"}, "", 1); }},
        {"hvui::func::edit", Command::Edit,
         [&] { return func::edit::edit_files(a, u, t, w, {"//x"}, "", 1); }},
        {"hvui::func::delete", Command::Delete,
         [&] { return func::del::delete_files(a, u, t, w, {"//x"}, "", 1); }},
        {"hvui::func::lock", Command::Lock,
         [&] { return func::lock::lock_files(a, u, t, w, {"//x"}, {}, ""); }},
        {"hvui::func::unlock", Command::Unlock,
         [&] { return func::unlock::unlock_files(a, u, t, w, false, {"//x"}, {}, ""); }},
        {"hvui::func::shelve", Command::Unshelve,
         [&] { return func::shelve::unshelve_files(a, u, t, w, 1, {"//x"}, ""); }},
        {"hvui::func::shelve", Command::Shelve,
         [&] { return func::shelve::shelve_files(a, u, t, w, 1, {"//x"}, ""); }},
        // As status does, sync logs the server's refusal as it comes.
        {"hvclib::sync", Command::Sync,
         [&] { return func::sync::sync_files(a, u, t, w, {"//x"}, {}, false, ""); }},
        {"hvclib::status", Command::Status,
         [&] { return void_of(func::status::get_status(a, u, t, w, {"//x"}, "")); }},
        {"hvui::func::erase", Command::Erase,
         [&] { return void_of(func::erase::erase_paths(a, u, t, {"//x"}, "")); }},
        {"hvui::func::change", Command::ListChangeIds,
         [&] { return void_of(func::change::list_change_ids(a, u, t, w, 0, "", "", "", 10, 0, false)); }},
        {"hvui::func::change", Command::NewPending,
         [&] { return void_of(func::change::new_pending(a, u, t, w, "d")); }},
        {"hvui::func::change", Command::UpdateDescription,
         [&] { return func::change::update_description(a, u, t, w, {1}, "d"); }},
        {"hvui::func::change", Command::DeletePending,
         [&] { return func::change::delete_pendings(a, u, t, w, {1}); }},
        {"hvui::func::change", Command::QueryChanges,
         [&] { return void_of(func::change::get_changes(a, u, t, {1})); }},
        {"hvui::func::pending", Command::MoveToPending,
         [&] { return func::pending::move_to_pending(a, u, t, w, {"//x"}, {}, 1, ""); }},
        {"hvui::func::changelist", Command::ChangeFiles,
         [&] { return void_of(func::changelist::get_change_files(a, u, t, {1})); }},
        {"hvui::func::find", Command::Find,
         [&] { return void_of(func::find::find_files(a, u, t, "x", "//", false, "", 10, false)); }},
        {"hvui::func::history", Command::History,
         [&] { return void_of(func::history::get_history(a, u, t, w, "//x", 10, 0, false)); }},
        {"hvui::func::logout", Command::Logout, [&] { return func::logout::logout(a, u, t); }},
    };
    // The file is there: an add has no reason of its own to give with the refusal.
    write_local("//x", "x");
    // Each case arms an error reply for its own command only, then checks the result, the log and
    // whether the request was sent.
    for (const auto& c : cases) {
        // Several cases share a target, so the trace adds the command's number to tell them apart.
        SCOPED_TRACE(c.target + " " + std::to_string(static_cast<int>(c.command)));
        server().reply_next_with({{hvtest::Flag::Error, "refused by the server"}}, c.command);
        LogCapture log;
        auto result = c.call();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().detail, c.expected);
        auto lines = log.records();
        // Keeps lines with the expected text from any target. A copy written by both the command
        // and the wrapper would therefore show up as two lines.
        std::erase_if(lines, [&](const LogRecord& r) { return r.message != c.expected; });
        EXPECT_EQ(lines, (std::vector<LogRecord>{error(c.target, c.expected)})) << "once, whoever wrote it";
        EXPECT_TRUE(hvlib::error::unlogged_text(result.error()).empty()) << "the caller has nothing to add";
        // A count of zero means the armed error reply was used up, so the call reached the server
        // rather than failing before sending.
        EXPECT_EQ(server().pending_fault_count(), 0u) << "the request reached the server";
    }
}

// A request the server did none of, with its reasons: the caller gets the
// reasons and the refusal; the log holds each line once, the reasons as the
// command logged them when they came and the refusal under the wrapper's
// target. The window that shows the failure has nothing left to log.
TEST_F(FuncWrappersTest, ARefusalWithTheServersReasonsIsLoggedOnceLineByLine) {
    // Both files are held locally. bob's pending then locks held.txt, so edits, deletes and
    // unlocks of it by this user come back with reasons.
    held_file("//depot/held.txt", "h");
    held_file("//depot/free.txt", "f");
    const auto bobs = server().add_pending("bob", "bob_ws");
    server().lock_file(bobs, "//depot/held.txt");
    // The warning text the server gives for the locked file, including bob's pending number.
    const std::string held =
        "//depot/held.txt -- locked by bob@testhost (bob_ws, pending " + std::to_string(bobs) + ")";
    const std::string a = address(), u = user(), t = uid(), w = workspace();
    const std::string free_local = local("//depot/free.txt").string();
    // A file in the root's parent folder, which no workspace rule maps.
    const std::string outside = (root().parent_path() / "outside.txt").string();
    struct Case {
        std::string target;
        std::function<hvlib::Result<void>()> call;
        std::vector<std::string> reasons; // warnings, logged by the command
        std::string refusal;              // empty: none but the reasons
    };
    // The lock case lists free.txt before held.txt although the call names them the other way
    // round; the reasons follow the order in which they were logged.
    const std::vector<Case> cases = {
        {"hvui::func::edit",
         [&] { return func::edit::edit_files(a, u, t, w, {"//depot/held.txt"}, "", 0); },
         {held},
         "no file was opened for edit"},
        {"hvui::func::delete",
         [&] { return func::del::delete_files(a, u, t, w, {"//depot/held.txt"}, "", 0); },
         {held},
         "no file was opened for delete"},
        {"hvui::func::add",
         [&] { return func::add::add_files(a, u, t, w, {free_local}, "", 0); },
         {"//depot/free.txt -- already exists on server"},
         "no file was added"},
        {"hvui::func::add",
         [&] { return func::add::add_files(a, u, t, w, {outside}, "", 0); },
         {outside + " -- not mapped in workspace."},
         "no files to be added"},
        {"hvui::func::lock",
         [&] {
             return func::lock::lock_files(a, u, t, w, {"//depot/held.txt", "//depot/free.txt"}, {}, "");
         },
         {"//depot/free.txt -- not opened in a pending, can't lock",
          "//depot/held.txt -- not opened in a pending, can't lock"},
         ""},
        {"hvui::func::unlock",
         [&] { return func::unlock::unlock_files(a, u, t, w, false, {"//depot/held.txt"}, {}, ""); },
         {held},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        LogCapture log;
        auto result = c.call();
        ASSERT_FALSE(result.has_value());
        // The expected detail is each reason followed by a newline, then the refusal. With no
        // refusal the final newline is removed. For example, reasons {held} and refusal "no file
        // was opened for edit" give held, a newline, then that text; with an empty refusal they
        // give held alone.
        std::string shown;
        for (const auto& reason : c.reasons)
            shown += reason + "\n";
        shown += c.refusal;
        if (c.refusal.empty()) shown.pop_back();
        EXPECT_EQ(result.error().detail, shown);
        EXPECT_TRUE(hvlib::error::unlogged_text(result.error()).empty()) << "all of it is in the log";
        // Messages are gathered from every target, so each reason and the refusal must appear
        // exactly once, in this order.
        std::vector<std::string> logged;
        for (const auto& record : log.records())
            logged.push_back(record.message);
        auto each_line = c.reasons;
        if (!c.refusal.empty()) each_line.push_back(c.refusal);
        EXPECT_EQ(logged, each_line);
        std::vector<LogRecord> own;
        // Only the refusal is expected under the wrapper's target. The reasons come from records
        // whose target does not start with "hvui".
        if (!c.refusal.empty()) own.push_back(error(c.target, c.refusal));
        EXPECT_EQ(own_records(log), own);
    }
    // The refused unlock left bob's lock in place.
    EXPECT_EQ(server().lock_of("//depot/held.txt")->user, "bob");
}

// The pending-files query is the one wrapper that leaves its failure to the
// caller, which decides whether it is shown or only logged.
TEST_F(FuncWrappersTest, APendingFilesFailureIsHandedOnUnlogged) {
    server().reply_next_with({{hvtest::Flag::Error, "refused by the server"}}, Command::PendingFiles);
    LogCapture log;
    auto result = func::pending::get_pending_files(address(), user(), uid(), {1});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, "refused by the server");
    // No hvui record is written, yet the returned detail still carries the server's text.
    EXPECT_TRUE(own_records(log).empty());
}

// The Error text is a JSON array. submit logs each element as its own error record and hands back
// the elements joined by newlines.
TEST_F(FuncWrappersTest, ASubmitRefusedWithAListLogsEachReasonAndHandsOnTheLines) {
    server().reply_next_with({{hvtest::Flag::Error, R"(["a.txt -- locked", "b.txt -- gone"])"}},
                             Command::Submit);
    LogCapture log;
    auto refused =
        func::submit::submit_files(address(), user(), uid(), workspace(), {"//a.txt"}, "d", "", -1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "a.txt -- locked\nb.txt -- gone");
    auto records = log.records();
    std::erase_if(records, [](const LogRecord& r) { return r.target != "hvui::func::submit"; });
    EXPECT_EQ(records, (std::vector<LogRecord>{error("hvui::func::submit", "a.txt -- locked"),
                                               error("hvui::func::submit", "b.txt -- gone")}));

    // Text that is not an array comes back as one line. An array followed by trailing text is not
    // split either and stays whole.
    EXPECT_EQ(func::submit::refusal_lines("plain text"), std::vector<std::string>{"plain text"});
    EXPECT_EQ(func::submit::refusal_lines(R"(["x"] trailing)"),
              std::vector<std::string>{R"(["x"] trailing)"});
}

TEST_F(FuncWrappersTest, SyncAndSubmitLogWhatTheyDid) {
    server().submit_file("//depot/a.txt", "alpha");
    LogCapture log;
    ASSERT_TRUE(
        func::sync::sync_files(address(), user(), uid(), workspace(), {"//depot/a.txt"}, {}, false, ""));
    // The second sync finds the file already up to date, still succeeds and leaves no hvui record;
    // only one sync line is expected below.
    ASSERT_TRUE(
        func::sync::sync_files(address(), user(), uid(), workspace(), {"//depot/a.txt"}, {}, false, ""))
        << "syncing what is there already";
    EXPECT_EQ(read_local("//depot/a.txt"), "alpha");

    const auto p = new_pending();
    // The file is opened for edit in p and changed locally, so the submit has content to send.
    server().open_file(p, "//depot/a.txt", "edit");
    write_local("//depot/a.txt", "beta");
    ASSERT_TRUE(
        func::submit::submit_files(address(), user(), uid(), workspace(), {"//depot/a.txt"}, "d", "", p));
    const auto records = own_records(log);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], info("hvui::func::sync", "sync 1 files."));
    EXPECT_EQ(records[1], info("hvui::func::submit", "//depot/a.txt"));
    // The change number is assigned by the server, so only the prefix is checked; rfind at
    // position 0 tests "starts with".
    EXPECT_EQ(records[2].message.rfind("submit 1 files in change ", 0), 0u) << records[2].message;
}

// Shelves a file in pending p, removes the local copy, gets the shelved file and unshelves it. Six
// hvui records are expected, the shelve and unshelve lines naming p.
TEST_F(FuncWrappersTest, ShelfLinesNameThePending) {
    const auto p = new_pending();
    held_file("//depot/s.txt", "s");
    server().open_file(p, "//depot/s.txt", "edit");
    const std::string in_p = " in pending " + std::to_string(p);
    LogCapture log;
    ASSERT_TRUE(func::shelve::shelve_files(address(), user(), uid(), workspace(), p, {"//depot/s.txt"}, ""));
    // The local copy is removed between shelving and getting the shelved file.
    std::filesystem::remove(local("//depot/s.txt"));
    ASSERT_TRUE(func::shelve::get_shelved_files(address(), user(), uid(), workspace(), p, {"//depot/s.txt"},
                                                "", false));
    ASSERT_TRUE(
        func::shelve::unshelve_files(address(), user(), uid(), workspace(), p, {"//depot/s.txt"}, ""));
    const auto records = own_records(log);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0], info("hvui::func::shelve", "//depot/s.txt -- shelved" + in_p));
    EXPECT_EQ(records[1], info("hvui::func::shelve", "shelve 1 files" + in_p));
    // The per-file get line is checked only by its prefix "get shelved file ".
    EXPECT_EQ(records[2].message.rfind("get shelved file ", 0), 0u) << records[2].message;
    EXPECT_EQ(records[3], info("hvui::func::shelve", "get 1 files"));
    EXPECT_EQ(records[4], info("hvui::func::shelve", "//depot/s.txt -- unshelved" + in_p));
    EXPECT_EQ(records[5], info("hvui::func::shelve", "unshelved 1 files" + in_p));
}

// Locks, unlocks and reverts a file opened in p. The revert leaves nothing open in p.
TEST_F(FuncWrappersTest, LockUnlockAndRevertLogEachFile) {
    const auto p = new_pending();
    held_file("//depot/l.txt", "l");
    server().open_file(p, "//depot/l.txt", "edit");
    LogCapture log;
    ASSERT_TRUE(func::lock::lock_files(address(), user(), uid(), workspace(), {"//depot/l.txt"}, {}, ""));
    ASSERT_TRUE(
        func::unlock::unlock_files(address(), user(), uid(), workspace(), false, {"//depot/l.txt"}, {}, ""));
    ASSERT_TRUE(
        func::revert::revert_files(address(), user(), uid(), workspace(), {"//depot/l.txt"}, {}, "", false));
    const auto records = own_records(log);
    ASSERT_EQ(records.size(), 6u);
    // records[2], unlock's per-file line, is left unchecked, and records[0] is checked only by its
    // " -- locked" ending.
    EXPECT_EQ(records[1], info("hvui::func::lock", "lock 1 files"));
    EXPECT_EQ(records[0].message.ends_with(" -- locked"), true) << records[0].message;
    EXPECT_EQ(records[3], info("hvui::func::unlock", "unlock 1 files"));
    EXPECT_EQ(records[4], info("hvui::func::revert", "//depot/l.txt -- revert"));
    EXPECT_EQ(records[5], info("hvui::func::revert", "revert 1 files."));
    EXPECT_TRUE(server().opened_files(p).empty());
}

// An empty file list returns an empty success without sending any request or logging. A connection
// closed without a reply is a failure.
TEST_F(FuncWrappersTest, StatusOfNothingAsksNothingButAClosedConnectionIsAFailure) {
    LogCapture log;
    auto none = func::status::get_status(address(), user(), uid(), workspace(), {}, "");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(server().requests().empty());
    EXPECT_TRUE(log.records().empty());

    server().close_next_without_reply(Command::Status);
    auto closed = func::status::get_status(address(), user(), uid(), workspace(), {"//depot/a.txt"}, "");
    ASSERT_FALSE(closed.has_value());
    // The read error from the closed connection is handed back as the detail.
    EXPECT_EQ(closed.error().detail, "failed to fill whole buffer");
}

TEST_F(FuncWrappersTest, EraseLogsWhatWentAndHandsBackWhatStayed) {
    // The fixture user is added again with the admin group, which erase needs, before the files
    // are made.
    server().add_user(user(), password(), {"admin"});
    server().submit_file("//depot/gone.txt", "g");
    server().submit_file("//depot/kept.txt", "k");
    // kept.txt is opened for edit in a new pending; the expectations show erase leaves it and
    // hands it back.
    server().open_file(new_pending(), "//depot/kept.txt", "edit");
    LogCapture log;
    // Erasing "//depot/" takes everything under it that can go and returns the arc paths that
    // stayed.
    auto left = func::erase::erase_paths(address(), user(), uid(), {"//depot/"}, "");
    ASSERT_TRUE(left.has_value()) << left.error().detail;
    EXPECT_EQ(*left, std::vector<std::string>{"//depot/kept.txt"});
    EXPECT_EQ(log.records(),
              (std::vector<LogRecord>{
                  info("hvui::func::erase", "the following paths are erased."),
                  info("hvui::func::erase", "//depot/gone.txt"),
                  error("hvui::func::erase",
                        "the following files are unable to erased, you should delete it manully on server"),
                  error("hvui::func::erase", "//depot/kept.txt"),
              }));
}

// update_description writes two lines and move_to_pending writes a pending line plus one line per
// file. list_change_ids writes nothing. delete_pendings writes one line naming the pending.
TEST_F(FuncWrappersTest, ChangeListsAndPendingsLogTheirNumbers) {
    const auto p = new_pending();
    held_file("//depot/m.txt", "m");
    LogCapture log;
    ASSERT_TRUE(func::change::update_description(address(), user(), uid(), workspace(), {p}, "new words"));
    ASSERT_TRUE(
        func::pending::move_to_pending(address(), user(), uid(), workspace(), {"//depot/m.txt"}, {}, p, ""));
    auto ids =
        func::change::list_change_ids(address(), user(), uid(), workspace(), 0, user(), "", "", 10, 0, false);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(*ids, std::vector<std::int64_t>{p});
    // A second pending with no files is the one deleted.
    const auto empty = new_pending();
    ASSERT_TRUE(func::change::delete_pendings(address(), user(), uid(), workspace(), {empty}));
    const auto records = own_records(log);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], info("hvui::func::change", "description update --> " + std::to_string(p)));
    EXPECT_EQ(records[1], info("hvui::func::change", "new description: new words"));
    EXPECT_EQ(records[2], info("hvui::func::pending", "pending: " + std::to_string(p)));
    EXPECT_EQ(records[3], info("hvui::func::pending", "-- //depot/m.txt"));
    EXPECT_EQ(records[4], info("hvui::func::change", "delete pendinglist: " + std::to_string(empty)));
}

TEST_F(FuncWrappersTest, LogoutSaysOkAndEndsTheTicket) {
    LogCapture log;
    // The user name carries two leading blanks and one trailing. The request below must carry it
    // trimmed, and the ticket must be invalid afterwards.
    ASSERT_TRUE(func::logout::logout(address(), "  " + user() + " ", uid()));
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{info("hvui::func::logout", "ok: logged out")}));
    EXPECT_FALSE(server().ticket_is_valid(user(), uid()));
    const auto request = server().last_request(Command::Logout);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["user"], user()) << "sent trimmed";

    // send_logout is given an Info reply, and anything but an Ok flag comes back as a failure with
    // the server's text.
    server().reply_next_with({{hvtest::Flag::Info, "not now"}}, Command::Logout);
    auto refused = func::logout::send_logout(address(), user(), uid());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "not now") << "any flag but Ok is a refusal";
}

} // namespace
