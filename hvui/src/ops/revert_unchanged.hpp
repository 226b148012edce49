#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"

#include <string>
#include <vector>

namespace hvui::ops {

// Reverts, among `files`, those the user opened for edit in this workspace
// whose local copy still holds exactly the server's revision. One status
// request; then, item by item, the stop flag is read and (i, total) reported
// before the item is looked at; only a local file at the place the workspace's
// mapping gives its arc path, inside the workspace root, is ever opened, and
// only when it is a regular file of the server's size; anything else there (a
// FIFO, a socket, a folder) is not unchanged, is never waited at, and is
// logged as a warning. One revert request for the
// unchanged files, by arc path; none when there is nothing to revert. As a
// transfer's, the status and revert requests fail only when the server stays
// silent for longer than `idle_timeout`, and the workspace lookup has its
// whole reply within it; a set stop flag ends any wait, and the reads of a
// local copy, at once: a stop fails with "get stop signal", at whichever step
// it comes, and nothing is reverted. Failures are logged under
// "hvui::ui::dialog::progress", as far as the status and revert requests have
// not logged them already; a stop or a time-out always is.
// Runs on a worker thread.
[[nodiscard]] hvlib::Result<void>
revert_unchanged_worker(hvclib::ProgressSender progress, std::vector<std::string> files, std::string server,
                        std::string user, std::string uid, std::string workspace, hvclib::StopFlag stop,
                        hvclib::command::IdleTimeout idle_timeout = hvclib::command::no_idle_timeout);

} // namespace hvui::ops
