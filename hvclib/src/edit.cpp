/*
 * Opens files for edit and makes their local copies writable. file_op::request sends the edit
 * request and gathers the server's warnings until a Recv reply, whose detail is parsed into
 * EditInfo. Each arc file the server names is placed inside the workspace bounds; a file that
 * exists there has its read-only attribute cleared. Refused placements are gathered and fail the
 * whole command once every file has been handled.
 */
#include "hvclib/src/edit.hpp"

#include "hvclib/src/file.hpp"
#include "hvclib/src/file_op.hpp"
#include "hvclib/src/upload.hpp"
#include "hvlib/src/log.hpp"

namespace hvclib::edit {

namespace {

constexpr std::string_view target = "hvclib::edit";

constexpr file_op::FileOpCommand edit_op{command::CommandCode::EditFiles, target, "no files to be edit"};

using Outcome = bounds::WorkspaceBounds::Outcome;

} // namespace

hvlib::Result<hvlib::proto::EditInfo> edit_files(std::string_view server, std::string_view user,
                                                 std::string_view uid, std::string_view workspace,
                                                 std::vector<std::string> path_list, std::string rgx,
                                                 std::int64_t pending, command::ReplyTimeout reply_timeout) {
    auto answer = file_op::request(edit_op, server, user, uid, workspace, std::move(path_list),
                                   std::move(rgx), pending, reply_timeout);
    if (!answer) return std::unexpected(answer.error());
    auto info = hvlib::proto::parse_edit_info(answer->detail);
    if (!info) return std::unexpected(info.error());
    const bounds::WorkspaceBounds& area = answer->area;

    std::vector<std::string> refused;
    // A path that lands outside is warned about and skipped; only the placements that refused()
    // reports are kept for the failure after the loop.
    for (const std::string& arc : info->arc_file_list) {
        const auto placement = area.place(arc, bounds::Reach::File);
        if (placement.outcome != Outcome::Inside) {
            const std::string text = bounds::unusable_text(arc, placement);
            bounds::warn_unusable(target, text);
            if (placement.refused()) refused.push_back(text);
            continue;
        }
        const std::string& local = placement.local_path;
        // A missing local copy is only a warning and does not fail the edit.
        if (!file::exists(local)) {
            hvlib::log::warn(target, local + " -- local file doesn't exist");
            continue;
        }
        // A failure to read or clear the attribute ends the command at once, and files before it
        // stay writable.
        auto readonly = file::is_readonly(local);
        if (!readonly) return std::unexpected(readonly.error());
        if (*readonly) {
            if (auto cleared = file::set_readonly(local, false); !cleared)
                return std::unexpected(cleared.error());
        }
    }
    if (!refused.empty()) return hvlib::fail(upload::join_lines(refused));
    // This counts the files the server named, even when every one was skipped locally.
    const bool nothing_done = info->arc_file_list.empty();
    return answer->warnings.unless_nothing_done(std::move(*info), nothing_done);
}

} // namespace hvclib::edit
