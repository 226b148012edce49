/*
 * Builds the request records the client sends and writes each one as JSON text. Every
 * new_..._request constructor passes user, host, uid and, where present, the workspace and
 * single-path texts through normalize_path, while lists, rgx, flags and numbers are stored as
 * given. Every write_..._request starts from with_head(r), sets the request's own members under
 * fixed key names, and returns dump of the result. The writers normalize nothing, so a request
 * filled in by hand is written with its texts exactly as they are.
 */
#include "hvlib/src/proto/request.hpp"

#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request_json.hpp"

#include <utility>

namespace hvlib::proto {

using hvlib::path::normalize_path;
using request_json::dump;
using request_json::with_head;

// The braced list fills AddRequest in member declaration order, so the argument order here must
// follow the struct; swapping two std::string members there would still compile and store one text
// in the other's place. Entries of arc_file_list are moved in unnormalized.
AddRequest new_add_request(std::string user, std::string host, std::string uid, std::string workspace,
                           std::int64_t pending, std::vector<std::string> arc_file_list, std::string rgx) {
    return AddRequest{normalize_path(std::move(user)),
                      normalize_path(std::move(host)),
                      normalize_path(std::move(uid)),
                      normalize_path(std::move(workspace)),
                      pending,
                      std::move(arc_file_list),
                      std::move(rgx)};
}

// Key names must match what the server reads; this list goes out as "arc_file_list", while
// write_file_op_request uses "path_list" for a list of the same shape.
std::string write_add_request(const AddRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["pending"] = r.pending;
    j["arc_file_list"] = r.arc_file_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

// Same shape as new_add_request, with the list named path_list; its entries are not normalized.
FileOpRequest new_file_op_request(std::string user, std::string host, std::string uid, std::string workspace,
                                  std::int64_t pending, std::vector<std::string> path_list, std::string rgx) {
    return FileOpRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         pending,
                         std::move(path_list),
                         std::move(rgx)};
}

std::string write_file_op_request(const FileOpRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["pending"] = r.pending;
    j["path_list"] = r.path_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

// No workspace and no pending number: only the head texts are normalized, and arc_path_list is
// moved in as given.
EraseRequest new_erase_request(std::string user, std::string host, std::string uid,
                               std::vector<std::string> arc_path_list, std::string rgx) {
    return EraseRequest{normalize_path(std::move(user)), normalize_path(std::move(host)),
                        normalize_path(std::move(uid)), std::move(arc_path_list), std::move(rgx)};
}

// Unlike the writers of requests that have a workspace, this one sets only arc_path_list and rgx
// after the head.
std::string write_erase_request(const EraseRequest& r) {
    auto j = with_head(r);
    j["arc_path_list"] = r.arc_path_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

// Besides the head texts, name and path are normalized too; rgx is not, and include_deleted,
// max_number and descending are copied unchanged.
FindRequest new_find_request(std::string user, std::string host, std::string uid, std::string name,
                             std::string path, bool include_deleted, std::string rgx, std::int64_t max_number,
                             bool descending) {
    return FindRequest{normalize_path(std::move(user)),
                       normalize_path(std::move(host)),
                       normalize_path(std::move(uid)),
                       normalize_path(std::move(name)),
                       normalize_path(std::move(path)),
                       include_deleted,
                       std::move(rgx),
                       max_number,
                       descending};
}

// No range check is made on max_number, so zero or a negative value is written as it is.
std::string write_find_request(const FindRequest& r) {
    auto j = with_head(r);
    j["name"] = r.name;
    j["path"] = r.path;
    j["include_deleted"] = r.include_deleted;
    j["rgx"] = r.rgx;
    j["max_number"] = r.max_number;
    j["descending"] = r.descending;
    return dump(j);
}

// file is normalized along with workspace; max_number and offset are stored unchecked, and both
// are std::int64_t, so passing them in swapped order compiles.
HistoryRequest new_history_request(std::string user, std::string host, std::string uid, std::string workspace,
                                   std::string file, std::int64_t max_number, std::int64_t offset,
                                   bool descending) {
    return HistoryRequest{normalize_path(std::move(user)),
                          normalize_path(std::move(host)),
                          normalize_path(std::move(uid)),
                          normalize_path(std::move(workspace)),
                          normalize_path(std::move(file)),
                          max_number,
                          offset,
                          descending};
}

// offset is written next to max_number, both exactly as stored.
std::string write_history_request(const HistoryRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["file"] = r.file;
    j["max_number"] = r.max_number;
    j["offset"] = r.offset;
    j["descending"] = r.descending;
    return dump(j);
}

// path_list and pending_list are independent lists; nothing here checks that they have the same
// length or that either is non-empty.
LockRequest new_lock_request(std::string user, std::string host, std::string uid, std::string workspace,
                             std::vector<std::string> path_list, std::vector<std::int64_t> pending_list,
                             std::string rgx) {
    return LockRequest{normalize_path(std::move(user)),
                       normalize_path(std::move(host)),
                       normalize_path(std::move(uid)),
                       normalize_path(std::move(workspace)),
                       std::move(path_list),
                       std::move(pending_list),
                       std::move(rgx)};
}

std::string write_lock_request(const LockRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["path_list"] = r.path_list;
    j["pending_list"] = r.pending_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

// force sits between workspace and path_list, following UnlockRequest's declaration order, which
// this braced list relies on.
UnlockRequest new_unlock_request(std::string user, std::string host, std::string uid, std::string workspace,
                                 bool force, std::vector<std::string> path_list,
                                 std::vector<std::int64_t> pending_list, std::string rgx) {
    return UnlockRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         force,
                         std::move(path_list),
                         std::move(pending_list),
                         std::move(rgx)};
}

// Writes the same keys as write_lock_request, plus "force" after "workspace".
std::string write_unlock_request(const UnlockRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["force"] = r.force;
    j["path_list"] = r.path_list;
    j["pending_list"] = r.pending_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

// Three bool flags follow path_list in the order ls_dir, recur, indel; passing them in another
// order compiles and silently changes the request.
LsRequest new_ls_request(std::string user, std::string host, std::string uid, std::string workspace,
                         std::vector<std::string> path_list, bool ls_dir, bool recur, bool indel,
                         std::string rgx) {
    return LsRequest{normalize_path(std::move(user)),
                     normalize_path(std::move(host)),
                     normalize_path(std::move(uid)),
                     normalize_path(std::move(workspace)),
                     std::move(path_list),
                     ls_dir,
                     recur,
                     indel,
                     std::move(rgx)};
}

std::string write_ls_request(const LsRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["path_list"] = r.path_list;
    j["ls_dir"] = r.ls_dir;
    j["recur"] = r.recur;
    j["indel"] = r.indel;
    j["rgx"] = r.rgx;
    return dump(j);
}

// The list of pending numbers is named pendinglist here, without the underscore used by
// pending_list in other requests.
PendingRequest new_pending_request(std::string user, std::string host, std::string uid, std::string workspace,
                                   std::vector<std::int64_t> pendinglist, std::vector<std::string> path_list,
                                   std::int64_t new_pending, std::string rgx) {
    return PendingRequest{normalize_path(std::move(user)),
                          normalize_path(std::move(host)),
                          normalize_path(std::move(uid)),
                          normalize_path(std::move(workspace)),
                          std::move(pendinglist),
                          std::move(path_list),
                          new_pending,
                          std::move(rgx)};
}

// "pendinglist" keeps its spelling without an underscore while "path_list" keeps its underscore;
// both are key names the server reads.
std::string write_pending_request(const PendingRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["pendinglist"] = r.pendinglist;
    j["path_list"] = r.path_list;
    j["new_pending"] = r.new_pending;
    j["rgx"] = r.rgx;
    return dump(j);
}

// Carries only the head texts and a list of ids; the ids are moved in as given.
IdListRequest new_id_list_request(std::string user, std::string host, std::string uid,
                                  std::vector<std::int64_t> ids) {
    return IdListRequest{normalize_path(std::move(user)), normalize_path(std::move(host)),
                         normalize_path(std::move(uid)), std::move(ids)};
}

// The ids member goes out under the key "change_list".
std::string write_change_list_request(const ChangeListRequest& r) {
    auto j = with_head(r);
    j["change_list"] = r.ids;
    return dump(j);
}

// A list of ids written under "pending_list" rather than "change_list".
std::string write_pending_files_request(const PendingFilesRequest& r) {
    auto j = with_head(r);
    j["pending_list"] = r.ids;
    return dump(j);
}

// unchanged is the last member, after rgx, so it is the last value in the braced list.
RevertRequest new_revert_request(std::string user, std::string host, std::string uid, std::string workspace,
                                 std::vector<std::string> path_list, std::vector<std::int64_t> pending_list,
                                 std::string rgx, bool unchanged) {
    return RevertRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         std::move(path_list),
                         std::move(pending_list),
                         std::move(rgx),
                         unchanged};
}

std::string write_revert_request(const RevertRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["path_list"] = r.path_list;
    j["pending_list"] = r.pending_list;
    j["rgx"] = r.rgx;
    j["unchanged"] = r.unchanged;
    return dump(j);
}

// pending, a single number, and pending_list, a list, are both stored; nothing here relates one to
// the other.
ShelveRequest new_shelve_request(std::string user, std::string host, std::string uid, std::string workspace,
                                 std::vector<std::string> arc_list, std::string rgx, std::int64_t pending,
                                 std::vector<std::int64_t> pending_list) {
    return ShelveRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         std::move(arc_list),
                         std::move(rgx),
                         pending,
                         std::move(pending_list)};
}

// Writes both the single pending number and the pending_list.
std::string write_shelve_request(const ShelveRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["arc_list"] = r.arc_list;
    j["rgx"] = r.rgx;
    j["pending"] = r.pending;
    j["pending_list"] = r.pending_list;
    return dump(j);
}

// Head texts, normalized workspace, a path list and rgx; the path list entries are not normalized.
StatusRequest new_status_request(std::string user, std::string host, std::string uid, std::string workspace,
                                 std::vector<std::string> path_list, std::string rgx) {
    return StatusRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         std::move(path_list),
                         std::move(rgx)};
}

std::string write_status_request(const StatusRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["path_list"] = r.path_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

// desc is moved in unnormalized, like rgx; pending is the last member and the last braced value.
SubmitRequest new_submit_request(std::string user, std::string host, std::string uid, std::string workspace,
                                 std::vector<std::string> path_list, std::string desc, std::string rgx,
                                 std::int64_t pending) {
    return SubmitRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         std::move(path_list),
                         std::move(desc),
                         std::move(rgx),
                         pending};
}

std::string write_submit_request(const SubmitRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    j["path_list"] = r.path_list;
    j["desc"] = r.desc;
    j["rgx"] = r.rgx;
    j["pending"] = r.pending;
    return dump(j);
}

// The one constructor whose workspace is not the fourth argument: change_list and force come
// first, matching SyncRequest's member order, and workspace is still normalized in its later
// place.
SyncRequest new_sync_request(std::string user, std::string host, std::string uid,
                             std::vector<std::int64_t> change_list, bool force, std::string workspace,
                             std::vector<std::string> path_list, std::string rgx) {
    return SyncRequest{normalize_path(std::move(user)),
                       normalize_path(std::move(host)),
                       normalize_path(std::move(uid)),
                       std::move(change_list),
                       force,
                       normalize_path(std::move(workspace)),
                       std::move(path_list),
                       std::move(rgx)};
}

// The keys are set in the same order as the members, change_list first and workspace after force.
std::string write_sync_request(const SyncRequest& r) {
    auto j = with_head(r);
    j["change_list"] = r.change_list;
    j["force"] = r.force;
    j["workspace"] = r.workspace;
    j["path_list"] = r.path_list;
    j["rgx"] = r.rgx;
    return dump(j);
}

} // namespace hvlib::proto
