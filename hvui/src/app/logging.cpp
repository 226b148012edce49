/*
 * Routes log records from the core library's facade to up to three spdlog sinks. A LineSink
 * formats each record onto the rotating log file, a second LineSink does the same onto standard
 * output when console is set, and a PanelSink forwards LogItems across a channel to the main loop.
 * LogOutputs::install refuses to run twice, opens the log file in the first workable folder,
 * builds the sinks at info level and hands them to the facade. Destroying the LogOutputs clears
 * those outputs again. Writers sit behind LogFileWriter and the opener is injected, so the file
 * side can be replaced.
 */
#include "hvui/src/app/logging.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/logger.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/platform/system.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <system_error>

namespace hvui::app {

namespace fs = std::filesystem;
using ui::log::LogItem;

namespace {

// Maps spdlog levels onto the facade's five: critical folds into Error, and trace plus any
// unlisted value (such as off) becomes Trace.
hvlib::log::Level to_level(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
        return hvlib::log::Level::Error;
    case spdlog::level::warn:
        return hvlib::log::Level::Warn;
    case spdlog::level::info:
        return hvlib::log::Level::Info;
    case spdlog::level::debug:
        return hvlib::log::Level::Debug;
    default:
        return hvlib::log::Level::Trace;
    }
}

// Milliseconds since the clock's epoch, the form format_local_time is given here.
std::int64_t to_millis(spdlog::log_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// One formatted line per record into a byte writer. A failed write is reported
// on standard error and the record is lost; the program goes on.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // The name is used only in the standard error message for a failed write.
    LineSink(std::unique_ptr<LogFileWriter> writer, std::string name)
        : m_writer(std::move(writer)), m_name(std::move(name)) {}

  protected:
    // base_sink calls this with its std::mutex held, so records from several threads reach the
    // writer one whole line at a time.
    void sink_it_(const spdlog::details::log_msg& record) override {
        std::string line = format_log_line(record);
        // format_log_line returns the line without a line feed, so it is added here.
        line.push_back('\n');
        if (auto written = m_writer->write(line); !written)
            std::fprintf(stderr, "failed to write the log to %s: %s\n", m_name.c_str(),
                         written.error().detail.c_str());
    }
    // A no-op: StdoutWriter flushes inside every write itself.
    void flush_() override {}

  private:
    std::unique_ptr<LogFileWriter> m_writer;
    std::string m_name;
};

class StdoutWriter final : public LogFileWriter {
  public:
    hvlib::Result<void> write(std::string_view bytes) override {
        // A short write and a failed flush both count as failure; flushing per record keeps
        // console output current.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            return hvlib::fail("standard output is not writable");
        return {};
    }
};

// The panel output: hands each record to the main loop as a LogItem. A record
// that cannot be handed over (the panel is gone) is dropped.
class PanelSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit PanelSink(channel::Sender<LogItem> sender) : m_sender(std::move(sender)) {}

  protected:
    // The send result is discarded: once the channel's receiver is gone, send fails and the record
    // is silently lost.
    void sink_it_(const spdlog::details::log_msg& record) override {
        (void)m_sender.send(make_log_item(record));
    }
    void flush_() override {}

  private:
    channel::Sender<LogItem> m_sender;
};

// The rotating log file of the core library.
class RotatingFileWriter final : public LogFileWriter {
  public:
    explicit RotatingFileWriter(hvlib::logger::RotatingLogWriter writer) : m_writer(std::move(writer)) {}

    // The rotating writer's error is returned unchanged, so LineSink prints its detail.
    hvlib::Result<void> write(std::string_view bytes) override { return m_writer.write_all(bytes); }

  private:
    hvlib::logger::RotatingLogWriter m_writer;
};

// The default OpenLogFile; the core library's error is passed through as is.
hvlib::Result<std::unique_ptr<LogFileWriter>> open_rotating_file(const fs::path& file, std::uint64_t limit) {
    auto writer = hvlib::logger::open_log_writer(file, limit);
    if (!writer) return std::unexpected(writer.error());
    return std::make_unique<RotatingFileWriter>(std::move(*writer));
}

} // namespace

std::string format_log_line(const spdlog::details::log_msg& record) {
    const auto level = to_level(record.level);
    std::string line = "-";
    line += hvlib::path::format_local_time(to_millis(record.time));
    line += "-[";
    line.append(record.logger_name.data(), record.logger_name.size());
    line += "][";
    line += ui::log::level_name(level);
    line += "] line:";
    line += std::to_string(record.source.line);
    line += ' ';
    line.append(record.payload.data(), record.payload.size());
    return line;
}

// Unlike format_log_line, the time is the moment of this call, not the record's own time. The line
// is set only when the record carries a source location; otherwise LogItem's default stays.
LogItem make_log_item(const spdlog::details::log_msg& record) {
    const auto level = to_level(record.level);
    LogItem item;
    item.time_ms = hvlib::path::now_millis();
    item.target.assign(record.logger_name.data(), record.logger_name.size());
    item.kind = ui::log::log_kind_for(level);
    item.level_name = ui::log::level_name(level);
    if (!record.source.empty()) item.line = static_cast<std::uint32_t>(record.source.line);
    item.message.assign(record.payload.data(), record.payload.size());
    return item;
}

// The order is the order open_log_file tries them. Either entry is omitted when its lookup yields
// nothing, so the list may be empty.
std::vector<fs::path> log_folder_candidates() {
    std::vector<fs::path> folders;
    if (auto beside = hvlib::path::get_path("f_log_dir")) folders.push_back(*beside);
    if (auto state = hvlib::platform::user_state_base()) folders.push_back(*state / "hv" / "log");
    return folders;
}

hvlib::Result<OpenedLogFile> open_log_file(const std::vector<fs::path>& folders, const OpenLogFile& open) {
    // Kept as the error when folders is empty.
    std::string last_error = "no folder for the log file";
    for (const auto& folder : folders) {
        std::error_code ec;
        // The error_code overloads keep filesystem failures from throwing. A folder that cannot be
        // created is skipped, and its reason is remembered.
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) {
                last_error = "failed to create path " + folder.string() + ": " + ec.message();
                continue;
            }
        }
        const fs::path file = folder / kLogFileName;
        // The injected opener receives the full file path and the size limit.
        auto writer = open(file, kLogSizeLimit);
        if (!writer) {
            last_error = "failed to create log file: " + writer.error().detail;
            continue;
        }
        // The first folder that works wins; later folders are not touched.
        return OpenedLogFile{file, std::move(*writer)};
    }
    return hvlib::fail(last_error);
}

LogSetupOptions default_log_setup() {
    // console is on, so the default setup also logs to standard output.
    return LogSetupOptions{log_folder_candidates(), open_rotating_file, true};
}

hvlib::Result<std::unique_ptr<LogOutputs>> LogOutputs::install(channel::Sender<LogItem> panel,
                                                               LogSetupOptions options) {
    // Only one LogOutputs may own the facade's outputs at a time; destroying it clears them and
    // allows a new install.
    if (hvlib::log::has_outputs())
        return hvlib::fail("Failed to initialize logger: global logger already set!");
    auto opened = open_log_file(options.folders, options.open);
    if (!opened) return std::unexpected(opened.error());

    // Records travel from any thread to the main loop on their own channel and
    // are handed on to the panel there.
    auto [log_sender, log_receiver] = channel::make_channel<LogItem>();
    // The handler runs on the thread calling install, so install must be called on the main loop.
    // It captures a copy of the panel sender, which keeps the panel channel open while this
    // channel stays attached; panel send failures are ignored.
    std::move(log_receiver).attach([panel = panel](LogItem item) { (void)panel.send(std::move(item)); });

    std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs;
    // The file sink comes first; ownership of the writer moves into it.
    outputs.push_back(std::make_shared<LineSink>(std::move(opened->writer), opened->path.string()));
    if (options.console)
        outputs.push_back(std::make_shared<LineSink>(std::make_unique<StdoutWriter>(), "stdout"));
    outputs.push_back(std::make_shared<PanelSink>(std::move(log_sender)));
    // Each sink filters at info, so debug and trace records are dropped by every output, whatever
    // level the facade itself passes.
    for (auto& output : outputs)
        output->set_level(spdlog::level::info);
    hvlib::log::set_outputs(std::move(outputs));
    // The packing of rotated files reports through the facade too.
    hvlib::logger::set_info_sink(
        [](std::string_view target, std::string_view message) { hvlib::log::info(target, message); });
    // The constructor is private, so make_unique cannot reach it and new is used.
    return std::unique_ptr<LogOutputs>(new LogOutputs(opened->path));
}

LogOutputs::~LogOutputs() {
    // An empty list removes the installed outputs. Once the PanelSink is released its sender goes
    // with it, and the log channel detaches after its queue drains.
    hvlib::log::set_outputs({});
}

} // namespace hvui::app
