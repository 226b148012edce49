#pragma once

// The server's account of one file (the status reply), with the holder of
// another user's open or lock, and the operations the file trees use on it.

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvlib::proto {

// A field with three states: none, present without a value, present with a
// value. The JSON reader gives only the first and the last.
template <class T> using DoublyOptional = std::optional<std::optional<T>>;

// Who holds another user's open or lock of a file.
struct HostItem {
    std::int64_t id = 0; // assigned by the server; carried and compared only
    std::string user;
    std::string host;
    std::string workspace;

    friend bool operator==(const HostItem&, const HostItem&) = default;
};

struct StatusItem {
    // The arc path; in a record keyed for the local tree, the local path.
    std::string arc_file;
    // The local path; in a record keyed for the local tree, the arc path.
    DoublyOptional<std::string> client_file;
    std::optional<std::int64_t> self_edit_pending;
    std::optional<std::string> self_edit_op; // "add", "edit" or "delete"
    // Other users' opens as parallel lists: pending, operation, holder.
    std::optional<std::vector<std::int64_t>> other_edit_pending_list;
    std::optional<std::vector<std::string>> other_edit_op_list;
    std::optional<std::vector<HostItem>> other_edit_host_item_list;
    std::optional<std::int64_t> self_lock_pending;
    std::optional<std::int64_t> other_lock_pending;
    std::optional<HostItem> other_lock_host_item;
    std::optional<std::int64_t> version_count; // the latest revision on the server
    std::optional<std::int64_t> mod_time;      // Unix milliseconds of the workspace's copy
    std::optional<std::int64_t> version;       // the revision the workspace holds
    DoublyOptional<std::string> hash;          // content identity of that revision
    DoublyOptional<std::int64_t> size;         // its byte length
    std::optional<std::int64_t> change;
    std::optional<std::int64_t> submit_time;
    std::optional<bool> last_is_deleted;

    friend bool operator==(const StatusItem&, const StatusItem&) = default;
};

// The state of a local copy against its record, from client_file_state and
// arc_file_state.
inline constexpr std::uint8_t file_unchanged = 0;
inline constexpr std::uint8_t file_changed = 1;
inline constexpr std::uint8_t file_state_unknown = 2;

// The detail of the status reply: a list of records.
[[nodiscard]] Result<std::vector<StatusItem>> parse_status_item_list(std::string_view detail);

// True when all eighteen fields are equal; none, present without a value and
// present with a value are three different states.
[[nodiscard]] bool equal_status_items(const StatusItem& a, const StatusItem& b);

// The same status keyed by its local path: arc_file and client_file swapped;
// none when client_file holds no path.
[[nodiscard]] std::optional<StatusItem> to_local_status_item(const StatusItem& item);
// Other names under which the file trees use to_local_status_item.
[[nodiscard]] std::optional<StatusItem> swap_status_item_paths(const StatusItem& item);
[[nodiscard]] std::optional<StatusItem> swap_status_paths(const StatusItem& item);

// A record of a path the status reply said nothing about: every other field none.
[[nodiscard]] StatusItem new_status_item(std::string_view path);

// A folder row's record: client_file present, holding the given counterpart
// unchanged (none becomes present without a value).
[[nodiscard]] StatusItem new_status_item_with_client_file(std::string_view path,
                                                          std::optional<std::string> client_file);

// Compares the local file at client_file (arc_file for the second) with the
// record's mod_time and size: file_unchanged, file_changed or
// file_state_unknown. The time decides before the length; no fault is
// reported, every one gives file_state_unknown.
[[nodiscard]] std::uint8_t client_file_state(const StatusItem& item);
[[nodiscard]] std::uint8_t arc_file_state(const StatusItem& item);

} // namespace hvlib::proto

namespace hvlib::proto::json {

template <> struct Record<HostItem> {
    using R = HostItem;
    static constexpr FieldDef fields[] = {
        field<&R::id>("id"),
        field<&R::user>("user"),
        field<&R::host>("host"),
        field<&R::workspace>("workspace"),
    };
    static constexpr RecordDef def{"HostItem", fields};
};

template <> struct Record<StatusItem> {
    using R = StatusItem;
    static constexpr FieldDef fields[] = {
        field<&R::arc_file>("arc_file"),
        field<&R::client_file>("client_file"),
        field<&R::self_edit_pending>("self_edit_pending"),
        field<&R::self_edit_op>("self_edit_op"),
        field<&R::other_edit_pending_list>("other_edit_pending_list"),
        field<&R::other_edit_op_list>("other_edit_op_list"),
        field<&R::other_edit_host_item_list>("other_edit_host_item_list"),
        field<&R::self_lock_pending>("self_lock_pending"),
        field<&R::other_lock_pending>("other_lock_pending"),
        field<&R::other_lock_host_item>("other_lock_host_item"),
        field<&R::version_count>("version_count"),
        field<&R::mod_time>("mod_time"),
        field<&R::version>("version"),
        field<&R::hash>("hash"),
        field<&R::size>("size"),
        field<&R::change>("change"),
        field<&R::submit_time>("submit_time"),
        field<&R::last_is_deleted>("last_is_deleted"),
    };
    static constexpr RecordDef def{"StatusItem", fields};
};

} // namespace hvlib::proto::json
