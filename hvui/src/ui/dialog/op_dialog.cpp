/*
 * Builds the operation dialog, wires its handlers and runs its server requests through
 * request::start, which does the work on a worker and hands the result to a callback. Opening
 * fills the widgets, connects the combo and the OK button, shows the window and then asks for the
 * user's pendings. A click on OK reads the path list and the chosen pending, settles the pending
 * first by creating it or updating its description, and only then starts the add, edit or delete
 * with the settled number. Each handler and callback captures a copy of the OpDialog record, so
 * the shared widgets outlive any request still running.
 */
#include "hvui/src/ui/dialog/op_dialog.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/func/add.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/path_list.hpp"
#include "hvui/src/request.hpp"

#include <iostream>
#include <optional>

namespace hvui::ui::dialog::op {

namespace {

using i18n::tr;

constexpr std::string_view k_log_target = "hvui::ui::dialog::op";
// At most this many of the user's pendings are offered.
constexpr std::int64_t k_max_pendings = 500;

// The spinner is always the dialog's own; the controls are the ones the caller names for this
// particular request.
request::BusySigns busy_signs(const OpDialog& dialog, std::vector<Gtk::Widget*> controls) {
    return {.window = dialog.window.get(), .controls = std::move(controls), .spinner = dialog.spinner.get()};
}

// The paths as a list literal: ["a", "b"], with backslashes and quotes escaped.
std::string list_notation(const std::vector<std::string>& paths) {
    // Example: the paths a"b and c give ["a\"b", "c"], and an empty list gives [].
    std::string text = "[";
    for (const auto& path : paths) {
        // Comparing addresses rather than values puts the separator before every element except
        // the first, even when the same path appears twice.
        if (&path != &paths.front()) text += ", ";
        text += '"';
        for (const char c : path) {
            switch (c) {
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\r':
                text += "\\r";
                break;
            default:
                text += c;
            }
        }
        text += '"';
    }
    return text + "]";
}

OpDialog build_op_dialog(const LoginInfo& login, OpKind kind, app::AppSender sender, Opener opener) {
    // The title and the list label both come from the kind, so this one builder serves add, edit
    // and delete.
    auto window = new_dialog_window(tr(ops::op_title_key(kind)), {.width = 480, .height = 450});
    auto& grid = add_dialog_grid(*window);

    auto pending_combo = std::make_shared<Gtk::ComboBoxText>();
    // Column 0 holds each entry's text, so the text also serves as its id; init_op_dialog and
    // pending_changed select and read entries by their label through it.
    pending_combo->set_id_column(0);
    attach_label(grid, "pending", 0, 0);
    grid.attach(*pending_combo, 1, 0, 1, 1);
    attach_label(grid, "description", 0, 1);
    // Labels sit in column 0 and widgets start at column 1, one row each; the description is
    // editable and the path list is not.
    auto description_view = attach_text_view(grid, "", true, 1, 1, 2);
    attach_label(grid, ops::op_list_key(kind), 0, 2);
    auto op_list_view = attach_text_view(grid, "", false, 1, 2, 2);
    attach_label(grid, "regex", 0, 3);
    auto regex_entry = expanding_entry();
    attach_beside_label(grid, *regex_entry, 1, 3, 1);
    auto spinner = std::make_shared<Gtk::Spinner>();
    grid.attach(*spinner, 0, 4, 1, 1);
    auto ok_button = std::make_shared<Gtk::Button>(tr("ok"));
    grid.attach(*ok_button, 2, 4, 1, 1);

    // Seeded with the "new" label and the default description; load_pendings adds the user's
    // pendings to the same shared object later.
    auto descriptions = std::make_shared<ops::PendingDescriptions>(
        ops::initial_descriptions(tr("new"), tr("default_description")));
    // Created before the record so that connect_op_dialog can push the dialog's connections into
    // it; it is tied to the window through release_handlers_on_hide.
    auto keep = keep_handlers_until_closed(*window);
    return OpDialog{.login = login,
                    .window = std::move(window),
                    .pending_combo = std::move(pending_combo),
                    .description_view = std::move(description_view),
                    .op_list_view = std::move(op_list_view),
                    .regex_entry = std::move(regex_entry),
                    .spinner = std::move(spinner),
                    .ok_button = std::move(ok_button),
                    .sender = std::move(sender),
                    .descriptions = std::move(descriptions),
                    .kind = kind,
                    .opener = opener,
                    .keep = std::move(keep)};
}

// "New" is offered and chosen, with the default description, before the
// user's pendings are known.
void init_op_dialog(const OpDialog& dialog) {
    const std::string new_label = tr("new");
    dialog.pending_combo->append(new_label);
    dialog.pending_combo->set_active_id(new_label);
    dialog.description_view->get_buffer()->set_text(tr("default_description"));
}

void fill_op_path_list(const OpDialog& dialog, const std::vector<std::string>& paths) {
    dialog.op_list_view->get_buffer()->set_text(ops::join_path_list(paths));
}

// The user's pendings in this workspace on this host, oldest first.
hvlib::Result<std::vector<hvlib::proto::ChangeInfo>> query_own_pendings(const LoginInfo& login) {
    // Without a host name no query is made; the error is logged here and returned to the caller.
    auto host = hvlib::path::get_host_name();
    if (!host) {
        hvlib::log::error(k_log_target, host.error().detail);
        return std::unexpected(host.error());
    }
    // This first request returns only the pending numbers, capped at k_max_pendings; their details
    // come from the second request below.
    auto numbers = func::change::list_change_ids(login.server, login.user, login.uid, login.workspace, 0,
                                                 login.user, login.workspace, *host, k_max_pendings, 0, false,
                                                 request::reply_bound());
    if (!numbers) return std::unexpected(numbers.error());
    // An empty list counts as a success and skips the second request, so the dialog keeps only
    // "New".
    if (numbers->empty()) return std::vector<hvlib::proto::ChangeInfo>();
    return func::change::get_changes(login.server, login.user, login.uid, std::move(*numbers),
                                     request::reply_bound());
}

// A failed query leaves "New" alone on offer; the wrapper has logged why.
void load_pendings(const OpDialog& dialog) {
    // The query runs on a worker with its own copy of the login. The reply handler appends each
    // label that add_pendings returns, in the order returned, after "New"; the OK button and the
    // combo are the controls named as busy meanwhile.
    request::start<std::vector<hvlib::proto::ChangeInfo>>(
        *dialog.window, [login = dialog.login] { return query_own_pendings(login); },
        [dialog](hvlib::Result<std::vector<hvlib::proto::ChangeInfo>> pendings) {
            if (!pendings) return;
            for (const auto& label : ops::add_pendings(*dialog.descriptions, *pendings))
                dialog.pending_combo->append(label);
        },
        busy_signs(dialog, {dialog.ok_button.get(), dialog.pending_combo.get()}));
}

void pending_changed(const OpDialog& dialog) {
    // Reads the label of the active entry, since the id column is the text column.
    const Glib::ustring label = dialog.pending_combo->get_active_id();
    // The label is empty when no entry is active, and the description then stays as it is.
    if (label.empty()) return;
    // description_for looks the label up in the shared descriptions and falls back to the
    // catalogue's default text.
    dialog.description_view->get_buffer()->set_text(
        ops::description_for(*dialog.descriptions, label.raw(), tr("default_description")));
}

// The job of the worker: the request of the dialog's kind.
struct OpJob {
    LoginInfo login;
    std::vector<std::string> paths;
    std::string rgx;
    // Stays 0 until the settle request has answered; ok_clicked fills it in just before calling
    // start_op.
    std::int64_t pending = 0;
    OpKind kind = OpKind::Add;
    Opener opener = Opener::ArcTree;
};

// Runs on the worker and takes the job by value, so the paths and the filter text move into the
// request.
hvlib::Result<void> run_op(OpJob job) {
    const auto& l = job.login;
    switch (job.kind) {
    case OpKind::Add:
        if (job.opener == Opener::WorkspaceTree)
            std::cout << "debug ------- add path ------ " << list_notation(job.paths) << std::endl;
        return func::add::add_files(l.server, l.user, l.uid, l.workspace, std::move(job.paths),
                                    std::move(job.rgx), job.pending, request::reply_bound());
    case OpKind::Edit:
        return func::edit::edit_files(l.server, l.user, l.uid, l.workspace, std::move(job.paths),
                                      std::move(job.rgx), job.pending, request::reply_bound());
    // Every kind other than Add and Edit deletes.
    default:
        return func::del::delete_files(l.server, l.user, l.uid, l.workspace, std::move(job.paths),
                                       std::move(job.rgx), job.pending, request::reply_bound());
    }
}

// Picks the catalogue key with the same case split as run_op, so each kind reports its own failure
// text.
std::string_view failure_key(OpKind kind) {
    switch (kind) {
    case OpKind::Add:
        return "failed_to_add_files";
    case OpKind::Edit:
        return "failed_to_edit_files";
    default:
        return "failed_to_delete_files";
    }
}

// The request has ended: the views refresh either way, since a part of a
// failed request may have happened; only a success closes the dialog.
void on_op_done(const OpDialog& dialog, const hvlib::Result<void>& outcome) {
    // show_failure runs modally, so posting the refresh and closing the window both wait until the
    // error has been dismissed.
    if (!outcome) show_failure(failure_key(dialog.kind), outcome.error().detail, dialog.window.get());
    post_refresh(dialog.sender);
    // After a failure the window stays open with its inputs unchanged.
    if (outcome) dialog.window->close();
}

void start_op(const OpDialog& dialog, OpJob job) {
    // The job moves into the worker lambda, which is mutable so that run_op can take the job by
    // move; only OK is busy during the request.
    request::start<void>(
        *dialog.window, [job = std::move(job)]() mutable { return run_op(std::move(job)); },
        [dialog](hvlib::Result<void> outcome) { on_op_done(dialog, outcome); },
        busy_signs(dialog, {dialog.ok_button.get()}));
}

// The pending the paths go to, once it exists and carries its description.
struct Settled {
    // The pending number is set even when the description update failed.
    std::int64_t pending = 0;
    std::optional<hvlib::HvError> description_failure;
};

// Runs on the worker. A CreatePending step makes a new pending with the typed description; a
// UsePending step keeps the chosen number and updates its description only when the step carries a
// new one.
hvlib::Result<Settled> settle(const LoginInfo& login, const ops::PendingStep& step) {
    if (const auto* create = std::get_if<ops::CreatePending>(&step)) {
        auto pending = func::change::new_pending(login.server, login.user, login.uid, login.workspace,
                                                 create->description, request::reply_bound());
        if (!pending) return std::unexpected(pending.error());
        return Settled{*pending, std::nullopt};
    }
    const auto& use = std::get<ops::UsePending>(step);
    Settled settled{use.pending, std::nullopt};
    if (use.new_description) {
        auto updated =
            func::change::update_description(login.server, login.user, login.uid, login.workspace,
                                             {use.pending}, *use.new_description, request::reply_bound());
        // A failed update does not fail the step: the number still comes back, with the error kept
        // beside it.
        if (!updated) settled.description_failure = updated.error();
    }
    return settled;
}

void ok_clicked(const OpDialog& dialog) {
    // The paths are read back from the path list view. Each refusal below only logs: the dialog
    // stays as it is and no request starts.
    auto paths = ops::read_path_list(text_of(*dialog.op_list_view));
    if (paths.empty()) {
        refuse(k_log_target, "no path to " + std::string(ops::op_verb(dialog.kind)));
        return;
    }
    // Turns the chosen label and the typed description into a step, either CreatePending or
    // UsePending, or into an error that refuses the click.
    auto step = ops::settle_pending(dialog.pending_combo->get_active_id().raw(), tr("new"),
                                    text_of(*dialog.description_view), *dialog.descriptions);
    if (!step) {
        refuse(k_log_target, step.error().detail);
        return;
    }
    // The pending is left at 0 here, because the number is known only once the settle request has
    // answered.
    OpJob job{dialog.login, std::move(paths), dialog.regex_entry->get_text().raw(), 0,
              dialog.kind,  dialog.opener};
    // Two requests run one after the other: settle runs first, and only its success starts the
    // operation, so the paths only go to a pending that exists.
    request::start<Settled>(
        *dialog.window, [login = dialog.login, step = *step] { return settle(login, step); },
        [dialog, job = std::move(job)](hvlib::Result<Settled> settled) mutable {
            if (!settled) {
                // Only creating a pending can make settle fail, because a failed description
                // update comes back inside a successful result.
                show_failure("failed_to_create_new_pending", settled.error().detail, dialog.window.get());
                return;
            }
            // The paths still go to the pending the user chose.
            if (settled->description_failure)
                show_failure("failed_to_update_description", settled->description_failure->detail,
                             dialog.window.get());
            job.pending = settled->pending;
            start_op(dialog, std::move(job));
        },
        busy_signs(dialog, {dialog.ok_button.get()}));
}

void connect_op_dialog(const OpDialog& dialog) {
    auto& keep = *dialog.keep;
    // Each connection is kept in keep, so it lives as long as the window rather than only as long
    // as this call.
    keep.push_back(dialog.pending_combo->signal_changed().connect([dialog] { pending_changed(dialog); }));
    keep.push_back(dialog.ok_button->signal_clicked().connect([dialog] { ok_clicked(dialog); }));
}

} // namespace

OpDialog open_op_dialog(const LoginInfo& login, OpKind kind, const std::vector<std::string>& paths,
                        app::AppSender sender, Opener opener) {
    // Order matters: "New" is selected before the changed handler is connected, so that first
    // selection fires no handler, and the pendings request starts only after the window is shown.
    OpDialog dialog = build_op_dialog(login, kind, std::move(sender), opener);
    init_op_dialog(dialog);
    fill_op_path_list(dialog, paths);
    connect_op_dialog(dialog);
    dialog.window->show_all();
    load_pendings(dialog);
    return dialog;
}

} // namespace hvui::ui::dialog::op
