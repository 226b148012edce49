/*
 * Turns progress counts into a step text and a bar position. RunWatch decides, message by message,
 * what a run's receiver does, and RedrawPacer tells how long a redraw must wait.
 */
#include "hvui/src/ops/progress_model.hpp"

#include <algorithm>

namespace hvui::ops {

std::string step_text(hvclib::ProgressCount count) {
    return std::to_string(count.done) + "/" + std::to_string(count.total);
}

double bar_fraction(hvclib::ProgressCount count) {
    // This guard keeps a zero or negative total from being divided by.
    if (count.total <= 0) return 0.0;
    const double fraction = static_cast<double>(count.done) / static_cast<double>(count.total);
    return std::clamp(fraction, 0.0, 1.0);
}

RunWatch::Next RunWatch::on_message(const RunMessage& message, bool stop_requested) {
    if (m_over) return Next::Ignore;
    if (stop_requested) {
        m_over = true;
        return Next::Stop;
    }
    if (std::holds_alternative<hvclib::ProgressCount>(message)) return Next::Show;
    if (std::holds_alternative<RelayEnd>(message))
        m_relay_ended = true;
    else
        m_outcome = std::get<WorkEnd>(message).outcome;
    // Finish needs both ends, in either order; WorkEnd then RelayEnd answers Wait, then Finish.
    if (!m_relay_ended || !m_outcome) return Next::Wait;
    m_over = true;
    return Next::Finish;
}

std::chrono::milliseconds RedrawPacer::wait(Clock::time_point now) const {
    if (!m_last || now - *m_last >= m_interval) return std::chrono::milliseconds(0);
    const auto left = m_interval - std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_last);
    // The result is at least 1 ms here, so zero always means draw now.
    return std::max(left, std::chrono::milliseconds(1));
}

} // namespace hvui::ops
