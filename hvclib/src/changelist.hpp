#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// What the given changes hold.
namespace hvclib::changelist {

// Each change with its files, as the server lists them; only Ok succeeds.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>>
get_change_files(std::string_view server, std::string_view user, std::string_view uid,
                 std::vector<std::int64_t> change_list,
                 command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::changelist
