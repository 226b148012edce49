/*
 * Checks that each hvclib client command sends the right command code and JSON record to the test
 * server. Each case pairs one call into a client function with the command it must send and the
 * full record the server must receive. The single test runs the cases in list order, making each
 * call and checking its request before the next case starts. The expected records pin down which
 * inputs are trimmed or have backslashes turned into slashes, which go through untouched, and what
 * a command sends for the fields it does not use.
 */
#include "hvclib/src/change.hpp"
#include "hvclib/src/changelist.hpp"
#include "hvclib/src/erase.hpp"
#include "hvclib/src/find.hpp"
#include "hvclib/src/group.hpp"
#include "hvclib/src/history.hpp"
#include "hvclib/src/lock.hpp"
#include "hvclib/src/ls.hpp"
#include "hvclib/src/pending.hpp"
#include "hvclib/src/privilege.hpp"
#include "hvclib/src/status.hpp"
#include "hvclib/src/user.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/tests/command_test_support.hpp"

#include <functional>
#include <string>
#include <vector>

namespace {

using hvtest::Command;

// Adds nothing to CommandTest. It names the test, and it is the type that each case's call takes,
// so the lambdas reach the fixture's address(), user(), uid(), workspace(), admin and admin_uid()
// through it. Admin-only commands use admin and admin_uid(), so their records show "boss" and
// "@admin_uid" instead of "alice" and "@uid".
class RequestBytes : public hvclib::testing::CommandTest {};

// One command call and the request it must put on the wire, header bytes and
// JSON text, as the server received it. "@host", "@uid" and "@admin_uid" stand
// for the local host name and the tickets.
struct RequestCase {
    // SCOPED_TRACE shows this text on any failure in its case. All cases run inside one test, so
    // this is the only way a failure says which call went wrong; names should therefore stay
    // distinct.
    std::string name;
    // The command the request header must carry. Erase, EditUser and AddGroup each appear in two
    // cases, which differ only in their inputs and so in the expected record.
    Command code;
    // Makes one client call with the fixture's server address and credentials and discards the
    // result, so the server's reply plays no part in the check. Only what the call sent is
    // compared.
    std::function<void(RequestBytes&)> call;
    // The expected record, written out in full. Besides the call's inputs, it fixes what a command
    // sends for fields it leaves unset: max_number 500, offset 0 and descending false for
    // workspaces and change lists; lock 0 for workspaces; id -1 for privileges; empty texts or
    // null elsewhere.
    std::string json;
};

TEST_F(RequestBytes, EveryCommandSendsItsHeaderAndRecord) {
    using std::nullopt;
    const std::vector<RequestCase> cases = {
        // Workspaces: the fixed fields of each command, trimming and slashes in
        // the names and the root, mapping and description unchanged.
        {"new_workspace", Command::NewWorkspace,
         [](RequestBytes& t) {
             (void)hvclib::workspace::new_workspace(t.address(), " alice ", t.uid(), " w\\x ", "C:\\ws\\",
                                                    "//a/ --> ./a\n-//a/b", " d\\ ", 1);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","name":"w/x","new_name":"","root":"C:/ws",)"
         R"("mapping":"//a/ --> ./a\n-//a/b","desc":" d\\ ","lock":1,"max_number":500,"offset":0,"descending":false})"},
        {"delete_workspace", Command::DeleteWorkspace,
         [](RequestBytes& t) {
             (void)hvclib::workspace::delete_workspace(t.address(), t.user(), t.uid(), "ws9");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","name":"ws9","new_name":"","root":"","mapping":"",)"
         R"("desc":"","lock":0,"max_number":500,"offset":0,"descending":false})"},
        {"edit_workspace", Command::EditWorkspace,
         [](RequestBytes& t) {
             (void)hvclib::workspace::edit_workspace(t.address(), t.user(), t.uid(), "alice_ws", " new ",
                                                     "/r///", "m", "d", -3);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","name":"alice_ws","new_name":"new","root":"/r",)"
         R"("mapping":"m","desc":"d","lock":-3,"max_number":500,"offset":0,"descending":false})"},
        {"get_workspace", Command::GetWorkspace,
         [](RequestBytes& t) {
             (void)hvclib::workspace::get_workspace(t.address(), t.user(), t.uid(), "alice_ws");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","name":"alice_ws","new_name":"","root":"","mapping":"",)"
         R"("desc":"","lock":0,"max_number":500,"offset":0,"descending":false})"},
        {"list_workspaces", Command::ListWorkspaces,
         [](RequestBytes& t) {
             (void)hvclib::workspace::list_workspaces(t.address(), t.user(), t.uid(), 7, 2, true);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","name":"","new_name":"","root":"","mapping":"",)"
         R"("desc":"","lock":0,"max_number":7,"offset":2,"descending":true})"},

        // Erase, listing, files of changes.
        {"erase_paths", Command::Erase,
         [](RequestBytes& t) {
             (void)hvclib::erase::erase_paths(t.address(), t.user(), t.uid(), {" //a\\b ", "//c/"},
                                              "\\.txt$");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","arc_path_list":[" //a\\b ","//c/"],"rgx":"\\.txt$"})"},
        {"erase_paths of nothing", Command::Erase,
         [](RequestBytes& t) { (void)hvclib::erase::erase_paths(t.address(), t.user(), t.uid(), {}, ""); },
         R"({"user":"alice","host":"@host","uid":"@uid","arc_path_list":[],"rgx":""})"},
        {"list_arc_paths", Command::List,
         [](RequestBytes& t) {
             (void)hvclib::ls::list_arc_paths(t.address(), t.user(), t.uid(), t.workspace(), {"//depot/"},
                                              true, false, true, "");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","path_list":["//depot/"],)"
         R"("ls_dir":true,"recur":false,"indel":true,"rgx":""})"},
        {"get_change_files", Command::ChangeFiles,
         [](RequestBytes& t) {
             (void)hvclib::changelist::get_change_files(t.address(), t.user(), t.uid(),
                                                        {1, -1, INT64_MIN, INT64_MAX});
         },
         R"({"user":"alice","host":"@host","uid":"@uid","change_list":[1,-1,-9223372036854775808,9223372036854775807]})"},

        // Status and lock.
        {"get_status", Command::Status,
         [](RequestBytes& t) {
             (void)hvclib::status::get_status(t.address(), t.user(), t.uid(), t.workspace(),
                                              {"//depot/a", "b\\c"}, "\t\"\x01");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","path_list":["//depot/a","b\\c"],)"
         R"("rgx":"\t\"\u0001"})"},
        {"lock_files with pendings only", Command::Lock,
         [](RequestBytes& t) {
             (void)hvclib::lock::lock_files(t.address(), t.user(), t.uid(), t.workspace(), {}, {4, 5}, "");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","path_list":[],"pending_list":[4,5],)"
         R"("rgx":""})"},

        // Change lists: every command sends the whole shared record.
        {"new_pending", Command::NewPending,
         [](RequestBytes& t) {
             (void)hvclib::change::new_pending(t.address(), t.user(), t.uid(), " ws\\1 ", " a\\b ");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"ws/1","change_list":[],"desc":" a\\b ",)"
         R"("status":0,"query_user":"","query_workspace":"","query_host":"","max_number":500,"offset":0,)"
         R"("descending":false})"},
        {"update_description", Command::UpdateDescription,
         [](RequestBytes& t) {
             (void)hvclib::change::update_description(t.address(), t.user(), t.uid(), t.workspace(), {3},
                                                      "new");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","change_list":[3],"desc":"new",)"
         R"("status":0,"query_user":"","query_workspace":"","query_host":"","max_number":500,"offset":0,)"
         R"("descending":false})"},
        {"delete_pending", Command::DeletePending,
         [](RequestBytes& t) {
             (void)hvclib::change::delete_pending(t.address(), t.user(), t.uid(), t.workspace(), {3, 4});
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","change_list":[3,4],"desc":"",)"
         R"("status":0,"query_user":"","query_workspace":"","query_host":"","max_number":500,"offset":0,)"
         R"("descending":false})"},
        {"list_change_ids", Command::ListChangeIds,
         [](RequestBytes& t) {
             (void)hvclib::change::list_change_ids(t.address(), t.user(), t.uid(), t.workspace(), 1, " bob ",
                                                   "w\\s", "h", 20, 40, true);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","change_list":[],"desc":"",)"
         R"("status":1,"query_user":"bob","query_workspace":"w/s","query_host":"h","max_number":20,"offset":40,)"
         R"("descending":true})"},
        {"query_changes", Command::QueryChanges,
         [](RequestBytes& t) { (void)hvclib::change::query_changes(t.address(), t.user(), t.uid(), {8}); },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"","change_list":[8],"desc":"",)"
         R"("status":0,"query_user":"","query_workspace":"","query_host":"","max_number":500,"offset":0,)"
         R"("descending":false})"},
        {"move_to_pending", Command::MoveToPending,
         [](RequestBytes& t) {
             (void)hvclib::pending::move_to_pending(t.address(), t.user(), t.uid(), t.workspace(),
                                                    {"//a", "//b"}, {9}, 12, "x");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"alice_ws","pendinglist":[9],)"
         R"("path_list":["//a","//b"],"new_pending":12,"rgx":"x"})"},

        // Find and history.
        {"find_files", Command::Find,
         [](RequestBytes& t) {
             (void)hvclib::find::find_files(t.address(), t.user(), t.uid(), " na\\me ", "//depot\\", true,
                                            "r", 50, false);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","name":"na/me","path":"//depot/","include_deleted":true,)"
         R"("rgx":"r","max_number":50,"descending":false})"},
        {"get_file_history of an arc path", Command::History,
         [](RequestBytes& t) {
             (void)hvclib::history::get_file_history(t.address(), t.user(), t.uid(), "any_ws",
                                                     "//depot/a.txt", 10, 5, true);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","workspace":"any_ws","file":"//depot/a.txt",)"
         R"("max_number":10,"offset":5,"descending":true})"},

        // Users: absent optional texts are null, present ones kept (passwords
        // exactly as typed).
        {"add_user", Command::AddUser,
         [](RequestBytes& t) {
             (void)hvclib::user::add_user(t.address(), t.admin, t.admin_uid(), " carol ", " Carol C ",
                                          " p\\w ", "g1,g\\2", nullopt, "");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","username":"carol","fullname":"Carol C",)"
         R"("passwd":" p\\w ","new_passwd":null,"groups":"g1,g/2","email":null,"desc":""})"},
        {"delete_user", Command::DeleteUser,
         [](RequestBytes& t) {
             (void)hvclib::user::delete_user(t.address(), t.admin, t.admin_uid(), "carol");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","username":"carol","fullname":null,"passwd":null,)"
         R"("new_passwd":null,"groups":null,"email":null,"desc":null})"},
        {"edit_user with nothing", Command::EditUser,
         [](RequestBytes& t) {
             (void)hvclib::user::edit_user(t.address(), t.user(), t.uid(), "alice", nullopt, nullopt, nullopt,
                                           nullopt, nullopt, nullopt);
         },
         R"({"user":"alice","host":"@host","uid":"@uid","username":"alice","fullname":null,"passwd":null,)"
         R"("new_passwd":null,"groups":null,"email":null,"desc":null})"},
        {"edit_user with everything", Command::EditUser,
         [](RequestBytes& t) {
             (void)hvclib::user::edit_user(t.address(), t.user(), t.uid(), "alice", "A", "old ", " new", "g",
                                           " a@b ", "d");
         },
         R"({"user":"alice","host":"@host","uid":"@uid","username":"alice","fullname":"A","passwd":"old ",)"
         R"("new_passwd":" new","groups":"g","email":"a@b","desc":"d"})"},
        {"get_user", Command::GetUser,
         [](RequestBytes& t) { (void)hvclib::user::get_user(t.address(), t.user(), t.uid(), "alice"); },
         R"({"user":"alice","host":"@host","uid":"@uid","username":"alice","fullname":null,"passwd":null,)"
         R"("new_passwd":null,"groups":null,"email":null,"desc":null})"},
        {"list_users", Command::ListUsers,
         [](RequestBytes& t) { (void)hvclib::user::list_users(t.address(), t.user(), t.uid()); },
         R"({"user":"alice","host":"@host","uid":"@uid","username":"","fullname":null,"passwd":null,)"
         R"("new_passwd":null,"groups":null,"email":null,"desc":null})"},

        // Groups: null for absent texts; the description keeps its backslash.
        {"add_group without optional texts", Command::AddGroup,
         [](RequestBytes& t) {
             (void)hvclib::group::add_group(t.address(), t.admin, t.admin_uid(), "dev", nullopt, nullopt,
                                            nullopt);
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","grp_name":"dev","email":null,"desc":null,)"
         R"("groups":null})"},
        {"add_group with optional texts", Command::AddGroup,
         [](RequestBytes& t) {
             (void)hvclib::group::add_group(t.address(), t.admin, t.admin_uid(), " qa ", " q\\a@x ", " d\\e ",
                                            " a\\b,c ");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","grp_name":"qa","email":"q/a@x","desc":" d\\e ",)"
         R"("groups":"a/b,c"})"},
        {"delete_group", Command::DeleteGroup,
         [](RequestBytes& t) {
             (void)hvclib::group::delete_group(t.address(), t.admin, t.admin_uid(), "dev");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","grp_name":"dev","email":null,"desc":null,)"
         R"("groups":null})"},
        {"edit_group", Command::EditGroup,
         [](RequestBytes& t) {
             (void)hvclib::group::edit_group(t.address(), t.admin, t.admin_uid(), "dev", "", nullopt, "qa");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","grp_name":"dev","email":"","desc":null,)"
         R"("groups":"qa"})"},
        {"get_group", Command::GetGroup,
         [](RequestBytes& t) { (void)hvclib::group::get_group(t.address(), t.admin, t.admin_uid(), "dev"); },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","grp_name":"dev","email":null,"desc":null,)"
         R"("groups":null})"},
        {"list_groups", Command::ListGroups,
         [](RequestBytes& t) { (void)hvclib::group::list_groups(t.address(), t.admin, t.admin_uid()); },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","grp_name":"","email":null,"desc":null,)"
         R"("groups":null})"},

        // Permissions: -1 and empty texts where a command has no value.
        {"add_privilege", Command::AddPrivilege,
         [](RequestBytes& t) {
             (void)hvclib::privilege::add_privilege(t.address(), t.admin, t.admin_uid(), " dev ", " Read ",
                                                    " //depot\\x/ ", " c\\ ");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","id":-1,"group_name":"dev","permission":"Read",)"
         R"("path":"//depot/x/","comment":" c\\ "})"},
        {"delete_privilege", Command::DeletePrivilege,
         [](RequestBytes& t) {
             (void)hvclib::privilege::delete_privilege(t.address(), t.admin, t.admin_uid(), 42);
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","id":42,"group_name":"","permission":"","path":"",)"
         R"("comment":""})"},
        {"edit_privilege", Command::EditPrivilege,
         [](RequestBytes& t) {
             (void)hvclib::privilege::edit_privilege(t.address(), t.admin, t.admin_uid(), 7, "dev", "Write",
                                                     "//a/", "why");
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","id":7,"group_name":"dev","permission":"Write",)"
         R"("path":"//a/","comment":"why"})"},
        {"list_privileges", Command::ListPrivileges,
         [](RequestBytes& t) {
             (void)hvclib::privilege::list_privileges(t.address(), t.admin, t.admin_uid());
         },
         R"({"user":"boss","host":"@host","uid":"@admin_uid","id":-1,"group_name":"","permission":"","path":"",)"
         R"("comment":""})"},
    };
    // The cases run in list order against one fixture. Each check follows its own call
    // immediately, so each expected record is compared right after the call that should have sent
    // it, before a later case sends another request, possibly of the same command.
    for (const auto& c : cases) {
        // The trace lasts only for this loop body, so failures in the call or the check below are
        // tagged with this case's name, and the tag does not carry over to the next case.
        SCOPED_TRACE(c.name);
        // The fixture is passed in so the call can reach its server and credentials. A call that
        // sends nothing, or sends a different command, is caught only by the check that follows.
        c.call(*this);
        // Checks the request the server received for this call against the case's command code and
        // record. The header and the JSON text must both match.
        expect_request(c.code, c.json);
    }
}

} // namespace
