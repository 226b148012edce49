/*
 * Parses the detail texts of the file command replies. Each function is a single call to
 * json::read_json for its record type, which reads the text by the field table declared with that
 * record in the header.
 */
#include "hvlib/src/proto/file_records.hpp"

namespace hvlib::proto {

Result<AddInfo> parse_add_info(std::string_view detail) {
    return json::read_json<AddInfo>(detail);
}

Result<EditInfo> parse_edit_info(std::string_view detail) {
    return json::read_json<EditInfo>(detail);
}

Result<DeleteInfo> parse_delete_info(std::string_view detail) {
    return json::read_json<DeleteInfo>(detail);
}

Result<EraseInfo> parse_erase_info(std::string_view detail) {
    return json::read_json<EraseInfo>(detail);
}

// A find reply is a bare JSON array of FindItem records, not an object that wraps one.
Result<std::vector<FindItem>> parse_find_item_list(std::string_view detail) {
    return json::read_json<std::vector<FindItem>>(detail);
}

Result<HistoryInfo> parse_history_info(std::string_view detail) {
    return json::read_json<HistoryInfo>(detail);
}

Result<InfoHeader> parse_info_header(std::string_view detail) {
    return json::read_json<InfoHeader>(detail);
}

} // namespace hvlib::proto
