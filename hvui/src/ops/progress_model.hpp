#pragma once

#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

// What the main loop hears of one long operation and what it shows of it,
// free of widgets: the step text and bar position of a report, when a run is
// over and how, and how often the bar may be redrawn.
namespace hvui::ops {

// The relay's one end message, after the last report it forwarded.
struct RelayEnd {
    friend bool operator==(const RelayEnd&, const RelayEnd&) = default;
};

// The operation's own end: what the command (or the worker) returned.
struct WorkEnd {
    hvlib::Result<void> outcome;
};

// One message of a run's main-loop channel.
using RunMessage = std::variant<hvclib::ProgressCount, RelayEnd, WorkEnd>;

// "done/total".
[[nodiscard]] std::string step_text(hvclib::ProgressCount count);

// done / total within [0, 1]; 0 when total is 0 or less.
[[nodiscard]] double bar_fraction(hvclib::ProgressCount count);

// Tells, message by message, what a run's receiver does. A run is over once
// the stop flag was found set (it closes without a word), or once both the
// relay and the operation have ended (it finishes with the operation's
// outcome). Messages after that change nothing.
class RunWatch {
  public:
    enum class Next {
        Show,   // show this report
        Wait,   // nothing to show yet
        Stop,   // stopped: close the progress window only
        Finish, // the run is over: finish with outcome()
        Ignore, // the run was over already
    };

    Next on_message(const RunMessage& message, bool stop_requested);

    [[nodiscard]] bool over() const { return m_over; }
    // Set once Finish was answered.
    [[nodiscard]] const std::optional<hvlib::Result<void>>& outcome() const { return m_outcome; }

  private:
    bool m_relay_ended = false;
    std::optional<hvlib::Result<void>> m_outcome;
    bool m_over = false;
};

// Spaces the redraws of a bar: at most one per interval, however fast the
// reports come. The latest report is the one shown.
class RedrawPacer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RedrawPacer(std::chrono::milliseconds interval) : m_interval(interval) {}

    // How long to wait before the next redraw; zero when it may happen now.
    [[nodiscard]] std::chrono::milliseconds wait(Clock::time_point now) const;
    void drawn(Clock::time_point now) { m_last = now; }

  private:
    std::chrono::milliseconds m_interval;
    std::optional<Clock::time_point> m_last;
};

// About sixty redraws a second at most.
inline constexpr std::chrono::milliseconds k_redraw_interval{16};

} // namespace hvui::ops
