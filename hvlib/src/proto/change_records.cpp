/*
 * Parses the detail text of workspace, change list, pending and submit answers by forwarding it to
 * json::read_json for the matching record or vector of records. Which keys are read, and which may
 * be absent, comes from the Record tables and the std::optional members in the header.
 */
#include "hvlib/src/proto/change_records.hpp"

namespace hvlib::proto {

Result<WorkspaceItem> parse_workspace_item(std::string_view detail) {
    return json::read_json<WorkspaceItem>(detail);
}

Result<std::vector<WorkspaceItem>> parse_workspace_item_list(std::string_view detail) {
    return json::read_json<std::vector<WorkspaceItem>>(detail);
}

Result<std::vector<ChangeInfo>> parse_change_info_list(std::string_view detail) {
    return json::read_json<std::vector<ChangeInfo>>(detail);
}

Result<std::vector<ChangeFileInfo>> parse_change_file_info_list(std::string_view detail) {
    return json::read_json<std::vector<ChangeFileInfo>>(detail);
}

Result<std::vector<PendingFileInfo>> parse_pending_file_info_list(std::string_view detail) {
    return json::read_json<std::vector<PendingFileInfo>>(detail);
}

// PendingInfo is read as a single object, not as a list.
Result<PendingInfo> parse_pending_info(std::string_view detail) {
    return json::read_json<PendingInfo>(detail);
}

Result<std::vector<IdPath>> parse_id_path_list(std::string_view detail) {
    return json::read_json<std::vector<IdPath>>(detail);
}

} // namespace hvlib::proto
