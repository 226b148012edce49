/*
 * Work run away from the main thread for the pending tab: fetching the file lists and file
 * statuses of pendings, and the shelved files of pendings. Every list is cut to at most
 * max_display entries, with a flag telling whether more were left out. pending_files_worker makes
 * one file-list request, then one status request per pending, spread over up to four threads that
 * share an atomic counter of the next pending to ask about; shelved_files_worker makes a single
 * request and trims its results.
 */
#include "hvui/src/ui/tabs/pending/pending_workers.hpp"

#include "hvclib/src/shelve.hpp"
#include "hvlib/src/log.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/func/status.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace hvui::ui::tabs::pending {

namespace {

// Counts the calling thread, so at most three helper threads are started.
constexpr std::size_t k_status_requests_at_once = 4;

} // namespace

// For example a count of 10 with a max_display of 3 gives 3. A negative max_display turns into a
// very large unsigned value, so nothing is cut.
std::size_t shown_count(std::size_t count, std::int64_t max_display) {
    const auto max = static_cast<std::uint64_t>(max_display);
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, max));
}

hvlib::Result<PendingFilesBatch> pending_files_worker(const LoginInfo& login,
                                                      std::vector<std::int64_t> pendings,
                                                      std::int64_t max_display,
                                                      hvclib::command::ReplyTimeout reply_timeout) {
    // No pendings means no request and an empty batch.
    if (pendings.empty()) return PendingFilesBatch{};
    auto infos = func::pending::get_pending_files(login.server, login.user, login.uid, std::move(pendings),
                                                  reply_timeout);
    if (!infos) return std::unexpected(infos.error());
    PendingFilesBatch batch;
    const std::size_t count = infos->size();
    for (const auto& info : *infos)
        batch.more.push_back(shown_count(info.file_list.size(), max_display) < info.file_list.size());
    batch.statuses.resize(count);
    // Each thread writes only the slots of the indices it took, so the statuses and failures need
    // no lock.
    std::vector<std::optional<hvlib::HvError>> failures(count);
    // One status request per pending, a few on the way at once: each mostly
    // waits for its answer, and a thousand pendings asked one after another
    // added up to seconds. No new request starts once one has failed.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto ask = [&] {
        // next++ hands each index to exactly one thread; once any request has failed, every thread
        // stops taking indices.
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            const auto& info = (*infos)[i];
            // Converted to a signed type for the iterator arithmetic below.
            const auto shown = static_cast<long>(shown_count(info.file_list.size(), max_display));
            try {
                // An empty list asks nothing and gives an empty answer.
                auto statuses = func::status::get_status(
                    login.server, login.user, login.uid, login.workspace,
                    std::vector<std::string>(info.file_list.begin(), info.file_list.begin() + shown), "",
                    reply_timeout);
                if (statuses) {
                    batch.statuses[i] = std::move(*statuses);
                    continue;
                }
                failures[i] = std::move(statuses.error());
            } catch (const std::exception& e) {
                failures[i] = hvlib::HvError(std::string("the request failed: ") + e.what());
            }
            // Reached only when the request returned an error or threw.
            failed = true;
        }
    };
    {
        // The jthreads join when this block ends, so every slot is final before the failures are
        // read.
        std::vector<std::jthread> helpers;
        try {
            // With one pending no helper starts, and the calling thread asks alone.
            for (std::size_t h = 1; h < std::min(k_status_requests_at_once, count); ++h)
                helpers.emplace_back(ask);
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the requests still all go, fewer at once.
        }
        ask();
    }
    // The failure of the first pending whose request failed, as when asked in order.
    for (auto& failure : failures)
        if (failure) return std::unexpected(std::move(*failure));
    // The infos move into the batch only after every thread has stopped reading them.
    batch.pendings = std::move(*infos);
    return batch;
}

// Lists the shelved files of the pendings and keeps at most max_display files per pending, in the
// order returned. For example 120 files with a max_display of 100 keep 100, set more and keep 120
// as the total. A failed request is logged and returned as the error.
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
