#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hvclib::pending {

// Puts files into the pending `new_pending`; the reply names the pending that
// now holds them and their arc paths. One request, one reply; any reply but
// Ok fails with its text.
[[nodiscard]] hvlib::Result<hvlib::proto::PendingInfo>
move_to_pending(std::string_view server, std::string_view user, std::string_view uid,
                std::string_view workspace, std::vector<std::string> path_list,
                std::vector<std::int64_t> pendinglist, std::int64_t new_pending, std::string_view rgx,
                command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::pending
