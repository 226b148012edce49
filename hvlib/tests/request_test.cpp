/*
 * Pins the exact text of each request the library writes. Each new_*_request constructor takes
 * user, host and uid plus its command fields and normalises some of the texts. The matching
 * write_* function then emits compact JSON in a fixed key order. Golden cases compare that text
 * whole, so key order, null handling, integer extremes and string escaping are all fixed. A second
 * test checks each CommandCode's header byte in kAllCommandCodes order, and that request_payload
 * puts the two-byte header before the JSON bytes.
 */
#include "hvlib/src/proto/request.hpp"
#include "hvlib/src/proto/request_admin.hpp"
#include "hvlib/src/proto/request_code.hpp"
#include "hvlib/src/proto/request_login.hpp"
#include "hvlib/src/proto/request_upload.hpp"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;

// The int64 extremes show that integers are written in full and unquoted.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Every request is built from a head written with blanks, a tab and a
// backslash, which the constructors trim and turn into a slash.
const std::string kUser = "  alice \t";
// The backslash turns into a slash and the trailing blank is trimmed, giving the host text in
// HEAD.
const std::string kHost = "pc\\one ";
const std::string kUid = " t-1 ";
// HEAD is the expected opening of every request body that has the three head fields. It ends in a
// comma, so each case appends its own fields and the closing brace. Cases without a head spell out
// their whole text.
#define HEAD R"({"user":"alice","host":"pc/one","uid":"t-1",)"

// Control bytes, quote and backslash are escaped; 0x7F, "/" and multi-byte
// UTF-8 travel raw.
const std::string kNastyRgx = std::string("q\"b\\t\tn\nx\x01y\x1fz\b\f\r") + "\x7f" + "/\xc3\xa9";
const std::string kNastyRgxJson =
    std::string(R"("q\"b\\t\tn\nx\u0001y\u001fz\b\f\r)") + "\x7f" + "/\xc3\xa9\"";

// write both builds and serialises the request, so any construction fault surfaces inside the
// test, under the case's trace.
struct GoldenCase {
    const char* name;
    std::function<std::string()> write;
    std::string expected;
};

const std::vector<GoldenCase>& golden_cases() {
    static const std::vector<GoldenCase> cases = {
        {"add: workspace normalised, list elements kept, empty rgx",
         [] {
             // Only the workspace is trimmed and has its backslash turned. The list elements are
             // written exactly as given, blanks included.
             return write_add_request(new_add_request(kUser, kHost, kUid, " main\\dev ", -1,
                                                      {"//depot/a b.txt", " //depot/c "}, ""));
         },
         HEAD
         R"("workspace":"main/dev","pending":-1,"arc_file_list":["//depot/a b.txt"," //depot/c "],"rgx":""})"},
        {"file op: largest integer, backslashes in list doubled not turned, rgx escapes",
         [] {
             // The backslashes inside path_list are only escaped as doubled backslashes in JSON;
             // unlike head fields, they are not turned into slashes.
             return write_file_op_request(
                 new_file_op_request(kUser, kHost, kUid, "ws", kMax, {"C:\\ws\\a.txt", " x "}, kNastyRgx));
         },
         HEAD R"("workspace":"ws","pending":9223372036854775807,"path_list":["C:\\ws\\a.txt"," x "],"rgx":)" +
             kNastyRgxJson + "}"},
        {"erase: no workspace, empty list",
         [] { return write_erase_request(new_erase_request(kUser, kHost, kUid, {}, "")); },
         HEAD R"("arc_path_list":[],"rgx":""})"},
        {"find: name and path normalised, smallest integer",
         [] {
             // The path's runtime text is two backslashes, depot and a backslash, and it becomes
             // //depot/. rgx keeps its blanks, and only its backslash is escaped.
             return write_find_request(new_find_request(kUser, kHost, kUid, " a\\b.txt ", "\\\\depot\\", true,
                                                        " .*\\d ", kMin, false));
         },
         HEAD
         R"("name":"a/b.txt","path":"//depot/","include_deleted":true,"rgx":" .*\\d ","max_number":-9223372036854775808,"descending":false})"},
        {"history: file normalised",
         [] {
             // The trailing newline is trimmed along with the blanks, so trimming covers more than
             // spaces and tabs.
             return write_history_request(
                 new_history_request(kUser, kHost, kUid, "ws", " \\\\depot\\a.txt\n", 100, 0, true));
         },
         HEAD R"("workspace":"ws","file":"//depot/a.txt","max_number":100,"offset":0,"descending":true})"},
        {"lock: integer list with both extremes",
         [] {
             // Zero and both int64 extremes are written in their given order, and the two lists
             // are written independently.
             return write_lock_request(
                 new_lock_request(kUser, kHost, kUid, "ws", {"//a", "//b"}, {kMin, 0, kMax}, ""));
         },
         HEAD
         R"("workspace":"ws","path_list":["//a","//b"],"pending_list":[-9223372036854775808,0,9223372036854775807],"rgx":""})"},
        {"unlock: force right after workspace",
         [] {
             // A false flag is still written as false, not left out.
             return write_unlock_request(
                 new_unlock_request(kUser, kHost, kUid, "ws", false, {"//a"}, {4}, "r"));
         },
         HEAD R"("workspace":"ws","force":false,"path_list":["//a"],"pending_list":[4],"rgx":"r"})"},
        {"ls",
         [] {
             return write_ls_request(
                 new_ls_request(kUser, kHost, kUid, "ws", {"//depot/"}, true, false, true, ""));
         },
         HEAD
         R"("workspace":"ws","path_list":["//depot/"],"ls_dir":true,"recur":false,"indel":true,"rgx":""})"},
        {"pending: the list is named pendinglist",
         [] {
             return write_pending_request(new_pending_request(kUser, kHost, kUid, "ws", {}, {"//x"}, 12, ""));
         },
         HEAD R"("workspace":"ws","pendinglist":[],"path_list":["//x"],"new_pending":12,"rgx":""})"},
        {"change list files",
         [] {
             // The same id-list record feeds both the change-list and pending-files writers, and
             // each writer picks its own key.
             return write_change_list_request(new_id_list_request(kUser, kHost, kUid, {1, 2}));
         },
         HEAD R"("change_list":[1,2]})"},
        {"pending files",
         [] { return write_pending_files_request(new_id_list_request(kUser, kHost, kUid, {})); },
         HEAD R"("pending_list":[]})"},
        {"revert",
         [] {
             return write_revert_request(
                 new_revert_request(kUser, kHost, kUid, "ws", {"//a"}, {5, 6}, "", true));
         },
         HEAD R"("workspace":"ws","path_list":["//a"],"pending_list":[5,6],"rgx":"","unchanged":true})"},
        {"shelve: list-shelved form",
         [] { return write_shelve_request(new_shelve_request(kUser, kHost, kUid, "ws", {}, "", -1, {3})); },
         HEAD R"("workspace":"ws","arc_list":[],"rgx":"","pending":-1,"pending_list":[3]})"},
        {"status",
         [] { return write_status_request(new_status_request(kUser, kHost, kUid, "ws", {"//a/"}, "x")); },
         HEAD R"("workspace":"ws","path_list":["//a/"],"rgx":"x"})"},
        {"submit: description kept, pending last",
         [] {
             // The description keeps its blanks, CR LF and backslash; they are only escaped, not
             // normalised as paths and names are.
             return write_submit_request(
                 new_submit_request(kUser, kHost, kUid, "ws", {"//a"}, " line1\r\nline2 \\ ", "", 9));
         },
         HEAD R"("workspace":"ws","path_list":["//a"],"desc":" line1\r\nline2 \\ ","rgx":"","pending":9})"},
        {"sync: change_list and force before workspace",
         [] {
             // " ws " is trimmed to ws even though it comes after change_list and force in the
             // arguments.
             return write_sync_request(
                 new_sync_request(kUser, kHost, kUid, {7}, true, " ws ", {"//depot/"}, ""));
         },
         HEAD R"("change_list":[7],"force":true,"workspace":"ws","path_list":["//depot/"],"rgx":""})"},
        {"login: password kept exactly",
         [] { return write_login_request(new_login_request(kUser, kHost, kUid, " p\\w ")); },
         HEAD R"("passwd":" p\\w "})"},
        {"login: empty password is an empty string",
         [] { return write_login_request(new_login_request(kUser, kHost, "", "")); },
         R"({"user":"alice","host":"pc/one","uid":"","passwd":""})"},
        {"logout: the head alone",
         [] { return write_logout_request(new_logout_request(kUser, kHost, kUid)); },
         R"({"user":"alice","host":"pc/one","uid":"t-1"})"},
        {"workspace: root loses its trailing slash, mapping and desc kept",
         [] {
             // At runtime the root is blank, C:, backslash, ws, backslash, blank. It is trimmed,
             // its backslashes turned and its trailing slash dropped, giving C:/ws. The mapping
             // keeps its inner blanks, CR LF and final backslash.
             return write_workspace_request(
                 new_workspace_request(kUser, kHost, kUid, " a\\b ", " c ", " C:\\ws\\ ",
                                       "//  -->  ./\r\n-//depot/tmp/\\", " d ", 0, 500, 0, false));
         },
         HEAD
         R"("name":"a/b","new_name":"c","root":"C:/ws","mapping":"//  -->  ./\r\n-//depot/tmp/\\","desc":" d ","lock":0,"max_number":500,"offset":0,"descending":false})"},
        {"workspace: drive root and many slashes",
         [] {
             // C: followed by a run of slashes and backslashes collapses to C:, so every trailing
             // separator goes, not just one. The negative offset is written as given.
             return write_workspace_request(new_workspace_request(kUser, kHost, kUid, "w", "", "C:\\//\\", "",
                                                                  "", kMin, kMax, -3, true));
         },
         HEAD
         R"("name":"w","new_name":"","root":"C:","mapping":"","desc":"","lock":-9223372036854775808,"max_number":9223372036854775807,"offset":-3,"descending":true})"},
        {"workspace: a root of slashes only becomes empty",
         [] {
             // A slash between blanks trims to nothing. The empty name and new_name are written as
             // empty strings, not as null.
             return write_workspace_request(
                 new_workspace_request(kUser, kHost, kUid, "", "", " / ", "", "", 0, 10, 20, false));
         },
         HEAD
         R"("name":"","new_name":"","root":"","mapping":"","desc":"","lock":0,"max_number":10,"offset":20,"descending":false})"},
        {"change: query texts normalised, status between desc and them",
         [] {
             // desc keeps its blanks and backslash, while the three query texts are trimmed and
             // slashed. The negative change id is written as given.
             return write_change_request(new_change_request(kUser, kHost, kUid, "", {1, -2}, " keep\\ ", 1,
                                                            " bob ", " w\\s ", " h ", 50, 5, true));
         },
         HEAD
         R"("workspace":"","change_list":[1,-2],"desc":" keep\\ ","status":1,"query_user":"bob","query_workspace":"w/s","query_host":"h","max_number":50,"offset":5,"descending":true})"},
        {"group: delete form writes null",
         [] {
             // nullopt writes JSON null for each optional field rather than leaving out its key,
             // and grp_name is still trimmed.
             return write_group_request(
                 new_group_request(kUser, kHost, kUid, " dev ", std::nullopt, std::nullopt, std::nullopt));
         },
         HEAD R"("grp_name":"dev","email":null,"desc":null,"groups":null})"},
        {"group: present optionals, email and groups normalised, empty stays a string",
         [] {
             // An empty std::string counts as present, so groups is written as "" rather than
             // null. email and groups are normalised, but desc is not.
             return write_group_request(
                 new_group_request(kUser, kHost, kUid, "dev", " a\\b@x ", " d\\e ", std::string()));
         },
         HEAD R"("grp_name":"dev","email":"a/b@x","desc":" d\\e ","groups":""})"},
        {"privilege: id first after the head",
         [] {
             // The id -1 is written as a signed number. group_name, permission and path are
             // normalised, while comment keeps its blanks and backslash.
             return write_privilege_request(
                 new_privilege_request(kUser, kHost, kUid, -1, " dev ", " Read ", " \\\\depot\\ ", " c\\d "));
         },
         HEAD R"("id":-1,"group_name":"dev","permission":"Read","path":"//depot/","comment":" c\\d "})"},
        {"user: edit with groups alone writes five nulls",
         [] {
             // Only groups is set. Its inner comma stays and its outer blanks are trimmed.
             return write_user_request(new_user_request(kUser, kHost, kUid, "bob", std::nullopt, std::nullopt,
                                                        std::nullopt, " g1,g2 ", std::nullopt, std::nullopt));
         },
         HEAD
         R"("username":"bob","fullname":null,"passwd":null,"new_passwd":null,"groups":"g1,g2","email":null,"desc":null})"},
        {"user: names normalised, passwords and desc kept",
         [] {
             // Both passwords and desc keep their blanks and backslash. An empty new_passwd is
             // written as an empty string.
             return write_user_request(new_user_request(kUser, kHost, kUid, " bob\\x ", " Ann\\B ", " p \\ ",
                                                        "", "a", " e\\m ", " d "));
         },
         HEAD
         R"("username":"bob/x","fullname":"Ann/B","passwd":" p \\ ","new_passwd":"","groups":"a","email":"e/m","desc":" d "})"},
        {"upload header: no head",
         [] {
             // This record is built by aggregate initialisation and has no head fields. The hash
             // keeps its backslash, escaped only.
             return write_upload_header(UploadHeader{kMax, "ab\\c", kMin});
         },
         R"({"id":9223372036854775807,"hash":"ab\\c","modified":-9223372036854775808})"},
        {"index path: begins with index, path kept",
         [] {
             // The leading blank and the backslashes in the path survive, so this record's text is
             // not normalised.
             return write_index_path(IndexPath{0, " C:\\ws\\a.txt"});
         },
         R"({"index":0,"path":" C:\\ws\\a.txt"})"},
        {"bytes that are not UTF-8 become U+FFFD instead of failing",
         [] { return write_status_request(new_status_request(kUser, kHost, kUid, "ws", {"a\xff"}, "\xc3")); },
         HEAD "\"workspace\":\"ws\",\"path_list\":[\"a\xef\xbf\xbd\"],\"rgx\":\"\xef\xbf\xbd\"}"},
    };
    return cases;
}

// Each case's name is traced, so a mismatch reports which golden text differs.
TEST(RequestJson, EveryRecordWritesItsGoldenText) {
    for (const auto& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(), c.expected);
    }
}

TEST(RequestHeader, EveryCodeHasItsByteAndTheMessageIsHeaderThenJson) {
    // Entries follow the order of kAllCommandCodes. Each code is paired with the exact second
    // header byte expected for it, and not every byte value in the range is used.
    const std::vector<std::pair<CommandCode, std::uint8_t>> table = {
        {CommandCode::AddFiles, 0x01},
        {CommandCode::NewPending, 0x02},
        {CommandCode::UpdateDescription, 0x03},
        {CommandCode::DeletePending, 0x04},
        {CommandCode::ListChangeIds, 0x05},
        {CommandCode::QueryChanges, 0x06},
        {CommandCode::GetChangeFiles, 0x07},
        {CommandCode::DeleteFiles, 0x08},
        {CommandCode::EditFiles, 0x09},
        {CommandCode::ErasePaths, 0x0a},
        {CommandCode::FindFiles, 0x0b},
        {CommandCode::AddGroup, 0x0c},
        {CommandCode::DeleteGroup, 0x0d},
        {CommandCode::EditGroup, 0x0e},
        {CommandCode::GetGroup, 0x0f},
        {CommandCode::ListGroups, 0x10},
        {CommandCode::GetFileHistory, 0x11},
        {CommandCode::LockFiles, 0x14},
        {CommandCode::Login, 0x15},
        {CommandCode::Logout, 0x16},
        {CommandCode::ListArcPaths, 0x17},
        {CommandCode::MoveToPending, 0x18},
        {CommandCode::QueryPendingLists, 0x19},
        {CommandCode::AddPrivilege, 0x1a},
        {CommandCode::DeletePrivilege, 0x1b},
        {CommandCode::EditPrivilege, 0x1c},
        {CommandCode::ListPrivileges, 0x1e},
        {CommandCode::RevertFiles, 0x1f},
        {CommandCode::ShelveFiles, 0x20},
        {CommandCode::ListShelved, 0x21},
        {CommandCode::UnshelveFiles, 0x22},
        {CommandCode::GetShelvedFiles, 0x23},
        {CommandCode::GetStatus, 0x24},
        {CommandCode::SubmitFiles, 0x25},
        {CommandCode::SyncFiles, 0x26},
        {CommandCode::UnlockFiles, 0x27},
        {CommandCode::AddUser, 0x29},
        {CommandCode::DeleteUser, 0x2a},
        {CommandCode::EditUser, 0x2b},
        {CommandCode::GetUser, 0x2c},
        {CommandCode::ListUsers, 0x2d},
        {CommandCode::NewWorkspace, 0x2e},
        {CommandCode::DeleteWorkspace, 0x2f},
        {CommandCode::EditWorkspace, 0x30},
        {CommandCode::GetWorkspace, 0x31},
        {CommandCode::ListWorkspaces, 0x32},
    };
    // Checking the sizes first keeps the indexed loop from reading past kAllCommandCodes.
    ASSERT_EQ(table.size(), kAllCommandCodes.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto [code, byte] = table[i];
        SCOPED_TRACE(static_cast<int>(byte));
        EXPECT_EQ(kAllCommandCodes[i], code);
        const auto header = request_header(code);
        // Every header begins with 0x03, whatever the code; only the second byte varies.
        EXPECT_EQ(header[0], 0x03);
        EXPECT_EQ(header[1], byte);
    }
    // Collecting the codes into a set catches any code that kAllCommandCodes lists twice.
    const std::set<CommandCode> distinct(kAllCommandCodes.begin(), kAllCommandCodes.end());
    EXPECT_EQ(distinct.size(), kAllCommandCodes.size());

    const std::vector<std::uint8_t> payload = request_payload(CommandCode::SyncFiles, R"({"a":"\u00e9"})");
    const std::vector<std::uint8_t> expected = {0x03, 0x26, '{', '"', 'a', '"', ':', '"',
                                                '\\', 'u',  '0', '0', 'e', '9', '"', '}'};
    EXPECT_EQ(payload, expected);
    // An empty JSON text yields the bare two-byte header.
    EXPECT_EQ(request_payload(CommandCode::Logout, ""), (std::vector<std::uint8_t>{0x03, 0x16}));
}

} // namespace
