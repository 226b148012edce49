#pragma once

#include "hvlib/src/log.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

namespace hvtest {

// One record that reached the logging facade.
struct LogRecord {
    std::string target;
    spdlog::level::level_enum level = spdlog::level::off;
    std::string message;

    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

inline void PrintTo(const LogRecord& r, std::ostream* os) {
    *os << "{" << r.target << ", " << spdlog::level::to_string_view(r.level).data() << ", \"" << r.message
        << "\"}";
}

// Keeps every record, of every level, while it is installed as the facade's
// only output; the facade has no output again once it goes.
class LogCapture {
  public:
    LogCapture() : m_sink(std::make_shared<Sink>()) {
        m_sink->set_level(spdlog::level::trace);
        hvlib::log::set_outputs({m_sink});
    }
    ~LogCapture() { hvlib::log::set_outputs({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<LogRecord> records() const {
        std::lock_guard lock(m_sink->records_mutex);
        return m_sink->records;
    }

  private:
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex records_mutex;
        std::vector<LogRecord> records;

        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(records_mutex);
            records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                               std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> m_sink;
};

// An output that hands every record, as it is written, to `on_record` on the
// thread that writes it, before that thread goes on: a test acts at the very
// point of a command that a log line marks (Stop pressed once one file has
// been passed over), without a timer. Installed beside a capture.
class LogHook final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit LogHook(std::function<void(const LogRecord&)> on_record) : m_on_record(std::move(on_record)) {
        set_level(spdlog::level::trace);
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_on_record({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                     std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

  private:
    std::function<void(const LogRecord&)> m_on_record;
};

} // namespace hvtest
