/*
 * Puts every client command that reads exactly one reply through the same scenarios: a wrong flag,
 * a success detail that does not parse, a server that closes, a server that stays silent, a
 * refused connection, and the test server's own answers. Each table entry pairs a call with its
 * command code, its success flag and, for commands that decode a record, the error text that the
 * detail "x" produces. decoded folds each typed result into "decoded" or its error, so every entry
 * fits one std::function returning a Result of string. Each test walks the whole table and uses
 * SCOPED_TRACE with the command's name, so a failure names the entry.
 */
#include "hvclib/src/change.hpp"
#include "hvclib/src/changelist.hpp"
#include "hvclib/src/erase.hpp"
#include "hvclib/src/find.hpp"
#include "hvclib/src/group.hpp"
#include "hvclib/src/history.hpp"
#include "hvclib/src/pending.hpp"
#include "hvclib/src/privilege.hpp"
#include "hvclib/src/user.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <functional>
#include <string>
#include <vector>

namespace {

using hvclib::command::ReplyTimeout;
using hvtest::Command;
using hvtest::Flag;
using hvtest::Reply;

// The CommandTest base supplies the test server, its address, the user, uid and workspace, and the
// request count used below.
class SingleReply : public hvclib::testing::CommandTest {};

// A command that reads exactly one reply, its success value summed up as a
// text: the reply text itself for the commands that return it, "decoded" for
// the ones that read a record from it.
struct SingleReplyCommand {
    std::string name;
    Command code;
    // The one reply flag that counts as success for this command. The flag test uses the other
    // success flag as one of its failing flags.
    Flag success;
    // Takes the fixture for the credentials, the address to connect to, and the reply timeout. The
    // tests pass nullopt for none, or 20 ms for the silent-server case.
    std::function<hvlib::Result<std::string>(SingleReply& t, const std::string& server, ReplyTimeout)> call;
    // What a success reply whose detail is "x" gives; none for the commands
    // that return the text.
    std::optional<std::string> bad_detail_error;
};

// Keeps the error unchanged and drops the decoded value, so the tests compare only the failure
// text or the word "decoded".
template <class T> hvlib::Result<std::string> decoded(const hvlib::Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return std::string("decoded");
}

// The JSON reader's message for the one-character text "x", which most decoding entries expect.
const std::string json_error =
    "syntax error while parsing value - invalid literal; last read: 'x' at line 1 column 1";

// Entries with nullopt return the reply text itself. Any other entry decodes the text and fails on
// "x" with its stored message.
std::vector<SingleReplyCommand> single_reply_commands() {
    using std::nullopt;
    return {
        {"new_workspace", Command::NewWorkspace, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::workspace::new_workspace(s, t.user(), t.uid(), "w", "/r", "m", "d", 0, r);
         },
         nullopt},
        {"delete_workspace", Command::DeleteWorkspace, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::workspace::delete_workspace(s, t.user(), t.uid(), "w", r);
         },
         nullopt},
        {"edit_workspace", Command::EditWorkspace, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::workspace::edit_workspace(s, t.user(), t.uid(), "w", "", "/r", "m", "d", 0, r);
         },
         nullopt},
        {"get_workspace", Command::GetWorkspace, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::workspace::get_workspace(s, t.user(), t.uid(), "w", r));
         },
         json_error},
        {"list_workspaces", Command::ListWorkspaces, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::workspace::list_workspaces(s, t.user(), t.uid(), 500, 0, false, r));
         },
         json_error},
        {"erase_paths", Command::Erase, Flag::Recv,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             // Erase is the one entry whose success flag is Recv rather than Ok, so the flag test
             // sends it Ok as a wrong flag.
             return decoded(hvclib::erase::erase_paths(s, t.user(), t.uid(), {"//a"}, "", r));
         },
         json_error},
        {"get_change_files", Command::ChangeFiles, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::changelist::get_change_files(s, t.user(), t.uid(), {1}, r));
         },
         json_error},
        {"new_pending", Command::NewPending, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             // new_pending's success detail is read as a number, so "x" fails with a digit-parsing
             // text rather than the JSON one.
             return decoded(hvclib::change::new_pending(s, t.user(), t.uid(), t.workspace(), "", r));
         },
         "invalid digit found in string"},
        {"update_description", Command::UpdateDescription, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(
                 hvclib::change::update_description(s, t.user(), t.uid(), t.workspace(), {1}, "d", r));
         },
         json_error},
        {"delete_pending", Command::DeletePending, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::change::delete_pending(s, t.user(), t.uid(), t.workspace(), {1}, r));
         },
         json_error},
        {"list_change_ids", Command::ListChangeIds, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::change::list_change_ids(s, t.user(), t.uid(), t.workspace(), 0, "", "",
                                                            "", 500, 0, false, r));
         },
         json_error},
        {"query_changes", Command::QueryChanges, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::change::query_changes(s, t.user(), t.uid(), {1}, r));
         },
         json_error},
        {"move_to_pending", Command::MoveToPending, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::pending::move_to_pending(s, t.user(), t.uid(), t.workspace(), {"//a"}, {},
                                                             1, "", r));
         },
         json_error},
        {"find_files", Command::Find, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(
                 hvclib::find::find_files(s, t.user(), t.uid(), "a", "//", false, "", 10, false, r));
         },
         json_error},
        {"get_file_history", Command::History, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::history::get_file_history(s, t.user(), t.uid(), t.workspace(), "//a", 10,
                                                              0, false, r));
         },
         json_error},
        {"add_user", Command::AddUser, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::user::add_user(s, t.user(), t.uid(), "u", nullopt, "p", nullopt, nullopt, nullopt,
                                           r);
         },
         nullopt},
        {"delete_user", Command::DeleteUser, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::user::delete_user(s, t.user(), t.uid(), "u", r);
         },
         nullopt},
        {"edit_user", Command::EditUser, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::user::edit_user(s, t.user(), t.uid(), "u", nullopt, nullopt, nullopt, nullopt,
                                            nullopt, "d", r);
         },
         nullopt},
        {"get_user", Command::GetUser, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::user::get_user(s, t.user(), t.uid(), "u", r));
         },
         json_error},
        {"list_users", Command::ListUsers, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::user::list_users(s, t.user(), t.uid(), r));
         },
         json_error},
        {"add_group", Command::AddGroup, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::group::add_group(s, t.user(), t.uid(), "g", nullopt, nullopt, nullopt, r);
         },
         nullopt},
        {"delete_group", Command::DeleteGroup, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::group::delete_group(s, t.user(), t.uid(), "g", r);
         },
         nullopt},
        {"edit_group", Command::EditGroup, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::group::edit_group(s, t.user(), t.uid(), "g", nullopt, "d", nullopt, r);
         },
         nullopt},
        {"get_group", Command::GetGroup, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::group::get_group(s, t.user(), t.uid(), "g", r));
         },
         json_error},
        {"list_groups", Command::ListGroups, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::group::list_groups(s, t.user(), t.uid(), r));
         },
         json_error},
        {"add_privilege", Command::AddPrivilege, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::privilege::add_privilege(s, t.user(), t.uid(), "g", "Read", "//a/", "", r);
         },
         nullopt},
        {"delete_privilege", Command::DeletePrivilege, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::privilege::delete_privilege(s, t.user(), t.uid(), 1, r);
         },
         nullopt},
        {"edit_privilege", Command::EditPrivilege, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return hvclib::privilege::edit_privilege(s, t.user(), t.uid(), 1, "g", "Read", "//a/", "", r);
         },
         nullopt},
        {"list_privileges", Command::ListPrivileges, Flag::Ok,
         [](SingleReply& t, const std::string& s, ReplyTimeout r) {
             return decoded(hvclib::privilege::list_privileges(s, t.user(), t.uid(), r));
         },
         json_error},
    };
}

// The server's texts reach the caller byte for byte.
const std::string server_text = "  no: \"//a\\b\"\n\tgone \xe4\xb8\xad ";

// For every command and every flag other than its success flag, the first reply's text must come
// back unchanged as the error.
TEST_F(SingleReply, AnyFlagButTheSuccessFlagFailsWithTheServersText) {
    for (const auto& c : single_reply_commands()) {
        // Ok for the Recv entry and Recv for the Ok entries: the success flag of another command
        // must fail here too.
        const Flag other_success = c.success == Flag::Ok ? Flag::Recv : Flag::Ok;
        for (const Flag flag : {Flag::Error, Flag::Warning, Flag::Info, other_success, Flag::Close,
                                Flag::Debug, Flag::Send, Flag::DialogError, Flag::DialogOk}) {
            // Editing a group takes a Warning for success; that has its own test.
            if (c.code == Command::EditGroup && flag == Flag::Warning) continue;
            SCOPED_TRACE(c.name + " answered " + std::to_string(static_cast<int>(flag)));
            // A success reply with the detail "second" follows the wrong flag. The expected error
            // is the first text, which shows the command stops reading at its first reply.
            server().reply_next_with({{flag, server_text}, {c.success, "second"}}, c.code);
            auto got = c.call(*this, address(), std::nullopt);
            // On an unexpected success the value is printed, which names what the command
            // returned.
            ASSERT_FALSE(got) << *got;
            EXPECT_EQ(got.error().detail, server_text);
        }
    }
}

// Decoding entries get "x" and must fail with their reader's text. Text entries get an empty
// detail, and an empty string must still be a success value.
TEST_F(SingleReply, ASuccessDetailThatDoesNotReadFailsWithTheReadersText) {
    for (const auto& c : single_reply_commands()) {
        SCOPED_TRACE(c.name);
        server().reply_next_with({{c.success, c.bad_detail_error ? "x" : ""}}, c.code);
        auto got = c.call(*this, address(), std::nullopt);
        if (c.bad_detail_error) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().detail, *c.bad_detail_error);
        } else {
            ASSERT_TRUE(got) << got.error().detail;
            EXPECT_EQ(*got, "") << "an empty text is a text";
        }
    }
}

// The server accepts the request and closes without a reply, so each command fails with the
// receive error.
TEST_F(SingleReply, AServerThatClosesWithoutAReplyFailsToFillTheBuffer) {
    for (const auto& c : single_reply_commands()) {
        SCOPED_TRACE(c.name);
        server().close_next_without_reply(c.code);
        auto got = c.call(*this, address(), std::nullopt);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, "failed to fill whole buffer");
    }
}

// Each command is given a 20 ms reply bound against a server that holds the request without
// answering.
TEST_F(SingleReply, ASilentServerFailsACallWithAReplyTimeout) {
    for (const auto& c : single_reply_commands()) {
        SCOPED_TRACE(c.name);
        server().stall_next_reply(c.code);
        auto got = c.call(*this, address(), std::chrono::milliseconds(20));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, "timed out waiting for the server");
    }
    // Each timed-out call must still close its connection, or the server would not go idle.
    EXPECT_TRUE(server().wait_until_idle()) << "every call closed its connection";
}

// Binding a listener and dropping it at the end of the block leaves an address with nothing
// listening, so every connect is refused.
TEST_F(SingleReply, ARefusedConnectionFailsWithTheSystemsText) {
    std::string nowhere;
    {
        auto listener = hvlib::platform::TcpListener::bind().value();
        nowhere = listener.address();
    }
    for (const auto& c : single_reply_commands()) {
        SCOPED_TRACE(c.name);
        auto got = c.call(*this, nowhere, std::nullopt);
        ASSERT_FALSE(got);
        // The operating system's own text is passed on unchanged.
        EXPECT_EQ(got.error().detail, "Connection refused (os error 111)");
    }
    // No command reached the test server, since all of them connected to the dead address.
    EXPECT_EQ(request_count(), 0u);
}

// No scripted reply here. Whatever the test server answers, the client's result must match the one
// reply recorded for that request.
TEST_F(SingleReply, TheServersAnswerIsReadOnTheRealServer) {
    // Every command against the test server's own answers: an Error for a
    // missing name or a missing right is passed on as it is.
    for (const auto& c : single_reply_commands()) {
        SCOPED_TRACE(c.name);
        auto got = c.call(*this, address(), std::nullopt);
        // Waits until the server has finished with the connection, so the recorded reply is
        // complete before it is read.
        server().wait_until_idle();
        const auto recorded = server().last_request(c.code);
        ASSERT_TRUE(recorded.has_value());
        const auto replies = recorded->reply_messages();
        // Every command in the table reads exactly one reply, so exactly one must be recorded.
        ASSERT_EQ(replies.size(), 1u);
        if (replies[0].flag == c.success) {
            ASSERT_TRUE(got) << got.error().detail;
            // Only the text-returning commands must hand back the detail itself. Decoding entries
            // give "decoded".
            if (!c.bad_detail_error) {
                EXPECT_EQ(*got, replies[0].detail);
            }
        } else {
            ASSERT_FALSE(got);
            // A non-success reply's text becomes the error unchanged, for example an Error for a
            // missing name or right.
            EXPECT_EQ(got.error().detail, replies[0].detail);
        }
    }
}

} // namespace
