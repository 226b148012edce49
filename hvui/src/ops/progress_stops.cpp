/*
 * Keeps a process-wide registry of stop flags under one mutex, keyed by ids counted up from 1.
 * Each RunningTransfer adds its flag when built and removes it when destroyed or moved over.
 * stop_running_transfers therefore reaches the transfers whose holders are alive at that moment.
 */
#include "hvui/src/ops/progress_stops.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace hvui::ops {

namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, hvclib::StopFlag> flags;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

RunningTransfer::RunningTransfer(hvclib::StopFlag stop) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    m_id = r.next_id++;
    r.flags.emplace(m_id, std::move(stop));
}

// The source is left with id 0, which leave treats as owning nothing, so only one object ever
// erases the entry.
RunningTransfer::RunningTransfer(RunningTransfer&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

RunningTransfer& RunningTransfer::operator=(RunningTransfer&& other) noexcept {
    if (this != &other) {
        leave();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

RunningTransfer::~RunningTransfer() {
    leave();
}

void RunningTransfer::leave() {
    if (m_id == 0) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.flags.erase(std::exchange(m_id, 0));
}

int stop_running_transfers() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Flags are set but their entries stay until each holder leaves, so the count includes every
    // transfer held now.
    for (auto& [id, flag] : r.flags)
        flag.set();
    return static_cast<int>(r.flags.size());
}

int running_transfers() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.flags.size());
}

} // namespace hvui::ops
