/*
 * Carries out the pending tab's context-menu and key actions. run_action sends each action to its
 * method; most of these read the selection first, either as rows or, through with_selection_paths,
 * as file paths. Work that talks to the server runs off the main thread, through start_request or
 * a short operation, and its answer comes back to a main-thread callback that opens a dialog,
 * sends an app message or reports the failure. Short operations finish through ending, which shows
 * a failure and then asks for a refresh. Batches of per-pending server steps go through each_of,
 * so one refused pending does not stop the rest.
 */
#include "hvclib/src/integer.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvlib/src/log.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/func/explorer.hpp"
#include "hvui/src/func/lock.hpp"
#include "hvui/src/func/revert.hpp"
#include "hvui/src/func/transfer.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/get_shelved_dialog.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "hvui/src/ui/dialog/revert.hpp"
#include "hvui/src/ui/dialog/shelve_dialog.hpp"
#include "hvui/src/ui/dialog/short_operation.hpp"
#include "hvui/src/ui/dialog/submit_dialog.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab_parts.hpp"
#include "hvui/src/ui/tabs/pending/pending_windows.hpp"

#include <variant>

namespace hvui::ui::tabs::pending {

using namespace parts;

namespace {

using i18n::tr;

// The answer of a request handed to `body`, or its failure handed to `report`.
// NOTE: `body` takes the value by reference, out of line: g++ 12 otherwise
// warns falsely of an uninitialized vector inside the expected.
template <class T>
std::function<void(hvlib::Result<T>)> reported(std::function<void(const hvlib::HvError&)> report,
                                               std::function<void(const T&)> body) {
    // Both callables are moved into the returned function, which may be called after the caller's
    // frame is gone.
    return [report = std::move(report), body = std::move(body)](hvlib::Result<T> answer) {
        if (!answer) {
            // On failure the body is never run; the report alone decides whether the user sees it.
            report(answer.error());
            return;
        }
        body(*answer);
    };
}

// Runs each step and goes on after a failure, so that one refused pending
// does not keep the others from their turn; the failures are handed on
// together, one a line.
hvlib::Result<void> each_of(const std::vector<std::function<hvlib::Result<void>()>>& steps) {
    // Starts empty; a non-empty detail after the loop is the only sign that some step failed.
    hvlib::HvError failures;
    bool all_logged = true;
    for (const auto& step : steps) {
        if (auto done = step(); !done) {
            // The first failure is taken as it is and each later one after a newline: failures "a"
            // then "bc" give "a\nbc".
            failures.detail += (failures.detail.empty() ? "" : "\n") + done.error().detail;
            // Stays true only if every failing step's wrapper has already logged all of its text.
            all_logged = all_logged && hvlib::error::unlogged_text(done.error()).empty();
        }
    }
    // No failures, including no steps at all, is success.
    if (failures.detail.empty()) return {};
    // With "a\nbc" this sets logged to 4, marking the whole joined text as already logged so
    // log_failure writes nothing more for it.
    if (all_logged) failures.logged = failures.detail.size(); // the steps' wrappers logged each
    return std::unexpected(std::move(failures));
}

} // namespace

// --- actions -------------------------------------------------------------------

void PendingTab::run_action(PendingAction action) {
    switch (action) {
    case PendingAction::Separator:
        // A separator entry of the menu carries no action.
        return;
    case PendingAction::Submit:
        return submit_action();
    case PendingAction::Revert:
        return revert_action(false);
    case PendingAction::RevertIfUnchanged:
        return revert_action(true);
    case PendingAction::Lock:
        return lock_action(true);
    case PendingAction::Unlock:
        return lock_action(false);
    case PendingAction::ShowInArc:
        return show_in_arc_action();
    case PendingAction::OpenPath:
        return open_path_action();
    case PendingAction::ShelvePending:
        return shelve_pending_action();
    case PendingAction::ShelveFiles:
        return shelve_files_action();
    case PendingAction::NewPending:
        return new_pending_action();
    case PendingAction::EditPending:
        return edit_pending_action();
    case PendingAction::DeletePending:
        return delete_pending_action();
    case PendingAction::ViewPending:
        return view_pending_action();
    case PendingAction::GetPending:
        return get_pending_action();
    case PendingAction::GetFiles:
        return get_files_action();
    case PendingAction::UnshelvePending:
        return unshelve_pending_action();
    case PendingAction::UnshelveFiles:
        return unshelve_files_action();
    }
}

void PendingTab::revert_action(bool unchanged_only) {
    with_selection_paths([this, unchanged_only](std::vector<std::string> paths) {
        if (unchanged_only) {
            // Unlike a plain revert, this branch opens its progress window even when the selection
            // yields no paths.
            auto progress =
                dialog::progress::build_progress_dialog(m_login, tr("revert_if_unchanged"), m_app_sender);
            progress.window->show_all();
            dialog::progress::run_revert_unchanged(progress, {.files = std::move(paths)});
            return;
        }
        // Reached only for a plain revert.
        if (paths.empty()) return; // a selection without files reverts nothing and opens nothing
        dialog::revert::open_revert(m_tree_view, m_login, std::move(paths), dialog::revert::WaitText::Pending,
                                    m_app_sender);
    });
}

dialog::short_op::Ending PendingTab::ending(std::string_view title_key, app::AppMsg refresh) {
    // The busy signs are the tab's window and spinner. toplevel may be null while the view is in
    // no window.
    return {.title = tr(title_key),
            .log_target = std::string(k_log_target),
            .sender = m_app_sender,
            .refresh = std::move(refresh),
            .wait_window = nullptr,
            .busy = {.window = toplevel(), .controls = {}, .spinner = &m_spinner}};
}

void PendingTab::delete_pending_action() {
    // Only Pending rows give numbers here; selected files and shelved files are ignored.
    const auto numbers = pending_numbers_of(selected_rows());
    if (numbers.empty()) return; // only files selected: nothing to delete
    // A pending that still holds files is refused by the server; its text
    // reaches the user through the ending.
    dialog::short_op::run_void(
        m_tree_view,
        [login = m_login, numbers] {
            return func::change::delete_pendings(login.server, login.user, login.uid, login.workspace,
                                                 numbers, request::reply_bound());
        },
        ending("delete_pending", app::msg::Refresh{}));
}

void PendingTab::lock_action(bool lock) {
    with_selection_paths([this, lock](std::vector<std::string> paths) {
        // With no paths, no request is sent and no busy sign is shown.
        if (paths.empty()) return;
        dialog::short_op::run_void(
            m_tree_view,
            [login = m_login, lock, paths = std::move(paths)]() -> hvlib::Result<void> {
                // One closure serves both directions; `lock` picks the call and the title of any
                // error dialog.
                if (lock)
                    return func::lock::lock_files(login.server, login.user, login.uid, login.workspace, paths,
                                                  {}, "", request::reply_bound());
                return func::unlock::unlock_files(login.server, login.user, login.uid, login.workspace, false,
                                                  paths, {}, "", request::reply_bound());
            },
            ending(lock ? "lock" : "unlock", app::msg::Refresh{}));
    });
}

void PendingTab::show_in_arc_action() {
    // Only the sender is captured, so the callback does not use the tab itself.
    with_selection_paths([sender = m_app_sender](std::vector<std::string> paths) {
        // Only the first path is shown, however many are selected.
        if (!paths.empty()) (void)sender.send(app::msg::ShowInArc{paths.front()});
    });
}

void PendingTab::open_path_action() {
    // Labels are read as written, not trimmed, so the path sent to the server is exactly the row's
    // text.
    with_selection_paths(
        [this](std::vector<std::string> paths) {
            if (paths.empty()) return;
            struct Located {
                std::string root;
                std::optional<std::string> local;
            };
            start_request<Located>(
                [login = m_login, path = paths.front()]() -> hvlib::Result<Located> {
                    // The workspace is fetched on the worker because its root is needed to place
                    // the path locally.
                    auto workspace = func::workspace::get_workspace(login.server, login.user, login.uid,
                                                                    login.workspace, request::reply_bound());
                    if (!workspace) return std::unexpected(workspace.error());
                    // A name that must not be shown fails the action: the user reads why.
                    auto local = func::local_place(*workspace, path);
                    if (!local) return std::unexpected(local.error());
                    return Located{.root = workspace->root, .local = std::move(*local)};
                },
                [this](hvlib::Result<Located> located) {
                    if (!located) {
                        report_failure("open_path", located.error());
                        return;
                    }
                    // A path with no local place, or a tab built without a desktop, opens nothing
                    // and reports nothing.
                    if (!located->local || !m_desktop) return;
                    // The file manager is only ever shown a path inside the workspace.
                    if (auto shown = func::open_in_explorer(*m_desktop, located->root, *located->local);
                        !shown)
                        log_failure(shown.error());
                });
        },
        Report::Show, LabelText::AsWritten);
}

void PendingTab::submit_action() {
    // The rows are read now, at the click, so the decision below does not depend on the selection
    // at the time the paths come back.
    const auto rows = selected_rows();
    // Exactly one selected Pending row is needed to fetch a description: a pending plus one of its
    // files is two rows and opens the dialog with an empty description.
    const bool one_pending = rows.size() == 1 && rows.front().kind == PendingRowKind::Pending;
    with_selection_paths(
        [this, one_pending, numbers = pending_numbers_of(rows)](std::vector<std::string> paths) {
            if (!one_pending || numbers.empty()) {
                dialog::submit::open_submit_dialog(m_login, paths, "", m_app_sender);
                return;
            }
            start_request<std::string>(
                [login = m_login, numbers]() -> hvlib::Result<std::string> {
                    auto changes = func::change::get_changes(login.server, login.user, login.uid, numbers,
                                                             request::reply_bound());
                    if (!changes) return std::unexpected(changes.error());
                    // A pending the server does not return, or one with no description, gives an
                    // empty description rather than a failure.
                    if (changes->empty() || !changes->front().desc) return std::string();
                    return *changes->front().desc;
                },
                [this, paths = std::move(paths)](hvlib::Result<std::string> description) {
                    if (!description) {
                        report_failure("submit_files", description.error());
                        return;
                    }
                    dialog::submit::open_submit_dialog(m_login, paths, *description, m_app_sender);
                });
        });
}

void PendingTab::new_pending_action() {
    open_new_pending_dialog(m_login, m_app_sender);
}

void PendingTab::edit_pending_action() {
    auto numbers = pending_numbers_of(selected_rows());
    // Zero numbers (no pending selected) as well as several open the dialog at once, with no
    // fetch; its starting text depends only on the count.
    if (numbers.size() != 1) {
        open_edit_pending_dialog(m_login, numbers, edit_initial_description(numbers.size(), std::nullopt),
                                 m_app_sender);
        return;
    }
    start_request<std::optional<std::string>>(
        [login = m_login, numbers]() -> hvlib::Result<std::optional<std::string>> {
            auto changes = func::change::get_changes(login.server, login.user, login.uid, numbers,
                                                     request::reply_bound());
            if (!changes) return std::unexpected(changes.error());
            // A pending the server does not return gives no description, not a failure.
            if (changes->empty()) return std::optional<std::string>();
            return changes->front().desc;
        },
        [this, numbers](hvlib::Result<std::optional<std::string>> current) {
            if (!current) {
                report_failure("edit_pending", current.error());
                return;
            }
            open_edit_pending_dialog(m_login, numbers, edit_initial_description(1, *current), m_app_sender);
        });
}

void PendingTab::view_pending_action() {
    const auto rows = selected_rows();
    if (rows.empty()) return;
    // The first selected row must be a pending: a file row's label is a path, fails to parse, and
    // the failure is only logged.
    auto number = hvclib::integer::parse_i64(rows.front().label);
    if (!number) {
        log_failure(number.error());
        return;
    }
    start_request<std::vector<hvlib::proto::PendingFileInfo>>(
        [login = m_login, number = *number] {
            return func::pending::get_pending_files(login.server, login.user, login.uid, {number},
                                                    request::reply_bound());
        },
        reported<std::vector<hvlib::proto::PendingFileInfo>>(
            [this](const hvlib::HvError& failure) { report_failure("view_pending", failure); },
            [](const auto& infos) {
                // Only the first pending returned is shown.
                if (!infos.empty()) open_pending_details(infos.front());
            }));
}

void PendingTab::shelve_pending_action() {
    print_line("--> shelve_pending_action");
    const auto numbers = pending_numbers_of(selected_rows());
    if (numbers.empty()) return;
    for (auto n : numbers)
        print_line("--> pending " + std::to_string(n));
    // Each selected pending is shelved under its own number.
    start_request<std::vector<hvlib::proto::PendingFileInfo>>(
        [login = m_login, numbers] {
            // One query fetches the files of all the selected pendings at once.
            return func::pending::get_pending_files(login.server, login.user, login.uid, numbers,
                                                    request::reply_bound());
        },
        reported<std::vector<hvlib::proto::PendingFileInfo>>(
            [this](const hvlib::HvError& failure) { report_failure("shelve_files", failure); },
            [this](const auto& infos) {
                for (const auto& info : infos) {
                    // A pending without files gets a log warning instead of a dialog, and the
                    // other pendings still get theirs.
                    if (info.file_list.empty())
                        hvlib::log::warn(k_log_target, "no files in pending " + std::to_string(info.change));
                    else
                        dialog::shelve::open_shelve_dialog(m_login, info.change, info.file_list,
                                                           m_app_sender);
                }
            }));
}

void PendingTab::shelve_files_action() {
    print_line("--> shelve_files_action");
    // Only File rows count; each pending with selected files gets one dialog, with just those
    // files.
    const auto groups = group_by_pending(selected_of_kind(PendingRowKind::File));
    if (groups.empty()) {
        // With no File row selected, the warning names the pending of the first selected row,
        // whatever its kind; with no selection at all nothing is logged.
        if (auto pending = topmost_selected_pending())
            hvlib::log::warn(k_log_target, "no files to be shelved in pending " + std::to_string(*pending));
        return;
    }
    for (const auto& group : groups) {
        print_line("pending --> " + std::to_string(group.pending));
        dialog::shelve::open_shelve_dialog(m_login, group.pending, group.paths, m_app_sender);
    }
}

void PendingTab::unshelve_pending_action() {
    // Only Bookshelf rows count; each pending appears once.
    const auto pendings = selected_pendings_of_kind(PendingRowKind::Bookshelf);
    if (pendings.empty()) return;
    dialog::short_op::run_void(
        m_tree_view,
        [login = m_login, pendings]() -> hvlib::Result<void> {
            // The shelves are listed first on the worker, because a Bookshelf row does not hold
            // the names of its files.
            auto listed = hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                       pendings, "", request::reply_bound());
            if (!listed) return std::unexpected(listed.error());
            std::vector<std::function<hvlib::Result<void>()>> steps;
            for (auto& [pending, paths] : *listed) {
                if (paths.empty()) continue; // nothing on this shelf: nothing is sent
                // Steps capture the closure's copy of the login by reference; this is sound only
                // because each_of runs them before the closure returns.
                steps.emplace_back([&login, pending, paths] {
                    return func::shelve::unshelve_files(login.server, login.user, login.uid, login.workspace,
                                                        pending, paths, "", request::reply_bound());
                });
            }
            // The unshelves of the different pendings run one after another, in the order the
            // listing returned them.
            return each_of(steps);
        },
        ending("unshelve", app::msg::RefreshTab{}));
}

void PendingTab::unshelve_files_action() {
    print_line("--> unshelve_files_action");
    // Only ShelvedFile rows count, grouped so that each pending is unshelved in a single request.
    auto groups = group_by_pending(selected_of_kind(PendingRowKind::ShelvedFile));
    if (groups.empty()) return;
    dialog::short_op::run_void(
        m_tree_view,
        [login = m_login, groups = std::move(groups)]() -> hvlib::Result<void> {
            std::vector<std::function<hvlib::Result<void>()>> steps;
            for (const auto& group : groups)
                steps.emplace_back([&login, &group] {
                    return func::shelve::unshelve_files(login.server, login.user, login.uid, login.workspace,
                                                        group.pending, group.paths, "",
                                                        request::reply_bound());
                });
            return each_of(steps);
        },
        ending("unshelve", app::msg::RefreshTab{}));
}

void PendingTab::get_pending_action() {
    const auto pendings = selected_pendings_of_kind(PendingRowKind::Bookshelf);
    if (pendings.empty()) return;
    // The listing comes back to the main thread, because each non-empty shelf opens a dialog.
    start_request<std::vector<hvclib::shelve::ShelvedTexts>>(
        [login = m_login, pendings] {
            return hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                pendings, "", request::reply_bound());
        },
        reported<std::vector<hvclib::shelve::ShelvedTexts>>(
            [this](const hvlib::HvError& failure) { report_failure("get_shelved_files", failure); },
            [this](const auto& groups) {
                for (const auto& [pending, paths] : groups) {
                    // An empty shelf gets a log warning instead of a dialog.
                    if (paths.empty())
                        warn_nothing_shelved(pending);
                    else
                        dialog::shelve::open_get_shelved_dialog(m_login, pending, paths, m_app_sender);
                }
            }));
}

void PendingTab::get_files_action() {
    // Only ShelvedFile rows count; with none, the pending of the first selected row is warned
    // about.
    const auto groups = group_by_pending(selected_of_kind(PendingRowKind::ShelvedFile));
    if (groups.empty()) {
        if (auto pending = topmost_selected_pending()) warn_nothing_shelved(*pending);
        return;
    }
    for (const auto& group : groups)
        dialog::shelve::open_get_shelved_dialog(m_login, group.pending, group.paths, m_app_sender);
}

void PendingTab::warn_nothing_shelved(std::int64_t pending) const {
    hvlib::log::warn(k_log_target, "no shelved files in pending " + std::to_string(pending));
}

std::optional<std::int64_t> PendingTab::topmost_selected_pending() const {
    const auto iters = selected_iters();
    if (iters.empty()) return std::nullopt;
    // A first row whose pending cannot be worked out gives nothing, silently.
    auto pending = pending_of_iter(iters.front());
    if (!pending) return std::nullopt;
    return *pending;
}

void PendingTab::report_failure(std::string_view title_key, const hvlib::HvError& error) {
    // Logged first, then shown in a dialog over the tab's window.
    log_failure(error);
    dialog::error::show_error_dialog(tr(title_key), error.detail, "", toplevel());
}

} // namespace hvui::ui::tabs::pending
