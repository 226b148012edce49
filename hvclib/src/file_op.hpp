#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What delete and edit share: both put paths into a pending with one request
// and then change the local files the server names in its answer.
namespace hvclib::file_op {

// The command's own parts: its code, its log target and the text with which
// it refuses an empty path list.
struct FileOpCommand {
    command::CommandCode code;
    std::string_view log_target;
    std::string_view no_files_text;
};

// The workspace's bounds, for the local files the answer names, and the
// answer itself: the detail of the server's Recv reply.
struct Answer {
    bounds::WorkspaceBounds area;
    std::string detail;
};

// Refuses a blank workspace name ("workspace is empty") and an empty path
// list before anything else; reads the workspace; sends the request and reads
// replies until Recv. Ok and Warning replies are logged (info, warning) and
// passed over; any other flag fails with its detail.
[[nodiscard]] hvlib::Result<Answer> request(const FileOpCommand& op, std::string_view server,
                                            std::string_view user, std::string_view uid,
                                            std::string_view workspace, std::vector<std::string> path_list,
                                            std::string rgx, std::int64_t pending,
                                            command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::file_op
