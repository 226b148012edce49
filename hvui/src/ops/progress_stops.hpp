#pragma once

#include "hvclib/src/progress.hpp"

#include <cstdint>

// The stop flags of the long transfers running now, so that quitting can stop
// them all: a transfer stopped at once cleans up after itself (no temporary
// file left beside its target), one that the program leaves behind cannot.
// GTK-free; any thread.
namespace hvui::ops {

// Holds one transfer's flag in the list while it lives. Move-only.
class RunningTransfer {
  public:
    explicit RunningTransfer(hvclib::StopFlag stop);
    RunningTransfer(RunningTransfer&& other) noexcept;
    RunningTransfer& operator=(RunningTransfer&& other) noexcept;
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;
    ~RunningTransfer();

  private:
    void leave();

    std::uint64_t m_id = 0;
};

// Sets the flag of every transfer running now; returns how many there were.
int stop_running_transfers();

// Transfers running now.
[[nodiscard]] int running_transfers();

} // namespace hvui::ops
