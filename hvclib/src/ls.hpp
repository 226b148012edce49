#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reply_lists.hpp"

#include <string>
#include <string_view>
#include <vector>

// Listing the server's tree.
namespace hvclib::ls {

// For each listed path, the arc paths of its sub-folders (`ls_dir`) or files
// found under it. Warnings are logged and skipped; other replies than Recv
// and Error are logged as errors and skipped; Error fails with its text.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::TextWithTexts>>
list_arc_paths(std::string_view server, std::string_view user, std::string_view uid,
               std::string_view workspace, std::vector<std::string> path_list, bool ls_dir, bool recur,
               bool indel, std::string_view rgx,
               command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::ls
