#include "hvlib/src/log.hpp"

#include <cstdio>
#include <exception>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/dist_sink.h>

namespace hvlib::log {

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Error:
        return spdlog::level::err;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Info:
        return spdlog::level::info;
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Trace:
        return spdlog::level::trace;
    }
    return spdlog::level::trace;
}

// One process-wide fan-out; it serialises the records, so lines written by
// different threads never interleave.
spdlog::sinks::dist_sink_mt& root() {
    static auto* sink =
        new spdlog::sinks::dist_sink_mt(); // NOTE: never freed, so logging from static destructors stays safe
    return *sink;
}

} // namespace

void write(Level level, std::string_view target, std::string_view message, std::source_location where) {
    const spdlog::details::log_msg msg(
        spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()},
        spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
        spdlog::string_view_t(message.data(), message.size()));
    try {
        root().log(msg);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "log output failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "log output failed\n");
    }
}

void set_outputs(std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs) {
    root().set_sinks(std::move(outputs));
}

bool has_outputs() {
    auto& sink = root();
    // sinks() gives the vector without locking; set_outputs runs on one thread only.
    return !sink.sinks().empty();
}

} // namespace hvlib::log
