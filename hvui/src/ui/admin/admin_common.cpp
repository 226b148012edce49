/*
 * Implements the shared pieces of the administration windows: the sender that refuses once its
 * window has closed, the steps of the request queue, the readers of a per-item run of requests, a
 * registry that keeps unowned windows alive until they are hidden, and the dialog, logging and
 * form-layout helpers. next, finished and load_failed are static and work on the shared State, so
 * the callbacks built by enqueue keep going without the RequestQueue object itself. Every dialog
 * and caption text passes through tr as a catalogue key.
 */
#include "hvui/src/ui/admin/admin_common.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/modal_runner.hpp"

#include <algorithm>
#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <iostream>

namespace hvui::ui::admin {

using i18n::tr;

hvlib::Result<void> AdminSender::send(AdminMessage message) const {
    // The window sets this flag when it closes, and the underlying channel may still accept
    // messages after that, so the flag is checked first.
    if (*m_closed) return hvlib::fail("sending on a closed channel");
    auto sent = m_sender.send(message);
    // A refused channel send reports the same text as a closed window, so callers see only one
    // kind of failure.
    if (!sent) return hvlib::fail("sending on a closed channel");
    return {};
}

void AdminSender::send_or_log(AdminMessage message) const {
    if (auto sent = send(message); !sent) log_error(sent.error().detail);
}

RequestQueue::RequestQueue(Gtk::Window& owner, request::BusySigns signs)
    : m_owner(owner), m_state(std::make_shared<State>()) {
    m_state->signs = std::move(signs);
}

void RequestQueue::next(const std::shared_ptr<State>& state) {
    // With nothing waiting, running is cleared so that the next enqueue starts its request at
    // once.
    if (state->waiting.empty()) {
        state->running = false;
        return;
    }
    // Running is set before start runs, because start may call finished at once when prepare
    // yields no work. That call re-enters next.
    state->running = true;
    // The entry is moved out and popped before it is called, so a re-entrant next sees the queue
    // without it.
    auto start = std::move(state->waiting.front().start);
    state->waiting.pop_front();
    start();
}

void RequestQueue::finished(const std::shared_ptr<State>& state) {
    state->running = false;
    next(state);
}

void RequestQueue::load_failed(const std::shared_ptr<State>& state, Gtk::Window& owner,
                               const hvlib::HvError& error, LoadFailure failure) {
    // Only loads are dropped; other requests still waiting stay queued. The failing load has
    // already been popped, so its own then still runs.
    std::erase_if(state->waiting, [](const Waiting& waiting) { return waiting.load; });
    log_error(error);
    // With Logged, the failure is only written to the log, because the user has just seen an error
    // dialog.
    if (failure == LoadFailure::Shown) show_failure("admin", error.detail, "", &owner);
}

std::optional<StepFailure> step_failure(const hvlib::Result<StepsOutcome>& outcome) {
    // A run that failed outright counts as failed at item 0. A run with succeeded 2 and a failure
    // reports index 2, the third item.
    if (!outcome) return StepFailure{0, outcome.error()};
    if (!outcome->failure) return std::nullopt;
    return StepFailure{outcome->succeeded, *outcome->failure};
}

std::size_t steps_succeeded(const hvlib::Result<StepsOutcome>& outcome) {
    // A run that could not start counts no successes.
    return outcome ? outcome->succeeded : 0;
}

namespace {

// The windows kept by keep_window_until_closed; main thread only.
std::vector<std::unique_ptr<Gtk::Window>>& kept_windows() {
    // This is a function-local static, created on first use and never shared across threads.
    static std::vector<std::unique_ptr<Gtk::Window>> windows;
    return windows;
}

} // namespace

void keep_window_until_closed(std::unique_ptr<Gtk::Window> owned) {
    // The raw pointer is taken before the move, because owned is empty afterwards.
    Gtk::Window* window = owned.get();
    kept_windows().push_back(std::move(owned));
    window->signal_hide().connect([window] {
        // On an idle turn: a window must not go inside its own signal.
        Glib::signal_idle().connect_once([window] {
            // Windows are compared by address, and erasing one destroys it. A second hide finds
            // nothing left to erase.
            std::erase_if(kept_windows(), [window](const auto& kept) { return kept.get() == window; });
        });
    });
}

void show_failure(std::string_view title_key, std::string_view text, std::string_view secondary_key,
                  Gtk::Window* parent) {
    // An empty secondary key gives an empty secondary text instead of a lookup of the empty key.
    dialog::error::show_error_dialog(tr(title_key), text, secondary_key.empty() ? "" : tr(secondary_key),
                                     parent);
}

void show_failure_of(std::string_view title_key, std::string_view text, std::string_view secondary_key,
                     const std::string& name, Gtk::Window* parent) {
    dialog::error::show_error_dialog(tr(title_key), text, tr(secondary_key, {{"name", name}}), parent);
}

void show_problem(const InputProblem& problem, std::string_view secondary_key, Gtk::Window* parent) {
    // A problem's text key may use %{name} and %{parent}.
    const std::string text = tr(problem.text_key, {{"name", problem.name}, {"parent", problem.parent}});
    dialog::error::show_error_dialog(tr(problem.title_key), text, tr(secondary_key), parent);
}

bool ask_yes_no(std::string_view title_key, std::string_view text_key, const std::string& secondary_text,
                Gtk::Window* parent) {
    Gtk::MessageDialog question(tr(text_key), false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_YES_NO, true);
    // The dialog is tied only to a visible parent; a hidden parent is skipped.
    if (parent != nullptr && parent->get_visible()) question.set_transient_for(*parent);
    question.set_title(tr(title_key));
    // Passing false shows the secondary text as plain text, not as markup.
    if (!secondary_text.empty()) question.set_secondary_text(secondary_text, false);
    question.set_resizable(true);
    question.set_position(Gtk::WIN_POS_CENTER);
    const int response = dialog::run_modal(question);
    // The dialog lives on the stack. It is hidden here and destroyed when the function returns.
    question.hide();
    return response == Gtk::RESPONSE_YES;
}

void log_error(std::string_view text) {
    hvlib::log::error(k_log_target, text);
}

void log_error(const hvlib::HvError& error) {
    func::outcome::log_unlogged(k_log_target, error);
}

void trace(std::string_view line) {
    std::cout << line << std::endl;
}

Glib::RefPtr<Gdk::Pixbuf> table_icon(std::string_view name) {
    return global::icon_pixbuf(name);
}

std::string text_of(const Gtk::TextView& view) {
    // get_buffer is not const, so the const is cast away; the buffer is only read. Passing false
    // leaves out hidden characters.
    auto buffer = const_cast<Gtk::TextView&>(view).get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), false);
}

FormGrid::FormGrid() {
    set_border_width(10);
    set_row_spacing(10);
    set_column_spacing(10);
    set_hexpand(true);
    set_vexpand(true);
}

void FormGrid::add_row(std::string_view key, Gtk::Widget& field, bool caption_on_top) {
    // The field is both the widget shown and the one the caption labels.
    add_row(key, field, field, caption_on_top);
}

void FormGrid::add_row(std::string_view key, Gtk::Widget& shown, Gtk::Widget& field, bool caption_on_top) {
    auto* caption = Gtk::manage(new Gtk::Label(tr(key)));
    caption->set_xalign(0.0);
    if (caption_on_top) caption->set_yalign(0.0);
    // The caption names and focuses the field, which can differ from the widget attached.
    accessible::set_label(field, *caption);
    attach(*caption, 0, m_row, 1, 1);
    // A width of 2 makes the widget span columns 1 and 2.
    attach(shown, 1, m_row, 2, 1);
    ++m_row;
}

void FormGrid::add_last(Gtk::Widget& widget) {
    // Column 2 only, so the widget lines up with the right half of the fields above it.
    attach(widget, 2, m_row, 1, 1);
    ++m_row;
}

void setup_form_entry(Gtk::Entry& entry) {
    entry.set_hexpand(true);
    entry.set_alignment(0.0);
}

Gtk::Widget& scrolled_text(Gtk::TextView& view, bool editable) {
    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_vexpand(true);
    view.set_editable(editable);
    view.set_hexpand(true);
    scrolled->add(view);
    return *scrolled;
}

std::unique_ptr<Gtk::Window> build_view_window(std::string_view title_key, std::string_view icon,
                                               const std::vector<ViewRow>& rows,
                                               const std::string& description) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_title(tr(title_key));
    window->set_default_size(320, 300);
    window->set_icon(table_icon(icon));
    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_hexpand(true);
    grid->set_vexpand(true);
    grid->set_column_spacing(10);
    grid->set_row_spacing(10);
    grid->set_border_width(10);
    int row = 0;
    for (const ViewRow& view_row : rows) {
        auto* caption = Gtk::manage(new Gtk::Label(tr(view_row.key)));
        if (view_row.caption_on_top) caption->set_yalign(0.0);
        auto* value = Gtk::manage(new Gtk::Label(view_row.value));
        value->set_selectable(true);
        value->set_use_markup(false);
        // Only the first value expands, which widens column 1 for every row.
        if (row == 0) value->set_hexpand(true);
        grid->attach(*caption, 0, row, 1, 1);
        grid->attach(*value, 1, row, 1, 1);
        ++row;
    }
    // The description row comes after all the rows and is added even when the description is
    // empty.
    auto* caption = Gtk::manage(new Gtk::Label(tr("description")));
    caption->set_yalign(0.0);
    auto* view = Gtk::manage(new Gtk::TextView());
    view->get_buffer()->set_text(description);
    grid->attach(*caption, 0, row, 1, 1);
    grid->attach(scrolled_text(*view, false), 1, row, 1, 1);
    window->add(*grid);
    return window;
}

} // namespace hvui::ui::admin
