#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/admin_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The group commands as the windows call them: each runs on the calling
// thread, on a connection of its own, logs under "hvui::func::group" (a
// change's reply text at level info, every failure at level error) and hands
// every failure to the caller. Reads log nothing when they succeed.
namespace hvui::func::group {

using OptionalText = std::optional<std::string>;

// The groups in the server's order.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::GroupQueryItem>>
list_groups(std::string_view server, std::string_view user, std::string_view uid,
            hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<hvlib::proto::GroupQueryItem>
get_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
          hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<void>
add_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
          OptionalText email, OptionalText desc, OptionalText groups,
          hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// A warning from the server counts as success (the command logs it).
[[nodiscard]] hvlib::Result<void>
edit_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
           OptionalText email, OptionalText desc, OptionalText groups,
           hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Deletes one group.
[[nodiscard]] hvlib::Result<void>
delete_groups(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
              hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::group
