/*
 * Tests of the add, delete, edit, revert and unlock commands against the test server that
 * TransferTest provides, with a workspace root on disk and a log capture. Each test seeds server
 * files and local copies, runs one command function with the address, user, ticket and workspace,
 * and then checks three things: the result or error text, the records logged under the command's
 * target, and what the server received or what changed on disk. The mapping puts //depot/ at the
 * root and leaves //depot/skip/ out. Links planted from the root into a folder beside it check
 * that files reached through them are refused or left out with a warning. Revert of unchanged
 * files is also run against FIFOs, sockets and a Stop pressed partway through its walk.
 */
#include "hvclib/src/add.hpp"
#include "hvclib/src/delete.hpp"
#include "hvclib/src/edit.hpp"
#include "hvclib/src/revert.hpp"
#include "hvclib/src/unlock.hpp"
#include "hvclib/tests/transfer_fixture.hpp"
#include "testsupport/large_files.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/odd_files.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>

namespace {

using hvtest::Command;
using hvtest::Flag;
using hvtransfer::read_file;
using hvtransfer::write_file;

class FileCommandTest : public hvtransfer::TransferTest {
  protected:
    // The line starting with "-" excludes //depot/skip/, which gives the "not mapped in
    // workspace." cases below.
    std::string mapping() const override {
        return "//depot/ --> ./\n-//depot/skip/\n//evil/ --> ../outside/";
    }

    void SetUp() override {
        TransferTest::SetUp();
        // outside_dir sits beside the root and is named after it. It is created only by the tests
        // that need it, and TearDown removes it before the base teardown runs.
        outside_dir = root.path().parent_path() / ("outside-of-" + root.path().filename().string());
    }
    void TearDown() override {
        std::filesystem::remove_all(outside_dir);
        TransferTest::TearDown();
    }

    // A file beside the workspace and links in it that lead there: the
    // folder "out" to the folder that holds the file, and "leaky/leak.txt" and
    // "leak.txt" to the file itself.
    void plant_links_out() const {
        write_file((outside_dir / "secret.txt").string(), "not ours");
        // "out" is a folder link, so local("out/secret.txt") names the outside file by a path that
        // looks as if it were inside the root.
        std::filesystem::create_directory_symlink(outside_dir, local("out"));
        std::filesystem::create_directories(local("leaky"));
        std::filesystem::create_symlink(outside_dir / "secret.txt", local("leaky/leak.txt"));
        // Two file links lead to the same outside file: one at the root, and one that is the only
        // entry of "leaky", so a listed folder can hold nothing but a link out.
        std::filesystem::create_symlink(outside_dir / "secret.txt", local("leak.txt"));
    }

    std::filesystem::path outside_dir;
};

TEST_F(FileCommandTest, DeleteRemovesOnlyCopiesStillAsDelivered) {
    for (const char* name : {"same.txt", "touched.txt", "unknown.txt"}) {
        // All three files exist on the server, but only the first two get a delivered copy and a
        // time on record through have_file.
        server->submit_file(std::string("//depot/") + name, "x");
    }
    have_file("//depot/same.txt", "same.txt", "x");
    have_file("//depot/touched.txt", "touched.txt", "x");
    // Moving the modified time forward by one millisecond makes touched.txt differ from its
    // recorded time, so delete must leave it.
    ASSERT_TRUE(hvlib::platform::set_modified_millis(
                    local("touched.txt"), hvlib::platform::modified_millis(local("touched.txt")).value() + 1)
                    .has_value());
    write_file(local("unknown.txt"), "x"); // no time on record

    // All three paths are deleted on the server and come back in delete_item_list. Locally only
    // same.txt, whose time matches the record, is removed, and the log counts one local file.
    auto info = hvclib::del::delete_files(
        address(), user, uid, ws, {"//depot/same.txt", "//depot/touched.txt", "//depot/unknown.txt"}, "", -1);

    ASSERT_TRUE(info.has_value()) << info.error().detail;
    EXPECT_EQ(info->delete_item_list.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(local("same.txt")));
    EXPECT_TRUE(std::filesystem::exists(local("touched.txt")));
    EXPECT_TRUE(std::filesystem::exists(local("unknown.txt")));
    EXPECT_TRUE(logs->contains({"info", "hvclib::delete", "delete file -- " + local("same.txt")}));
    EXPECT_TRUE(logs->contains({"info", "hvclib::delete", "delete 1 local files"}));
}

TEST_F(FileCommandTest, DeleteNeverRemovesAFileOutsideTheWorkspace) {
    const std::string victim = (outside_dir / "victim.txt").string();
    write_file(victim, "keep me");
    const std::string claimed = root.str() + "/../" + outside_dir.filename().string() + "/victim.txt";
    // The scripted Recv answer names a client file whose path climbs out of the root and back down
    // into outside_dir.
    server->reply_next_with(
        {{Flag::Recv, R"({"pending":3,"delete_item_list":[{"arc_file":"//depot/victim.txt",)"
                      R"("client_file":")" +
                          claimed + R"(","mod_time":null}]})"}},
        Command::Delete);

    // delete resolves the claimed path against the root and refuses it, rather than removing the
    // file it names.
    auto info = hvclib::del::delete_files(address(), user, uid, ws, {"//depot/victim.txt"}, "", -1);

    ASSERT_FALSE(info.has_value());
    // The refusal is both the error and a logged warning, and the victim keeps its contents.
    EXPECT_EQ(info.error().detail, claimed + " -- outside workspace");
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_TRUE(logs->contains({"warning", "hvclib::delete", claimed + " -- outside workspace"}));
}

TEST_F(FileCommandTest, GuardsRefuseWithoutAConnection) {
    struct Case {
        const char* name;
        hvlib::Result<void> result;
        std::string error;
    };
    // drop discards the value and keeps only success or the error, so results of different types
    // fit one table.
    auto drop = [](auto r) -> hvlib::Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    // Every case is refused by its arguments alone: a blank or whitespace-only workspace, an empty
    // path list, or unlock and revert with both lists empty.
    const Case cases[] = {
        {"delete_blank_workspace",
         drop(hvclib::del::delete_files(address(), user, uid, "  ", {"//a"}, "", -1)), "workspace is empty"},
        {"delete_no_paths", drop(hvclib::del::delete_files(address(), user, uid, ws, {}, "", -1)),
         "no files to be delete"},
        {"edit_blank_workspace", drop(hvclib::edit::edit_files(address(), user, uid, "", {"//a"}, "", -1)),
         "workspace is empty"},
        {"edit_no_paths", drop(hvclib::edit::edit_files(address(), user, uid, ws, {}, "", -1)),
         "no files to be edit"},
        {"unlock_nothing", drop(hvclib::unlock::unlock_files(address(), user, uid, ws, false, {}, {}, "")),
         "no files to lock"},
        {"revert_nothing", drop(hvclib::revert::revert_files(address(), user, uid, ws, {}, {}, "", false)),
         "no files to revert"},
        {"add_blank_workspace", drop(hvclib::add::add_files(address(), user, uid, " ", {"//a"}, "", -1)),
         "workspace is empty"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.name;
        EXPECT_EQ(c.result.error().detail, c.error) << c.name;
    }
    // None of the refusals reached the server.
    EXPECT_TRUE(server->requests().empty());
}

// Delete and edit read their replies alike: Ok and Warning are logged under
// the command's own target and passed over, Recv carries the answer, and any
// other flag ends the command with the warnings before it and its text. An
// answer that opened nothing after warnings fails with them.
TEST_F(FileCommandTest, DeleteAndEditReadRepliesUntilRecv) {
    write_file(local("a.txt"), "a");
    struct FileOp {
        const char* target;
        const char* record; // stands for "@" in a case's error text
        Command code;
        std::string answer;       // //depot/a.txt opened, nothing to do locally
        std::string empty_answer; // nothing opened
        std::function<hvlib::Result<std::int64_t>()> run;
    };
    // Both commands run through every case. Each run reduces the command's info to its pending
    // number, which both answers set to 5.
    const std::vector<FileOp> commands = {
        {"hvclib::delete", "DeleteInfo", Command::Delete,
         R"({"pending":5,"delete_item_list":[{"arc_file":"//depot/a.txt","client_file":null,"mod_time":null}]})",
         R"({"pending":5,"delete_item_list":[]})",
         [&]() -> hvlib::Result<std::int64_t> {
             auto info = hvclib::del::delete_files(address(), user, uid, ws, {"//depot/a.txt"}, "", -1);
             if (!info) return std::unexpected(info.error());
             return info->pending;
         }},
        {"hvclib::edit", "EditInfo", Command::Edit, R"({"pending":5,"arc_file_list":["//depot/a.txt"]})",
         R"({"pending":5,"arc_file_list":[]})",
         [&]() -> hvlib::Result<std::int64_t> {
             auto info = hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/a.txt"}, "", -1);
             if (!info) return std::unexpected(info.error());
             return info->pending;
         }},
    };
    // How the server ends after the case's replies.
    enum class Ending {
        Answer,      // an answer that names //depot/a.txt
        EmptyAnswer, // an answer that names no file
        Close,       // no answer: the connection is closed
    };
    struct Case {
        const char* name;
        std::vector<hvtest::Reply> before; // the ending follows unless the case fails first
        std::string error;                 // empty: the answer is read
        std::vector<std::pair<std::string, std::string>> logged; // level, message
        // What of the failure is not in the log yet; none: all of it.
        std::optional<std::string> unlogged = {};
        Ending ending = Ending::Answer;
    };
    // Each case gives the replies before the ending, the expected error (empty for success), the
    // records logged under the target, and what of the error is still unlogged. For example, in
    // "Error ends it" the two warnings are logged as they arrive and the Error ends the read. The
    // error detail then joins all three texts with newlines, and only "refused" is left unlogged.
    const std::vector<Case> cases = {
        {"notes, then the answer",
         {{Flag::Ok, "noted"}, {Flag::Warning, "careful"}},
         "",
         {{"info", "noted"}, {"warning", "careful"}}},
        {"Info ends it", {{Flag::Info, "just so you know"}}, "just so you know", {}},
        {"Error ends it, after the warnings that say why",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}, {Flag::Error, "refused"}},
         "w1\nw2\nrefused",
         {{"warning", "w1"}, {"warning", "w2"}},
         "refused"},
        {"a dialog flag ends it", {{Flag::DialogInfo, "look"}}, "look", {}},
        {"Close ends it", {{Flag::Ok, "noted"}, {Flag::Close, "bye"}}, "bye", {{"info", "noted"}}},
        {"an answer that does not read",
         {{Flag::Recv, "[]"}},
         "invalid length 0, expected struct @ with 2 elements at line 1 column 2",
         {}},
        {"warnings and nothing opened: the warnings are the failure",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}},
         "w1\nw2",
         {{"warning", "w1"}, {"warning", "w2"}},
         "",
         Ending::EmptyAnswer},
        {"nothing opened and no warning: an answer all the same", {}, "", {}, {}, Ending::EmptyAnswer},
        {"the server closes after the warnings that say why",
         {{Flag::Warning, "w1"}, {Flag::Warning, "w2"}},
         "w1\nw2\nfailed to fill whole buffer",
         {{"warning", "w1"}, {"warning", "w2"}},
         "failed to fill whole buffer",
         Ending::Close},
        {"the server closes without a word", {}, "failed to fill whole buffer", {}, {}, Ending::Close},
    };
    for (const FileOp& command : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command.target) + ": " + c.name);
            // The ending's Recv is appended unless the case is Close. In that case the script
            // simply runs out, the server closes, and the read fails short.
            std::vector<hvtest::Reply> replies = c.before;
            if (c.ending != Ending::Close)
                replies.push_back(
                    {Flag::Recv, c.ending == Ending::EmptyAnswer ? command.empty_answer : command.answer});
            server->reply_next_with(replies, command.code);
            // Records from before this run are skipped, so only this command's logging is
            // compared.
            auto logs_before = logs->records().size();

            auto pending = command.run();

            if (c.error.empty()) {
                ASSERT_TRUE(pending.has_value()) << pending.error().detail;
                EXPECT_EQ(*pending, 5);
            } else {
                ASSERT_FALSE(pending.has_value());
                std::string error = c.error;
                // "@" in the expected error is replaced by DeleteInfo or EditInfo, the record name
                // that the JSON parse message uses.
                if (auto at = error.find('@'); at != std::string::npos) error.replace(at, 1, command.record);
                EXPECT_EQ(pending.error().detail, error);
                // An unset unlogged means the whole error is still unlogged. An empty string means
                // all of it was logged already.
                EXPECT_EQ(hvlib::error::unlogged_text(pending.error()), c.unlogged.value_or(error));
            }
            std::vector<std::pair<std::string, std::string>> logged;
            const auto records = logs->records();
            for (std::size_t i = logs_before; i < records.size(); ++i) {
                // The closing count of delete is not a reply.
                if (records[i].target == command.target && records[i].message != "delete 0 local files")
                    logged.emplace_back(records[i].level, records[i].message);
            }
            // Records are compared in order, so notes must be logged in the order the replies
            // came.
            EXPECT_EQ(logged, c.logged);
        }
    }
}

// An add, edit or delete the server did none of fails with why, file by file
// (another user's lock names him, his workspace and his pending), and then the
// server's own refusal. The reasons were logged as they came; the refusal is
// left to whoever logs the failure. One file opened is a success.
TEST_F(FileCommandTest, AnOpenThatOpenedNothingFailsWithTheServersReasons) {
    server->submit_file("//depot/held.txt", "h");
    server->submit_file("//depot/free.txt", "f");
    write_file(local("held.txt"), "h");
    write_file(local("free.txt"), "f");
    // bob's pending locks held.txt, so the reason text names bob, his host and workspace, and the
    // pending number.
    const auto bobs = server->add_pending("bob", "bob_ws");
    server->lock_file(bobs, "//depot/held.txt");
    const std::string held =
        "//depot/held.txt -- locked by bob@testhost (bob_ws, pending " + std::to_string(bobs) + ")";
    auto drop = [](auto r) -> hvlib::Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    struct Case {
        const char* target;
        std::function<hvlib::Result<void>(std::vector<std::string>)> run;
        std::vector<std::string> paths;
        std::string reason;
        std::string refusal;
    };
    // Edit and delete of held.txt fail over bob's lock. Add of free.txt fails because the server
    // already has it.
    const std::vector<Case> cases = {
        {"hvclib::edit",
         [&](auto paths) { return drop(hvclib::edit::edit_files(address(), user, uid, ws, paths, "", -1)); },
         {"//depot/held.txt"},
         held,
         "no file was opened for edit"},
        {"hvclib::delete",
         [&](auto paths) { return drop(hvclib::del::delete_files(address(), user, uid, ws, paths, "", -1)); },
         {"//depot/held.txt"},
         held,
         "no file was opened for delete"},
        {"hvclib::add",
         [&](auto paths) { return drop(hvclib::add::add_files(address(), user, uid, ws, paths, "", -1)); },
         {local("free.txt")},
         "//depot/free.txt -- already exists on server",
         "no file was added"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto logs_before = logs->records().size();
        auto refused = c.run(c.paths);
        ASSERT_FALSE(refused.has_value());
        // The error detail is the reason, a newline, and then the server's refusal; of these, only
        // the refusal is unlogged.
        EXPECT_EQ(refused.error().detail, c.reason + "\n" + c.refusal);
        EXPECT_EQ(hvlib::error::unlogged_text(refused.error()), c.refusal);
        const auto records = logs->records();
        // The reason is logged exactly once under the target, counting only this run's records.
        EXPECT_EQ(std::count(records.begin() + static_cast<std::ptrdiff_t>(logs_before), records.end(),
                             hvtransfer::LogRecord{"warning", c.target, c.reason}),
                  1);
    }
    // The failed commands left bob's lock in place.
    EXPECT_EQ(server->lock_of("//depot/held.txt")->user, "bob");

    // With one of two files opened, the edit succeeds and lists only free.txt, yet still logs the
    // lock warning for held.txt.
    auto partly =
        hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/held.txt", "//depot/free.txt"}, "", -1);
    ASSERT_TRUE(partly.has_value()) << partly.error().detail;
    EXPECT_EQ(partly->arc_file_list, std::vector<std::string>{"//depot/free.txt"});
    EXPECT_TRUE(logs->contains({"warning", "hvclib::edit", held}));
}

TEST_F(FileCommandTest, EditMakesTheLocalCopiesWritable) {
    server->submit_file("//depot/a.txt", "a");
    server->submit_file("//depot/gone.txt", "g");
    // Only a.txt gets a local copy; gone.txt has none.
    have_file("//depot/a.txt", "a.txt", "a");

    auto info =
        hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/a.txt", "//depot/gone.txt"}, "", -1);

    ASSERT_TRUE(info.has_value()) << info.error().detail;
    // After edit, the local copy of a.txt is writable.
    EXPECT_FALSE(readonly("a.txt"));
    EXPECT_TRUE(
        logs->contains({"warning", "hvclib::edit", local("gone.txt") + " -- local file doesn't exist"}));
    // Both files are opened for edit on the server, although gone.txt has no local copy and only
    // drew a warning.
    EXPECT_EQ(server->opened_files(info->pending),
              (std::map<std::string, std::string>{{"//depot/a.txt", "edit"}, {"//depot/gone.txt", "edit"}}));
}

TEST_F(FileCommandTest, UnlockReturnsTheServersTexts) {
    // The Warning is logged under the unlock target, and the Ok reply's JSON list of texts becomes
    // the result as it stands.
    server->reply_next_with({{Flag::Warning, "first"}, {Flag::Ok, R"(["//depot/a.txt -- unlocked"])"}},
                            Command::Unlock);
    auto texts = hvclib::unlock::unlock_files(address(), user, uid, ws, false, {}, {4}, "");
    ASSERT_TRUE(texts.has_value()) << texts.error().detail;
    EXPECT_EQ(*texts, std::vector<std::string>{"//depot/a.txt -- unlocked"});
    EXPECT_TRUE(logs->contains({"warning", "hvclib::unlock", "first"}));
}

// What an add sends: each mapped file once, whether named by itself or found
// in a folder given by its local or its arc path; a folder link that stays
// inside the workspace is listed as the folder it leads to. A path that leads
// out of the workspace, a folder link or a file link met in a listed folder,
// is left out with a warning, and the files beside it are sent.
TEST_F(FileCommandTest, AddSendsEachMappedFileInsideTheWorkspaceOnce) {
    write_file(local("a.txt"), "a");
    write_file(local("dir/b.txt"), "b");
    write_file(local("skip/c.txt"), "c");
    write_file(local("real/d.txt"), "d");
    // alias is a folder link that stays inside the root, so its file is sent as
    // //depot/alias/d.txt, not under real/.
    std::filesystem::create_directory_symlink(local("real"), local("alias"));
    write_file(local("mixed/e.txt"), "e");
    // A relative link from mixed/ to ../a.txt stays inside the root and is sent under its own
    // name. leak.txt in the same folder leads out and is left out.
    std::filesystem::create_symlink("../a.txt", local("mixed/inside.txt"));
    std::filesystem::create_symlink(outside_dir / "secret.txt", local("mixed/leak.txt"));
    write_file(local("f.txt"), "f");
    plant_links_out();
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> sent; // in any order
        std::vector<std::string> warnings;
    };
    // In the first case a path repeated with surrounding spaces, a folder given by its local path,
    // and a file in it given by its arc path each collapse to one entry. An unmapped path is
    // warned about and left out, while a missing file is warned about yet still sent. In the last
    // case each path that leads out, in local or arc form, draws its own warning, and only f.txt
    // is sent.
    const std::vector<Case> cases = {
        {"each mapped file once",
         {local("a.txt"), " " + local("a.txt") + " ", local("dir/"), "//depot/dir/b.txt", local("skip/c.txt"),
          local("dir/missing.txt")},
         {"//depot/a.txt", "//depot/dir/b.txt", "//depot/dir/missing.txt"},
         {local("skip/c.txt") + " -- not mapped in workspace.",
          local("dir/missing.txt") + " -- file doesn't exist"}},
        {"a folder link that stays inside, as a local and as an arc folder",
         {local("alias/"), "//depot/alias/"},
         {"//depot/alias/d.txt"},
         {}},
        {"file links in a listed folder: the one that leads out is left out",
         {local("mixed/")},
         {"//depot/mixed/e.txt", "//depot/mixed/inside.txt"},
         {local("mixed/leak.txt") + " -- outside workspace"}},
        {"paths that lead out beside a file that does not",
         {local("out/"), "//depot/out/", local("out/secret.txt"), "//depot/out/secret.txt", local("leak.txt"),
          local("f.txt")},
         {"//depot/f.txt"},
         {local("out/") + " -- outside workspace", local("out/") + " -- outside workspace",
          local("out/secret.txt") + " -- outside workspace",
          local("out/secret.txt") + " -- outside workspace", local("leak.txt") + " -- outside workspace"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the requests first makes last_request this case's Add.
        server->clear_requests();
        const auto logs_before = logs->records().size();

        auto info = hvclib::add::add_files(address(), user, uid, ws, c.paths, "", -1);

        ASSERT_TRUE(info.has_value()) << info.error().detail;
        auto request = server->last_request(Command::Add);
        ASSERT_TRUE(request.has_value());
        // The arc list is read from the JSON the server received, not from the command's result.
        auto sent = request->json["arc_file_list"].get<std::vector<std::string>>();
        std::sort(sent.begin(), sent.end());
        auto expected = c.sent;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected);
        std::vector<std::string> warned;
        const auto records = logs->records();
        for (std::size_t i = logs_before; i < records.size(); ++i) {
            if (records[i].target == "hvclib::add" && records[i].level == "warning")
                warned.push_back(records[i].message);
        }
        // Warnings are compared in order, so they must follow the order in which the paths were
        // given.
        EXPECT_EQ(warned, c.warnings);
    }
}

TEST_F(FileCommandTest, AddOfNothingMappedFailsAfterReadingTheWorkspace) {
    // With no paths, add still reads the workspace once but sends no Add.
    auto info = hvclib::add::add_files(address(), user, uid, ws, {}, "", -1);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().detail, "no files to be added");
    EXPECT_EQ(server->requests_of(Command::GetWorkspace).size(), 1u);
    EXPECT_TRUE(server->requests_of(Command::Add).empty());
}

// An add that added nothing tells the paths it left out (not mapped, or
// leading out of the workspace) or found missing here with the server's
// reasons, in the order they were found, ahead of its refusal; each reason is
// in the log once, as it was found. With nothing left to send it never asks.
TEST_F(FileCommandTest, AnAddThatAddedNothingSaysWhatItFoundWrongHereWithTheServersReasons) {
    server->submit_file("//depot/free.txt", "f");
    server->submit_file("//depot/gone.txt", "g");
    write_file(local("free.txt"), "f");
    write_file(local("skip/c.txt"), "c");
    plant_links_out();
    const std::string unmapped = local("skip/c.txt") + " -- not mapped in workspace.";
    const std::string missing = local("gone.txt") + " -- file doesn't exist";
    auto outside = [&](std::string_view relative) { return local(relative) + " -- outside workspace"; };
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<hvtest::Reply>
            replies; // the server's to the add, after which it closes; none: it answers
        std::vector<std::string> reasons;
        std::string ending;
        bool sent;
    };
    // Each case's error is its reasons, each followed by a newline, and then its ending. For
    // example, "unmapped and missing, the rest already there" gives the unmapped warning, the file
    // missing here, and the server's two "already exists" reasons, then "no file was added". sent
    // is false wherever the local checks left nothing to send.
    const std::vector<Case> cases = {
        {"nothing mapped", {local("skip/c.txt")}, {}, {unmapped}, "no files to be added", false},
        {"unmapped and missing, the rest already there",
         {local("skip/c.txt"), local("gone.txt"), local("free.txt")},
         {},
         {unmapped, missing, "//depot/gone.txt -- already exists on server",
          "//depot/free.txt -- already exists on server"},
         "no file was added",
         true},
        {"refused by the server",
         {local("skip/c.txt"), local("free.txt")},
         {{Flag::Error, "not now"}},
         {unmapped},
         "not now",
         true},
        {"the server warns and closes",
         {local("skip/c.txt"), local("free.txt")},
         {{Flag::Warning, "careful"}},
         {unmapped, "careful"},
         "failed to fill whole buffer",
         true},
        {"a local folder link that leads out",
         {local("out/")},
         {},
         {outside("out/")},
         "no files to be added",
         false},
        {"an arc folder whose local folder is a link out",
         {"//depot/out/"},
         {},
         {outside("out/")},
         "no files to be added",
         false},
        {"a file reached through a folder link out",
         {local("out/secret.txt")},
         {},
         {outside("out/secret.txt")},
         "no files to be added",
         false},
        {"an arc file reached through a folder link out",
         {"//depot/out/secret.txt"},
         {},
         {outside("out/secret.txt")},
         "no files to be added",
         false},
        {"a file link that leads out",
         {local("leak.txt")},
         {},
         {outside("leak.txt")},
         "no files to be added",
         false},
        {"a listed folder whose only file is a link out",
         {local("leaky/")},
         {},
         {outside("leaky/leak.txt")},
         "no files to be added",
         false},
        {"unmapped and leading out",
         {local("skip/c.txt"), local("out/")},
         {},
         {unmapped, outside("out/")},
         "no files to be added",
         false},
        {"leading out here, the rest already there",
         {local("out/"), local("free.txt")},
         {},
         {outside("out/"), "//depot/free.txt -- already exists on server"},
         "no file was added",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clear_requests();
        // With scripted replies the server answers the Add with them and then closes; without them
        // it answers for itself.
        if (!c.replies.empty()) server->reply_next_with(c.replies, Command::Add);
        const auto logs_before = logs->records().size();
        auto added = hvclib::add::add_files(address(), user, uid, ws, c.paths, "", -1);
        ASSERT_FALSE(added.has_value());
        std::string shown;
        for (const auto& reason : c.reasons)
            shown += reason + "\n";
        EXPECT_EQ(added.error().detail, shown + c.ending);
        EXPECT_EQ(hvlib::error::unlogged_text(added.error()), c.ending) << "the reasons are logged already";
        const auto records = logs->records();
        for (const auto& reason : c.reasons)
            EXPECT_EQ(std::count(records.begin() + static_cast<std::ptrdiff_t>(logs_before), records.end(),
                                 hvtransfer::LogRecord{"warning", "hvclib::add", reason}),
                      1)
                << reason;
        // In the cases where sent is false, add must not contact the server with an Add at all.
        EXPECT_EQ(server->requests_of(Command::Add).size(), c.sent ? 1u : 0u);
    }
}

// A folder link that leads out of the root puts every file below it outside:
// edit and revert leave the attribute of such a file alone and say so.
TEST_F(FileCommandTest, EditAndRevertLeaveFilesOutsideTheWorkspaceAlone) {
    std::filesystem::create_directories(outside_dir);
    // The link makes root/out lead to outside_dir, and workspace "linked" maps //depot/ to ./out/,
    // so every file of that workspace lies beyond the link.
    std::filesystem::create_directory_symlink(outside_dir, root.path() / "out");
    server->add_workspace("linked", user, root.str(), "//depot/ --> ./out/");
    server->submit_file("//depot/a.txt", "a");
    const std::string linked = root.str() + "/out/a.txt";
    write_file(linked, "a");
    // The copy is read-only before the edit and must still be read-only after the edit is refused.
    ASSERT_TRUE(hvlib::platform::set_readonly(linked, true).has_value());
    const std::string refusal = linked + " -- outside workspace";

    auto edited = hvclib::edit::edit_files(address(), user, uid, "linked", {"//depot/a.txt"}, "", -1);
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error().detail, refusal);
    EXPECT_TRUE(hvlib::platform::is_readonly(linked).value());
    EXPECT_TRUE(logs->contains({"warning", "hvclib::edit", refusal}));

    // Made writable here so the refused revert can be seen to leave it writable.
    ASSERT_TRUE(hvlib::platform::set_readonly(linked, false).has_value());
    auto reverted =
        hvclib::revert::revert_files(address(), user, uid, "linked", {"//depot/a.txt"}, {}, "", false);
    ASSERT_FALSE(reverted.has_value());
    EXPECT_EQ(reverted.error().detail, refusal);
    EXPECT_FALSE(hvlib::platform::is_readonly(linked).value());
    EXPECT_TRUE(logs->contains({"warning", "hvclib::revert", refusal}));
}

TEST_F(FileCommandTest, RevertMakesEditedFilesReadOnlyAgain) {
    server->submit_file("//depot/a.txt", "a");
    have_file("//depot/a.txt", "a.txt", "a");
    auto edited = hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/a.txt"}, "", -1);
    ASSERT_TRUE(edited.has_value()) << edited.error().detail;
    ASSERT_FALSE(readonly("a.txt"));

    auto reverted = hvclib::revert::revert_files(address(), user, uid, ws, {"//depot/a.txt"}, {}, "", false);

    ASSERT_TRUE(reverted.has_value()) << reverted.error().detail;
    // Each reverted entry pairs the arc path with the action the file had been opened for.
    EXPECT_EQ(*reverted, (std::vector<hvclib::revert::RevertedFile>{{"//depot/a.txt", "edit"}}));
    EXPECT_TRUE(readonly("a.txt"));
    EXPECT_EQ(read_file(local("a.txt")), "a");
}

TEST_F(FileCommandTest, RevertOfUnchangedFilesAsksNothingWhenNoneQualifies) {
    server->submit_file("//depot/a.txt", "server");
    have_file("//depot/a.txt", "a.txt", "server");
    auto edited = hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/a.txt"}, "", -1);
    ASSERT_TRUE(edited.has_value()) << edited.error().detail;
    // The size still matches and only the bytes differ, so the copy counts as changed only if its
    // contents are compared. No Revert is sent, and the file stays opened.
    write_file(local("a.txt"), "SERVER"); // same length, other bytes

    // The final true asks for the revert of unchanged files only, over the listed pending's files,
    // with no paths named.
    auto reverted = hvclib::revert::revert_files(address(), user, uid, ws, {}, {edited->pending}, "", true);

    ASSERT_TRUE(reverted.has_value()) << reverted.error().detail;
    EXPECT_TRUE(reverted->empty());
    EXPECT_TRUE(server->requests_of(Command::Revert).empty());
    EXPECT_EQ(server->opened_files(edited->pending).size(), 1u);
}

TEST_F(FileCommandTest, RevertOfUnchangedFilesRevertsIdenticalCopies) {
    server->submit_file("//depot/a.txt", "server");
    have_file("//depot/a.txt", "a.txt", "server");
    auto edited = hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/a.txt"}, "", -1);
    ASSERT_TRUE(edited.has_value()) << edited.error().detail;

    auto reverted = hvclib::revert::revert_files(address(), user, uid, ws, {}, {edited->pending}, "", true);

    ASSERT_TRUE(reverted.has_value()) << reverted.error().detail;
    EXPECT_EQ(*reverted, (std::vector<hvclib::revert::RevertedFile>{{"//depot/a.txt", "edit"}}));
    auto request = server->last_request(Command::Revert);
    ASSERT_TRUE(request.has_value());
    // The Revert names the identical file by its path, with an empty pending_list.
    EXPECT_EQ(request->json["path_list"], hvtest::Json::parse(R"(["//depot/a.txt"])"));
    EXPECT_EQ(request->json["pending_list"], hvtest::Json::array());
    EXPECT_TRUE(readonly("a.txt"));
}

using NotRegularCase = hvtest::OddFile;

class RevertNotRegularTest : public FileCommandTest, public ::testing::WithParamInterface<NotRegularCase> {};

// A FIFO or a socket at the place of a file opened for edit, which the server
// lists with size 0, is not unchanged: the revert of unchanged files is never
// waited at, leaves it opened and reverts the unchanged file beside it.
TEST_P(RevertNotRegularTest, RevertOfUnchangedFilesPassesOverIt) {
    // odd.txt is submitted empty, so the server lists it with size 0, the same size a FIFO or
    // socket shows.
    server->submit_file("//depot/odd.txt", "");
    server->submit_file("//depot/a.txt", "server");
    have_file("//depot/odd.txt", "odd.txt", "");
    have_file("//depot/a.txt", "a.txt", "server");
    auto edited =
        hvclib::edit::edit_files(address(), user, uid, ws, {"//depot/odd.txt", "//depot/a.txt"}, "", -1);
    ASSERT_TRUE(edited.has_value()) << edited.error().detail;
    const std::string path = local("odd.txt");
    std::filesystem::remove(path);
    // make puts a FIFO or a socket at the path the removed copy had.
    ASSERT_NO_FATAL_FAILURE(GetParam().make(path));

    auto running = std::async(std::launch::async, [&] {
        return hvclib::revert::revert_files(address(), user, uid, ws, {}, {edited->pending}, "", true);
    });
    // The helper reports whether the revert ended with no writer at the path. If it did not, the
    // revert is waiting at that path, and the test fails before get would hang.
    if (!hvtest::ends_without_a_writer(running, path)) ADD_FAILURE() << "the revert waits at " << path;
    auto reverted = running.get();

    ASSERT_TRUE(reverted.has_value()) << reverted.error().detail;
    EXPECT_EQ(*reverted, (std::vector<hvclib::revert::RevertedFile>{{"//depot/a.txt", "edit"}}));
    auto request = server->last_request(Command::Revert);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["path_list"], hvtest::Json::parse(R"(["//depot/a.txt"])"));
    // odd.txt stays opened and draws a "not a regular file" warning, while a.txt beside it is
    // reverted.
    EXPECT_TRUE(server->opened_files(edited->pending).contains("//depot/odd.txt"));
    EXPECT_TRUE(readonly("a.txt"));
    EXPECT_TRUE(logs->contains({"warning", "hvclib::revert", path + " -- not a regular file"}));
}

INSTANTIATE_TEST_SUITE_P(Files, RevertNotRegularTest,
                         ::testing::Values(NotRegularCase{"fifo", hvtest::make_fifo},
                                           NotRegularCase{"socket", hvtest::make_socket}),
                         [](const auto& test) { return std::string(test.param.name); });

// Where Stop is pressed in the revert of unchanged files of a pending that
// holds a FIFO where an edited file should be, then a large unchanged file.
enum class StopPoint {
    InsideTheLargeFile, // while it is read for its hash
    BeforeTheLargeFile, // once the FIFO has been passed over
};

struct RevertStopCase {
    const char* name;
    StopPoint point;
};

// Lets gtest show a case by its name in failure messages.
void PrintTo(const RevertStopCase& c, std::ostream* os) {
    *os << c.name;
}

class RevertStopTest : public FileCommandTest, public ::testing::WithParamInterface<RevertStopCase> {};

// Stop ends the revert of unchanged files with "get stop signal" wherever it
// comes in the walk over the local copies: inside the reads of one large file
// within a read, not at its end, and between two files before the second is
// read. Nothing is reverted, though the large file is unchanged.
TEST_P(RevertStopTest, StopEndsTheWalkOverTheLocalCopiesAndRevertsNothing) {
    const RevertStopCase& c = GetParam();
    // size, into and after_stop are byte counts from the support header. at_stop and at_end hold
    // positions of the shared read counter, so their differences are bytes read.
    constexpr std::uint64_t size = hvtest::stop_test_file_size;
    constexpr std::uint64_t into = hvtest::stop_pressed_into;
    constexpr std::uint64_t after_stop = hvtest::read_after_stop_at_most;
    const std::int64_t pending = server->add_pending(user, ws);
    server->submit_file("//depot/fifo.txt", "");
    have_file("//depot/fifo.txt", "fifo.txt", "");
    // fifo.txt is opened in the pending and then replaced by a FIFO, so the walk meets a
    // non-regular file before the large file.
    server->open_file(pending, "//depot/fifo.txt");
    const std::string fifo = local("fifo.txt");
    std::filesystem::remove(fifo);
    ASSERT_NO_FATAL_FAILURE(hvtest::make_fifo(fifo));
    ASSERT_NO_FATAL_FAILURE(
        hvtest::have_large_file(*server, ws, "//depot/large.bin", local("large.bin"), size));
    server->open_file(pending, "//depot/large.bin");

    hvclib::StopFlag stop;
    hvclib::command::Wait wait;
    wait.stop = stop;
    std::optional<std::uint64_t> at_stop;
    const std::string passed_over = fifo + " -- not a regular file";
    // Every log record passes through the hook, and logs stays in the outputs so capture goes on.
    // In the BeforeTheLargeFile case, the warning about the FIFO makes the hook note the byte
    // counter and set Stop.
    hvlib::log::set_outputs({logs, std::make_shared<hvtest::LogHook>([&](const hvtest::LogRecord& record) {
                                 if (c.point != StopPoint::BeforeTheLargeFile ||
                                     record.message != passed_over)
                                     return;
                                 at_stop = hvtest::bytes_read_so_far();
                                 stop.set();
                             })});
    // The counter is read before the revert starts, so bytes read by earlier setup do not count.
    const std::uint64_t start = hvtest::bytes_read_so_far();
    auto running = std::async(std::launch::async, [&] {
        return hvclib::revert::revert_files(address(), user, uid, ws, {}, {pending}, "", true, wait);
    });
    if (c.point == StopPoint::InsideTheLargeFile) {
        // press_once_read sets Stop once the counter passes start + into and returns the counter
        // value at that moment.
        at_stop = hvtest::press_once_read(running, start + into, [&] { stop.set(); });
        ASSERT_GE(*at_stop, start + into) << "the command ended before Stop";
    }
    auto reverted = running.get();
    const std::uint64_t at_end = hvtest::bytes_read_so_far();

    // In both cases, at_stop is set only if the Stop point was reached.
    ASSERT_TRUE(at_stop.has_value()) << "the FIFO was never passed over";
    if (c.point == StopPoint::BeforeTheLargeFile) {
        // Stop came before into bytes of the large file had been read, so it landed between the
        // two files.
        EXPECT_LT(*at_stop - start, into) << "the large file was read before Stop";
    }
    ASSERT_FALSE(reverted.has_value());
    EXPECT_EQ(reverted.error().detail, "get stop signal");
    // In either case, fewer than after_stop bytes are read after Stop.
    EXPECT_LT(at_end - *at_stop, after_stop) << "the command read on after Stop";
    // No Revert reached the server, and both files remain opened for edit, although the large file
    // is unchanged.
    EXPECT_TRUE(server->requests_of(Command::Revert).empty());
    EXPECT_EQ(
        server->opened_files(pending),
        (std::map<std::string, std::string>{{"//depot/fifo.txt", "edit"}, {"//depot/large.bin", "edit"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, RevertStopTest,
    ::testing::Values(RevertStopCase{"inside_the_large_file", StopPoint::InsideTheLargeFile},
                      RevertStopCase{"before_the_large_file", StopPoint::BeforeTheLargeFile}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
