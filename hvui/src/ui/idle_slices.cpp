/*
 * Runs tagged work a slice at a time on the main loop. `push` queues the work and `run` starts it.
 * Each slice pops the front piece and calls it, then puts it back at the front if it returned
 * `More` and was not dropped meanwhile. A slice ends once the budget is spent or the queue is
 * empty. The shared alive flag lets a slice stop safely if its own work destroys this queue.
 */
#include "hvui/src/ui/idle_slices.hpp"

#include <algorithm>
#include <glibmm/main.h>
#include <iterator>
#include <utility>

namespace hvui::ui {

IdleSlices::IdleSlices(Gtk::Widget& owner) : m_owner(owner) {}

// Cleared first, so a slice whose work destroyed this object returns without touching its members.
IdleSlices::~IdleSlices() {
    *m_alive = false;
    m_idle.disconnect();
}

void IdleSlices::push(std::string tag, Work work) {
    m_queue.push_back({std::move(tag), std::move(work)});
}

void IdleSlices::drop(const std::string& tag) {
    std::erase_if(m_queue, [&tag](const Entry& entry) { return entry.tag == tag; });
    // The running piece has been popped, so `erase_if` cannot reach it; the flag stops `run_slice`
    // from queueing it again.
    if (m_running != nullptr && m_running->tag == tag) m_running_dropped = true;
}

void IdleSlices::move_to_back(const std::string& tag) {
    std::deque<Entry> moved;
    // Matching entries keep their order: the queue A1 B A2, moved by tag A, becomes B A1 A2.
    for (auto at = m_queue.begin(); at != m_queue.end();) {
        if (at->tag == tag) {
            moved.push_back(std::move(*at));
            at = m_queue.erase(at);
        } else {
            ++at;
        }
    }
    std::ranges::move(moved, std::back_inserter(m_queue));
}

void IdleSlices::clear() {
    m_queue.clear();
    if (m_running != nullptr) m_running_dropped = true;
}

void IdleSlices::run() {
    if (m_idle.connected() || m_running != nullptr) return;
    // The first slice runs at once. An idle handler is added only if work is left, and it keeps
    // running while `run_slice` returns true.
    if (run_slice()) m_idle = Glib::signal_idle().connect([this] { return run_slice(); });
}

bool IdleSlices::run_slice() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The local copy of the flag survives this object's destruction.
    const std::shared_ptr<bool> alive = m_alive;
    while (!m_queue.empty()) {
        if (!m_owner.alive()) {
            m_queue.clear();
            break;
        }
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        // Points at the local `entry`, which is valid only while its work runs.
        m_running = &entry;
        m_running_dropped = false;
        const Step step = entry.work();
        if (!*alive) return false; // the work ended the queue's owner
        m_running = nullptr;
        // An unfinished piece goes back to the front, ahead of later work.
        if (step == Step::More && !m_running_dropped) m_queue.push_front(std::move(entry));
        // The clock is checked only between pieces, so one long piece can overrun the budget.
        if (Clock::now() - start >= k_budget) break;
    }
    return !m_queue.empty();
}

} // namespace hvui::ui
