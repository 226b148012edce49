#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/channel.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/admin/input_problem.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <gdkmm/pixbuf.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the administration window, its panes and its dialogs share: the
// window's message channel, the queue that runs the window's requests one
// after the other off the main thread, and the small widget helpers.
namespace hvui::ui::admin {

inline constexpr std::string_view k_log_target = "hvui::ui::admin";

// The messages of an administration window's channel.
enum class AdminMessage : std::uint8_t {
    Close = 0,
    RefreshUsers = 1,
    RefreshGroups = 2,
    RefreshPermissions = 3,
    RefreshAll = 4,
};

// A sender on an administration window's channel; copies send to the same
// window. Main thread only. Once the window has closed, every send fails with
// "sending on a closed channel".
class AdminSender {
  public:
    AdminSender(channel::Sender<AdminMessage> sender, std::shared_ptr<bool> closed)
        : m_sender(std::move(sender)), m_closed(std::move(closed)) {}

    [[nodiscard]] hvlib::Result<void> send(AdminMessage message) const;
    // send, with a failure logged at level error under "hvui::ui::admin".
    void send_or_log(AdminMessage message) const;

  private:
    channel::Sender<AdminMessage> m_sender;
    std::shared_ptr<bool> m_closed;
};

// What else a load's failure does besides ending it: it is always logged;
// it is shown on top of the window too, unless the load only brings the
// lists back after an error the user has just been shown.
enum class LoadFailure { Shown, Logged };

// Runs a window's requests one after the other: each on a worker thread, its
// answer on the main thread, the next one only once the answer before it has
// been handled (including any dialog that the answer opens). The window shows
// it is busy meanwhile. Once the window is gone, answers are dropped and
// nothing more runs.
//
// A load is a request that only reads a list into the window. When one fails,
// the loads waiting behind it are dropped unsent, whoever asked for them: they
// would wait on the same server, one bound after the other, and the user can
// refresh again once he has read why. The failure is logged under
// "hvui::ui::admin" (unless the request's wrapper has logged it already) and
// shown on top of the window (as `LoadFailure` says)
// before the load's own `then` gets it; a dropped load's `then` never runs.
// So a refresh of the window reports a silent or refusing server once,
// however many lists it was to load.
class RequestQueue {
  public:
    RequestQueue(Gtk::Window& owner, request::BusySigns signs);

    template <class T>
    void push(std::function<hvlib::Result<T>()> work, std::function<void(hvlib::Result<T>)> then) {
        enqueue<T>(when_due<T>(std::move(work)), std::move(then), std::nullopt);
    }

    // The same for a load.
    template <class T>
    void push_load(std::function<hvlib::Result<T>()> work, std::function<void(hvlib::Result<T>)> then,
                   LoadFailure failure) {
        enqueue<T>(when_due<T>(std::move(work)), std::move(then), failure);
    }
    // A load whose work is decided on the main thread when its turn comes,
    // so it reads the window as the requests before it have left it.
    // `prepare` returns the work, or nothing to send no request (it then does
    // itself what a skipped request means).
    template <class T>
    void push_load_when_due(std::function<std::optional<std::function<hvlib::Result<T>()>>()> prepare,
                            std::function<void(hvlib::Result<T>)> then, LoadFailure failure) {
        enqueue<T>(std::move(prepare), std::move(then), failure);
    }

    // A request runs or waits.
    [[nodiscard]] bool busy() const { return m_state->running; }

  private:
    using Failure = std::optional<LoadFailure>; // none: not a load

    struct Waiting {
        bool load = false;
        std::function<void()> start;
    };
    struct State {
        std::deque<Waiting> waiting;
        bool running = false;
        request::BusySigns signs;
    };

    template <class T>
    static std::function<std::optional<std::function<hvlib::Result<T>()>>()>
    when_due(std::function<hvlib::Result<T>()> work) {
        return [work = std::move(work)]() mutable -> std::optional<std::function<hvlib::Result<T>()>> {
            return std::move(work);
        };
    }

    template <class T>
    void enqueue(std::function<std::optional<std::function<hvlib::Result<T>()>>()> prepare,
                 std::function<void(hvlib::Result<T>)> then, Failure failure) {
        auto state = m_state;
        Gtk::Window* owner = &m_owner;
        state->waiting.push_back(
            {failure.has_value(),
             [state, owner, failure, prepare = std::move(prepare), then = std::move(then)]() mutable {
                 auto work = prepare();
                 if (!work) {
                     finished(state);
                     return;
                 }
                 request::start<T>(
                     *owner, std::move(*work),
                     [state, owner, failure, then = std::move(then)](hvlib::Result<T> result) {
                         if (failure && !result) load_failed(state, *owner, result.error(), *failure);
                         then(std::move(result));
                         finished(state);
                     },
                     state->signs);
             }});
        if (!state->running) next(state);
    }

    static void next(const std::shared_ptr<State>& state);
    static void finished(const std::shared_ptr<State>& state);
    static void load_failed(const std::shared_ptr<State>& state, Gtk::Window& owner,
                            const hvlib::HvError& error, LoadFailure failure);

    Gtk::Window& m_owner;
    std::shared_ptr<State> m_state;
};

// How a run of requests, one per item, ended: the first `succeeded` items
// went through; `failure` is the error of the next one, after which nothing
// more was sent.
struct StepsOutcome {
    std::size_t succeeded = 0;
    std::optional<hvlib::HvError> failure;
};

// Sends one request per item in order and stops at the first failure. Runs
// on a worker.
template <class Item, class Step>
[[nodiscard]] hvlib::Result<StepsOutcome> run_steps(const std::vector<Item>& items, Step step) {
    StepsOutcome outcome;
    for (const Item& item : items) {
        hvlib::Result<void> done = step(item);
        if (!done) {
            outcome.failure = done.error();
            break;
        }
        ++outcome.succeeded;
    }
    return outcome;
}

// The item whose request failed and its error; a run that could not start
// at all fails at its first item.
struct StepFailure {
    std::size_t index = 0;
    hvlib::HvError error;
};
[[nodiscard]] std::optional<StepFailure> step_failure(const hvlib::Result<StepsOutcome>& outcome);
[[nodiscard]] std::size_t steps_succeeded(const hvlib::Result<StepsOutcome>& outcome);

// Keeps a window that nobody else owns until it is closed (hidden), then
// lets it go.
template <class W> W& keep_until_closed(std::unique_ptr<W> window);
void keep_window_until_closed(std::unique_ptr<Gtk::Window> window);
template <class W> W& keep_until_closed(std::unique_ptr<W> window) {
    W& kept = *window;
    keep_window_until_closed(std::move(window));
    return kept;
}

// --- texts and dialogs ---------------------------------------------------

// The error dialog: title and secondary text are catalogue keys, the text is
// shown as it came (a server's text is never read as markup). It stays on top
// of `parent`, the window whose operation failed.
void show_failure(std::string_view title_key, std::string_view text, std::string_view secondary_key,
                  Gtk::Window* parent);
// The same with "%{name}" of the secondary text filled in.
void show_failure_of(std::string_view title_key, std::string_view text, std::string_view secondary_key,
                     const std::string& name, Gtk::Window* parent);
// The error dialog of a form that cannot be sent, on top of the form.
void show_problem(const InputProblem& problem, std::string_view secondary_key, Gtk::Window* parent);
// A modal warning with Yes and No, on top of `parent`; true for Yes.
[[nodiscard]] bool ask_yes_no(std::string_view title_key, std::string_view text_key,
                              const std::string& secondary_text, Gtk::Window* parent);
void log_error(std::string_view text);
// A failed request: only what its wrapper has not logged already.
void log_error(const hvlib::HvError& error);
// One diagnostic line on standard output.
void trace(std::string_view line);

// --- widgets ----------------------------------------------------------------

[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> table_icon(std::string_view name);
// The whole text of a view's buffer.
[[nodiscard]] std::string text_of(const Gtk::TextView& view);

// The grid of a form window: a caption in column 0, the field in columns 1
// and 2, row after row.
class FormGrid : public Gtk::Grid {
  public:
    FormGrid();
    // A caption (catalogue key) and its field on the next row. The caption
    // names the field for assistive technology and its mnemonic focuses it.
    void add_row(std::string_view key, Gtk::Widget& field, bool caption_on_top = false);
    // The same where the field sits inside `shown` (a text view in its
    // scrolled window).
    void add_row(std::string_view key, Gtk::Widget& shown, Gtk::Widget& field, bool caption_on_top);
    // A widget alone in column 2 of the next row.
    void add_last(Gtk::Widget& widget);

  private:
    int m_row = 0;
};

// An entry of a form: expands, text aligned left.
void setup_form_entry(Gtk::Entry& entry);
// A multi-line text field in a scrolled window that takes the height left.
Gtk::Widget& scrolled_text(Gtk::TextView& view, bool editable);

// A read-only window that shows one record: caption and value row by row, a
// description last in a text view. Not shown yet; nobody keeps it.
struct ViewRow {
    std::string key;
    std::string value;
    bool caption_on_top = false;
};
[[nodiscard]] std::unique_ptr<Gtk::Window> build_view_window(std::string_view title_key,
                                                             std::string_view icon,
                                                             const std::vector<ViewRow>& rows,
                                                             const std::string& description);

} // namespace hvui::ui::admin
