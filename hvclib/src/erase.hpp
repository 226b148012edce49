#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <string>
#include <string_view>
#include <vector>

// Erasing arc paths on the server, for good.
namespace hvclib::erase {

// The paths the server is erasing and the files it could not remove. The list
// is sent as given, even empty; the server answers Recv, and any other flag
// fails with its text.
[[nodiscard]] hvlib::Result<hvlib::proto::EraseInfo>
erase_paths(std::string_view server, std::string_view user, std::string_view uid,
            std::vector<std::string> arc_path_list, std::string_view rgx,
            command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::erase
