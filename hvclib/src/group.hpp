#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/admin_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The server's user groups. Nothing is checked here; any reply but Ok fails
// with its text, except where edit_group says otherwise. Absent optional
// texts travel as JSON null.
namespace hvclib::group {

using OptionalText = std::optional<std::string>;

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
add_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
          OptionalText email, OptionalText desc, OptionalText groups,
          command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
delete_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
             command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text. A Warning reply is logged and counts as success
// with an empty text.
[[nodiscard]] hvlib::Result<std::string>
edit_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
           OptionalText email, OptionalText desc, OptionalText groups,
           command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<hvlib::proto::GroupQueryItem>
get_group(std::string_view server, std::string_view user, std::string_view uid, std::string_view grp_name,
          command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::GroupQueryItem>>
list_groups(std::string_view server, std::string_view user, std::string_view uid,
            command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::group
