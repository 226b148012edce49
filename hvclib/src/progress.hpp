#pragma once

#include "hvclib/src/channel.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/interrupt.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Progress reports and the stop flag of the transfer commands (submit,
// shelve, get shelved files, sync).
namespace hvclib {

// `done` entries of `total` have been handled; both never negative.
struct ProgressCount {
    std::int64_t done = 0;
    std::int64_t total = 0;

    friend bool operator==(const ProgressCount&, const ProgressCount&) = default;
};

// One report on the progress channel: a count, or none when the transfer of
// files has ended.
using TransferProgress = std::optional<ProgressCount>;

using ProgressSender = channel::Sender<TransferProgress>;
using ProgressReceiver = channel::Receiver<TransferProgress>;

[[nodiscard]] inline std::pair<ProgressSender, ProgressReceiver> make_progress_channel() {
    return channel::make_channel<TransferProgress>();
}

// A flag shared between the window that may ask a command to stop and the
// command that reads it. Copies share one flag.
class StopFlag {
  public:
    StopFlag() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void set() const noexcept { m_flag->store(true); }
    [[nodiscard]] bool is_set() const noexcept { return m_flag->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

inline constexpr std::string_view stop_signal_text = "get stop signal";

// Fails with "get stop signal" when a flag is given and set.
[[nodiscard]] inline hvlib::Result<void> check_stop(const std::optional<StopFlag>& stop) {
    if (stop && stop->is_set()) return hvlib::fail(std::string(stop_signal_text));
    return {};
}

// The flag as the interrupt of a wait for the server or of a long read of a
// file: asked for once set, ending with "get stop signal". None without a flag.
[[nodiscard]] inline hvlib::platform::Interrupt stop_interrupt(const std::optional<StopFlag>& stop) {
    if (!stop) return {};
    return {[stop = *stop] { return stop.is_set(); }, std::string(stop_signal_text)};
}

// A failure that came while the flag was set is the stop itself: a wait that
// the flag ended must not read as a failure of the network or of a file.
[[nodiscard]] inline hvlib::HvError unless_stopped(const std::optional<StopFlag>& stop,
                                                   hvlib::HvError error) {
    if (stop && stop->is_set()) return hvlib::HvError(std::string(stop_signal_text));
    return error;
}

// A command's reports over the list that its transfer loop walks: (0, total)
// once the list is known, (done, total) after each entry, and none at the end.
// Without a sender it does nothing. The sender is released with the reporter,
// so a command that fails before finish() leaves the receiver to see the
// channel close.
class ProgressReporter {
  public:
    explicit ProgressReporter(std::optional<ProgressSender> sender) : m_sender(std::move(sender)) {}

    void start(std::int64_t total) {
        m_count = ProgressCount{0, total};
        report(m_count);
    }
    void step() {
        ++m_count.done;
        report(m_count);
    }
    void finish() { report(std::nullopt); }

    [[nodiscard]] ProgressCount count() const { return m_count; }

  private:
    void report(TransferProgress progress) const {
        // NOTE: a receiver that has gone away only loses the reports.
        if (m_sender) (void)m_sender->send(progress);
    }

    std::optional<ProgressSender> m_sender;
    ProgressCount m_count;
};

} // namespace hvclib
