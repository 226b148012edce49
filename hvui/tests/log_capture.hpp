/*
 * Installs an in-memory spdlog sink as the only output of hvlib::log for as long as a LogCapture
 * lives, keeping each record's target, level and text. On destruction it installs an empty output
 * list. Records may arrive from any thread, and records() hands back a copy taken under the sink's
 * own lock.
 */
#pragma once

#include "hvlib/src/log.hpp"

#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

namespace hvui::test {

struct CapturedRecord {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;

    friend bool operator==(const CapturedRecord&, const CapturedRecord&) = default;
};

// Receives every log record while it lives; the outputs are emptied again
// afterwards.
class LogCapture {
  public:
    LogCapture() : m_sink(std::make_shared<Sink>()) {
        // Trace is spdlog's lowest level, so the sink itself filters nothing out.
        m_sink->set_level(spdlog::level::trace);
        hvlib::log::set_outputs({m_sink});
    }
    ~LogCapture() { hvlib::log::set_outputs({}); }
    // Copies are deleted because each copy's destructor would clear the outputs.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const {
        std::lock_guard lock(m_sink->records_mutex);
        return m_sink->records;
    }

  private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex records_mutex;
        std::vector<CapturedRecord> records;

        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(records_mutex);
            // logger_name and payload are views into the message, so they are copied into owning
            // strings before the record is kept.
            records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                               std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> m_sink;
};

} // namespace hvui::test
