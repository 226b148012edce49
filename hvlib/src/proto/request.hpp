/*
 * Defines one plain aggregate per file command, a `new_*` function that builds it and a `write_*`
 * function that turns it into JSON text. The records hold no command code and share no state, so
 * the code is supplied separately, for example to request_payload, which puts the two header bytes
 * in front of the text. Build a record through its `new_*` function before writing it, because a
 * record filled in by hand skips the normalising those functions do. Every record gets
 * field-by-field equality from a defaulted operator==.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Request records of the file commands. Every record opens with the head
// `user`, `host`, `uid`; its JSON text holds every field, in record order,
// compact. A constructor takes every field and trims and slash-normalises the
// head and the record's single path and name texts; lists, filters and
// descriptions travel unchanged.
namespace hvlib::proto {

// Code 0x01.
struct AddRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    // Defaults to 0, so a value-initialised AddRequest sends pending 0 and empty, unnormalised
    // head texts; go through new_add_request to get the normalised form.
    std::int64_t pending = 0;
    std::vector<std::string> arc_file_list;
    std::string rgx;

    // The defaulted comparison checks every member in declaration order, and vectors compare
    // element by element, so {"a","b"} and {"b","a"} are unequal lists.
    friend bool operator==(const AddRequest&, const AddRequest&) = default;
};
// Parameters are taken by value, so a caller can std::move its strings and vectors in; their order
// follows the member order above.
[[nodiscard]] AddRequest new_add_request(std::string user, std::string host, std::string uid,
                                         std::string workspace, std::int64_t pending,
                                         std::vector<std::string> arc_file_list, std::string rgx);
// Reads the record through a const reference and returns the text; nodiscard makes a dropped
// result a compiler warning.
[[nodiscard]] std::string write_add_request(const AddRequest& r);

// Codes 0x08 (delete) and 0x09 (edit).
struct FileOpRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::int64_t pending = 0;
    std::vector<std::string> path_list;
    std::string rgx;

    friend bool operator==(const FileOpRequest&, const FileOpRequest&) = default;
};
// One record type serves both delete and edit, so the text alone does not say which; the
// CommandCode sent with it decides.
[[nodiscard]] FileOpRequest new_file_op_request(std::string user, std::string host, std::string uid,
                                                std::string workspace, std::int64_t pending,
                                                std::vector<std::string> path_list, std::string rgx);
[[nodiscard]] std::string write_file_op_request(const FileOpRequest& r);

// Code 0x0a. No workspace.
struct EraseRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::vector<std::string> arc_path_list;
    std::string rgx;

    friend bool operator==(const EraseRequest&, const EraseRequest&) = default;
};
[[nodiscard]] EraseRequest new_erase_request(std::string user, std::string host, std::string uid,
                                             std::vector<std::string> arc_path_list, std::string rgx);
[[nodiscard]] std::string write_erase_request(const EraseRequest& r);

// Code 0x0b. No workspace; `name` and `path` are normalised.
struct FindRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string name;
    std::string path;
    bool include_deleted = false;
    std::string rgx;
    std::int64_t max_number = 0;
    bool descending = false;

    friend bool operator==(const FindRequest&, const FindRequest&) = default;
};
// name and path are adjacent strings, so passing them swapped still compiles; likewise an integer
// passed for one of the bools converts silently.
[[nodiscard]] FindRequest new_find_request(std::string user, std::string host, std::string uid,
                                           std::string name, std::string path, bool include_deleted,
                                           std::string rgx, std::int64_t max_number, bool descending);
[[nodiscard]] std::string write_find_request(const FindRequest& r);

// Code 0x11. `file` is normalised.
struct HistoryRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::string file;
    std::int64_t max_number = 0;
    std::int64_t offset = 0;
    bool descending = false;

    friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default;
};
// max_number and offset are adjacent int64 parameters, so (..., 10, 0, false) and (..., 0, 10,
// false) both compile but send different values.
[[nodiscard]] HistoryRequest new_history_request(std::string user, std::string host, std::string uid,
                                                 std::string workspace, std::string file,
                                                 std::int64_t max_number, std::int64_t offset,
                                                 bool descending);
[[nodiscard]] std::string write_history_request(const HistoryRequest& r);

// Code 0x14.
struct LockRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::string> path_list;
    // path_list and pending_list are separate vectors; nothing in the type ties their lengths
    // together or pairs their elements.
    std::vector<std::int64_t> pending_list;
    std::string rgx;

    friend bool operator==(const LockRequest&, const LockRequest&) = default;
};
[[nodiscard]] LockRequest new_lock_request(std::string user, std::string host, std::string uid,
                                           std::string workspace, std::vector<std::string> path_list,
                                           std::vector<std::int64_t> pending_list, std::string rgx);
[[nodiscard]] std::string write_lock_request(const LockRequest& r);

// Code 0x27. `force` stands right after `workspace`.
struct UnlockRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    // Defaults to false, so a value-initialised unlock record does not force.
    bool force = false;
    std::vector<std::string> path_list;
    std::vector<std::int64_t> pending_list;
    std::string rgx;

    friend bool operator==(const UnlockRequest&, const UnlockRequest&) = default;
};
// Apart from force, the parameters mirror new_lock_request, so turning a lock call into an unlock
// call means inserting the bool right after workspace.
[[nodiscard]] UnlockRequest new_unlock_request(std::string user, std::string host, std::string uid,
                                               std::string workspace, bool force,
                                               std::vector<std::string> path_list,
                                               std::vector<std::int64_t> pending_list, std::string rgx);
[[nodiscard]] std::string write_unlock_request(const UnlockRequest& r);

// Code 0x17. The server tree sends two per folder: `ls_dir` true, then false.
struct LsRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::string> path_list;
    bool ls_dir = false;
    bool recur = false;
    bool indel = false;
    std::string rgx;

    friend bool operator==(const LsRequest&, const LsRequest&) = default;
};
// ls_dir, recur and indel are three adjacent bools, so a call that passes them out of order still
// compiles.
[[nodiscard]] LsRequest new_ls_request(std::string user, std::string host, std::string uid,
                                       std::string workspace, std::vector<std::string> path_list, bool ls_dir,
                                       bool recur, bool indel, std::string rgx);
[[nodiscard]] std::string write_ls_request(const LsRequest& r);

// Code 0x18. The list is named `pendinglist` here.
struct PendingRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::int64_t> pendinglist;
    std::vector<std::string> path_list;
    // A single number beside the pendinglist of numbers; a value-initialised record carries 0
    // here.
    std::int64_t new_pending = 0;
    std::string rgx;

    friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};
[[nodiscard]] PendingRequest new_pending_request(std::string user, std::string host, std::string uid,
                                                 std::string workspace, std::vector<std::int64_t> pendinglist,
                                                 std::vector<std::string> path_list, std::int64_t new_pending,
                                                 std::string rgx);
[[nodiscard]] std::string write_pending_request(const PendingRequest& r);

// Codes 0x07 and 0x19 share one shape: the head and a list of change numbers,
// written as `change_list` (0x07) or `pending_list` (0x19).
struct IdListRequest {
    std::string user;
    std::string host;
    std::string uid;
    // The record's only list; its JSON key is not stored in the record but chosen by whichever of
    // the two writers below is called.
    std::vector<std::int64_t> ids;

    friend bool operator==(const IdListRequest&, const IdListRequest&) = default;
};
using ChangeListRequest = IdListRequest;
using PendingFilesRequest = IdListRequest;
[[nodiscard]] IdListRequest new_id_list_request(std::string user, std::string host, std::string uid,
                                                std::vector<std::int64_t> ids);
// Both writers take the same type, because the two names are aliases, so calling the wrong one
// compiles; pair write_change_list_request with 0x07 and write_pending_files_request with 0x19.
[[nodiscard]] std::string write_change_list_request(const ChangeListRequest& r);
[[nodiscard]] std::string write_pending_files_request(const PendingFilesRequest& r);

// Code 0x1f.
struct RevertRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::string> path_list;
    std::vector<std::int64_t> pending_list;
    std::string rgx;
    // Last member, so it is also the last constructor parameter, after rgx.
    bool unchanged = false;

    friend bool operator==(const RevertRequest&, const RevertRequest&) = default;
};
[[nodiscard]] RevertRequest new_revert_request(std::string user, std::string host, std::string uid,
                                               std::string workspace, std::vector<std::string> path_list,
                                               std::vector<std::int64_t> pending_list, std::string rgx,
                                               bool unchanged);
[[nodiscard]] std::string write_revert_request(const RevertRequest& r);

// Codes 0x20 to 0x23. List-shelved (0x21) sends `pending` -1 and an empty
// `arc_list`; the others send an empty `pending_list`.
struct ShelveRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::string> arc_list;
    std::string rgx;
    // Defaults to 0, not -1, so a list-shelved record needs -1 passed explicitly through
    // new_shelve_request.
    std::int64_t pending = 0;
    std::vector<std::int64_t> pending_list;

    friend bool operator==(const ShelveRequest&, const ShelveRequest&) = default;
};
[[nodiscard]] ShelveRequest new_shelve_request(std::string user, std::string host, std::string uid,
                                               std::string workspace, std::vector<std::string> arc_list,
                                               std::string rgx, std::int64_t pending,
                                               std::vector<std::int64_t> pending_list);
// One writer serves all four shelve codes; only the CommandCode sent with the text tells them
// apart.
[[nodiscard]] std::string write_shelve_request(const ShelveRequest& r);

// Code 0x24.
struct StatusRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::string> path_list;
    std::string rgx;

    friend bool operator==(const StatusRequest&, const StatusRequest&) = default;
};
[[nodiscard]] StatusRequest new_status_request(std::string user, std::string host, std::string uid,
                                               std::string workspace, std::vector<std::string> path_list,
                                               std::string rgx);
[[nodiscard]] std::string write_status_request(const StatusRequest& r);

// Code 0x25. `pending` is the last field.
struct SubmitRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::string> path_list;
    std::string desc;
    std::string rgx;
    // Because pending is last, it follows the adjacent strings desc and rgx, which swap silently
    // if they are passed out of order.
    std::int64_t pending = 0;

    friend bool operator==(const SubmitRequest&, const SubmitRequest&) = default;
};
[[nodiscard]] SubmitRequest new_submit_request(std::string user, std::string host, std::string uid,
                                               std::string workspace, std::vector<std::string> path_list,
                                               std::string desc, std::string rgx, std::int64_t pending);
[[nodiscard]] std::string write_submit_request(const SubmitRequest& r);

// Code 0x26. `change_list` and `force` come before `workspace`.
struct SyncRequest {
    std::string user;
    std::string host;
    std::string uid;
    // Since this member order differs from the other records, the new_sync_request parameter order
    // differs too: change_list and force come before workspace.
    std::vector<std::int64_t> change_list;
    bool force = false;
    std::string workspace;
    std::vector<std::string> path_list;
    std::string rgx;

    friend bool operator==(const SyncRequest&, const SyncRequest&) = default;
};
[[nodiscard]] SyncRequest new_sync_request(std::string user, std::string host, std::string uid,
                                           std::vector<std::int64_t> change_list, bool force,
                                           std::string workspace, std::vector<std::string> path_list,
                                           std::string rgx);
[[nodiscard]] std::string write_sync_request(const SyncRequest& r);

} // namespace hvlib::proto
