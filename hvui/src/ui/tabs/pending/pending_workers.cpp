#include "hvui/src/ui/tabs/pending/pending_workers.hpp"

#include "hvclib/src/shelve.hpp"
#include "hvlib/src/log.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/func/status.hpp"

#include <algorithm>

namespace hvui::ui::tabs::pending {

std::size_t shown_count(std::size_t count, std::int64_t max_display) {
    const auto max = static_cast<std::uint64_t>(max_display);
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, max));
}

hvlib::Result<PendingFilesBatch> pending_files_worker(const LoginInfo& login,
                                                      std::vector<std::int64_t> pendings,
                                                      std::int64_t max_display,
                                                      hvclib::command::ReplyTimeout reply_timeout) {
    if (pendings.empty()) return PendingFilesBatch{};
    auto infos = func::pending::get_pending_files(login.server, login.user, login.uid, std::move(pendings),
                                                  reply_timeout);
    if (!infos) return std::unexpected(infos.error());
    PendingFilesBatch batch;
    for (const auto& info : *infos) {
        const std::size_t shown = shown_count(info.file_list.size(), max_display);
        batch.more.push_back(shown < info.file_list.size());
        std::vector<std::string> files(info.file_list.begin(),
                                       info.file_list.begin() + static_cast<long>(shown));
        // An empty list asks nothing and gives an empty answer.
        auto statuses = func::status::get_status(login.server, login.user, login.uid, login.workspace,
                                                 std::move(files), "", reply_timeout);
        if (!statuses) return std::unexpected(statuses.error());
        batch.statuses.push_back(std::move(*statuses));
    }
    batch.pendings = std::move(*infos);
    return batch;
}

hvlib::Result<std::vector<ShelvedFileList>>
shelved_files_worker(const LoginInfo& login, std::vector<std::int64_t> pendings, std::int64_t max_display,
                     hvclib::command::ReplyTimeout reply_timeout) {
    auto shelved = hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                std::move(pendings), "", reply_timeout);
    if (!shelved) {
        hvlib::log::error("hvui::ui::tabs::pending", shelved.error().detail);
        return std::unexpected(shelved.error());
    }
    std::vector<ShelvedFileList> lists;
    for (auto& [pending, files] : *shelved) {
        const std::size_t shown = shown_count(files.size(), max_display);
        ShelvedFileList list{.pending = pending,
                             .files = {},
                             .more = shown < files.size(),
                             .total = static_cast<std::uint64_t>(files.size())};
        files.resize(shown);
        list.files = std::move(files);
        lists.push_back(std::move(list));
    }
    return lists;
}

} // namespace hvui::ui::tabs::pending
