#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/reply_lists.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// Pending change lists and submitted changes. Every call is one request with
// one reply; nothing is checked here, the server decides, and any reply but
// Ok fails with its text.
namespace hvclib::change {

// The number of the new pending.
[[nodiscard]] hvlib::Result<std::int64_t>
new_pending(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
            std::string_view desc, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The changes that were updated and the description they now carry.
[[nodiscard]] hvlib::Result<hvlib::proto::IntegersWithText>
update_description(std::string_view server, std::string_view user, std::string_view uid,
                   std::string_view workspace, std::vector<std::int64_t> change_list, std::string_view desc,
                   command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The numbers of the deleted pendings.
[[nodiscard]] hvlib::Result<std::vector<std::int64_t>>
delete_pending(std::string_view server, std::string_view user, std::string_view uid,
               std::string_view workspace, std::vector<std::int64_t> change_list,
               command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The numbers of the changes that match: `status` 0 pendings, 1 submitted
// changes; an empty filter text does not filter.
[[nodiscard]] hvlib::Result<std::vector<std::int64_t>>
list_change_ids(std::string_view server, std::string_view user, std::string_view uid,
                std::string_view workspace, std::int64_t status, std::string_view query_user,
                std::string_view query_workspace, std::string_view query_host, std::int64_t max_number,
                std::int64_t offset, bool descending,
                command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The summary record of each given change.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::ChangeInfo>>
query_changes(std::string_view server, std::string_view user, std::string_view uid,
              std::vector<std::int64_t> change_list,
              command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::change
