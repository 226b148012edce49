#include "hvui/src/func/workspace.hpp"

#include "hvclib/src/workspace.hpp"
#include "hvlib/src/log.hpp"

namespace hvui::func::workspace {

namespace {

constexpr std::string_view k_log_target = "hvui::func::workspace";

} // namespace

hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>>
list_workspaces(std::string_view server, std::string_view user, std::string_view uid, std::int64_t max_number,
                std::int64_t offset, bool descending, hvclib::command::ReplyTimeout reply_timeout) {
    auto items =
        hvclib::workspace::list_workspaces(server, user, uid, max_number, offset, descending, reply_timeout);
    if (!items) hvlib::log::error(k_log_target, items.error().detail);
    return items;
}

hvlib::Result<void> new_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                  std::string_view name, std::string_view root, std::string_view mapping,
                                  std::string_view description, std::int64_t lock,
                                  hvclib::command::ReplyTimeout reply_timeout) {
    auto reply = hvclib::workspace::new_workspace(server, user, uid, name, root, mapping, description, lock,
                                                  reply_timeout);
    if (!reply) {
        hvlib::log::error(k_log_target, reply.error().detail);
        return std::unexpected(reply.error());
    }
    hvlib::log::info(k_log_target, *reply);
    return {};
}

} // namespace hvui::func::workspace
