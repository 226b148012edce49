#pragma once

#include <memory>
#include <source_location>
#include <spdlog/fwd.h>
#include <string_view>
#include <vector>

// The logging facade every module writes through. A record carries its target
// (the module path, "hvclib::sync"), its level, the source line and the message.
// Which outputs receive records is decided once by the program; until then every
// record is dropped.
namespace hvlib::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// Writes one record; safe from any thread; never fails towards the caller (an
// output that cannot write reports it on standard error and loses the record).
void write(Level level, std::string_view target, std::string_view message,
           std::source_location where = std::source_location::current());

inline void error(std::string_view target, std::string_view message,
                  std::source_location where = std::source_location::current()) {
    write(Level::Error, target, message, where);
}
inline void warn(std::string_view target, std::string_view message,
                 std::source_location where = std::source_location::current()) {
    write(Level::Warn, target, message, where);
}
inline void info(std::string_view target, std::string_view message,
                 std::source_location where = std::source_location::current()) {
    write(Level::Info, target, message, where);
}
inline void debug(std::string_view target, std::string_view message,
                  std::source_location where = std::source_location::current()) {
    write(Level::Debug, target, message, where);
}
inline void trace(std::string_view target, std::string_view message,
                  std::source_location where = std::source_location::current()) {
    write(Level::Trace, target, message, where);
}

// Replaces the outputs. Each output filters by its own level and formats the
// record itself; records reach them in the order given. An empty list drops
// every record.
void set_outputs(std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs);

[[nodiscard]] bool has_outputs();

} // namespace hvlib::log
