/*
 * Implements the workspace commands. Each public function sets only its own Fields and calls run,
 * which calls command::exchange with the connection made first and accepts only an Ok reply. The
 * request is built from new_workspace_request and write_workspace_request once the host is known.
 * Every field always goes with a value: an unset text is empty and an unset number takes its
 * default from Fields. get_workspace and list_workspaces decode the reply into items, and the
 * other commands return the reply text unchanged.
 */
#include "hvclib/src/workspace.hpp"

#include "hvlib/src/proto/request_admin.hpp"

namespace hvclib::workspace {

namespace {

using command::CommandCode;
using hvlib::Result;

// What a command puts into the shared record besides the head.
struct Fields {
    std::string_view name = {};
    std::string_view new_name = {};
    std::string_view root = {};
    std::string_view mapping = {};
    std::string_view desc = {};
    // This is 0 unless new_workspace or edit_workspace passes its own lock.
    std::int64_t lock = 0;
    // 500 goes with every command except list_workspaces, which passes its own value.
    std::int64_t max_number = 500;
    std::int64_t offset = 0;
    bool descending = false;
};

// The public commands pass a ReplyTimeout where a Wait is taken, so a ReplyTimeout converts to a
// Wait; get_workspace passes its own Wait through unchanged.
Result<std::string> run(std::string_view server, std::string_view user, std::string_view uid,
                        CommandCode code, const Fields& f, const command::Wait& wait) {
    return command::exchange(
        server, code, command::Order::ConnectFirst, command::MsgFlag::Ok,
        [&](std::string host) {
            return hvlib::proto::write_workspace_request(hvlib::proto::new_workspace_request(
                std::string(user), std::move(host), std::string(uid), std::string(f.name),
                std::string(f.new_name), std::string(f.root), std::string(f.mapping), std::string(f.desc),
                f.lock, f.max_number, f.offset, f.descending));
        },
        wait);
}

} // namespace

Result<std::string> new_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                  std::string_view name, std::string_view root, std::string_view mapping,
                                  std::string_view desc, std::int64_t lock,
                                  command::ReplyTimeout reply_timeout) {
    return run(server, user, uid, CommandCode::NewWorkspace,
               {.name = name, .root = root, .mapping = mapping, .desc = desc, .lock = lock}, reply_timeout);
}

Result<std::string> delete_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                     std::string_view name, command::ReplyTimeout reply_timeout) {
    // Only the name is set, so lock 0, max_number 500 and offset 0 go along with it.
    return run(server, user, uid, CommandCode::DeleteWorkspace, {.name = name}, reply_timeout);
}

Result<std::string> edit_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                   std::string_view name, std::string_view new_name, std::string_view root,
                                   std::string_view mapping, std::string_view desc, std::int64_t lock,
                                   command::ReplyTimeout reply_timeout) {
    // name and new_name are both sent, together with the root, the mapping, the description and
    // the lock.
    return run(
        server, user, uid, CommandCode::EditWorkspace,
        {.name = name, .new_name = new_name, .root = root, .mapping = mapping, .desc = desc, .lock = lock},
        reply_timeout);
}

Result<hvlib::proto::WorkspaceItem> get_workspace(std::string_view server, std::string_view user,
                                                  std::string_view uid, std::string_view name,
                                                  const command::Wait& wait) {
    return command::decode(run(server, user, uid, CommandCode::GetWorkspace, {.name = name}, wait),
                           hvlib::proto::parse_workspace_item);
}

Result<std::vector<hvlib::proto::WorkspaceItem>>
list_workspaces(std::string_view server, std::string_view user, std::string_view uid, std::int64_t max_number,
                std::int64_t offset, bool descending, command::ReplyTimeout reply_timeout) {
    // The three paging values replace their defaults, and no name is sent with this command.
    return command::decode(run(server, user, uid, CommandCode::ListWorkspaces,
                               {.max_number = max_number, .offset = offset, .descending = descending},
                               reply_timeout),
                           hvlib::proto::parse_workspace_item_list);
}

} // namespace hvclib::workspace
