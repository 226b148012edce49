#pragma once

#include "hvlib/src/log.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hvui::ui::log {

// Selects the icon an entry of the log panel shows.
enum class LogKind : std::uint32_t { Info = 0, Warn = 1, Error = 2, Cmd = 3, Debug = 4, Trace = 5 };

// One entry for the log panel; the panel shows time_ms, kind and message.
struct LogItem {
    std::string target;
    std::string level_name; // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
    std::string message;
    std::optional<std::uint32_t> line;
    std::int64_t time_ms = 0;
    LogKind kind = LogKind::Info;

    friend bool operator==(const LogItem&, const LogItem&) = default;
};

[[nodiscard]] constexpr LogKind log_kind_for(hvlib::log::Level level) {
    switch (level) {
    case hvlib::log::Level::Error:
        return LogKind::Error;
    case hvlib::log::Level::Warn:
        return LogKind::Warn;
    case hvlib::log::Level::Info:
        return LogKind::Info;
    case hvlib::log::Level::Debug:
        return LogKind::Debug;
    case hvlib::log::Level::Trace:
        return LogKind::Trace;
    }
    return LogKind::Info;
}

[[nodiscard]] constexpr std::string_view level_name(hvlib::log::Level level) {
    switch (level) {
    case hvlib::log::Level::Error:
        return "ERROR";
    case hvlib::log::Level::Warn:
        return "WARN";
    case hvlib::log::Level::Info:
        return "INFO";
    case hvlib::log::Level::Debug:
        return "DEBUG";
    case hvlib::log::Level::Trace:
        return "TRACE";
    }
    return "INFO";
}

// Name of the built-in icon shown for the kind.
[[nodiscard]] constexpr std::string_view log_kind_icon(LogKind kind) {
    switch (kind) {
    case LogKind::Warn:
        return "log_warn";
    case LogKind::Error:
        return "log_error";
    case LogKind::Cmd:
        return "log_cmd";
    case LogKind::Info:
    case LogKind::Debug:
    case LogKind::Trace:
        return "log_ok";
    }
    return "log_ok";
}

} // namespace hvui::ui::log
