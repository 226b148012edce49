#include "hvclib/src/submit.hpp"

#include "hvclib/src/file.hpp"
#include "hvclib/src/json_lists.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"
#include "hvlib/src/proto/request_upload.hpp"

namespace hvclib::submit {

namespace {

constexpr std::string_view target = "hvclib::submit";

using command::Connection;
using command::MsgFlag;
using hvlib::proto::IdPath;
using hvlib::proto::InfoHeader;

std::string quote_path(std::string_view text) {
    std::string out;
    hvlib::proto::append_json_string(out, text);
    return out;
}

// The first loop: lock notes and warnings until the server names its files.
hvlib::Result<std::vector<IdPath>> receive_file_list(Connection& connection) {
    return command::reply_loop<std::vector<IdPath>>(
        connection, [](command::HvMsg reply) -> command::LoopStep<std::vector<IdPath>> {
            switch (reply.mf) {
            case MsgFlag::Error:
                return command::server_failure(std::move(reply.detail));
            case MsgFlag::Info: {
                auto notes = hvlib::proto::parse_text_list(reply.detail);
                if (!notes) return std::unexpected(notes.error());
                for (const std::string& note : *notes)
                    hvlib::log::info(target, note + " -- lock file.");
                return std::nullopt;
            }
            case MsgFlag::Warning:
                hvlib::log::warn(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Recv:
                return hvlib::proto::parse_id_path_list(reply.detail);
            default:
                return std::nullopt;
            }
        });
}

hvlib::Result<LocalFiles> find_local_files(const std::vector<IdPath>& files,
                                           const bounds::WorkspaceBounds& area, std::string_view workspace) {
    LocalFiles local;
    hvlib::log::trace(target, "--");
    for (const IdPath& file : files) {
        // The file is read and then made read-only: links on the way, its own
        // included, must stay inside.
        const auto placement = area.place(file.file, bounds::Reach::File);
        switch (placement.outcome) {
        case bounds::WorkspaceBounds::Outcome::Excluded:
            return hvlib::fail(file.file + " -- disable path in workspace " + std::string(workspace));
        case bounds::WorkspaceBounds::Outcome::NotMapped:
            return hvlib::fail(file.file + " -- not mapping in workspace " + std::string(workspace));
        case bounds::WorkspaceBounds::Outcome::Outside:
        case bounds::WorkspaceBounds::Outcome::InvalidName: {
            const std::string text = bounds::unusable_text(file.file, placement);
            bounds::warn_unusable(target, text);
            return hvlib::fail(text);
        }
        case bounds::WorkspaceBounds::Outcome::Inside:
            break;
        }
        const std::string& path = placement.local_path;
        if (!file::exists(path)) return hvlib::fail(path + " -- file doesn't exist");
        auto modified = file::modified_millis(path);
        if (!modified) return hvlib::fail(path + " -- failed to get modified time");
        local.local_paths.push_back(path);
        local.modified.push_back(*modified);
    }
    return local;
}

hvlib::Result<void> hash_local_files(LocalFiles& local, const std::optional<StopFlag>& stop) {
    for (const std::string& path : local.local_paths) {
        if (auto r = check_stop(stop); !r) return r;
        hvlib::log::info(target, "calculating file hash --> " + path);
        auto content = hvlib::hash::content_hash(std::filesystem::path(path));
        if (!content) return std::unexpected(content.error());
        local.content_hashes.push_back(std::move(*content));
        auto check = hvlib::hash::file_check_hash(std::filesystem::path(path));
        if (!check) return std::unexpected(check.error());
        local.check_hashes.push_back(std::move(*check));
    }
    return {};
}

} // namespace

hvlib::Result<InfoHeader> upload_files(const std::vector<IdPath>& files, const std::vector<bool>& known,
                                       const LocalFiles& local, Connection& connection,
                                       ProgressReporter& progress, const std::optional<StopFlag>& stop,
                                       std::vector<std::size_t>& made_readonly) {
    progress.start(static_cast<std::int64_t>(files.size()));
    const std::size_t count =
        std::min({files.size(), known.size(), local.local_paths.size(), local.content_hashes.size(),
                  local.check_hashes.size(), local.modified.size()});
    auto& stream = connection.stream();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = local.local_paths[i];
        const hvlib::proto::UploadHeader header{files[i].id, local.content_hashes[i], local.modified[i]};
        if (auto sent =
                hvlib::network::send_msg(stream, MsgFlag::Send, hvlib::proto::write_upload_header(header));
            !sent)
            return std::unexpected(sent.error());
        if (!known[i]) {
            hvlib::log::trace(target, "send_file --> " + quote_path(path));
            if (auto sent = upload::upload_file(stream, path, local.check_hashes[i], target,
                                                "local file is changed during submit.", stop);
                !sent)
                return std::unexpected(sent.error());
        }
        auto readonly = file::is_readonly(path);
        if (!readonly) return std::unexpected(readonly.error());
        if (!*readonly) {
            hvlib::log::trace(target, "set file readonly --> " + path);
            if (auto set = file::set_readonly(path, true); !set) return std::unexpected(set.error());
            made_readonly.push_back(i);
        }
        progress.step();
        if (auto r = check_stop(stop); !r) return std::unexpected(r.error());
    }
    auto reply = connection.recv();
    if (!reply) return std::unexpected(reply.error());
    if (reply->mf != MsgFlag::Recv) return command::server_failure(std::move(reply->detail));
    return hvlib::proto::parse_info_header(reply->detail);
}

void give_write_back(const LocalFiles& local, const std::vector<std::size_t>& made_readonly) {
    for (const std::size_t i : made_readonly) {
        const std::string& path = local.local_paths[i];
        if (auto set = file::set_readonly(path, false); !set)
            hvlib::log::warn(target,
                             path + " -- failed to give write permission back: " + set.error().detail);
    }
}

hvlib::Result<InfoHeader> submit_files(std::string_view server, std::string_view user, std::string_view uid,
                                       std::string_view workspace, std::vector<std::string> path_list,
                                       std::string desc, std::string rgx, std::int64_t pending,
                                       std::optional<ProgressSender> progress_sender,
                                       std::optional<StopFlag> stop, command::IdleTimeout idle_timeout) {
    ProgressReporter progress(std::move(progress_sender));
    auto workspace_item =
        workspace::get_workspace(server, user, uid, workspace, command::lookup_wait(stop, idle_timeout));
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto area = bounds::WorkspaceBounds::make(*workspace_item);
    if (!area) return std::unexpected(area.error());

    auto connection = Connection::open(
        server, command::CommandCode::SubmitFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_submit_request(hvlib::proto::new_submit_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), std::move(desc), std::move(rgx), pending));
        },
        command::transfer_wait(stop, idle_timeout));
    if (!connection) return std::unexpected(connection.error());

    auto files = receive_file_list(*connection);
    if (!files) return std::unexpected(files.error());
    auto local = find_local_files(*files, *area, workspace);
    if (!local) return std::unexpected(local.error());
    if (auto hashed = hash_local_files(*local, stop); !hashed) return std::unexpected(hashed.error());

    auto flags =
        upload::exchange_hashes(*connection, json_lists::write_texts(local->content_hashes),
                                "hash lock issue, you can try later or contact user locking files.", target);
    if (!flags) return std::unexpected(flags.error());
    auto known = hvlib::proto::parse_bool_list(*flags);
    if (!known) return std::unexpected(known.error());
    if (auto r = upload::check_flag_count(known->size(), files->size()); !r)
        return std::unexpected(r.error());

    std::vector<std::size_t> made_readonly;
    auto result = upload_files(*files, *known, *local, *connection, progress, stop, made_readonly);
    if (!result) give_write_back(*local, made_readonly);
    progress.finish();
    return result;
}

} // namespace hvclib::submit
