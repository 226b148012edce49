/*
 * Refreshes the pending tab by starting three independent background queries: the pending list,
 * the files of expanded pendings, and their shelved files. Each answer is applied to the tree
 * store on the main thread. Every query carries a generation number, so an answer older than one
 * already applied is dropped. File and shelf answers are applied one pending per idle slice, and a
 * newer answer drops the unfinished slices of an older one. The readings turn the view's selection
 * and expansion into rows, pending numbers and paths for the tab's events and actions.
 */
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/ui/tabs/change_query.hpp"
#include "hvui/src/ui/tabs/paging.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab_parts.hpp"
#include "hvui/src/ui/tabs/pending/pending_workers.hpp"

namespace hvui::ui::tabs::pending {

using namespace parts;

namespace {

// The paths of a selection with the files of its pendings.
hvlib::Result<std::vector<std::string>> resolve_selection_paths(const LoginInfo& login,
                                                                const std::vector<std::int64_t>& numbers,
                                                                const std::vector<PendingRow>& others) {
    // One server call fetches the files of every selected pending; they are then combined with the
    // other selected rows, and a failed call is passed on unchanged.
    auto reply = func::pending::get_pending_files(login.server, login.user, login.uid, numbers,
                                                  request::reply_bound());
    if (!reply) return std::unexpected(reply.error());
    return selection_paths(*reply, others);
}

} // namespace

// --- refresh -------------------------------------------------------------------

hvlib::Result<void> PendingTab::refresh() {
    // The spinner spins and the button rests while any query of any refresh
    // is out: the busy signs of the queries count them.
    TabQuery query;
    query.filter_kind = m_filter_combo.get_active_id();
    query.filter_text = trimmed_label(m_filter_entry.get_text().raw());
    query.ascending = m_sort_asc.get_active();
    const std::string max_text = trimmed_label(m_max_display_entry.get_text().raw());
    const std::string offset_text = trimmed_label(m_offset_entry.get_text().raw());
    auto paging = read_paging(max_text, offset_text);
    // Invalid paging skips only the list query. The file and shelf queries still start, and the
    // paging error is returned after them.
    if (paging) {
        query.max_display_number = paging->max_number;
        query.offset = paging->offset;
        start_list_query(query);
    }
    // The expanded pendings are read here on the main thread; each query takes its own copy.
    const std::vector<std::int64_t> expanded = expanded_pendings();
    start_files_query(files_max_display(max_text), expanded);
    start_shelf_query(files_max_display(max_text), expanded);

    if (!paging) return std::unexpected(paging.error());
    return {};
}

void PendingTab::start_list_query(const TabQuery& query) {
    struct Answer {
        std::vector<hvlib::proto::ChangeInfo> infos;
        std::optional<std::string> local_host;
    };
    // started grows on every call, and applied only moves forward. Example: refreshes 1 and 2 are
    // both out; if 2 answers first, applied becomes 2, and 1's answer is then dropped because 1 <=
    // 2.
    const std::uint64_t generation = ++m_list_generation.started;
    request::start<Answer>(
        m_tree_view,
        [login = m_login, query]() -> hvlib::Result<Answer> {
            std::optional<std::string> local_host;
            // query_change_lists calls this only when it needs the host name, and the name is
            // kept. When it was never asked, the name is fetched once more below; a failure there
            // leaves local_host empty.
            auto host_name = [&local_host]() -> hvlib::Result<std::string> {
                auto name = hvlib::path::get_host_name();
                if (name) local_host = *name;
                return name;
            };
            auto infos = query_change_lists(login, 0, query, k_log_target, host_name);
            if (!infos) return std::unexpected(infos.error());
            if (!local_host) {
                if (auto name = hvlib::path::get_host_name()) local_host = *name;
            }
            return Answer{std::move(*infos), std::move(local_host)};
        },
        [this, generation](hvlib::Result<Answer> answer) {
            // The list requests' wrappers have logged their refusals; what
            // failed before them (no host name for the filter) is logged here.
            if (!answer) log_failure(answer.error());
            // A failed query or an answer older than one shown changes nothing.
            if (!answer || generation <= m_list_generation.applied) return;
            m_list_generation.applied = generation;
            on_pendings_received(std::move(answer->infos), answer->local_host);
        },
        refresh_signs());
}

void PendingTab::start_files_query(std::int64_t max_display, std::vector<std::int64_t> pendings) {
    const std::uint64_t generation = ++m_files_generation.started;
    request::start<PendingFileRows>(
        m_tree_view,
        [login = m_login, max_display, pendings = std::move(pendings)]() -> hvlib::Result<PendingFileRows> {
            auto batch = pending_files_worker(login, pendings, max_display, request::reply_bound());
            if (!batch) return std::unexpected(batch.error());
            // The rows, status pictures included, are made here, off the main thread.
            PendingFileRows rows;
            // One StatusPictures is passed to every row built in this batch.
            StatusPictures drawn;
            for (std::size_t i = 0; i < batch->pendings.size(); ++i) {
                // more and statuses are read at the same index as pendings, so the worker must
                // return them at least as long.
                PendingFiles files{.pending = batch->pendings[i].change,
                                   .count = batch->pendings[i].file_list.size(),
                                   .more = batch->more[i],
                                   .rows = std::vector<PendingRow>{}};
                for (const auto& status : batch->statuses[i])
                    files.rows->push_back(file_row_from_status(status, drawn));
                rows.push_back(std::move(files));
            }
            return rows;
        },
        [this, generation](hvlib::Result<PendingFileRows> batch) {
            // The files query's wrapper leaves its failure to the caller.
            if (!batch) log_failure(batch.error());
            if (!batch || generation <= m_files_generation.applied) return;
            m_files_generation.applied = generation;
            on_pending_files_received(std::move(*batch));
        },
        refresh_signs());
}

void PendingTab::start_shelf_query(std::int64_t max_display, std::vector<std::int64_t> pendings) {
    const std::uint64_t generation = ++m_shelf_generation.started;
    request::start<std::vector<ShelvedGroup>>(
        m_tree_view,
        [login = m_login, max_display, pendings = std::move(pendings)] {
            return shelved_files_worker(login, pendings, max_display, request::reply_bound());
        },
        [this, generation](hvlib::Result<std::vector<ShelvedGroup>> groups) {
            // A failed shelf query is dropped without logging, unlike the other two queries.
            if (!groups || generation <= m_shelf_generation.applied) return;
            m_shelf_generation.applied = generation;
            on_shelved_files_received(std::move(*groups));
        },
        refresh_signs());
}

request::BusySigns PendingTab::refresh_signs() {
    // Refresh queries disable the refresh button and run the spinner, but block no window.
    return {.window = nullptr, .controls = {&m_refresh_button}, .spinner = &m_spinner};
}

void PendingTab::on_pendings_received(std::vector<hvlib::proto::ChangeInfo> infos,
                                      const std::optional<std::string>& local_host) {
    std::vector<PendingRow> fresh;
    fresh.reserve(infos.size());
    for (auto& info : infos)
        fresh.push_back(pending_row_from_change(std::move(info), m_login, local_host));
    // The fresh rows are merged against the current top-level rows: new ones are appended, changed
    // ones rewritten, and vanished ones removed.
    RowMerge merge = plan_pending_merge(read_top_level_rows(), std::move(fresh));
    append_pending_rows(std::nullopt, std::move(merge.append));
    rewrite_rows(std::nullopt, std::move(merge.rewrite));
    remove_rows(std::nullopt, merge.remove);
}

void PendingTab::finish_parent(const Gtk::TreeModel::iterator& parent, bool more, std::uint64_t count,
                               PendingRowKind count_kind) {
    // At most one More row is kept: it is inserted only when absent and removed once nothing more
    // is left. Loading rows go as soon as an answer is applied.
    if (more) {
        if (!has_child_of_kind(parent, PendingRowKind::More)) insert_row(parent, more_row());
    } else {
        remove_children_of_kind(parent, PendingRowKind::More);
    }
    remove_children_of_kind(parent, PendingRowKind::Loading);
    update_count_row(parent, count_kind, count);
}

void PendingTab::apply_files(PendingFiles& files) {
    // A pending gone from the tree, or whose files' status could not be had,
    // keeps what it shows; the others still take their answer.
    auto parent = find_pending_iter(files.pending);
    if (!parent || !files.rows) return;
    std::vector<PendingRow> present;
    // Only File children take part in the merge; More, Loading and count rows are handled by
    // finish_parent.
    for (PendingRow& row : read_child_rows(*parent))
        if (row.kind == PendingRowKind::File) present.push_back(std::move(row));
    RowMerge merge = plan_file_merge(present, std::move(*files.rows));
    append_pending_rows(parent, std::move(merge.append));
    rewrite_rows(parent, std::move(merge.rewrite));
    remove_rows(parent, merge.remove);
    finish_parent(*parent, files.more, files.count, PendingRowKind::FileCount);
}

void PendingTab::apply_shelf(ShelvedGroup& group) {
    auto shelf = find_bookshelf_iter(group.pending);
    if (!shelf) return;
    std::vector<std::string> present;
    // Shelved files are matched by their label alone.
    for (const PendingRow& row : read_child_rows(*shelf))
        if (row.kind == PendingRowKind::ShelvedFile) present.push_back(row.label);
    ShelfMerge merge = plan_shelf_merge(present, group.files);
    std::vector<PendingRow> rows;
    for (auto& path : merge.append)
        rows.push_back(shelved_file_row(std::move(path)));
    append_shelved_rows(*shelf, std::move(rows));
    remove_rows(*shelf, merge.remove);
    finish_parent(*shelf, group.more, group.total, PendingRowKind::ShelveCount);
}

void PendingTab::on_pending_files_received(PendingFileRows batch) {
    // A newer answer replaces what is left of an older one; each pending's
    // files go in as one piece of work.
    auto shared = std::make_shared<PendingFileRows>(std::move(batch));
    // Dropping "files" discards the unrun slices of an earlier answer. The shared batch lives
    // until its last slice has run, and each slice runs once because it returns Done.
    m_slices.drop("files");
    for (std::size_t i = 0; i < shared->size(); ++i)
        m_slices.push("files", [this, shared, i] {
            apply_files((*shared)[i]);
            return ui::IdleSlices::Step::Done;
        });
    m_slices.run();
}

void PendingTab::on_shelved_files_received(std::vector<ShelvedGroup> groups) {
    auto shared = std::make_shared<std::vector<ShelvedGroup>>(std::move(groups));
    // Shelf slices use their own name, so file and shelf answers do not cancel each other's
    // slices.
    m_slices.drop("shelf");
    for (std::size_t i = 0; i < shared->size(); ++i)
        m_slices.push("shelf", [this, shared, i] {
            apply_shelf((*shared)[i]);
            return ui::IdleSlices::Step::Done;
        });
    m_slices.run();
}

// --- readings ------------------------------------------------------------------

std::vector<std::int64_t> PendingTab::expanded_pendings() const {
    std::vector<std::string> labels;
    // row_expanded is not const, hence the cast; the view is only read. Only expanded top-level
    // Pending rows count, and their labels are parsed as change numbers.
    auto& view = const_cast<Gtk::TreeView&>(m_tree_view);
    for (const auto& child : m_store->children()) {
        const auto path = m_store->get_path(child);
        if (!view.row_expanded(path)) continue;
        const PendingRow row = read_row(child);
        if (row.kind == PendingRowKind::Pending) labels.push_back(row.label);
    }
    return parse_change_numbers(labels, k_log_target);
}

std::vector<Gtk::TreeModel::iterator> PendingTab::selected_iters() const {
    std::vector<Gtk::TreeModel::iterator> iters;
    auto selection = const_cast<Gtk::TreeView&>(m_tree_view).get_selection();
    for (const auto& path : selection->get_selected_rows())
        if (auto iter = m_store->get_iter(path)) iters.push_back(iter);
    return iters;
}

std::vector<PendingRow> PendingTab::selected_rows(LabelText label) const {
    std::vector<PendingRow> rows;
    for (const auto& iter : selected_iters()) {
        PendingRow row = read_row(iter, label);
        // Count, Bookshelf, More and Loading rows are left out.
        if (row.kind == PendingRowKind::Pending || row.kind == PendingRowKind::File ||
            row.kind == PendingRowKind::ShelvedFile)
            rows.push_back(std::move(row));
    }
    return rows;
}

hvlib::Result<std::int64_t> PendingTab::pending_of_iter(const Gtk::TreeModel::iterator& iter) const {
    // The walk goes from the row up through its parents and stops at the first Pending row.
    // Example: a file row under pending row 42 yields 42, if the label parses. A row with no
    // Pending ancestor fails.
    for (Gtk::TreeModel::iterator at = iter; at; at = at->parent()) {
        const PendingRow row = read_row(at);
        if (row.kind == PendingRowKind::Pending) return hvclib::integer::parse_i64(row.label);
    }
    return hvlib::fail("failed to get pending from iter");
}

std::optional<Gtk::TreeModel::iterator> PendingTab::row_at_drop_position(int x, int y) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewDropPosition position{};
    // With no row under the point, the drop has no target.
    if (!m_tree_view.get_dest_row_at_pos(x, y, path, position)) return std::nullopt;
    auto iter = m_store->get_iter(path);
    if (!iter) return std::nullopt;
    return iter;
}

std::vector<PathOfPending> PendingTab::selected_of_kind(PendingRowKind kind) const {
    std::vector<PathOfPending> paths;
    for (const auto& iter : selected_iters()) {
        const PendingRow row = read_row(iter);
        if (row.kind != kind) continue;
        // A row that belongs to no pending cannot be acted on under one.
        if (auto pending = pending_of_iter(iter)) paths.push_back({.pending = *pending, .path = row.label});
    }
    return paths;
}

std::vector<std::int64_t> PendingTab::selected_pendings_of_kind(PendingRowKind kind) const {
    std::vector<std::int64_t> pendings;
    // One number is kept for each group that group_by_pending returns.
    for (const auto& group : group_by_pending(selected_of_kind(kind)))
        pendings.push_back(group.pending);
    return pendings;
}

void PendingTab::with_selection_paths(std::function<void(std::vector<std::string>)> then, Report report,
                                      LabelText label) {
    auto split = split_pending_rows(selected_rows(label));
    const auto numbers = pending_numbers_of(split.pendings);
    // With no pending selected, then runs at once and no server call is made. Otherwise it runs
    // later on the main thread, and only on success; a failure is shown or logged as report says.
    if (numbers.empty()) {
        then(selection_paths({}, split.others));
        return;
    }
    start_request<std::vector<std::string>>(
        [login = m_login, numbers, others = std::move(split.others)] {
            return resolve_selection_paths(login, numbers, others);
        },
        [this, report, then = std::move(then)](const hvlib::Result<std::vector<std::string>>& paths) {
            if (paths) {
                then(*paths);
            } else if (report == Report::Show) {
                report_failure("error", paths.error());
            } else {
                log_failure(paths.error());
            }
        });
}

} // namespace hvui::ui::tabs::pending
