/*
 * Drives the workspace commands (create, get, edit, list and delete) against the test server that
 * CommandTest provides, and checks the result text or record each one returns. listed_names
 * collects just the names from a listing so tests can compare them as a list. reply_next_with
 * makes the server send a chosen reply to the next command of one kind, which lets tests feed odd
 * replies to the reader.
 */
#include "hvclib/src/workspace.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hvtest::Command;
using hvtest::Flag;

class WorkspaceCommands : public hvclib::testing::CommandTest {
  protected:
    // EXPECT rather than ASSERT, so a failed listing is reported and yields an empty list instead
    // of ending the test inside the helper.
    [[nodiscard]] std::vector<std::string> listed_names() {
        auto listed = hvclib::workspace::list_workspaces(address(), user(), uid(), 500, 0, false);
        EXPECT_TRUE(listed) << listed.error().detail;
        std::vector<std::string> names;
        if (listed) {
            for (const auto& w : *listed)
                names.push_back(w.name);
        }
        return names;
    }
};

TEST_F(WorkspaceCommands, CreateReadEditListAndDelete) {
    // The root is given without a trailing slash; the get below shows that it is stored with one.
    auto created = hvclib::workspace::new_workspace(address(), user(), uid(), "second", "/tmp/second",
                                                    "//a/ --> ./a", "d", 0);
    ASSERT_TRUE(created) << created.error().detail;
    EXPECT_EQ(*created, "workspace second created");

    auto item = hvclib::workspace::get_workspace(address(), user(), uid(), "second");
    ASSERT_TRUE(item) << item.error().detail;
    EXPECT_EQ(item->name, "second");
    EXPECT_EQ(item->root, "/tmp/second/");
    EXPECT_EQ(item->mapping, "//a/ --> ./a");
    EXPECT_EQ(item->description, "d");
    EXPECT_EQ(item->user, user());

    // The reply names the workspace by its old name, "second", even though it is renamed to
    // "third".
    auto edited = hvclib::workspace::edit_workspace(address(), user(), uid(), "second", "third", "/tmp/third",
                                                    "//b/ --> ./b", "e", 1);
    ASSERT_TRUE(edited) << edited.error().detail;
    EXPECT_EQ(*edited, "workspace second updated");
    // The fixture's own workspace is always listed alongside the ones a test makes.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{workspace(), "third"}));

    auto gone = hvclib::workspace::get_workspace(address(), user(), uid(), "second");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().detail, "workspace second not found");

    auto deleted = hvclib::workspace::delete_workspace(address(), user(), uid(), "third");
    ASSERT_TRUE(deleted) << deleted.error().detail;
    EXPECT_EQ(*deleted, "workspace third deleted");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{workspace()}));
}

TEST_F(WorkspaceCommands, ListingPassesItsPageArgumentsOn) {
    for (const char* name : {"w2", "w3", "w4"}) {
        ASSERT_TRUE(hvclib::workspace::new_workspace(address(), user(), uid(), name, "/tmp/x", "", "", 0));
    }
    // With the fixture's workspace there are four; the expected w3, w2 is a page of two after one
    // is skipped, in reverse order of creation.
    auto page = hvclib::workspace::list_workspaces(address(), user(), uid(), 2, 1, true);
    ASSERT_TRUE(page) << page.error().detail;
    std::vector<std::string> names;
    for (const auto& w : *page)
        names.push_back(w.name);
    EXPECT_EQ(names, (std::vector<std::string>{"w3", "w2"}));
}

TEST_F(WorkspaceCommands, AnEmptyListIsAnEmptyResult) {
    // An Ok reply with an empty JSON array must give an empty list, not a failure.
    server().reply_next_with({{Flag::Ok, "[]"}}, Command::ListWorkspaces);
    auto listed = hvclib::workspace::list_workspaces(address(), user(), uid(), 500, 0, false);
    ASSERT_TRUE(listed) << listed.error().detail;
    EXPECT_TRUE(listed->empty());
}

TEST_F(WorkspaceCommands, AReplyThatIsNotAWorkspaceFailsWithTheReadersText) {
    struct Case {
        std::string detail;
        std::string error;
    };
    // Each reply is parsed as a WorkspaceItem, and the reader's error text, with line and column,
    // is expected to come through unchanged.
    const std::vector<Case> cases = {
        {"[1]", "invalid length 1, expected struct WorkspaceItem with 9 elements at line 1 column 3"},
        {"{\"id\":1}", "missing field `name` at line 1 column 8"},
        {"\"ws\"", "invalid type: string \"ws\", expected struct WorkspaceItem at line 1 column 4"},
    };
    for (const auto& c : cases) {
        server().reply_next_with({{Flag::Ok, c.detail}}, Command::GetWorkspace);
        auto got = hvclib::workspace::get_workspace(address(), user(), uid(), workspace());
        ASSERT_FALSE(got) << c.detail;
        EXPECT_EQ(got.error().detail, c.error);
    }
}

} // namespace
