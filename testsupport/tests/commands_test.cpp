// What the server's commands do to its repository, driven over a raw socket.

#include "testsupport/tests/seeded_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using hvtest::Command;
using rawtest::Envelope;
using rawtest::kRoot;
using Json = nlohmann::json;

// One reply a test wants, compared field by field with an Envelope's mf and detail.
struct Expected {
    std::string mf;
    std::string detail;
};

class Commands : public rawtest::SeededServer {
  protected:
    // The count is asserted first so the loop never indexes past the end of got; each mismatch is
    // tagged with its index through the streamed i.
    static void expect_replies(const std::vector<Envelope>& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].mf, want[i].mf) << i;
            EXPECT_EQ(got[i].detail, want[i].detail) << i;
        }
    }

    // paths is raw JSON spliced in unquoted, and the workspace follows the user: alice gets
    // alice_ws and any other name gets demo_ws. For example, file_op("demo", -1,
    // R"(["//depot/x"])") gives head() followed by
    // ,"workspace":"demo_ws","pending":-1,"path_list":["//depot/x"],"rgx":""}.
    std::string file_op(const std::string& user, std::int64_t pending, const std::string& paths) const {
        return head(user) + R"(,"workspace":")" + (user == "alice" ? "alice_ws" : "demo_ws") +
               R"(","pending":)" + std::to_string(pending) + R"(,"path_list":)" + paths + R"(,"rgx":""})";
    }

    // Always sends as demo in demo_ws, with paging fixed at 500 entries from offset 0 in ascending
    // order. changes is spliced in as raw JSON, while desc and query_user go inside quotes
    // unescaped, so they must not contain quote characters.
    std::string change_request(const std::string& changes, const std::string& desc, std::int64_t status,
                               const std::string& query_user) const {
        return head() + R"(,"workspace":"demo_ws","change_list":)" + changes + R"(,"desc":")" + desc +
               R"(","status":)" + std::to_string(status) + R"(,"query_user":")" + query_user +
               R"(","query_workspace":"","query_host":"","max_number":500,"offset":0,"descending":false})";
    }

    // The pending the sample repository gives demo (README.md opened, shelved).
    std::int64_t demo_pending() const {
        // Scans the repository through inspect and returns the number of the first pending change
        // owned by demo that the iteration meets, or 0 when there is none.
        return server->inspect([](const hvtest::Repository& r) {
            for (const auto& [n, c] : r.changes) {
                if (c.status == hvtest::ChangeStatus::Pending && c.user == "demo") return n;
            }
            // Giving the zero an explicit std::int64_t type keeps both lambda returns deducing the
            // same type.
            return std::int64_t{0};
        });
    }
};

TEST_F(Commands, AddOpensNewFilesInANewPendingAndWarnsAboutTheRest) {
    // Four paths: a new file, one that already exists on the server, the new file a second time,
    // and a path without the //depot/ form. The duplicate produces neither a warning nor a second
    // entry, which is why exactly three replies are expected.
    auto replies = conversation(
        0x01, head() + R"(,"workspace":"demo_ws","pending":-1,"arc_file_list":)"
                       R"(["//depot/new.txt","//depot/README.md","//depot/new.txt","x/y"],"rgx":""})");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].detail, "//depot/README.md -- already exists on server");
    EXPECT_EQ(replies[1].detail, "x/y -- not an arc file path");
    EXPECT_EQ(replies[2].mf, "Ok");
    Json info = Json::parse(replies[2].detail);
    EXPECT_EQ(info["arc_file_list"], Json::array({"//depot/new.txt"}));
    // The pending number comes from the Ok detail, and that pending must hold exactly one open,
    // marked add.
    EXPECT_EQ(server->opened_files(info["pending"].get<std::int64_t>()),
              (std::map<std::string, std::string>{{"//depot/new.txt", "add"}}));

    // Asking again for the same file gives a warning that names the pending from the first call
    // (dump() renders the number as decimal text). Because nothing was added, the reply ends in
    // Error instead of Ok.
    expect_replies(
        conversation(
            0x01,
            head() + R"(,"workspace":"demo_ws","pending":-1,"arc_file_list":["//depot/new.txt"],"rgx":""})"),
        {{"Warning", "//depot/new.txt -- already opened in pending " + info["pending"].dump()},
         {"Error", "no file was added"}});
}

TEST_F(Commands, DeleteDescribesTheLocalCopyAndEditRespectsOtherOpensAndLocks) {
    const std::string guide = "//depot/docs/guide.txt";
    // Records that demo_ws holds version 3 with modification time 777, and the delete reply has to
    // echo that time back.
    server->set_have("demo_ws", guide, 3, 777);
    // The file is named by its local path under kRoot rather than by its depot path, and the reply
    // maps it back to //depot/docs/guide.txt.
    auto deleted =
        conversation(0x08, file_op("demo", -1, R"([")" + std::string(kRoot) + R"(/depot/docs/guide.txt"])"));
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].mf, "Ok");
    // In this reply the Ok comes first and the Recv carrying the JSON comes second.
    EXPECT_EQ(deleted[1].mf, "Recv");
    Json info = Json::parse(deleted[1].detail);
    std::int64_t pending = info["pending"].get<std::int64_t>();
    EXPECT_EQ(info["delete_item_list"],
              Json::parse(R"([{"arc_file":"//depot/docs/guide.txt","client_file":")" + std::string(kRoot) +
                          R"(/depot/docs/guide.txt","mod_time":777}])"));
    // at() throws when guide is not opened in that pending, which fails the test.
    EXPECT_EQ(server->opened_files(pending).at(guide), "delete");

    struct Case {
        const char* name;
        std::string json;
        std::vector<Expected> replies;
    };
    // Each case asks with code 0x09 for one file that must be refused, and each expects one
    // warning followed by the final error. The lock case reads the lock's pending number from the
    // server while the table is being built.
    const Case cases[] = {
        {"opened for another operation",
         file_op("demo", -1, R"(["//depot/docs/guide.txt"])"),
         {{"Warning", guide + " -- already opened for delete in pending " + std::to_string(pending)},
          {"Error", "no file was opened for edit"}}},
        {"locked by another user",
         file_op("demo", -1, R"(["//depot/src/util/strings.hpp"])"),
         {{"Warning", "//depot/src/util/strings.hpp -- locked by alice@testhost (alice_ws, pending " +
                          std::to_string(server->lock_of("//depot/src/util/strings.hpp")->pending) + ")"},
          {"Error", "no file was opened for edit"}}},
        {"deleted on the server",
         file_op("demo", -1, R"(["//depot/old/legacy.txt"])"),
         {{"Warning", "//depot/old/legacy.txt -- no such file on server"},
          {"Error", "no file was opened for edit"}}},
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        expect_replies(conversation(0x09, c.json), c.replies);
    }

    // README.md is open in demo's seeded pending, yet alice's request succeeds: unlike the lock
    // case above, an open held by another user does not block her.
    auto edited = conversation(0x09, file_op("alice", -1, R"(["//depot/README.md"])"));
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(Json::parse(edited[1].detail)["arc_file_list"], Json::array({"//depot/README.md"}));
}

TEST_F(Commands, LockNeedsAnOpenFileAndUnlockReleasesOnlyOwnLocks) {
    const std::string main_cpp = "//depot/src/main.cpp";
    // This request body is reused for both lock attempts, with an empty pending_list.
    std::string lock =
        head() + R"(,"workspace":"demo_ws","path_list":["//depot/src/main.cpp"],"pending_list":[],"rgx":""})";
    // main.cpp is not opened yet, so the reply is a warning followed by Ok with an empty array.
    // Here the server answers Ok even though nothing was locked.
    expect_replies(conversation(0x14, lock),
                   {{"Warning", main_cpp + " -- not opened in a pending, can't lock"}, {"Ok", "[]"}});

    // Opens main.cpp directly in a fresh pending, bypassing the socket.
    std::int64_t pending = server->add_pending("demo", "demo_ws");
    server->open_file(pending, main_cpp);
    expect_replies(conversation(0x14, lock), {{"Ok", R"(["//depot/src/main.cpp"])"}});
    // The lock is recorded against the pending that holds the open.
    EXPECT_EQ(server->lock_of(main_cpp)->pending, pending);

    // Unlocks with force false over two paths: strings.hpp, which alice holds, and main.cpp, which
    // demo holds.
    auto unlocked = conversation(
        0x27, head() +
                  R"(,"workspace":"demo_ws","force":false,"path_list":)"
                  R"(["//depot/src/util/strings.hpp","//depot/src/main.cpp"],"pending_list":[],"rgx":""})");
    ASSERT_EQ(unlocked.size(), 2u);
    EXPECT_EQ(unlocked[0].mf, "Warning");
    // Only the prefix is checked; the remainder carries alice's workspace and pending number.
    EXPECT_TRUE(unlocked[0].detail.starts_with("//depot/src/util/strings.hpp -- locked by alice"))
        << unlocked[0].detail;
    EXPECT_EQ(unlocked[1].detail, R"(["//depot/src/main.cpp"])");
    EXPECT_FALSE(server->lock_of(main_cpp).has_value());
    EXPECT_TRUE(server->lock_of("//depot/src/util/strings.hpp").has_value());
}

TEST_F(Commands, RevertAnswersPairsAndClosesTheOpens) {
    // The number is read first so the repository checks after the revert look at demo's seeded
    // pending.
    std::int64_t pending = demo_pending();
    // The Ok detail pairs each reverted file with the operation it was opened for. main.cpp, which
    // is not opened, gets a warning ahead of it.
    expect_replies(
        conversation(0x1f,
                     head() +
                         R"(,"workspace":"demo_ws","path_list":["//depot/README.md","//depot/src/main.cpp"],)"
                         R"("pending_list":[],"rgx":"","unchanged":false})"),
        {{"Warning", "//depot/src/main.cpp -- not opened"}, {"Ok", R"([["//depot/README.md","edit"]])"}});
    EXPECT_TRUE(server->opened_files(pending).empty());
    EXPECT_EQ(server->shelved_files(pending).size(), 1u) << "reverting leaves the shelf alone";
}

TEST_F(Commands, HistoryPagesVersionsAndFindLooksAtNamesBelowAFolder) {
    // Asks for at most two versions, newest first, starting at offset 0, so versions 3 and 2 of
    // guide.txt are expected.
    auto history = conversation(0x11, head() + R"(,"workspace":"demo_ws","file":"//depot/docs/guide.txt",)"
                                               R"("max_number":2,"offset":0,"descending":true})");
    ASSERT_EQ(history.size(), 1u);
    Json info = Json::parse(history[0].detail);
    ASSERT_EQ(info["history_version"].size(), 2u);
    EXPECT_EQ(info["history_version"][0]["version"], 3);
    EXPECT_EQ(info["history_version"][0]["desc"], "more steps");
    EXPECT_EQ(info["history_version"][0]["submitted_user"], "alice");
    EXPECT_EQ(info["history_version"][1]["version"], 2);
    // Each version entry has exactly nine fields, so adding or dropping a field fails here.
    EXPECT_EQ(info["history_version"][0].size(), 9u);

    for (bool deleted : {false, true}) {
        // "LEG" matches legacy.txt despite the difference in case, but only when include_deleted
        // is true, because the latest version of that file is deleted. A max_number of 0 still
        // returns the match.
        auto found = conversation(0x0b, head() + R"(,"name":"LEG","path":"//depot/","include_deleted":)" +
                                            (deleted ? "true" : "false") +
                                            R"(,"rgx":"","max_number":0,"descending":false})");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].detail,
                  deleted ? R"([{"path":"//depot/old/legacy.txt","latest_is_deleted":true}])" : "[]");
    }
}

TEST_F(Commands, ListingGivesFoldersOrFilesOfEachPath) {
    struct Case {
        const char* flags;
        std::string detail;
    };
    // Folder listings hide old/ unless indel is set, and add nested folders such as src/util/ only
    // when recur is set. With ls_dir false the listing shows the files directly under the path.
    // Each reply is one Recv holding [path, entries] pairs.
    const Case cases[] = {
        {R"("ls_dir":true,"recur":false,"indel":false)",
         R"([["//depot/",["//depot/assets/","//depot/docs/","//depot/src/"]]])"},
        {R"("ls_dir":true,"recur":false,"indel":true)",
         R"([["//depot/",["//depot/assets/","//depot/docs/","//depot/old/","//depot/src/"]]])"},
        {R"("ls_dir":true,"recur":true,"indel":false)",
         R"([["//depot/",["//depot/assets/","//depot/docs/","//depot/src/","//depot/src/util/"]]])"},
        {R"("ls_dir":false,"recur":false,"indel":false)", R"([["//depot/",["//depot/README.md"]]])"},
    };
    for (const Case& c : cases) {
        expect_replies(conversation(0x17, head() + R"(,"workspace":"demo_ws","path_list":["//depot/"],)" +
                                              c.flags + R"(,"rgx":""})"),
                       {{"Recv", c.detail}});
    }
}

TEST_F(Commands, ChangeListsAreCreatedListedDescribedAndDeleted) {
    // Status 0 with an empty change list creates a pending, and the reply detail is just its
    // number.
    auto created = conversation(0x02, change_request("[]", "fresh", 0, ""));
    ASSERT_EQ(created.size(), 1u);
    std::string number = created[0].detail;
    ASSERT_FALSE(number.empty());
    // find_first_not_of returns npos only when every character is a digit.
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);

    // Demo's status-0 listing returns the seeded pending followed by the new one, in that order.
    // Alice's status-1 listing returns two entries.
    auto ids = Json::parse(conversation(0x05, change_request("[]", "", 0, "demo"))[0].detail);
    EXPECT_EQ(ids, Json::array({demo_pending(), std::stoll(number)}));
    auto submitted = Json::parse(conversation(0x05, change_request("[]", "", 1, "alice"))[0].detail);
    EXPECT_EQ(submitted.size(), 2u);

    // The update echoes the changed numbers and the new description as [[number],"renamed"].
    expect_replies(conversation(0x03, change_request("[" + number + "]", "renamed", 0, "")),
                   {{"Ok", "[[" + number + "],\"renamed\"]"}});
    auto info = Json::parse(conversation(0x06, change_request("[" + number + "]", "", 0, ""))[0].detail);
    EXPECT_EQ(info[0]["desc"], "renamed");
    // An empty pending is deleted and its number echoed. Demo's seeded pending is refused because
    // README.md is still open there.
    expect_replies(conversation(0x04, change_request("[" + number + "]", "", 0, "")),
                   {{"Ok", "[" + number + "]"}});
    expect_replies(conversation(0x04, change_request("[" + std::to_string(demo_pending()) + "]", "", 0, "")),
                   {{"Error", "pending " + std::to_string(demo_pending()) + " still has opened files"}});
}

TEST_F(Commands, FilesMoveBetweenPendingsAndPendingsListTheirFiles) {
    // new_pending -1 moves README.md into a pending created for it; the reply names that pending,
    // and the file leaves demo's seeded pending.
    auto moved = conversation(
        0x18, head() + R"(,"workspace":"demo_ws","pendinglist":[],"path_list":["//depot/README.md"],)"
                       R"("new_pending":-1,"rgx":""})");
    ASSERT_EQ(moved.size(), 1u);
    Json info = Json::parse(moved[0].detail);
    EXPECT_EQ(info["arc_file_list"], Json::array({"//depot/README.md"}));
    // dump() gives the number as digits ready to splice into the next request.
    std::string target = info["new_pending"].dump();
    EXPECT_TRUE(server->opened_files(demo_pending()).empty());
    auto listed = Json::parse(conversation(0x19, head() + R"(,"pending_list":[)" + target + "]}")[0].detail);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["file_list"], Json::array({"//depot/README.md"}));
    // Each listed pending carries exactly seven fields.
    EXPECT_EQ(listed[0].size(), 7u);
}

TEST_F(Commands, AdministrationNeedsTheAdminGroupAndOwnPasswordsTheOldOne) {
    // The same user record is sent by both accounts; null fields are left unset.
    std::string add_user =
        R"(,"username":"bob","fullname":"Bob","passwd":"pw","new_passwd":null,"groups":"dev","email":null,"desc":null})";
    // alice's request is refused with the exact kNotAdmin text, while demo's request succeeds.
    expect_replies(conversation(0x29, head("alice") + add_user), {{"Error", std::string(hvtest::kNotAdmin)}});
    expect_replies(conversation(0x29, head() + add_user), {{"Ok", "user bob added"}});
    // alice may read bob's record. group holds the groups string given when bob was added, and the
    // user field is expected to read demo.
    auto bob = Json::parse(
        conversation(0x2c, head("alice") + R"(,"username":"bob","fullname":null,"passwd":null,)"
                                           R"("new_passwd":null,"groups":null,"email":null,"desc":null})")[0]
            .detail);
    EXPECT_EQ(bob["group"], "dev");
    EXPECT_EQ(bob["user"], "demo");

    // Changing her own password requires alice to send the old one, and the seeded old password is
    // "alice".
    auto change_password = [&](const std::string& old) {
        return conversation(0x2b, head("alice") + R"(,"username":"alice","fullname":null,"passwd":")" + old +
                                      R"(","new_passwd":"n3w","groups":null,"email":null,"desc":null})");
    };
    expect_replies(change_password("wrong"), {{"Error", "old password is wrong"}});
    expect_replies(change_password("alice"), {{"Ok", "user alice updated"}});
    // Logging in with the new password shows that the update took effect.
    auto login = conversation(0x15, R"({"user":"alice","host":"h","uid":"","passwd":"n3w"})");
    EXPECT_EQ(login[0].mf, "Ok");

    // A group update with every field null changes nothing and only warns.
    expect_replies(
        conversation(0x0e, head() + R"(,"grp_name":"dev","email":null,"desc":null,"groups":null})"),
        {{"Warning", "nothing to change for group dev"}});
    // A permission name the server does not know is rejected with an error.
    expect_replies(
        conversation(
            0x1a,
            head() + R"(,"id":-1,"group_name":"dev","permission":"Writer","path":"//depot/","comment":""})"),
        {{"Error", "invalid permission Writer"}});
    // The listing with empty filters is sent by alice, and two entries are expected.
    EXPECT_EQ(
        Json::parse(
            conversation(0x1e, head("alice") +
                                   R"(,"id":-1,"group_name":"","permission":"","path":"","comment":""})")[0]
                .detail)
            .size(),
        2u);
}

TEST_F(Commands, EraseRemovesFilesThatNoPendingHolds) {
    // Erasing the old/ folder removes legacy.txt, but README.md, which demo's pending holds open,
    // is reported as unable to be deleted.
    expect_replies(
        conversation(0x0a, head() + R"(,"arc_path_list":["//depot/old/","//depot/README.md"],"rgx":""})"),
        {{"Recv", R"({"process_erasing_path_list":["//depot/old/legacy.txt"],)"
                  R"("unable_to_deleted_file_list":["//depot/README.md"]})"}});
    // A latest version of 0 means the file is gone, while README.md keeps version 1.
    EXPECT_EQ(server->latest_version("//depot/old/legacy.txt"), 0);
    EXPECT_EQ(server->latest_version("//depot/README.md"), 1);
}

} // namespace
