#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Delete: opens files for delete in a pending, then removes the local copies
// that are still exactly as the server delivered them (same modification time).
// A delete that opened nothing, or that the server refused, fails with the
// server's warnings ahead of its refusal.
// NOTE: "delete" is a keyword, so the module is named del; its log target stays
// "hvclib::delete".
namespace hvclib::del {

[[nodiscard]] hvlib::Result<hvlib::proto::DeleteInfo>
delete_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::string> path_list, std::string rgx, std::int64_t pending,
             command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::del
