/*
 * Tests the change, changelist and pending calls against the CommandTest server. The cases cover
 * creating, describing, listing, querying and deleting pending changes, listing submitted changes,
 * moving files into a pending, and reading a change's files. Scripted replies check how strictly
 * the client parses what the server returns: new_pending wants a bare decimal, and
 * update_description wants the numbers before the text.
 */
#include "hvclib/src/change.hpp"
#include "hvclib/src/changelist.hpp"
#include "hvclib/src/pending.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using hvtest::Command;
using hvtest::Flag;

class ChangeCommands : public hvclib::testing::CommandTest {};

TEST_F(ChangeCommands, PendingsAreCreatedDescribedListedReadAndDeleted) {
    auto first = hvclib::change::new_pending(address(), user(), uid(), workspace(), "one");
    auto second = hvclib::change::new_pending(address(), user(), uid(), workspace(), "two");
    ASSERT_TRUE(first) << first.error().detail;
    ASSERT_TRUE(second) << second.error().detail;
    EXPECT_NE(*first, *second);

    // The backslash must come back unchanged in both the reply and the later query.
    auto updated = hvclib::change::update_description(address(), user(), uid(), workspace(),
                                                      {*first, *second}, "both \\ now");
    ASSERT_TRUE(updated) << updated.error().detail;
    EXPECT_EQ(updated->first, (std::vector<std::int64_t>{*first, *second}));
    EXPECT_EQ(updated->second, "both \\ now");

    // The status argument 0 selects pendings; the next test passes 1 for submitted changes.
    auto ids = hvclib::change::list_change_ids(address(), user(), uid(), workspace(), 0, user(), workspace(),
                                               host(), 500, 0, false);
    ASSERT_TRUE(ids) << ids.error().detail;
    EXPECT_EQ(*ids, (std::vector<std::int64_t>{*first, *second}));

    auto infos = hvclib::change::query_changes(address(), user(), uid(), *ids);
    ASSERT_TRUE(infos) << infos.error().detail;
    ASSERT_EQ(infos->size(), 2u);
    EXPECT_EQ(infos->front().change, *first);
    EXPECT_EQ(infos->front().status, 0);
    EXPECT_EQ(infos->front().user, user());
    EXPECT_EQ(infos->front().workspace, workspace());
    EXPECT_EQ(infos->front().desc, "both \\ now");

    auto deleted = hvclib::change::delete_pending(address(), user(), uid(), workspace(), {*first});
    ASSERT_TRUE(deleted) << deleted.error().detail;
    EXPECT_EQ(*deleted, (std::vector<std::int64_t>{*first}));
    // Even with empty user, workspace and host filters, only the remaining pending is listed.
    ids =
        hvclib::change::list_change_ids(address(), user(), uid(), workspace(), 0, "", "", "", 500, 0, false);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::int64_t>{*second}));
}

TEST_F(ChangeCommands, SubmittedChangesAreListedWithStatusOne) {
    const auto a = server().submit_file("//depot/a.txt", "a");
    const auto b = server().submit_file("//depot/b.txt", "b");
    auto ids =
        hvclib::change::list_change_ids(address(), user(), uid(), workspace(), 1, "", "", "", 500, 0, true);
    ASSERT_TRUE(ids) << ids.error().detail;
    // In this listing the later submit comes first.
    EXPECT_EQ(*ids, (std::vector<std::int64_t>{b, a}));
}

TEST_F(ChangeCommands, TheNewPendingsNumberIsAPlainDecimal) {
    struct Case {
        std::string detail;
        std::optional<std::int64_t> number;
        std::string error;
    };
    // A sign is accepted, but surrounding spaces or quotes are refused. A 20-digit value is
    // refused because it exceeds the int64 range of about 9.22e18.
    const std::vector<Case> cases = {
        {"17", 17, ""},
        {"+17", 17, ""},
        {"-1", -1, ""},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"17 ", std::nullopt, "invalid digit found in string"},
        {" 17", std::nullopt, "invalid digit found in string"},
        {"\"17\"", std::nullopt, "invalid digit found in string"},
        {"99999999999999999999", std::nullopt, "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        // Each case scripts exactly one reply, consumed by the single new_pending call that
        // follows.
        server().reply_next_with({{Flag::Ok, c.detail}}, Command::NewPending);
        auto got = hvclib::change::new_pending(address(), user(), uid(), workspace(), "");
        if (c.number) {
            ASSERT_TRUE(got) << c.detail << ": " << got.error().detail;
            EXPECT_EQ(*got, *c.number);
        } else {
            ASSERT_FALSE(got) << c.detail;
            EXPECT_EQ(got.error().detail, c.error) << c.detail;
        }
    }
}

TEST_F(ChangeCommands, UpdatedDescriptionIsReadAsNumbersThenText) {
    // The text comes first here, so parsing fails at column 7, where the string "desc" ends.
    server().reply_next_with({{Flag::Ok, R"(["desc",[1]])"}}, Command::UpdateDescription);
    auto got = hvclib::change::update_description(address(), user(), uid(), workspace(), {1}, "desc");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "invalid type: string \"desc\", expected a sequence at line 1 column 7");
}

TEST_F(ChangeCommands, FilesMoveIntoAPendingAndChangesListTheirFiles) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto target = server().add_pending(user(), workspace(), "target");
    auto moved =
        hvclib::pending::move_to_pending(address(), user(), uid(), workspace(),
                                         {"//depot/a.txt", local("//depot/b.txt").string()}, {}, target, "");
    ASSERT_TRUE(moved) << moved.error().detail;
    EXPECT_EQ(moved->new_pending, target);
    EXPECT_EQ(moved->arc_file_list, (std::vector<std::string>{"//depot/a.txt", "//depot/b.txt"}));

    auto files = hvclib::changelist::get_change_files(address(), user(), uid(), {target});
    ASSERT_TRUE(files) << files.error().detail;
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().change, target);
    ASSERT_EQ(files->front().change_file_list.size(), 2u);
    EXPECT_EQ(files->front().change_file_list[0].arc_file, "//depot/a.txt");
    // Files of submitted changes moved into a pending are opened for edit.
    EXPECT_EQ(files->front().change_file_list[0].op, "edit");
}

TEST_F(ChangeCommands, ChangeFilesOfNothingIsAnEmptyList) {
    auto files = hvclib::changelist::get_change_files(address(), user(), uid(), {});
    ASSERT_TRUE(files) << files.error().detail;
    EXPECT_TRUE(files->empty());
    // Even an empty list sends a request, with an empty change_list.
    expect_request(Command::ChangeFiles, R"({"user":"alice","host":"@host","uid":"@uid","change_list":[]})");
}

} // namespace
