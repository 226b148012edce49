#pragma once

#include "hvui/src/request.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <gtkmm/widget.h>
#include <memory>
#include <sigc++/connection.h>
#include <string>

// Large answers go into the stores a slice at a time: a bounded amount of
// work per turn of the main loop, so that the window keeps drawing and
// answering while thousands of rows go in. Work is queued under a tag and runs
// in order; a newer answer drops what is left of an older one by its tag.
// Main thread only.
namespace hvui::ui {

class IdleSlices {
  public:
    enum class Step { More, Done };
    // One piece of work: called again, a little at a time, until it is done.
    using Work = std::function<Step()>;

    // The work belongs to `owner`: once it is destroyed, what is left is dropped.
    explicit IdleSlices(Gtk::Widget& owner);
    ~IdleSlices();
    IdleSlices(const IdleSlices&) = delete;
    IdleSlices& operator=(const IdleSlices&) = delete;

    // Queues work at the end.
    void push(std::string tag, Work work);
    // Drops the queued work of a tag, also the piece that is running now.
    void drop(const std::string& tag);
    // Moves the queued work of a tag behind everything else, in its order.
    void move_to_back(const std::string& tag);
    void clear();
    // Runs a slice at once unless slices are already under way; what does
    // not fit goes on in the following turns of the main loop.
    void run();
    // Whether work is queued or running.
    [[nodiscard]] bool busy() const { return !m_queue.empty() || m_running != nullptr; }

    // The work one slice may take, measured from its start. A piece of work
    // is not cut short: one that takes longer ends its slice.
    static constexpr std::chrono::milliseconds k_budget{8};

  private:
    struct Entry {
        std::string tag;
        Work work;
    };
    // True while work is left.
    bool run_slice();

    request::WidgetWatch m_owner;
    std::deque<Entry> m_queue;
    Entry* m_running = nullptr;
    bool m_running_dropped = false;
    sigc::connection m_idle;
    // Cleared on destruction, so that a slice whose work destroyed this queue stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace hvui::ui
