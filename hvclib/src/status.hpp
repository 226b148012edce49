#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <string>
#include <string_view>
#include <vector>

// What the server knows of files.
namespace hvclib::status {

// The status record of each given path, in the server's order.
//
// Error replies are logged and the last one is kept; Warning and every other
// flag but Ok are logged. When the server then closes the connection without
// an Ok, the kept text is the failure; when no Error came, the failure is the
// receive error's own text ("failed to fill whole buffer").
// Fails with "no files to check status" before connecting when the list is empty.
// `wait` bounds the wait for the reply and may carry a stop flag.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::StatusItem>>
get_status(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::string_view rgx, const command::Wait& wait = {});

} // namespace hvclib::status
