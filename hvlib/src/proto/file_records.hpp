/*
 * Declares the records that the replies to file commands decode into, with one parse function for
 * each and a json::Record table for each record that binds its members to JSON member names. A
 * parse function reads one detail text. Nested lists such as delete_item_list and history_version
 * are read element by element through the tables of DeleteItem and FileHistoryVersion. Every
 * record has defaulted equality, so a decoded reply can be compared whole with an expected one.
 */
#pragma once

// Records in which the server answers the file commands: add, edit, delete,
// erase, find, history and the close of a submit.

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/index_path.hpp"
#include "hvlib/src/proto/reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvlib::proto {

// The pending that received the added files, and their arc paths.
struct AddInfo {
    std::int64_t pending = 0;
    std::vector<std::string> arc_file_list;

    // Defaulted equality compares every member; lists are compared element by element and in
    // order.
    friend bool operator==(const AddInfo&, const AddInfo&) = default;
};

// The pending in which the files are now open for edit, and their arc paths.
struct EditInfo {
    std::int64_t pending = 0;
    std::vector<std::string> arc_file_list;

    friend bool operator==(const EditInfo&, const EditInfo&) = default;
};

// One file opened for delete; without client_file nothing is removed locally.
struct DeleteItem {
    std::string arc_file;
    std::optional<std::string> client_file;
    std::optional<std::int64_t> mod_time;

    friend bool operator==(const DeleteItem&, const DeleteItem&) = default;
};

struct DeleteInfo {
    std::int64_t pending = 0;
    std::vector<DeleteItem> delete_item_list;

    friend bool operator==(const DeleteInfo&, const DeleteInfo&) = default;
};

struct EraseInfo {
    std::vector<std::string> process_erasing_path_list;
    std::vector<std::string> unable_to_deleted_file_list; // left for deleting by hand on the server

    friend bool operator==(const EraseInfo&, const EraseInfo&) = default;
};

// One file that a find matched.
struct FindItem {
    std::string path;
    bool latest_is_deleted = false;

    friend bool operator==(const FindItem&, const FindItem&) = default;
};

// One revision of a file.
struct FileHistoryVersion {
    // The only member of a revision that is not optional.
    std::int64_t version = 0;
    std::optional<std::string> op;
    std::optional<std::int64_t> time;
    std::optional<std::string> submitted_user;
    std::optional<std::string> submitted_host;
    std::optional<std::string> submitted_workspace;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> change;
    std::optional<std::string> desc;

    friend bool operator==(const FileHistoryVersion&, const FileHistoryVersion&) = default;
};

struct HistoryInfo {
    std::string file;
    std::vector<FileHistoryVersion> history_version;

    friend bool operator==(const HistoryInfo&, const HistoryInfo&) = default;
};

// The closing reply of a submit.
struct InfoHeader {
    std::int64_t change = 0;
    std::string op;
    std::vector<std::string> path_list;

    friend bool operator==(const InfoHeader&, const InfoHeader&) = default;
};

// Each reads a whole detail text into its record. A fault, such as a repeated member or text after
// the record, gives a failed Result that carries the reader's message and position.
[[nodiscard]] Result<AddInfo> parse_add_info(std::string_view detail);
[[nodiscard]] Result<EditInfo> parse_edit_info(std::string_view detail);
[[nodiscard]] Result<DeleteInfo> parse_delete_info(std::string_view detail);
[[nodiscard]] Result<EraseInfo> parse_erase_info(std::string_view detail);
[[nodiscard]] Result<std::vector<FindItem>> parse_find_item_list(std::string_view detail);
[[nodiscard]] Result<HistoryInfo> parse_history_info(std::string_view detail);
[[nodiscard]] Result<InfoHeader> parse_info_header(std::string_view detail);

} // namespace hvlib::proto

namespace hvlib::proto::json {

// Entry order is the element order of the array form. In object form the members may come in any
// order, unknown members are skipped and a repeated member fails.
template <> struct Record<AddInfo> {
    using R = AddInfo;
    static constexpr FieldDef fields[] = {field<&R::pending>("pending"),
                                          field<&R::arc_file_list>("arc_file_list")};
    // The record name shows in reader messages as "struct AddInfo", for example in the length
    // messages of the array form.
    static constexpr RecordDef def{"AddInfo", fields};
};

template <> struct Record<EditInfo> {
    using R = EditInfo;
    static constexpr FieldDef fields[] = {field<&R::pending>("pending"),
                                          field<&R::arc_file_list>("arc_file_list")};
    static constexpr RecordDef def{"EditInfo", fields};
};

// Each element of DeleteInfo::delete_item_list is read through this table.
template <> struct Record<DeleteItem> {
    using R = DeleteItem;
    static constexpr FieldDef fields[] = {
        field<&R::arc_file>("arc_file"),
        field<&R::client_file>("client_file"),
        field<&R::mod_time>("mod_time"),
    };
    static constexpr RecordDef def{"DeleteItem", fields};
};

template <> struct Record<DeleteInfo> {
    using R = DeleteInfo;
    static constexpr FieldDef fields[] = {
        field<&R::pending>("pending"),
        field<&R::delete_item_list>("delete_item_list"),
    };
    static constexpr RecordDef def{"DeleteInfo", fields};
};

template <> struct Record<EraseInfo> {
    using R = EraseInfo;
    static constexpr FieldDef fields[] = {
        field<&R::process_erasing_path_list>("process_erasing_path_list"),
        field<&R::unable_to_deleted_file_list>("unable_to_deleted_file_list"),
    };
    static constexpr RecordDef def{"EraseInfo", fields};
};

template <> struct Record<FindItem> {
    using R = FindItem;
    static constexpr FieldDef fields[] = {
        field<&R::path>("path"),
        field<&R::latest_is_deleted>("latest_is_deleted"),
    };
    static constexpr RecordDef def{"FindItem", fields};
};

// In array form a revision must have exactly nine elements, in this order. A tenth element fails
// as soon as it is read, and fewer than nine fail at the closing bracket.
template <> struct Record<FileHistoryVersion> {
    using R = FileHistoryVersion;
    static constexpr FieldDef fields[] = {
        field<&R::version>("version"),
        field<&R::op>("op"),
        field<&R::time>("time"),
        field<&R::submitted_user>("submitted_user"),
        field<&R::submitted_host>("submitted_host"),
        field<&R::submitted_workspace>("submitted_workspace"),
        field<&R::size>("size"),
        field<&R::change>("change"),
        field<&R::desc>("desc"),
    };
    static constexpr RecordDef def{"FileHistoryVersion", fields};
};

template <> struct Record<HistoryInfo> {
    using R = HistoryInfo;
    // history_version is read through the FileHistoryVersion table, one record per element.
    static constexpr FieldDef fields[] = {
        field<&R::file>("file"),
        field<&R::history_version>("history_version"),
    };
    static constexpr RecordDef def{"HistoryInfo", fields};
};

template <> struct Record<InfoHeader> {
    using R = InfoHeader;
    // In array form the three elements must come as change, op and path_list.
    static constexpr FieldDef fields[] = {
        field<&R::change>("change"),
        field<&R::op>("op"),
        field<&R::path_list>("path_list"),
    };
    static constexpr RecordDef def{"InfoHeader", fields};
};

} // namespace hvlib::proto::json
