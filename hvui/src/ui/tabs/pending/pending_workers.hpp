#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/status_item.hpp"
#include "hvui/src/login_info.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the pending tab's refresh loads in the background for its expanded
// pendings: their files with the status of the ones shown, and their shelved
// files. Each load runs on a worker and gives one answer, or the failure of
// the first request that failed (the tab then keeps what it shows). Lists are
// cut to the max display number, so requests and rows stay bounded however
// large a pending is.
namespace hvui::ui::tabs::pending {

// The files of the expanded pendings. The three lists run in parallel, one
// entry per pending in the server's order.
struct PendingFilesBatch {
    std::vector<hvlib::proto::PendingFileInfo> pendings; // file lists not cut
    std::vector<bool> more;                              // more files than the max display number
    // The status records of each pending's first max-display-number files;
    // empty, without a request, when there is none to show.
    std::vector<std::vector<hvlib::proto::StatusItem>> statuses;
};

// The shelved files of one pending.
struct ShelvedFileList {
    std::int64_t pending = 0;
    std::vector<std::string> files; // the first max-display-number ones, in the server's order
    bool more = false;              // the pending has more than that
    std::uint64_t total = 0;        // before the cut

    friend bool operator==(const ShelvedFileList&, const ShelvedFileList&) = default;
};
// The pending tab's name for it.
using ShelvedGroup = ShelvedFileList;

// How many of `count` entries a max display number shows: the number taken
// as an unsigned count, so a negative one cuts nothing.
[[nodiscard]] std::size_t shown_count(std::size_t count, std::int64_t max_display);

// Every request waits at most `reply_timeout` for each reply. No pending
// asks nothing and gives an empty batch.
[[nodiscard]] hvlib::Result<PendingFilesBatch>
pending_files_worker(const LoginInfo& login, std::vector<std::int64_t> pendings, std::int64_t max_display,
                     hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<std::vector<ShelvedFileList>>
shelved_files_worker(const LoginInfo& login, std::vector<std::int64_t> pendings, std::int64_t max_display,
                     hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::ui::tabs::pending
