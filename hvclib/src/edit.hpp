#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Edit: opens files for edit in a pending and makes their local copies writable.
// An edit that opened nothing, or that the server refused, fails with the
// server's warnings (why each file was not opened) ahead of its refusal.
namespace hvclib::edit {

[[nodiscard]] hvlib::Result<hvlib::proto::EditInfo>
edit_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::string rgx, std::int64_t pending,
           command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::edit
