#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/channel.hpp"
#include "hvui/src/ui/log/log_item.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <spdlog/fwd.h>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::details {
struct log_msg;
}

// The program's log outputs: records of level info and above go as one line each
// to the rotating log file and to standard output, and as a LogItem to the log
// panel. They exist while the main window exists.
namespace hvui::app {

inline constexpr std::string_view kLogFileName = "hvui.log";
inline constexpr std::uint64_t kLogSizeLimit = 104857600;

// "-<local time>-[<target>][<LEVEL>] line:<n> <message>", without the line feed.
[[nodiscard]] std::string format_log_line(const spdlog::details::log_msg& record);

// The panel entry for a record, stamped with the current time.
[[nodiscard]] ui::log::LogItem make_log_item(const spdlog::details::log_msg& record);

// The byte sink of the log file.
class LogFileWriter {
  public:
    virtual ~LogFileWriter() = default;
    [[nodiscard]] virtual hvlib::Result<void> write(std::string_view bytes) = 0;
};

using OpenLogFile = std::function<hvlib::Result<std::unique_ptr<LogFileWriter>>(
    const std::filesystem::path& file, std::uint64_t limit)>;

// The folders the log may go to, best first: "log" beside the program, then the
// per-user state folder's "hv/log". A folder that cannot be determined is left out.
[[nodiscard]] std::vector<std::filesystem::path> log_folder_candidates();

struct OpenedLogFile {
    std::filesystem::path path;
    std::unique_ptr<LogFileWriter> writer;
};

// Opens kLogFileName in the first folder where that works, creating the folder.
// Fails with the reason of the last folder tried.
[[nodiscard]] hvlib::Result<OpenedLogFile> open_log_file(const std::vector<std::filesystem::path>& folders,
                                                         const OpenLogFile& open);

struct LogSetupOptions {
    std::vector<std::filesystem::path> folders;
    OpenLogFile open;
    // Standard output is an output unless a test turns it off.
    bool console = true;
};

[[nodiscard]] LogSetupOptions default_log_setup();

// Installed outputs; removes them again when destroyed.
class LogOutputs {
  public:
    LogOutputs(const LogOutputs&) = delete;
    LogOutputs& operator=(const LogOutputs&) = delete;
    ~LogOutputs();

    [[nodiscard]] const std::filesystem::path& log_file() const { return m_log_file; }

    // Installs the outputs; `panel` receives the panel entries on the main loop.
    // Fails when outputs are installed already or no log file can be opened.
    [[nodiscard]] static hvlib::Result<std::unique_ptr<LogOutputs>>
    install(channel::Sender<ui::log::LogItem> panel, LogSetupOptions options);

  private:
    explicit LogOutputs(std::filesystem::path log_file) : m_log_file(std::move(log_file)) {}

    std::filesystem::path m_log_file;
};

} // namespace hvui::app
