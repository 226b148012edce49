#pragma once

// Records in which the server describes workspaces, change lists, pendings
// and the files it asks for during a submit. The client only reads them.

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvlib::proto {

// One workspace as the server keeps it; times are Unix milliseconds.
struct WorkspaceItem {
    std::int64_t id = 0;
    std::string name;
    std::string root;    // local folder holding the workspace's files
    std::string mapping; // one rule per line
    std::string description;
    std::int64_t lock = 0; // 0 not locked, anything else locked
    std::string user;
    std::string host;
    std::int64_t time = 0;

    friend bool operator==(const WorkspaceItem&, const WorkspaceItem&) = default;
};

// The summary of one change list.
struct ChangeInfo {
    std::int64_t change = 0;
    std::optional<std::int64_t> status;
    std::optional<std::string> user;
    std::optional<std::string> host;
    std::optional<std::string> workspace;
    std::optional<std::string> desc;
    std::optional<std::int64_t> time;

    friend bool operator==(const ChangeInfo&, const ChangeInfo&) = default;
};

// One file of a change list; op is "add", "edit", "delete", ...
struct ChangeFileItem {
    std::optional<std::string> arc_file;
    std::optional<std::int64_t> version;
    std::optional<std::string> op;

    friend bool operator==(const ChangeFileItem&, const ChangeFileItem&) = default;
};

// One change list with its files, in the server's order.
struct ChangeFileInfo {
    std::int64_t change = 0;
    std::string user;
    std::string host;
    std::string workspace;
    std::optional<std::string> desc;
    std::optional<std::int64_t> time; // submit time
    std::vector<ChangeFileItem> change_file_list;

    friend bool operator==(const ChangeFileInfo&, const ChangeFileInfo&) = default;
};

// One pending with the arc paths of the files opened in it.
struct PendingFileInfo {
    std::int64_t change = 0;
    std::string user;
    std::string host;
    std::string workspace;
    std::optional<std::string> desc;
    std::optional<std::int64_t> time; // creation time
    std::vector<std::string> file_list;

    friend bool operator==(const PendingFileInfo&, const PendingFileInfo&) = default;
};

// The pending that now holds the files put into it, and those files.
struct PendingInfo {
    std::int64_t new_pending = 0;
    std::vector<std::string> arc_file_list;

    friend bool operator==(const PendingInfo&, const PendingInfo&) = default;
};

// One file the server asks for during a submit; id goes back in its upload header.
struct IdPath {
    std::int64_t id = 0;
    std::string file;

    friend bool operator==(const IdPath&, const IdPath&) = default;
};

[[nodiscard]] Result<WorkspaceItem> parse_workspace_item(std::string_view detail);
[[nodiscard]] Result<std::vector<WorkspaceItem>> parse_workspace_item_list(std::string_view detail);
[[nodiscard]] Result<std::vector<ChangeInfo>> parse_change_info_list(std::string_view detail);
[[nodiscard]] Result<std::vector<ChangeFileInfo>> parse_change_file_info_list(std::string_view detail);
[[nodiscard]] Result<std::vector<PendingFileInfo>> parse_pending_file_info_list(std::string_view detail);
[[nodiscard]] Result<PendingInfo> parse_pending_info(std::string_view detail);
[[nodiscard]] Result<std::vector<IdPath>> parse_id_path_list(std::string_view detail);

} // namespace hvlib::proto

namespace hvlib::proto::json {

template <> struct Record<WorkspaceItem> {
    using R = WorkspaceItem;
    static constexpr FieldDef fields[] = {
        field<&R::id>("id"),
        field<&R::name>("name"),
        field<&R::root>("root"),
        field<&R::mapping>("mapping"),
        field<&R::description>("description"),
        field<&R::lock>("lock"),
        field<&R::user>("user"),
        field<&R::host>("host"),
        field<&R::time>("time"),
    };
    static constexpr RecordDef def{"WorkspaceItem", fields};
};

template <> struct Record<ChangeInfo> {
    using R = ChangeInfo;
    static constexpr FieldDef fields[] = {
        field<&R::change>("change"), field<&R::status>("status"),       field<&R::user>("user"),
        field<&R::host>("host"),     field<&R::workspace>("workspace"), field<&R::desc>("desc"),
        field<&R::time>("time"),
    };
    static constexpr RecordDef def{"ChangeInfo", fields};
};

template <> struct Record<ChangeFileItem> {
    using R = ChangeFileItem;
    static constexpr FieldDef fields[] = {
        field<&R::arc_file>("arc_file"),
        field<&R::version>("version"),
        field<&R::op>("op"),
    };
    static constexpr RecordDef def{"ChangeFileItem", fields};
};

template <> struct Record<ChangeFileInfo> {
    using R = ChangeFileInfo;
    static constexpr FieldDef fields[] = {
        field<&R::change>("change"),
        field<&R::user>("user"),
        field<&R::host>("host"),
        field<&R::workspace>("workspace"),
        field<&R::desc>("desc"),
        field<&R::time>("time"),
        field<&R::change_file_list>("change_file_list"),
    };
    static constexpr RecordDef def{"ChangeFileInfo", fields};
};

template <> struct Record<PendingFileInfo> {
    using R = PendingFileInfo;
    static constexpr FieldDef fields[] = {
        field<&R::change>("change"),       field<&R::user>("user"), field<&R::host>("host"),
        field<&R::workspace>("workspace"), field<&R::desc>("desc"), field<&R::time>("time"),
        field<&R::file_list>("file_list"),
    };
    static constexpr RecordDef def{"PendingFileInfo", fields};
};

template <> struct Record<PendingInfo> {
    using R = PendingInfo;
    static constexpr FieldDef fields[] = {
        field<&R::new_pending>("new_pending"),
        field<&R::arc_file_list>("arc_file_list"),
    };
    static constexpr RecordDef def{"PendingInfo", fields};
};

template <> struct Record<IdPath> {
    using R = IdPath;
    static constexpr FieldDef fields[] = {field<&R::id>("id"), field<&R::file>("file")};
    static constexpr RecordDef def{"IdPath", fields};
};

} // namespace hvlib::proto::json
