#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pending change lists and submitted changes, as the tabs and dialogs call
// them. A failure is logged at level error under "hvui::func::change" (or
// "hvui::func::pending") and handed on.
namespace hvui::func::change {

// The number of the new pending.
[[nodiscard]] hvlib::Result<std::int64_t>
new_pending(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
            std::string_view desc,
            hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Logs the changes updated and their new description.
[[nodiscard]] hvlib::Result<void>
update_description(std::string_view server, std::string_view user, std::string_view uid,
                   std::string_view workspace, std::vector<std::int64_t> change_list, std::string_view desc,
                   hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Logs the pendings deleted.
[[nodiscard]] hvlib::Result<void>
delete_pendings(std::string_view server, std::string_view user, std::string_view uid,
                std::string_view workspace, std::vector<std::int64_t> change_list,
                hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// The numbers of the matching changes: `status` 0 pendings, 1 submitted; an
// empty query text does not filter on its field.
[[nodiscard]] hvlib::Result<std::vector<std::int64_t>>
list_change_ids(std::string_view server, std::string_view user, std::string_view uid,
                std::string_view workspace, std::int64_t status, std::string_view query_user,
                std::string_view query_workspace, std::string_view query_host, std::int64_t max_number,
                std::int64_t offset, bool descending,
                hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// The records of the given changes, in the server's order.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::ChangeInfo>>
get_changes(std::string_view server, std::string_view user, std::string_view uid,
            std::vector<std::int64_t> change_list,
            hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::change

namespace hvui::func::pending {

// The pendings of the given numbers with all their files.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::PendingFileInfo>>
get_pending_files(std::string_view server, std::string_view user, std::string_view uid,
                  std::vector<std::int64_t> pending_list,
                  hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Moves files into the pending `new_pending`; logs the pending and the files.
[[nodiscard]] hvlib::Result<void>
move_to_pending(std::string_view server, std::string_view user, std::string_view uid,
                std::string_view workspace, std::vector<std::string> path_list,
                std::vector<std::int64_t> pendinglist, std::int64_t new_pending, std::string_view rgx,
                hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::pending
