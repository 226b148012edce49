#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace hvclib::pending {

// The pendings of the given numbers with their files (code 0x19, one reply).
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::PendingFileInfo>>
query_pending_lists(std::string_view server, std::string_view user, std::string_view uid,
                    std::vector<std::int64_t> pending_list,
                    command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::pending
