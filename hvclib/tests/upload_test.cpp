#include "hvclib/src/shelve.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/tests/transfer_fixture.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "hvlib/src/proto/file_records.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "testsupport/large_files.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/odd_files.hpp"

#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hvtest::Command;
using hvtest::Flag;
using hvtest::RecordedMessage;
using hvtransfer::count;
using hvtransfer::write_file;

std::size_t bodies_sent(const hvtest::RecordedRequest& request) {
    return static_cast<std::size_t>(
        std::count_if(request.follow_ups.begin(), request.follow_ups.end(),
                      [](const RecordedMessage& m) { return m.kind == RecordedMessage::Kind::FileBody; }));
}

class UploadTest : public hvtransfer::TransferTest {
  protected:
    std::string mapping() const override { return "//depot/ --> ./\n//evil/ --> ../outside/"; }

    hvlib::Result<hvlib::proto::InfoHeader> submit(std::int64_t pending,
                                                   std::optional<hvclib::StopFlag> stop = std::nullopt) {
        auto [sender, receiver] = hvclib::make_progress_channel();
        auto result = hvclib::submit::submit_files(address(), user, uid, ws, {}, "a change", "", pending,
                                                   std::move(sender), std::move(stop));
        progress = hvtransfer::drain(receiver);
        return result;
    }

    hvlib::Result<std::vector<std::string>> shelve(std::int64_t pending, std::vector<std::string> paths,
                                                   std::optional<hvclib::StopFlag> stop = std::nullopt) {
        auto [sender, receiver] = hvclib::make_progress_channel();
        auto result = hvclib::shelve::shelve_files(address(), user, uid, ws, pending, std::move(paths), "",
                                                   std::move(sender), std::move(stop));
        progress = hvtransfer::drain(receiver);
        return result;
    }

    std::vector<hvclib::TransferProgress> progress;
};

TEST_F(UploadTest, SubmitUploadsWhatTheServerLacksAndMakesEveryFileReadOnly) {
    server->submit_file("//depot/known.txt", "shared contents");
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/new.txt", "add");
    server->open_file(pending, "//depot/same.txt", "add");
    write_file(local("new.txt"), "brand new");
    write_file(local("same.txt"), "shared contents");

    auto info = submit(pending);

    ASSERT_TRUE(info.has_value()) << info.error().detail;
    EXPECT_EQ(info->op, "submit");
    EXPECT_EQ(server->file_contents("//depot/new.txt"), "brand new");
    EXPECT_EQ(server->file_contents("//depot/same.txt"), "shared contents");
    EXPECT_TRUE(readonly("new.txt"));
    EXPECT_TRUE(readonly("same.txt"));
    auto request = server->last_request(Command::Submit);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->errors.empty()) << request->errors.front();
    EXPECT_EQ(bodies_sent(*request), 1u);
    EXPECT_EQ(progress,
              (std::vector<hvclib::TransferProgress>{count(0, 2), count(1, 2), count(2, 2), std::nullopt}));
    EXPECT_TRUE(logs->contains({"info", "hvclib::submit", "sending file: " + local("new.txt")}));
}

TEST_F(UploadTest, SubmitOfALargeFileStreamsCompressed) {
    const std::string contents = hvtransfer::sample_contents(std::size_t{5} << 20, 3);
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/big.bin", "add");
    write_file(local("big.bin"), contents);

    auto info = submit(pending);

    ASSERT_TRUE(info.has_value()) << info.error().detail;
    EXPECT_TRUE(server->file_contents("//depot/big.bin") == contents);
    auto request = server->last_request(Command::Submit);
    ASSERT_TRUE(request.has_value());
    const auto body = std::find_if(request->follow_ups.begin(), request->follow_ups.end(),
                                   [](const auto& m) { return m.kind == RecordedMessage::Kind::FileBody; });
    ASSERT_NE(body, request->follow_ups.end());
    EXPECT_LT(body->raw.size(), contents.size());
}

// The server's flags must pair up with its files: with one missing, no file
// may be left out while the command says it submitted.
TEST_F(UploadTest, SubmitFailsWhenTheFlagsDoNotMatchTheFiles) {
    write_file(local("a.txt"), "a");
    write_file(local("b.txt"), "b");
    hvtest::Fault fault;
    fault.command = Command::Submit;
    fault.first = {{Flag::Recv, R"([{"id":1,"file":"//depot/a.txt"},{"id":2,"file":"//depot/b.txt"}])"},
                   {Flag::Ok, "hash checked"},
                   {Flag::Recv, "[false]"}};
    fault.then = hvtest::Fault::Then::Stall;
    server->add_fault(fault);

    auto info = submit(-1);

    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().detail, "the server answered 1 hash flags for 2 files");
    EXPECT_FALSE(readonly("a.txt"));
    EXPECT_FALSE(readonly("b.txt"));
    EXPECT_TRUE(progress.empty());
}

// A rule that leads out of the root maps nothing; a folder link that leads
// out puts every file below it outside. Either way no local file is read.
TEST_F(UploadTest, SubmitOfAFileOutsideTheWorkspaceReadsNothing) {
    const hvtransfer::ScratchFolder outside;
    std::filesystem::create_directory_symlink(outside.path(), root.path() / "out");
    server->add_workspace("linked", user, root.str(), "//depot/ --> ./out/");
    const std::string linked = root.str() + "/out/a.txt";
    write_file(linked, "a");
    struct Case {
        std::string workspace;
        std::string arc;
        std::string error;
    };
    for (const Case& c : {Case{ws, "//evil/x.txt", "//evil/x.txt -- not mapping in workspace ws"},
                          Case{"linked", "//depot/a.txt", linked + " -- outside workspace"}}) {
        SCOPED_TRACE(c.workspace);
        const std::int64_t pending = server->add_pending(user, c.workspace);
        server->open_file(pending, c.arc, "add");

        auto info = hvclib::submit::submit_files(address(), user, uid, c.workspace, {}, "", "", pending);

        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error().detail, c.error);
        ASSERT_TRUE(server->wait_until_idle());
        auto request = server->last_request(Command::Submit);
        ASSERT_TRUE(request.has_value());
        EXPECT_TRUE(request->follow_ups.empty()) << "no hash list was sent";
    }
    EXPECT_TRUE(logs->contains({"warning", "hvclib::submit", linked + " -- outside workspace"}));
    EXPECT_FALSE(hvlib::platform::is_readonly(linked).value());
}

TEST_F(UploadTest, SubmitOfAFileLockedByAnotherUserLogsTheLocks) {
    server->submit_file("//depot/a.txt", "v1");
    server->add_user("bob", "pw");
    server->add_workspace("bobs", "bob", (root / "bob").c_str());
    server->lock_file(server->add_pending("bob", "bobs"), "//depot/a.txt");
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/a.txt", "edit");
    write_file(local("a.txt"), "v2");

    auto info = submit(pending);

    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().detail, "hash lock issue, you can try later or contact user locking files.");
    const auto records = logs->records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const hvtransfer::LogRecord& r) {
                                return r.level == "error" && r.target == "hvclib::submit" &&
                                       r.message.starts_with("//depot/a.txt -- locked by");
                            }),
              1);
    EXPECT_EQ(server->file_contents("//depot/a.txt"), "v1");
    EXPECT_FALSE(readonly("a.txt"));
}

// A flag set before the call ends it at the workspace lookup: nothing is
// hashed and the command's own request never leaves.
TEST_F(UploadTest, SubmitStopsBeforeHashing) {
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/a.txt", "add");
    write_file(local("a.txt"), "a");
    hvclib::StopFlag stop;
    stop.set();

    auto info = submit(pending, stop);

    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().detail, "get stop signal");
    EXPECT_FALSE(readonly("a.txt"));
    EXPECT_TRUE(progress.empty());
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_TRUE(server->requests().empty())
        << "a stop set before the command sends nothing, not even the lookup";
}

TEST_F(UploadTest, ShelveStopsBeforeHashing) {
    const std::int64_t pending = server->add_pending(user, ws);
    write_file(local("a.txt"), "a");
    hvclib::StopFlag stop;
    stop.set();

    auto shelved = shelve(pending, {"//depot/a.txt"}, stop);

    ASSERT_FALSE(shelved.has_value());
    EXPECT_EQ(shelved.error().detail, "get stop signal");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(server->shelved_files(pending).empty());
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_TRUE(server->requests().empty()) << "no request, no hash list";
}

TEST_F(UploadTest, SubmitOfAMissingFileNamesIt) {
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/missing.txt", "add");
    auto info = submit(pending);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().detail, local("missing.txt") + " -- file doesn't exist");
}

// Submit and shelve read the answer to their hash list alike; only the text of
// a lock conflict differs. Whatever goes wrong, nothing is uploaded, no file
// changes and no progress is reported.
TEST_F(UploadTest, AnAnswerToTheHashesThatIsNotTheFlagsEndsTheUpload) {
    struct Upload {
        const char* target;
        Command code;
        hvtest::Reply files; // the server's list of files to upload
        std::string lock_text;
        std::function<hvlib::Result<void>()> run;
    };
    auto drop = [](auto result) -> hvlib::Result<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const std::vector<Upload> uploads = {
        {"hvclib::submit",
         Command::Submit,
         {Flag::Recv, R"([{"id":1,"file":"//depot/a.txt"}])"},
         "hash lock issue, you can try later or contact user locking files.",
         [&] { return drop(submit(-1)); }},
        {"hvclib::shelve",
         Command::Shelve,
         {Flag::Recv, R"(["//depot/a.txt"])"},
         "hash lock issue, you can try later or contact the user locking files.",
         [&] { return drop(shelve(1, {"//depot/a.txt"})); }},
    };
    struct Case {
        const char* name;
        std::vector<hvtest::Reply> answer;
        std::string error; // "@" stands for the command's lock text
        std::vector<std::string> logged_errors;
    };
    const std::vector<Case> cases = {
        {"Ok, then not the flags",
         {{Flag::Ok, "checked"}, {Flag::Warning, "[false]"}},
         "failed to receive if hash exists from server.",
         {}},
        {"locks",
         {{Flag::Error, R"(["a -- locked by bob",null,"b -- locked by eve"])"}},
         "@",
         {"a -- locked by bob", "b -- locked by eve"}},
        {"locks that do not read",
         {{Flag::Error, "locked"}},
         "syntax error while parsing value - invalid literal; last read: 'l' at line 1 column 1",
         {}},
        {"neither Ok nor Error", {{Flag::Info, "[false]"}}, "unknown hash lock recv flag.", {}},
        {"flags that do not read",
         {{Flag::Ok, "checked"}, {Flag::Recv, "[1]"}},
         "invalid type: integer `1`, expected a boolean at line 1 column 2",
         {}},
    };
    write_file(local("a.txt"), "a");
    for (const Upload& upload : uploads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(upload.target) + ": " + c.name);
            hvtest::Fault fault;
            fault.command = upload.code;
            fault.first = {upload.files};
            fault.first.insert(fault.first.end(), c.answer.begin(), c.answer.end());
            fault.then = hvtest::Fault::Then::Stall;
            server->add_fault(fault);
            const auto logs_before = logs->records().size();

            auto result = upload.run();

            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().detail, c.error == "@" ? upload.lock_text : c.error);
            std::vector<std::string> logged_errors;
            const auto records = logs->records();
            for (std::size_t i = logs_before; i < records.size(); ++i) {
                if (records[i].level == "error") {
                    EXPECT_EQ(records[i].target, upload.target);
                    logged_errors.push_back(records[i].message);
                }
            }
            EXPECT_EQ(logged_errors, c.logged_errors);
            EXPECT_TRUE(progress.empty());
            EXPECT_FALSE(readonly("a.txt"));
            ASSERT_TRUE(server->wait_until_idle());
        }
    }
}

// Before its list of files, submit logs each file of an Info reply as locked
// and passes over every flag but Error and Recv; shelve logs each text of a
// Warning reply as refused and fails on every flag but Recv.
TEST_F(UploadTest, RepliesBeforeTheListOfFiles) {
    const hvtest::Reply no_files{Flag::Recv, "[]"};
    struct Case {
        const char* name;
        Command code;
        std::vector<hvtest::Reply> before;
        std::string error; // empty: the list is read and the upload runs to its end
        std::vector<hvtransfer::LogRecord> logged;
    };
    const std::vector<Case> cases = {
        {"submit: locked files, notes and dialogs",
         Command::Submit,
         {{Flag::Info, R"(["//depot/a.txt","//depot/b.txt"])"},
          {Flag::Ok, "o"},
          {Flag::Debug, "d"},
          {Flag::DialogWarning, "dw"},
          {Flag::Warning, "w"}},
         "",
         {{"info", "hvclib::submit", "//depot/a.txt -- lock file."},
          {"info", "hvclib::submit", "//depot/b.txt -- lock file."},
          {"warning", "hvclib::submit", "w"}}},
        {"submit: an Info that does not read",
         Command::Submit,
         {{Flag::Info, "locked"}},
         "syntax error while parsing value - invalid literal; last read: 'l' at line 1 column 1",
         {}},
        {"submit: Error", Command::Submit, {{Flag::Info, "[]"}, {Flag::Error, "refused"}}, "refused", {}},
        {"shelve: refused paths",
         Command::Shelve,
         {{Flag::Warning, R"(["//depot/a.txt","//depot/b.txt"])"}},
         "",
         {{"warning", "hvclib::shelve", "//depot/a.txt -- no permission"},
          {"warning", "hvclib::shelve", "//depot/b.txt -- no permission"}}},
        {"shelve: Ok fails", Command::Shelve, {{Flag::Ok, "fine"}}, "fine", {}},
        {"shelve: Info fails", Command::Shelve, {{Flag::Info, "[]"}}, "[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Fault fault;
        fault.command = c.code;
        fault.first = c.before;
        // An empty list: the empty hash list is answered by no flags, then the
        // final reply of each command.
        fault.first.push_back(no_files);
        fault.first.push_back({Flag::Ok, ""});
        fault.first.push_back({Flag::Recv, "[]"});
        fault.first.push_back(c.code == Command::Submit
                                  ? hvtest::Reply{Flag::Recv, R"({"change":9,"op":"submit","path_list":[]})"}
                                  : hvtest::Reply{Flag::Recv, "[]"});
        fault.then = hvtest::Fault::Then::Stall;
        server->add_fault(fault);
        const auto logs_before = logs->records().size();

        auto result = c.code == Command::Submit ? [&]() -> hvlib::Result<void> {
            auto info = submit(-1);
            if (!info) return std::unexpected(info.error());
            return {};
        }()
            : [&]() -> hvlib::Result<void> {
                  auto texts = shelve(1, {"//depot/a.txt"});
                  if (!texts) return std::unexpected(texts.error());
                  return {};
              }();

        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().detail;
            EXPECT_EQ(progress, (std::vector<hvclib::TransferProgress>{count(0, 0), std::nullopt}));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().detail, c.error);
        }
        const auto records = logs->records();
        std::vector<hvtransfer::LogRecord> logged;
        for (std::size_t i = logs_before; i < records.size(); ++i) {
            if (records[i].level != "trace") logged.push_back(records[i]);
        }
        EXPECT_EQ(logged, c.logged);
        ASSERT_TRUE(server->wait_until_idle());
    }
}

TEST_F(UploadTest, ShelveUploadsTheFilesThatExistAndPassesOverTheOthers) {
    const std::int64_t pending = server->add_pending(user, ws);
    write_file(local("a.txt"), "shelved a");
    write_file(local("sub/b.txt"), "shelved b");

    auto shelved = shelve(pending, {local("a.txt"), "//depot/sub/", "//depot/missing.txt"});

    ASSERT_TRUE(shelved.has_value()) << shelved.error().detail;
    EXPECT_EQ(server->shelved_files(pending),
              (std::map<std::string, std::string>{{"//depot/a.txt", "shelved a"},
                                                  {"//depot/sub/b.txt", "shelved b"}}));
    EXPECT_TRUE(
        logs->contains({"warning", "hvclib::shelve", local("missing.txt") + " doesn't exist, ignore"}));
    EXPECT_EQ(progress, (std::vector<hvclib::TransferProgress>{count(0, 3), count(1, 3), count(2, 3),
                                                               count(3, 3), std::nullopt}));
    EXPECT_FALSE(readonly("a.txt")) << "shelving leaves the files as they are";
}

TEST_F(UploadTest, ShelveFailsWhenTheFlagsDoNotMatchTheFiles) {
    const std::int64_t pending = server->add_pending(user, ws);
    write_file(local("a.txt"), "a");
    write_file(local("b.txt"), "b");
    hvtest::Fault fault;
    fault.command = Command::Shelve;
    fault.first = {{Flag::Recv, R"(["//depot/a.txt","//depot/b.txt"])"},
                   {Flag::Ok, "hash checked"},
                   {Flag::Recv, "[false,false,false]"}};
    fault.then = hvtest::Fault::Then::Stall;
    server->add_fault(fault);

    auto shelved = shelve(pending, {"//depot/a.txt", "//depot/b.txt"});

    ASSERT_FALSE(shelved.has_value());
    EXPECT_EQ(shelved.error().detail, "the server answered 3 hash flags for 2 files");
    EXPECT_TRUE(progress.empty());
}

TEST_F(UploadTest, ShelveOfNothingMappedNeverConnects) {
    auto shelved = shelve(1, {"/elsewhere/a.txt", "//other/b.txt"});
    ASSERT_FALSE(shelved.has_value());
    EXPECT_EQ(shelved.error().detail, "no files to be shelved");
    EXPECT_TRUE(server->requests_of(Command::Shelve).empty());
    EXPECT_TRUE(
        logs->contains({"warning", "hvclib::shelve", "/elsewhere/a.txt -- is not mapped in workspace"}));
}

// A folder named for shelving is listed only where it lies inside the
// workspace on disk: one reached through a link to a folder elsewhere is left
// out and named, and so is a file link met in a listed folder that leads
// there; no name of a file out there reaches the server.
TEST_F(UploadTest, ShelveOfAFolderLinkOutListsNothingOutThere) {
    const hvtransfer::ScratchFolder outside;
    write_file(outside / "secret.txt", "not ours");
    write_file(outside / "deeper/plan.txt", "not ours either");
    std::filesystem::create_directory_symlink(outside.path(), root.path() / "sub");
    std::filesystem::create_directories(root.path() / "leaky");
    std::filesystem::create_symlink(outside / "secret.txt", root.path() / "leaky" / "leak.txt");
    write_file(local("in.txt"), "ours");
    const std::int64_t pending = server->add_pending(user, ws);
    struct Case {
        std::string folder;
        std::string refused; // the path named
    };
    for (const auto& [folder, path] :
         {Case{"sub/", "sub/"}, Case{"sub/deeper/", "sub/deeper/"}, Case{"leaky/", "leaky/leak.txt"}}) {
        SCOPED_TRACE(folder);
        const std::string refused = local(path) + " -- outside workspace";

        auto alone = shelve(pending, {"//depot/" + folder});

        ASSERT_FALSE(alone.has_value());
        EXPECT_EQ(alone.error().detail, refused);
        EXPECT_TRUE(server->requests_of(Command::Shelve).empty()) << "nothing was left to shelve";
        EXPECT_TRUE(logs->contains({"warning", "hvclib::shelve", refused}));

        auto beside = shelve(pending, {"//depot/" + folder, "//depot/in.txt"});

        ASSERT_FALSE(beside.has_value());
        EXPECT_EQ(beside.error().detail, refused + "\nfiles shelved all the same: 1");
        ASSERT_TRUE(server->wait_until_idle());
        auto request = server->last_request(Command::Shelve);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->json.value("arc_list", hvtest::Json()), hvtest::Json::array({"//depot/in.txt"}));
        EXPECT_EQ(server->shelved_files(pending),
                  (std::map<std::string, std::string>{{"//depot/in.txt", "ours"}}));
        server->clear_requests();
    }
}

TEST_F(UploadTest, ListShelvedPairsEachPendingWithItsList) {
    const std::int64_t first = server->add_pending(user, ws);
    const std::int64_t second = server->add_pending(user, ws);
    server->shelve_file(first, "//depot/a.txt", "a");

    auto lists = hvclib::shelve::list_shelved(address(), user, uid, ws, {first, second}, "");

    ASSERT_TRUE(lists.has_value()) << lists.error().detail;
    EXPECT_EQ(*lists, (std::vector<hvclib::shelve::ShelvedTexts>{{first, {"//depot/a.txt"}}, {second, {}}}));
}

TEST_F(UploadTest, ListShelvedFailsWhenTheListsDoNotMatchThePendings) {
    server->reply_next_with({{Flag::Recv, R"([["//depot/a.txt"],[],[]])"}}, Command::ListShelved);
    auto lists = hvclib::shelve::list_shelved(address(), user, uid, ws, {7, 9}, "");
    ASSERT_FALSE(lists.has_value());
    EXPECT_EQ(lists.error().detail, "the server answered 3 lists for 2 pendings");
}

TEST_F(UploadTest, ListShelvedGivesUpOnASilentServerAfterItsReplyTimeout) {
    server->stall_next_reply(Command::ListShelved);
    auto lists =
        hvclib::shelve::list_shelved(address(), user, uid, ws, {7}, "", std::chrono::milliseconds(20));
    ASSERT_FALSE(lists.has_value());
    EXPECT_EQ(lists.error().detail, "timed out waiting for the server");
}

// ---- submit and shelve alike ----

hvlib::Result<void> dropped_value(auto result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

std::string command_name(Command command) {
    return command == Command::Submit ? "submit" : "shelve";
}

std::string target_of(Command command) {
    return "hvclib::" + command_name(command);
}

// A test of submit or shelve, each of one file.
class EitherUploadTest : public UploadTest {
  protected:
    // Opens the file for a submit; a shelve needs only the pending.
    void name_file(Command command, const std::string& relative) {
        pending = server->add_pending(user, ws);
        if (command == Command::Submit) server->open_file(pending, "//depot/" + relative, "add");
    }

    hvlib::Result<void> run(Command command, const std::string& relative,
                            std::optional<hvclib::StopFlag> stop = std::nullopt) {
        if (command == Command::Submit) return dropped_value(submit(pending, std::move(stop)));
        return dropped_value(shelve(pending, {"//depot/" + relative}, std::move(stop)));
    }

    // Runs on the server's thread once the client has hashed its files.
    void after_hashes(Command command, std::function<void()> change) {
        hvtest::Fault fault;
        fault.command = command;
        fault.after_hashes = std::move(change);
        server->add_fault(std::move(fault));
    }

    [[nodiscard]] std::size_t bodies_received(Command command) {
        EXPECT_TRUE(server->wait_until_idle());
        auto request = server->last_request(command);
        return request ? bodies_sent(*request) : 0;
    }

    std::int64_t pending = 0;
};

// ---- links on the way to a file ----

// Where a file and the links on the way to it are, in the workspace (`root`)
// and in a folder beside it (`outside`). Every file holds "as hashed".
using Layout = std::function<void(const std::string& root, const std::string& outside)>;

struct LinkCase {
    const char* name;
    std::string relative; // the file named: //depot/<relative>
    Layout before;        // on disk before the command
    Layout after_hashes;  // changed once the client hashed its files, if at all
    bool refused;         // the command ends with "<path> -- outside workspace"
    // A file read through a link that stays inside: the one a submit makes
    // read-only, empty when the name is a link to it (the link is left as it is).
    std::string made_readonly;
};

constexpr std::string_view as_hashed = "as hashed";

void link_file(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

void link_folder(const std::string& target, const std::string& link) {
    std::filesystem::create_directory_symlink(target, link);
}

const LinkCase link_cases[] = {
    {"file_link_out", "f.txt",
     [](const std::string& root, const std::string& outside) {
         link_file(outside + "/f.txt", root + "/f.txt");
     },
     nullptr, true, ""},
    {"folder_link_out", "sub/f.txt",
     [](const std::string& root, const std::string& outside) { link_folder(outside, root + "/sub"); },
     nullptr, true, ""},
    {"dangling_file_link", "f.txt",
     [](const std::string& root, const std::string&) { link_file(root + "/nowhere", root + "/f.txt"); },
     nullptr, true, ""},
    {"dangling_folder_link", "sub/f.txt",
     [](const std::string& root, const std::string&) { link_folder(root + "/nowhere", root + "/sub"); },
     nullptr, true, ""},
    // The same bytes outside, so that only the place tells the files apart.
    {"file_replaced_by_a_link_out_after_the_hashes", "f.txt",
     [](const std::string& root, const std::string&) { write_file(root + "/f.txt", as_hashed); },
     [](const std::string& root, const std::string& outside) {
         std::filesystem::remove(root + "/f.txt");
         link_file(outside + "/f.txt", root + "/f.txt");
     },
     true, ""},
    {"folder_replaced_by_a_link_out_after_the_hashes", "sub/f.txt",
     [](const std::string& root, const std::string&) { write_file(root + "/sub/f.txt", as_hashed); },
     [](const std::string& root, const std::string& outside) {
         std::filesystem::rename(root + "/sub", root + "/moved");
         link_folder(outside, root + "/sub");
     },
     true, ""},
    {"folder_link_inside", "alias/f.txt",
     [](const std::string& root, const std::string&) {
         write_file(root + "/real/f.txt", as_hashed);
         link_folder(root + "/real", root + "/alias");
     },
     nullptr, false, "real/f.txt"},
    {"file_link_inside", "f.txt",
     [](const std::string& root, const std::string&) {
         write_file(root + "/b.txt", as_hashed);
         link_file("b.txt", root + "/f.txt");
     },
     nullptr, false, ""},
};

class LinkCheckTest : public EitherUploadTest,
                      public ::testing::WithParamInterface<std::tuple<Command, LinkCase>> {};

// Only the files inside are read, through links that stay inside; a file
// whose way leads out, by a link made before the command or after its hashes,
// is never read: the command ends on the refusal, no body leaves and nothing
// is made read-only.
TEST_P(LinkCheckTest, FilesAreReadOnlyInsideTheWorkspace) {
    const auto& [command, c] = GetParam();
    const hvtransfer::ScratchFolder outside;
    write_file(outside / "f.txt", as_hashed);
    c.before(root.str(), outside.str());
    name_file(command, c.relative);
    if (c.after_hashes) after_hashes(command, [&] { c.after_hashes(root.str(), outside.str()); });

    auto result = run(command, c.relative);

    const std::string arc = "//depot/" + c.relative;
    if (c.refused) {
        const std::string text = local(c.relative) + " -- outside workspace";
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().detail, text);
        EXPECT_TRUE(logs->contains({"warning", target_of(command), text}));
        EXPECT_EQ(bodies_received(command), 0u) << "nothing was read through the link";
        for (const hvtransfer::ScratchFolder* folder :
             std::vector<const hvtransfer::ScratchFolder*>{&root, &outside}) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path())) {
                if (entry.is_regular_file() && !entry.is_symlink()) {
                    EXPECT_FALSE(hvlib::platform::is_readonly(entry.path()).value()) << entry.path();
                }
            }
        }
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    if (command == Command::Submit) {
        EXPECT_EQ(server->file_contents(arc), as_hashed);
    } else {
        EXPECT_EQ(server->shelved_files(pending),
                  (std::map<std::string, std::string>{{arc, std::string(as_hashed)}}));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), root.path()).string();
        EXPECT_EQ(hvlib::platform::is_readonly(entry.path()).value(),
                  command == Command::Submit && relative == c.made_readonly)
            << relative;
    }
    EXPECT_EQ(std::filesystem::is_symlink(local(c.relative)), c.made_readonly.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, LinkCheckTest,
                         ::testing::Combine(::testing::Values(Command::Submit, Command::Shelve),
                                            ::testing::ValuesIn(link_cases)),
                         [](const auto& test) {
                             return command_name(std::get<0>(test.param)) + "_" +
                                    std::get<1>(test.param).name;
                         });

// ---- a file the server holds already ----

struct KnownCase {
    const char* name;
    std::function<void(const std::string& path)> change;
    // The file comes last in the server's list: its header completes the
    // submit, which the server then takes.
    bool last = false;
};

class KnownFileChangedTest : public UploadTest, public ::testing::WithParamInterface<KnownCase> {};

// A file whose contents the server holds is not sent, but it is made
// read-only as submitted: one replaced or edited after it was hashed ends the
// submit instead of being taken for the contents the server holds, before
// its header goes, so the server never takes the submit, and every file
// keeps its write permission.
TEST_P(KnownFileChangedTest, AKnownFileChangedAfterItsHashEndsTheSubmit) {
    const KnownCase& c = GetParam();
    const std::string known = c.last ? "z_known.txt" : "known.txt";
    server->submit_file("//depot/" + known, "shared contents");
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/" + known, "edit");
    server->open_file(pending, "//depot/new.txt", "add");
    write_file(local(known), "shared contents");
    write_file(local("new.txt"), "brand new");
    hvtest::Fault fault;
    fault.command = Command::Submit;
    fault.after_hashes = [&] { c.change(local(known)); };
    server->add_fault(std::move(fault));

    auto info = submit(pending);

    ASSERT_FALSE(info.has_value()) << "the change went unseen";
    EXPECT_EQ(info.error().detail, "local file is changed during submit.");
    EXPECT_FALSE(readonly(known));
    EXPECT_FALSE(readonly("new.txt"));
    EXPECT_EQ(server->latest_version("//depot/" + known), 1);
    EXPECT_EQ(server->file_contents("//depot/new.txt"), std::nullopt);
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_FALSE(server->last_request(Command::Submit)->taken) << "the server took the submit";
}

// `bytes` written over the start of the open file, and the times it had put
// back, as a copy or an unpack that keeps timestamps leaves it. Written again
// until the file's change time has moved: a coarse clock gives a change made
// close after another the same moment, and only the change time can tell.
void rewrite_open_keeping_times(int fd, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    struct stat after {};
    do {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ASSERT_EQ(::fstat(fd, &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
}

// The same length as the file's own bytes, "shared contents".
void rewrite_keeping_times(const std::string& path) {
    const hvlib::platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(file.get(), 0) << path;
    rewrite_open_keeping_times(file.get(), "shared_contents");
}

void replace_by_another_file(const std::string& path) {
    write_file(path + ".saved", "other contents!");
    std::filesystem::rename(path + ".saved", path);
}

void edit_in_place(const std::string& path) {
    write_file(path, "edited in place");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KnownFileChangedTest,
    ::testing::Values(KnownCase{"replaced_by_another_file", replace_by_another_file},
                      KnownCase{"edited_in_place", edit_in_place},
                      KnownCase{"rewritten_with_its_times_put_back", rewrite_keeping_times},
                      KnownCase{"last_replaced_by_another_file", replace_by_another_file, true},
                      KnownCase{"last_edited_in_place", edit_in_place, true},
                      KnownCase{"last_rewritten_with_its_times_put_back", rewrite_keeping_times, true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- two names of one file ----

struct TwoNamesCase {
    const char* name;
    bool held;      // the server holds the file's contents already
    bool rewritten; // written again with its times put back once its first name was made read-only
};

class TwoNamesTest : public UploadTest, public ::testing::WithParamInterface<TwoNamesCase> {};

// a.txt and z.txt are two names of one file (a hard link), m.txt comes
// between them in the server's list. Making the first name read-only changes
// the change time that both names share: that is the submit's own step, not a
// change of the file. The file written again after that step, with its times
// put back, still is one.
TEST_P(TwoNamesTest, AFileMadeReadOnlyByTheSubmitIsNotTakenForAChangeThroughItsOtherName) {
    const TwoNamesCase& c = GetParam();
    const std::string contents = "one file, two names";
    if (c.held) server->submit_file("//depot/elsewhere.txt", contents);
    const std::int64_t pending = server->add_pending(user, ws);
    const std::vector<std::string> names = {"a.txt", "m.txt", "z.txt"};
    for (const std::string& name : names)
        server->open_file(pending, "//depot/" + name, "add");
    write_file(local("a.txt"), contents);
    std::filesystem::create_hard_link(local("a.txt"), local("z.txt"));
    write_file(local("m.txt"), "between the two names");
    // Opened before the submit takes write permission away.
    const hvlib::platform::UniqueFd writer(::open(local("a.txt").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(writer.get(), 0);
    if (c.rewritten) {
        const std::string between = "sending file: " + local("m.txt");
        hvlib::log::set_outputs(
            {logs, std::make_shared<hvtest::LogHook>([between, &writer](const hvtest::LogRecord& record) {
                 if (record.message == between)
                     rewrite_open_keeping_times(writer.get(), "ONE FILE, TWO NAMES");
             })});
    }

    auto info = submit(pending);

    ASSERT_TRUE(server->wait_until_idle());
    auto request = server->last_request(Command::Submit);
    ASSERT_TRUE(request.has_value());
    if (c.rewritten) {
        ASSERT_FALSE(info.has_value()) << "the change went unseen";
        EXPECT_EQ(info.error().detail, "local file is changed during submit.");
        EXPECT_FALSE(request->taken) << "the server took the submit";
        for (const std::string& name : names)
            EXPECT_FALSE(readonly(name)) << name;
        return;
    }
    ASSERT_TRUE(info.has_value()) << info.error().detail;
    EXPECT_TRUE(request->taken);
    EXPECT_EQ(bodies_sent(*request), c.held ? 1u : 3u);
    for (const std::string& name : {"a.txt", "z.txt"}) {
        EXPECT_EQ(server->file_contents("//depot/" + std::string(name)), contents) << name;
    }
    for (const std::string& name : names)
        EXPECT_TRUE(readonly(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Links, TwoNamesTest,
    ::testing::Values(TwoNamesCase{"held", true, false}, TwoNamesCase{"asked_for", false, false},
                      TwoNamesCase{"held_rewritten_once_one_name_is_read_only", true, true},
                      TwoNamesCase{"asked_for_rewritten_once_one_name_is_read_only", false, true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- what the server took ----

// How a submit or shelve ends.
enum class End {
    StopOnceHashed,    // Stop pressed while the server answers the content identities
    StopAtTheLastFile, // Stop pressed at the last file, once it is looked at again
    LastUnchangeable,  // the system refuses to make the last file read-only
    StopOnceTaken,     // Stop pressed once the server took the change, before its answer
    SilentOnceTaken,   // the server takes the change and never answers
    AnswerOnceTaken,   // the server takes the change and answers
    ClosedOnceTaken,   // the server takes the change and closes the connection
    ResetOnceTaken,    // the server takes the change and resets the connection
    GarbledOnceTaken,  // the server takes the change and answers with no record
    RefusedOnceSent,   // the server refuses the change once every file arrived
};

struct EndingCase {
    const char* name;
    Command command;
    End end;
    bool one_file;   // else a.txt, then b.txt
    bool last_known; // the server holds the last file's contents already
    std::string error;
    bool taken;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingTest : public EitherUploadTest, public ::testing::WithParamInterface<EndingCase> {};

// The server takes a submit or shelve once the last byte of its files
// arrived, and the client reports a failure or Stop only where the server did
// not take it: every look at a file, its read-only step and the stop flag
// come before that byte. Once it went, the outcome is the server's; a wait
// for its answer cut short by Stop or the silence bound says the change may
// have been taken, and a submit's files stay read-only as submitted.
TEST_P(EndingTest, AFailureIsReportedOnlyWhereTheServerDidNotTakeTheChange) {
    const EndingCase& c = GetParam();
    const bool submitting = c.command == Command::Submit;
    pending = server->add_pending(user, ws);
    std::vector<std::string> names = {"a.txt"};
    if (!c.one_file) names.push_back("b.txt");
    for (const std::string& name : names) {
        const std::string contents =
            c.last_known && name == names.back() ? "shared contents" : name + " anew";
        write_file(local(name), contents);
        if (submitting) server->open_file(pending, "//depot/" + name, "add");
    }
    if (c.last_known) server->submit_file("//depot/elsewhere.txt", "shared contents");
    hvclib::StopFlag stop;
    std::promise<void> client_ended;
    auto ended = client_ended.get_future().share();
    hvtest::Fault fault;
    fault.command = c.command;
    if (c.end == End::StopOnceHashed) fault.after_hashes = [&] { stop.set(); };
    if (c.end == End::StopOnceTaken || c.end == End::SilentOnceTaken) {
        fault.after_taken = [&c, &stop, ended] {
            if (c.end == End::StopOnceTaken) stop.set();
            (void)ended.wait_for(std::chrono::seconds(60));
        };
    }
    if (c.end == End::ClosedOnceTaken) fault.last = hvtest::Fault::Last::Close;
    if (c.end == End::ResetOnceTaken) fault.last = hvtest::Fault::Last::Reset;
    if (c.end == End::GarbledOnceTaken) fault.last = hvtest::Fault::Last::Unreadable;
    if (c.end == End::RefusedOnceSent) fault.last = hvtest::Fault::Last::Refuse;
    server->add_fault(std::move(fault));
    if (c.end == End::StopAtTheLastFile) {
        // The last look at the last file: its read-only step in a submit, the
        // recheck of its body in a shelve.
        const std::string at_the_last =
            submitting ? "set file readonly --> " + local(names.back()) : "hash recheck ok.";
        hvlib::log::set_outputs(
            {logs, std::make_shared<hvtest::LogHook>([at_the_last, stop](const hvtest::LogRecord& record) {
                 if (record.message == at_the_last) stop.set();
             })});
    }
    std::optional<hvtest::UnchangeableFile> unchangeable;
    if (c.end == End::LastUnchangeable) {
        unchangeable.emplace(local(names.back()));
        if (!unchangeable->made()) GTEST_SKIP() << "this file system cannot make a file unchangeable";
    }
    // A bound that only a server that fell silent reaches.
    const hvclib::command::IdleTimeout idle =
        c.end == End::SilentOnceTaken ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(30000);

    hvlib::Result<void> result;
    if (submitting) {
        result = dropped_value(hvclib::submit::submit_files(address(), user, uid, ws, {}, "a change", "",
                                                            pending, std::nullopt, stop, idle));
    } else {
        std::vector<std::string> arcs;
        for (const std::string& name : names)
            arcs.push_back("//depot/" + name);
        result = dropped_value(hvclib::shelve::shelve_files(address(), user, uid, ws, pending, arcs, "",
                                                            std::nullopt, stop, idle));
    }
    client_ended.set_value();

    ASSERT_TRUE(server->wait_until_idle());
    auto request = server->last_request(c.command);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->taken, c.taken);
    if (c.error.empty()) {
        ASSERT_TRUE(result.has_value()) << result.error().detail;
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().detail, c.error);
        if (request->taken) {
            EXPECT_NE(result.error().detail.find("may have been"), std::string::npos)
                << "a change the server took was reported as not made";
        }
    }
    if (!submitting) return;
    // Taken, the files are submitted and read-only; not taken, each keeps
    // its write permission (the unchangeable one never lost it).
    for (const std::string& name : names)
        EXPECT_EQ(readonly(name), c.taken) << name;
}

const std::string may_have_been_submitted =
    "no answer from the server after every file was sent: the change may have been submitted";
const std::string may_have_been_shelved =
    "no answer from the server after every file was sent: the files may have been shelved";
// Why the answer with no record leaves the outcome unknown: the JSON reader's text.
const std::string unreadable_record =
    " (" + hvlib::proto::parse_info_header(hvtest::unreadable_answer).error().detail + ")";
const std::string unreadable_list =
    " (" + hvlib::proto::parse_text_list(hvtest::unreadable_answer).error().detail + ")";

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTest,
    ::testing::Values(
        EndingCase{"submit_stop_once_hashed", Command::Submit, End::StopOnceHashed, true, false,
                   "get stop signal", false},
        EndingCase{"submit_stop_once_hashed_last_known", Command::Submit, End::StopOnceHashed, false, true,
                   "get stop signal", false},
        EndingCase{"shelve_stop_once_hashed", Command::Shelve, End::StopOnceHashed, true, false,
                   "get stop signal", false},
        EndingCase{"shelve_stop_once_hashed_last_known", Command::Shelve, End::StopOnceHashed, false, true,
                   "get stop signal", false},
        EndingCase{"submit_stop_at_the_last_file", Command::Submit, End::StopAtTheLastFile, true, false,
                   "get stop signal", false},
        EndingCase{"submit_stop_at_the_last_file_last_known", Command::Submit, End::StopAtTheLastFile, false,
                   true, "get stop signal", false},
        EndingCase{"shelve_stop_at_the_last_file", Command::Shelve, End::StopAtTheLastFile, true, false,
                   "get stop signal", false},
        EndingCase{"shelve_stop_at_the_last_file_last_known", Command::Shelve, End::StopAtTheLastFile, false,
                   true, "get stop signal", false},
        EndingCase{"submit_last_sent_unchangeable", Command::Submit, End::LastUnchangeable, false, false,
                   "Operation not permitted (os error 1)", false},
        EndingCase{"submit_last_known_unchangeable", Command::Submit, End::LastUnchangeable, false, true,
                   "Operation not permitted (os error 1)", false},
        EndingCase{"submit_stop_once_taken", Command::Submit, End::StopOnceTaken, false, false,
                   may_have_been_submitted + " (get stop signal)", true},
        EndingCase{"submit_stop_once_taken_last_known", Command::Submit, End::StopOnceTaken, false, true,
                   may_have_been_submitted + " (get stop signal)", true},
        EndingCase{"shelve_stop_once_taken", Command::Shelve, End::StopOnceTaken, false, false,
                   may_have_been_shelved + " (get stop signal)", true},
        EndingCase{"submit_silent_once_taken", Command::Submit, End::SilentOnceTaken, false, false,
                   may_have_been_submitted + " (timed out waiting for the server)", true},
        EndingCase{"shelve_silent_once_taken", Command::Shelve, End::SilentOnceTaken, false, true,
                   may_have_been_shelved + " (timed out waiting for the server)", true},
        EndingCase{"submit_closed_once_taken", Command::Submit, End::ClosedOnceTaken, false, false,
                   may_have_been_submitted + " (failed to fill whole buffer)", true},
        EndingCase{"submit_closed_once_taken_last_known", Command::Submit, End::ClosedOnceTaken, false, true,
                   may_have_been_submitted + " (failed to fill whole buffer)", true},
        EndingCase{"shelve_closed_once_taken", Command::Shelve, End::ClosedOnceTaken, false, false,
                   may_have_been_shelved + " (failed to fill whole buffer)", true},
        EndingCase{"submit_reset_once_taken", Command::Submit, End::ResetOnceTaken, false, false,
                   may_have_been_submitted + " (Connection reset by peer (os error 104))", true},
        EndingCase{"submit_reset_once_taken_last_known", Command::Submit, End::ResetOnceTaken, false, true,
                   may_have_been_submitted + " (Connection reset by peer (os error 104))", true},
        EndingCase{"shelve_reset_once_taken", Command::Shelve, End::ResetOnceTaken, false, false,
                   may_have_been_shelved + " (Connection reset by peer (os error 104))", true},
        EndingCase{"submit_garbled_once_taken", Command::Submit, End::GarbledOnceTaken, false, false,
                   may_have_been_submitted + unreadable_record, true},
        EndingCase{"submit_garbled_once_taken_last_known", Command::Submit, End::GarbledOnceTaken, false,
                   true, may_have_been_submitted + unreadable_record, true},
        EndingCase{"shelve_garbled_once_taken", Command::Shelve, End::GarbledOnceTaken, false, false,
                   may_have_been_shelved + unreadable_list, true},
        // Only the server's refusal says that the change was not taken.
        EndingCase{"submit_refused_once_sent", Command::Submit, End::RefusedOnceSent, false, false,
                   std::string(hvtest::scripted_refusal), false},
        EndingCase{"submit_refused_once_sent_last_known", Command::Submit, End::RefusedOnceSent, false, true,
                   std::string(hvtest::scripted_refusal), false},
        EndingCase{"shelve_refused_once_sent", Command::Shelve, End::RefusedOnceSent, false, false,
                   std::string(hvtest::scripted_refusal), false},
        EndingCase{"submit_answered", Command::Submit, End::AnswerOnceTaken, false, true, "", true},
        EndingCase{"shelve_answered", Command::Shelve, End::AnswerOnceTaken, false, false, "", true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- what is not a regular file ----

enum class Odd { Fifo, Socket };

struct NotRegularCase {
    const char* name;
    Command command;
    Odd kind;
    bool after_hashes; // it takes the place of the file once the client hashed it
    bool press_stop;   // Stop is pressed while the command is at it
};

void make_odd(Odd kind, const std::string& path) {
    if (kind == Odd::Fifo) {
        hvtest::make_fifo(path);
    } else {
        hvtest::make_socket(path);
    }
}

class NotRegularTest : public EitherUploadTest, public ::testing::WithParamInterface<NotRegularCase> {};

// A FIFO, a socket or a device is never opened to wait for a writer or read:
// the command ends at once with a text that names it, whether it was there
// from the start or took the file's place after its hash, and a Stop pressed
// meanwhile has nothing to wait for.
TEST_P(NotRegularTest, OnlyRegularFilesAreRead) {
    const NotRegularCase& c = GetParam();
    const std::string path = local("odd");
    if (c.after_hashes) {
        write_file(path, "regular at first");
        after_hashes(c.command, [&] {
            std::filesystem::remove(path);
            make_odd(c.kind, path);
        });
    } else {
        make_odd(c.kind, path);
    }
    name_file(c.command, "odd");
    hvclib::StopFlag stop;

    auto running = std::async(std::launch::async, [&] { return run(c.command, "odd", stop); });
    if (c.press_stop) {
        // Until the command is at the file, or has ended.
        const hvtransfer::LogRecord at_it{"info", target_of(c.command), "calculating file hash --> " + path};
        while (running.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               !logs->contains(at_it))
            std::this_thread::yield();
        stop.set();
    }
    if (!hvtest::ends_without_a_writer(running, path)) ADD_FAILURE() << "the command waits at " << path;
    auto result = running.get();

    const std::string text = path + " -- not a regular file";
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, text);
    EXPECT_TRUE(logs->contains({"warning", target_of(c.command), text}));
    EXPECT_EQ(bodies_received(c.command), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotRegularTest,
    ::testing::Values(NotRegularCase{"submit_fifo", Command::Submit, Odd::Fifo, false, false},
                      NotRegularCase{"shelve_fifo", Command::Shelve, Odd::Fifo, false, false},
                      NotRegularCase{"submit_socket", Command::Submit, Odd::Socket, false, false},
                      NotRegularCase{"shelve_socket", Command::Shelve, Odd::Socket, false, false},
                      NotRegularCase{"submit_fifo_after_the_hashes", Command::Submit, Odd::Fifo, true, false},
                      NotRegularCase{"shelve_fifo_after_the_hashes", Command::Shelve, Odd::Fifo, true, false},
                      NotRegularCase{"submit_fifo_and_stop", Command::Submit, Odd::Fifo, false, true},
                      NotRegularCase{"shelve_fifo_and_stop", Command::Shelve, Odd::Fifo, false, true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Stop inside one large file ----

// The reads of a submit or shelve of one file: its hash, its body, and the
// second look at it once the body went.
enum class Phase { Hash, Body, SecondLook };

struct StopCase {
    const char* name;
    Command command;
    Phase phase;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopInsideTest : public EitherUploadTest, public ::testing::WithParamInterface<StopCase> {};

// Stop pressed while the command reads one large file, in any of its reads,
// ends the command with "get stop signal" within a read of the file, not at
// its end; nothing is submitted, shelved or made read-only.
TEST_P(StopInsideTest, StopEndsTheReadsOfALargeFile) {
    const StopCase& c = GetParam();
    constexpr std::uint64_t size = hvtest::stop_test_file_size;
    constexpr std::uint64_t into = hvtest::stop_pressed_into;
    constexpr std::uint64_t after_stop = hvtest::read_after_stop_at_most;
    hvtest::make_sparse_file(local("large.bin"), size);
    name_file(c.command, "large.bin");
    hvclib::StopFlag stop;
    const std::uint64_t start = hvtest::bytes_read_so_far();
    const std::uint64_t stop_at = start + static_cast<std::uint64_t>(c.phase) * size + into;

    auto running = std::async(std::launch::async, [&] { return run(c.command, "large.bin", stop); });
    const std::uint64_t at_stop = hvtest::press_once_read(running, stop_at, [&] { stop.set(); });
    auto result = running.get();
    const std::uint64_t at_end = hvtest::bytes_read_so_far();

    ASSERT_GE(at_stop, stop_at) << "the command ended before Stop";
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, "get stop signal");
    EXPECT_LT(at_end - at_stop, after_stop) << "the command read on after Stop";
    EXPECT_FALSE(readonly("large.bin"));
    EXPECT_EQ(server->file_contents("//depot/large.bin"), std::nullopt);
    EXPECT_TRUE(server->shelved_files(pending).empty());
}

INSTANTIATE_TEST_SUITE_P(Phases, StopInsideTest,
                         ::testing::Values(StopCase{"submit_hash", Command::Submit, Phase::Hash},
                                           StopCase{"submit_body", Command::Submit, Phase::Body},
                                           StopCase{"submit_second_look", Command::Submit, Phase::SecondLook},
                                           StopCase{"shelve_hash", Command::Shelve, Phase::Hash},
                                           StopCase{"shelve_body", Command::Shelve, Phase::Body},
                                           StopCase{"shelve_second_look", Command::Shelve,
                                                    Phase::SecondLook}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
