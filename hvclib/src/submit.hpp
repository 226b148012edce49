#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Submit: the server names the files of the pending it wants, the client
// hashes their local copies, uploads the contents the server lacks (zstd,
// level 1) with a recheck byte after each, makes every submitted file
// read-only and receives the record of the new change.
namespace hvclib::submit {

// What the client knows of each file the server asked for, in the server's order.
struct LocalFiles {
    std::vector<std::string> local_paths;
    std::vector<std::int64_t> modified;
    std::vector<hvlib::hash::ContentHash> content_hashes;
    std::vector<hvlib::hash::FileCheckHash> check_hashes;
};

[[nodiscard]] hvlib::Result<hvlib::proto::InfoHeader>
submit_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::string> path_list, std::string desc, std::string rgx, std::int64_t pending,
             std::optional<ProgressSender> progress = std::nullopt,
             std::optional<StopFlag> stop = std::nullopt,
             command::IdleTimeout idle_timeout = command::no_idle_timeout);

// The upload walk on the submit's connection, after the server's flags (one
// per file, true when it holds the contents already) have arrived. The index
// of each file it makes read-only joins `made_readonly`.
[[nodiscard]] hvlib::Result<hvlib::proto::InfoHeader>
upload_files(const std::vector<hvlib::proto::IdPath>& files, const std::vector<bool>& known,
             const LocalFiles& local, command::Connection& connection, ProgressReporter& progress,
             const std::optional<StopFlag>& stop, std::vector<std::size_t>& made_readonly);

// Gives write permission back to the files of `made_readonly` (indexes into
// `local`). A submit that failed or was stopped leaves its files open for
// edit on the server, so the user's editor must still be able to save them;
// files that were read-only before the submit are not among them. A file that
// cannot be changed is logged and the others still are.
void give_write_back(const LocalFiles& local, const std::vector<std::size_t>& made_readonly);

} // namespace hvclib::submit
