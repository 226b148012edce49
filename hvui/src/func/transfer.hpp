#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The transfers and the shelf, as the windows call them. The long ones hand
// the progress sender and the stop flag through to the command, which reports
// on the one and obeys the other ("get stop signal"). Each logs what it did
// under its own target ("hvui::func::sync", "hvui::func::submit",
// "hvui::func::shelve"); a failure is logged and handed on. With an idle
// bound a transfer fails once the server lets it pass without a byte moving
// ("timed out waiting for the server"); the windows pass the program's reply
// bound.
namespace hvui::func::sync {

// `path_list` holds file specifications: a path, or a path followed by
// "#<revision>" or "@<change>".
[[nodiscard]] hvlib::Result<void>
sync_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> change_list, bool force,
           std::string rgx, std::optional<hvclib::ProgressSender> progress = std::nullopt,
           std::optional<hvclib::StopFlag> stop = std::nullopt,
           hvclib::command::IdleTimeout idle_timeout = hvclib::command::no_idle_timeout);

} // namespace hvui::func::sync

namespace hvui::func::submit {

// A refusal that lists several reasons (a JSON array of texts) is logged one
// reason a line, and handed on as those lines joined by line feeds.
[[nodiscard]] hvlib::Result<void>
submit_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::string> files, std::string desc, std::string rgx, std::int64_t pending,
             std::optional<hvclib::ProgressSender> progress = std::nullopt,
             std::optional<hvclib::StopFlag> stop = std::nullopt,
             hvclib::command::IdleTimeout idle_timeout = hvclib::command::no_idle_timeout);

// The lines of a submit's refusal: the texts of a JSON array of texts, else
// the text itself.
[[nodiscard]] std::vector<std::string> refusal_lines(const std::string& text);

} // namespace hvui::func::submit

namespace hvui::func::shelve {

[[nodiscard]] hvlib::Result<void>
shelve_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::int64_t pending, std::vector<std::string> files, std::string rgx,
             std::optional<hvclib::ProgressSender> progress = std::nullopt,
             std::optional<hvclib::StopFlag> stop = std::nullopt,
             hvclib::command::IdleTimeout idle_timeout = hvclib::command::no_idle_timeout);

[[nodiscard]] hvlib::Result<void>
get_shelved_files(std::string_view server, std::string_view user, std::string_view uid,
                  std::string_view workspace, std::int64_t pending, std::vector<std::string> files,
                  std::string rgx, bool override_local,
                  std::optional<hvclib::ProgressSender> progress = std::nullopt,
                  std::optional<hvclib::StopFlag> stop = std::nullopt,
                  hvclib::command::IdleTimeout idle_timeout = hvclib::command::no_idle_timeout);

[[nodiscard]] hvlib::Result<void>
unshelve_files(std::string_view server, std::string_view user, std::string_view uid,
               std::string_view workspace, std::int64_t pending, std::vector<std::string> files,
               std::string rgx,
               hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::shelve
