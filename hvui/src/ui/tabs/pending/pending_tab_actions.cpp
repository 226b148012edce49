#include "hvclib/src/integer.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvlib/src/db/workspace.hpp"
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
#include "hvui/src/ui/dialog/shelve_dialog.hpp"
#include "hvui/src/ui/dialog/submit_dialog.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab_parts.hpp"
#include "hvui/src/ui/tabs/pending/pending_windows.hpp"

#include <variant>

namespace hvui::ui::tabs::pending {

using namespace parts;

namespace {

using i18n::tr;

// The answer of a request handed to `body`, or its failure logged.
// NOTE: `body` takes the value by reference, out of line: g++ 12 otherwise
// warns falsely of an uninitialized vector inside the expected.
template <class T> std::function<void(hvlib::Result<T>)> logged(std::function<void(const T&)> body) {
    return [body = std::move(body)](hvlib::Result<T> answer) {
        if (!answer) {
            hvlib::log::error(k_log_target, answer.error().detail);
            return;
        }
        body(*answer);
    };
}

} // namespace

// --- actions -------------------------------------------------------------------

void PendingTab::run_action(PendingAction action) {
    switch (action) {
    case PendingAction::Separator:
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
            auto progress =
                dialog::progress::build_progress_dialog(m_login, tr("revert_if_unchanged"), m_app_sender);
            progress.window->show_all();
            dialog::progress::run_revert_unchanged(progress, {.files = std::move(paths)});
            return;
        }
        if (paths.empty()) return;
        std::shared_ptr<Gtk::Window> wait =
            dialog::show_wait_window(tr("revert_files__"), tr("reverting_files_in_pending__"));
        wait->show_all();
        request::start<std::monostate>(
            *wait,
            [login = m_login, paths = std::move(paths)]() -> hvlib::Result<std::monostate> {
                // The wrapper logs the outcome; refused or not, the views refresh.
                (void)func::revert::revert_files(login.server, login.user, login.uid, login.workspace, paths,
                                                 {}, "", false);
                return std::monostate{};
            },
            [sender = m_app_sender, wait](hvlib::Result<std::monostate>) {
                (void)sender.send(app::msg::Refresh{});
                wait->close();
            });
    });
}

void PendingTab::delete_pending_action() {
    const auto numbers = pending_numbers_of(selected_rows());
    if (numbers.empty()) return; // only files selected: nothing to delete
    start_request<std::monostate>(
        [login = m_login, numbers]() -> hvlib::Result<std::monostate> {
            auto done = func::change::delete_pendings(login.server, login.user, login.uid, login.workspace,
                                                      numbers, request::reply_bound());
            if (!done) return std::unexpected(done.error());
            return std::monostate{};
        },
        [this](hvlib::Result<std::monostate> done) {
            if (!done) {
                log_failure(done.error().detail);
                return;
            }
            (void)m_app_sender.send(app::msg::Refresh{});
        });
}

void PendingTab::lock_action(bool lock) {
    with_selection_paths([this, lock](std::vector<std::string> paths) {
        if (paths.empty()) return;
        start_request<std::monostate>(
            [login = m_login, lock, paths = std::move(paths)]() -> hvlib::Result<std::monostate> {
                // The wrappers log what the server reported; the views refresh either way.
                if (lock)
                    (void)func::lock::lock_files(login.server, login.user, login.uid, login.workspace, paths,
                                                 {}, "", request::reply_bound());
                else
                    (void)func::unlock::unlock_files(login.server, login.user, login.uid, login.workspace,
                                                     false, paths, {}, "");
                return std::monostate{};
            },
            [sender = m_app_sender](hvlib::Result<std::monostate>) {
                (void)sender.send(app::msg::Refresh{});
            });
    });
}

void PendingTab::show_in_arc_action() {
    with_selection_paths([sender = m_app_sender](std::vector<std::string> paths) {
        if (!paths.empty()) (void)sender.send(app::msg::ShowInArc{paths.front()});
    });
}

void PendingTab::open_path_action() {
    with_selection_paths([this](std::vector<std::string> paths) {
        if (paths.empty()) return;
        struct Located {
            std::string root;
            std::optional<std::string> local;
        };
        start_request<Located>(
            [login = m_login, path = paths.front()]() -> hvlib::Result<Located> {
                auto workspace = func::workspace::get_workspace(login.server, login.user, login.uid,
                                                                login.workspace, request::reply_bound());
                if (!workspace) return std::unexpected(workspace.error());
                const auto rules = hvlib::db::workspace::parse_mapping(*workspace);
                const auto mapped = hvlib::db::workspace::map_arc_to_local(path, rules);
                Located located{.root = workspace->root, .local = std::nullopt};
                if (mapped.is_mapped()) located.local = mapped.text();
                return located;
            },
            [this](hvlib::Result<Located> located) {
                if (!located) {
                    log_failure(located.error().detail);
                    return;
                }
                if (!located->local || !m_desktop) return;
                // The file manager is only ever shown a path inside the workspace.
                if (auto shown = func::open_in_explorer(*m_desktop, located->root, *located->local); !shown)
                    log_failure(shown.error().detail);
            });
    });
}

void PendingTab::submit_action() {
    const auto rows = selected_rows();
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
                    if (changes->empty() || !changes->front().desc) return std::string();
                    return *changes->front().desc;
                },
                [this, paths = std::move(paths)](hvlib::Result<std::string> description) {
                    if (!description) {
                        log_failure(description.error().detail);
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
            if (changes->empty()) return std::optional<std::string>();
            return changes->front().desc;
        },
        [this, numbers](hvlib::Result<std::optional<std::string>> current) {
            if (!current) {
                log_failure(current.error().detail);
                return;
            }
            open_edit_pending_dialog(m_login, numbers, edit_initial_description(1, *current), m_app_sender);
        });
}

void PendingTab::view_pending_action() {
    const auto rows = selected_rows();
    if (rows.empty()) return;
    auto number = hvclib::integer::parse_i64(rows.front().label);
    if (!number) {
        log_failure(number.error().detail);
        return;
    }
    start_request<std::vector<hvlib::proto::PendingFileInfo>>(
        [login = m_login, number = *number] {
            return func::pending::get_pending_files(login.server, login.user, login.uid, {number});
        },
        logged<std::vector<hvlib::proto::PendingFileInfo>>([](const auto& infos) {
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
            return func::pending::get_pending_files(login.server, login.user, login.uid, numbers);
        },
        logged<std::vector<hvlib::proto::PendingFileInfo>>([this](const auto& infos) {
            for (const auto& info : infos) {
                if (info.file_list.empty())
                    hvlib::log::warn(k_log_target, "no files in pending " + std::to_string(info.change));
                else
                    dialog::shelve::open_shelve_dialog(m_login, info.change, info.file_list, m_app_sender);
            }
        }));
}

void PendingTab::shelve_files_action() {
    print_line("--> shelve_files_action");
    const auto groups = group_by_pending(selected_of_kind(PendingRowKind::File));
    if (groups.empty()) {
        if (auto iters = selected_iters(); !iters.empty())
            if (auto pending = pending_of_iter(iters.front()))
                hvlib::log::warn(k_log_target,
                                 "no files to be shelved in pending " + std::to_string(*pending));
        return;
    }
    for (const auto& group : groups) {
        print_line("pending --> " + std::to_string(group.pending));
        dialog::shelve::open_shelve_dialog(m_login, group.pending, group.paths, m_app_sender);
    }
}

void PendingTab::unshelve_pending_action() {
    const auto pendings = selected_pendings_of_kind(PendingRowKind::Bookshelf);
    if (pendings.empty()) return;
    start_request<std::monostate>(
        [login = m_login, pendings]() -> hvlib::Result<std::monostate> {
            auto listed = hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                       pendings, "", request::reply_bound());
            if (!listed) return std::unexpected(listed.error());
            for (auto& [pending, paths] : *listed) {
                if (paths.empty()) continue; // nothing on this shelf: nothing is sent
                (void)func::shelve::unshelve_files(login.server, login.user, login.uid, login.workspace,
                                                   pending, std::move(paths), "");
            }
            return std::monostate{};
        },
        [this](hvlib::Result<std::monostate> done) {
            if (!done) {
                log_failure(done.error().detail);
                return;
            }
            (void)m_app_sender.send(app::msg::RefreshTab{});
        });
}

void PendingTab::unshelve_files_action() {
    print_line("--> unshelve_files_action");
    auto groups = group_by_pending(selected_of_kind(PendingRowKind::ShelvedFile));
    if (groups.empty()) return;
    start_request<std::monostate>(
        [login = m_login, groups = std::move(groups)]() -> hvlib::Result<std::monostate> {
            for (const auto& group : groups)
                (void)func::shelve::unshelve_files(login.server, login.user, login.uid, login.workspace,
                                                   group.pending, group.paths, "");
            return std::monostate{};
        },
        [sender = m_app_sender](hvlib::Result<std::monostate>) {
            (void)sender.send(app::msg::RefreshTab{});
        });
}

void PendingTab::get_pending_action() {
    const auto pendings = selected_pendings_of_kind(PendingRowKind::Bookshelf);
    if (pendings.empty()) return;
    start_request<std::vector<hvclib::shelve::ShelvedTexts>>(
        [login = m_login, pendings] {
            return hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                pendings, "", request::reply_bound());
        },
        logged<std::vector<hvclib::shelve::ShelvedTexts>>([this](const auto& groups) {
            for (const auto& [pending, paths] : groups) {
                if (paths.empty())
                    hvlib::log::warn(k_log_target, "no shelved files in pending " + std::to_string(pending));
                else
                    dialog::shelve::open_get_shelved_dialog(m_login, pending, paths, m_app_sender);
            }
        }));
}

void PendingTab::get_files_action() {
    for (const auto& group : group_by_pending(selected_of_kind(PendingRowKind::ShelvedFile)))
        dialog::shelve::open_get_shelved_dialog(m_login, group.pending, group.paths, m_app_sender);
}

} // namespace hvui::ui::tabs::pending
