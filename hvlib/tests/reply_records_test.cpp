// The description and count texts of every reply record, read through the
// public parse functions, so that each function is tied to its record.

#include "hvlib/src/proto/admin_records.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/file_records.hpp"
#include "hvlib/src/proto/index_path.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;

// Same flattening as in the list tests: success becomes "<read>" and failure becomes its detail
// text, so every parse function reduces to a string.
template <class T> std::string error_text(const hvlib::Result<T>& result) {
    return result ? std::string("<read>") : result.error().detail;
}

// One parse function under test. record is the name that messages cite after "struct ", and
// field_count is the element count that record demands when it is given as a JSON array.
struct RecordRow {
    const char* record;
    std::size_t field_count;
    bool read_in_a_list; // the reply is a list of these records
    // The function is type-erased so that readers returning different Result types can share one
    // table.
    std::function<std::string(std::string_view)> parse;
};

// Captures any parse function by value and passes its Result through error_text, giving the erased
// string form.
template <class F> std::function<std::string(std::string_view)> via(F parse) {
    return [parse](std::string_view text) { return error_text(parse(text)); };
}

// Built once, on first call, as a function-local static. Records that can be read both alone and
// as a list appear twice, once for each reply form.
const std::vector<RecordRow>& record_rows() {
    static const std::vector<RecordRow> rows = {
        {"WorkspaceItem", 9, false, via(parse_workspace_item)},
        {"WorkspaceItem", 9, true, via(parse_workspace_item_list)},
        {"ChangeInfo", 7, true, via(parse_change_info_list)},
        {"ChangeFileInfo", 7, true, via(parse_change_file_info_list)},
        {"PendingFileInfo", 7, true, via(parse_pending_file_info_list)},
        {"PendingInfo", 2, false, via(parse_pending_info)},
        {"IdPath", 2, true, via(parse_id_path_list)},
        {"AddInfo", 2, false, via(parse_add_info)},
        {"EditInfo", 2, false, via(parse_edit_info)},
        {"DeleteInfo", 2, false, via(parse_delete_info)},
        {"EraseInfo", 2, false, via(parse_erase_info)},
        {"FindItem", 2, true, via(parse_find_item_list)},
        {"HistoryInfo", 2, false, via(parse_history_info)},
        {"InfoHeader", 3, false, via(parse_info_header)},
        {"IndexPath", 2, false, via(parse_index_path)},
        {"StatusItem", 18, true, via(parse_status_item_list)},
        {"UserQueryItem", 8, false, via(parse_user_query_item)},
        {"UserQueryItem", 8, true, via(parse_user_query_item_list)},
        {"GroupQueryItem", 7, false, via(parse_group_query_item)},
        {"GroupQueryItem", 7, true, via(parse_group_query_item_list)},
        {"PrivilegeQueryItem", 8, true, via(parse_privilege_query_item_list)},
    };
    return rows;
}

// Seven JSON values of the wrong kind must each be rejected with the record's description.
// Example: a bare "x" is reported as string "x", expected struct IdPath.
TEST(ReplyRecords, ValueOfAnotherKindCitesTheRecordDescription) {
    for (const auto& row : record_rows()) {
        const std::string description = std::string("struct ") + row.record;
        struct Value {
            const char* json;
            std::string shown;
            int end; // column where the value ends, read alone
        };
        const std::vector<Value> values = {
            {R"("x")", R"(string "x")", 3},
            {"7", "integer `7`", 1},
            {"-3", "integer `-3`", 2},
            {"2.5", "floating point `2.5`", 3},
            {"true", "boolean `true`", 4},
            {"false", "boolean `false`", 5},
            {"null", "null", 4},
        };
        for (const auto& value : values) {
            // For list readers the value is wrapped in brackets, which shifts its end column by
            // one. For example, -3 alone ends at column 2, while [-3] ends at column 3.
            const std::string text = row.read_in_a_list ? std::string("[") + value.json + "]" : value.json;
            const int column = value.end + (row.read_in_a_list ? 1 : 0);
            EXPECT_EQ(row.parse(text), "invalid type: " + value.shown + ", expected " + description +
                                           " at line 1 column " + std::to_string(column))
                << row.record << " " << text;
        }
    }
}

// The expected count text joins the record name and field_count, for example "struct IdPath with 2
// elements".
TEST(ReplyRecords, ShortArrayCitesTheCountText) {
    for (const auto& row : record_rows()) {
        const std::string count_text =
            std::string("struct ") + row.record + " with " + std::to_string(row.field_count) + " elements";
        // One element fewer than the record has fields; the elements are
        // nulls, so the read may fail on a required field before the count.
        // An empty array always reaches the count test.
        const std::string empty = row.read_in_a_list ? "[[]]" : "[]";
        // The cited column is that of the closing bracket: 2 for [] and 3 for [[]].
        EXPECT_EQ(row.parse(empty), "invalid length 0, expected " + count_text + " at line 1 column " +
                                        (row.read_in_a_list ? "3" : "2"))
            << row.record;
    }
}

// An empty object must fail by naming the first field its reader requires. Records that are only
// read inside a list are tested through their list readers.
TEST(ReplyRecords, EmptyObjectNamesTheFirstRequiredField) {
    struct Row {
        const char* record;
        bool read_in_a_list;
        std::function<std::string(std::string_view)> parse;
        const char* first_required;
    };
    const std::vector<Row> rows = {
        {"WorkspaceItem", false, via(parse_workspace_item), "id"},
        {"ChangeInfo", true, via(parse_change_info_list), "change"},
        {"ChangeFileInfo", true, via(parse_change_file_info_list), "change"},
        {"PendingFileInfo", true, via(parse_pending_file_info_list), "change"},
        {"PendingInfo", false, via(parse_pending_info), "new_pending"},
        {"IdPath", true, via(parse_id_path_list), "id"},
        {"AddInfo", false, via(parse_add_info), "pending"},
        {"EditInfo", false, via(parse_edit_info), "pending"},
        {"DeleteInfo", false, via(parse_delete_info), "pending"},
        {"EraseInfo", false, via(parse_erase_info), "process_erasing_path_list"},
        {"FindItem", true, via(parse_find_item_list), "path"},
        {"HistoryInfo", false, via(parse_history_info), "file"},
        {"InfoHeader", false, via(parse_info_header), "change"},
        {"IndexPath", false, via(parse_index_path), "index"},
        {"StatusItem", true, via(parse_status_item_list), "arc_file"},
        {"UserQueryItem", false, via(parse_user_query_item), "name"},
        {"GroupQueryItem", false, via(parse_group_query_item), "name"},
        {"PrivilegeQueryItem", true, via(parse_privilege_query_item_list), "id"},
    };
    for (const auto& row : rows) {
        const bool list = row.read_in_a_list;
        // As with arrays, the column is that of the closing brace: 2 for {} and 3 for [{}].
        EXPECT_EQ(row.parse(list ? "[{}]" : "{}"), std::string("missing field `") + row.first_required +
                                                       "` at line 1 column " + (list ? "3" : "2"))
            << row.record;
    }
}

} // namespace
