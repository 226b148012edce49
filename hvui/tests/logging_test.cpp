/*
 * Tests the program's logging setup in hvui::app. format_log_line and make_log_item turn a spdlog
 * record into a file line and a panel item, and open_log_file tries a list of folders in order
 * with a pluggable opener. LogOutputs::install routes hvlib::log records at info and above both to
 * the opened hvui.log and through a channel to the panel. Only one set of outputs can be installed
 * at a time, and destroying the LogOutputs removes them, after which records go nowhere; each
 * fixture therefore resets it in TearDown. Most tests use the in-memory file fake, and the last
 * one writes a real file.
 */
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/app/logging.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "testsupport/test_env.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <spdlog/details/log_msg.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hvui::app::LogFileWriter;
using hvui::app::LogOutputs;
using hvui::app::LogSetupOptions;
using hvui::ui::log::LogItem;
using hvui::ui::log::LogKind;

// spdlog's log_msg keeps views of the target and message, so the literals passed here must outlive
// the returned record. The time is set from milliseconds since the epoch, and the source file and
// function are always "sync.cpp" and "f".
spdlog::details::log_msg record_at(std::int64_t millis, const char* target, spdlog::level::level_enum level,
                                   int line, const char* message) {
    spdlog::details::log_msg msg(spdlog::source_loc{"sync.cpp", line, "f"}, target, level, message);
    msg.time = spdlog::log_clock::time_point(std::chrono::milliseconds(millis));
    return msg;
}

TEST(LogLine, IsDashTimeTargetLevelLineAndMessage) {
    const std::int64_t ms = 1700000000123;
    const std::string time = hvlib::path::format_local_time(ms);
    const struct {
        spdlog::level::level_enum level;
        const char* name;
    } cases[] = {
        {spdlog::level::err, "ERROR"},
        {spdlog::level::critical, "ERROR"},
        {spdlog::level::warn, "WARN"},
        {spdlog::level::info, "INFO"},
    };
    // critical is written as ERROR too, so four spdlog levels map to three names.
    for (const auto& c : cases) {
        // The expected text is "-", the local time, "-", the bracketed target and level, "line:"
        // with the source line, a space and the message.
        EXPECT_EQ(hvui::app::format_log_line(record_at(ms, "hvclib::sync", c.level, 57, "3 files synced")),
                  "-" + time + "-[hvclib::sync][" + c.name + "] line:57 3 files synced");
    }
}

TEST(LogLine, KeepsLineBreaksOfTheMessage) {
    // Line breaks in the message are kept as they are, so one record can span several lines of the
    // file.
    EXPECT_EQ(hvui::app::format_log_line(record_at(0, "hvui", spdlog::level::info, 1, "a\nb")),
              "-" + hvlib::path::format_local_time(0) + "-[hvui][INFO] line:1 a\nb");
}

TEST(LogItemFromRecord, CarriesTargetLevelKindLineAndMessage) {
    const struct {
        spdlog::level::level_enum level;
        const char* name;
        LogKind kind;
    } cases[] = {
        {spdlog::level::err, "ERROR", LogKind::Error},   {spdlog::level::warn, "WARN", LogKind::Warn},
        {spdlog::level::info, "INFO", LogKind::Info},    {spdlog::level::debug, "DEBUG", LogKind::Debug},
        {spdlog::level::trace, "TRACE", LogKind::Trace},
    };
    for (const auto& c : cases) {
        // The record's time is 5 ms after the epoch, yet item.time_ms is at least the clock read
        // before the call, so the item takes its time from the clock at conversion rather than
        // from the record.
        const auto before = hvlib::path::now_millis();
        const LogItem item =
            hvui::app::make_log_item(record_at(5, "hvui::func::lock", c.level, 12, "locked"));
        EXPECT_EQ(item.target, "hvui::func::lock");
        EXPECT_EQ(item.level_name, c.name);
        EXPECT_EQ(item.kind, c.kind);
        // The line is unsigned, hence 12u.
        EXPECT_EQ(item.line, 12u);
        EXPECT_EQ(item.message, "locked");
        EXPECT_GE(item.time_ms, before);
    }
}

TEST(LogKindIcon, FollowsTheKind) {
    using hvui::ui::log::log_kind_icon;
    EXPECT_EQ(log_kind_icon(LogKind::Info), "log_ok");
    EXPECT_EQ(log_kind_icon(LogKind::Warn), "log_warn");
    EXPECT_EQ(log_kind_icon(LogKind::Error), "log_error");
    EXPECT_EQ(log_kind_icon(LogKind::Cmd), "log_cmd");
    // Debug and Trace share the Info icon.
    EXPECT_EQ(log_kind_icon(LogKind::Debug), "log_ok");
    EXPECT_EQ(log_kind_icon(LogKind::Trace), "log_ok");
}

using hvui::test::memory_log_file;
using hvui::test::MemoryLogFile;

TEST(LogFolder, FallsBackToTheNextFolderWhenOneCannotBeMade) {
    const auto dir = hvtest::temp_dir("hvui_test");
    // A plain file named "blocked" makes creating blocked/log fail, which forces the fallback to
    // the second folder.
    std::ofstream(dir.path() / "blocked") << "a file where the folder should be";
    auto log = std::make_shared<MemoryLogFile>();
    auto opened = hvui::app::open_log_file(
        {dir.path() / "blocked" / "log", dir.path() / "state" / "hv" / "log"}, memory_log_file(log));
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    EXPECT_EQ(opened->path, dir.path() / "state" / "hv" / "log" / "hvui.log");
    EXPECT_TRUE(fs::is_directory(dir.path() / "state" / "hv" / "log"));
    EXPECT_EQ(log->opened, (std::vector<MemoryLogFile::Opened>{
                               {dir.path() / "state" / "hv" / "log" / "hvui.log", 104857600}}));
}

TEST(LogFolder, FallsBackWhenTheFileCannotBeOpenedAndReportsTheLastReason) {
    const auto dir = hvtest::temp_dir("hvui_test");
    std::vector<fs::path> tried;
    // An opener that records each path and always fails, so every folder is tried.
    auto refuse = [&](const fs::path& file, std::uint64_t) -> hvlib::Result<std::unique_ptr<LogFileWriter>> {
        tried.push_back(file);
        return hvlib::fail("Permission denied (os error 13)");
    };
    auto opened = hvui::app::open_log_file({dir.path() / "a", dir.path() / "b"}, refuse);
    ASSERT_FALSE(opened.has_value());
    // The reason shown is the opener's last failure, after both folders were tried in order.
    EXPECT_EQ(opened.error().detail, "failed to create log file: Permission denied (os error 13)");
    EXPECT_EQ(tried, (std::vector<fs::path>{dir.path() / "a" / "hvui.log", dir.path() / "b" / "hvui.log"}));

    std::ofstream(dir.path() / "file") << "x";
    // When the folder itself cannot be made, the error names that folder.
    auto blocked = hvui::app::open_log_file({dir.path() / "file" / "log"}, refuse);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().detail.starts_with("failed to create path " +
                                                   (dir.path() / "file" / "log").string() + ": "))
        << blocked.error().detail;

    // An empty folder list has its own error text.
    auto none = hvui::app::open_log_file({}, refuse);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().detail, "no folder for the log file");
}

class InstalledOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        auto [tx, rx] = hvui::channel::make_channel<LogItem>();
        // Items reach panel only as the tests pump the main loop, which is why the tests below
        // wait with pump_until for the expected count.
        std::move(rx).attach([this](LogItem item) { panel.push_back(std::move(item)); });
        auto outputs =
            LogOutputs::install(std::move(tx), LogSetupOptions{{dir.path()}, memory_log_file(file), false});
        ASSERT_TRUE(outputs.has_value()) << outputs.error().detail;
        installed = std::move(*outputs);
    }
    // Removing the outputs here lets the next test install its own, since a second install is
    // refused.
    void TearDown() override { installed.reset(); }

    std::string file_text() { return file->contents(); }

    hvtest::TempDir dir = hvtest::temp_dir("hvui_test");
    std::shared_ptr<MemoryLogFile> file = std::make_shared<MemoryLogFile>();
    std::vector<LogItem> panel;
    std::unique_ptr<LogOutputs> installed;
};

TEST_F(InstalledOutputs, InfoAndAboveReachTheFileAndThePanelDebugAndTraceNothing) {
    EXPECT_EQ(installed->log_file(), dir.path() / "hvui.log");
    EXPECT_EQ(file->opened, (std::vector<MemoryLogFile::Opened>{{dir.path() / "hvui.log", 104857600}}));
    // __LINE__ + 1 is the line of the warn call below; the info and error calls sit 3 and 4 lines
    // after it.
    const int line = __LINE__ + 1;
    hvlib::log::warn("hvclib::sync", "local file has been modified");
    hvlib::log::debug("hvclib::sync", "debug detail");
    hvlib::log::trace("hvclib::sync", "trace detail");
    hvlib::log::info("hvui::app", "ok: bye");
    hvlib::log::error("hvui::ui::tabs", "not a number");

    // Debug and trace never reach the panel, so three items are expected.
    ASSERT_TRUE(hvui::test::pump_until([&] { return panel.size() == 3; }));
    const std::string text = file_text();
    EXPECT_EQ(text.find("debug detail"), std::string::npos);
    EXPECT_EQ(text.find("trace detail"), std::string::npos);
    const std::string expected_tail =
        "-[hvclib::sync][WARN] line:" + std::to_string(line) + " local file has been modified\n";
    EXPECT_NE(text.find(expected_tail), std::string::npos) << text;
    // Each file line begins with "-" before the time.
    EXPECT_TRUE(text.starts_with("-")) << text;
    EXPECT_NE(text.find("-[hvui::app][INFO] line:" + std::to_string(line + 3) + " ok: bye\n"),
              std::string::npos);
    EXPECT_NE(text.find("-[hvui::ui::tabs][ERROR] line:" + std::to_string(line + 4) + " not a number\n"),
              std::string::npos);

    ASSERT_EQ(panel.size(), 3u);
    EXPECT_EQ(panel[0].message, "local file has been modified");
    EXPECT_EQ(panel[0].kind, LogKind::Warn);
    EXPECT_EQ(panel[0].line, static_cast<std::uint32_t>(line));
    EXPECT_EQ(panel[1].message, "ok: bye");
    EXPECT_EQ(panel[1].kind, LogKind::Info);
    EXPECT_EQ(panel[2].message, "not a number");
    EXPECT_EQ(panel[2].kind, LogKind::Error);
}

TEST_F(InstalledOutputs, RecordsFromManyThreadsAreWholeLinesAndKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    {
        std::vector<std::jthread> workers;
        // The jthreads join at the end of this block, so every record has been logged before the
        // wait below.
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < kEach; ++i)
                    hvlib::log::info("hvclib::sync", "t" + std::to_string(t) + " #" + std::to_string(i));
            });
    }
    ASSERT_TRUE(hvui::test::pump_until([&] { return panel.size() == kThreads * kEach; }));
    std::vector<int> next(kThreads, 0);
    for (const auto& item : panel) {
        // message[1] is the thread's digit, which works while there are at most ten threads;
        // next[t] checks that each thread's records arrive in the order it sent them.
        const int t = item.message[1] - '0';
        EXPECT_EQ(item.message, "t" + std::to_string(t) + " #" + std::to_string(next[t]));
        ++next[t];
    }
    const std::string text = file_text();
    std::size_t lines = 0;
    for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos)
        ++lines;
    // One newline per record: 4 × 300 = 1200 lines.
    EXPECT_EQ(lines, std::size_t{kThreads * kEach});
}

TEST_F(InstalledOutputs, ASecondInstallIsRefusedAndRemovingThemDropsRecordsAgain) {
    auto [tx, rx] = hvui::channel::make_channel<LogItem>();
    auto second = LogOutputs::install(tx, LogSetupOptions{{dir.path()}, memory_log_file(file), false});
    ASSERT_FALSE(second.has_value());
    // This text is what the install reports while the fixture's outputs are still in place.
    EXPECT_EQ(second.error().detail, "Failed to initialize logger: global logger already set!");

    installed.reset();
    // After the reset nothing is installed, and a record reaches neither the file nor the panel.
    EXPECT_FALSE(hvlib::log::has_outputs());
    hvlib::log::error("hvui", "after the window");
    hvui::test::pump_pending();
    EXPECT_EQ(file_text().find("after the window"), std::string::npos);
    EXPECT_TRUE(panel.empty());
}

TEST_F(InstalledOutputs, ARecordThePanelCannotTakeIsDroppedWithoutHarm) {
    // The panel's channel is closed: its receiver is gone.
    installed.reset();
    // The receiver is moved into a scope that ends at once, so the channel has no receiver when
    // install is called.
    auto [tx, rx] = hvui::channel::make_channel<LogItem>();
    { auto gone = std::move(rx); }
    auto outputs =
        LogOutputs::install(std::move(tx), LogSetupOptions{{dir.path()}, memory_log_file(file), false});
    ASSERT_TRUE(outputs.has_value());
    hvlib::log::error("hvui", "nobody shows this");
    hvui::test::pump_pending();
    // The file still gets the record although the panel cannot take it.
    EXPECT_NE(file_text().find("nobody shows this"), std::string::npos);
}

TEST(LogFacade, RecordsBeforeAnyOutputIsInstalledGoNowhere) {
    ASSERT_FALSE(hvlib::log::has_outputs());
    hvlib::log::error("hvui", "lost"); // must simply not crash or print
}

} // namespace

namespace {

TEST(LogFile, TheProgramsOutputsWriteWholeLinesIntoHvuiLogInTheFolder) {
    const auto dir = hvtest::temp_dir("hvui_test");
    auto [tx, rx] = hvui::channel::make_channel<LogItem>();
    // The receiver is attached with a handler that discards items, so the panel side has a live
    // receiver.
    std::move(rx).attach([](LogItem) {});
    int first_line = 0;
    // default_log_setup supplies the real file opener; only the folder list and console output are
    // changed.
    auto options = hvui::app::default_log_setup();
    options.folders = {dir.path() / "log"};
    options.console = false;
    {
        auto outputs = LogOutputs::install(std::move(tx), std::move(options));
        ASSERT_TRUE(outputs.has_value()) << outputs.error().detail;
        EXPECT_EQ((*outputs)->log_file(), dir.path() / "log" / "hvui.log");
        // first_line records the line of the info call; the error call is two lines later.
        first_line = __LINE__ + 1;
        hvlib::log::info("hvui::app", "first");
        hvlib::log::debug("hvui::app", "not written");
        hvlib::log::error("hvui::app", "second");
    }
    // The outputs were destroyed when the block ended, before the file is read back here.
    std::ifstream in(dir.path() / "log" / "hvui.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Two lines, because the debug record is below the info threshold.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("-[hvui::app][INFO] line:" + std::to_string(first_line) + " first"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with("-[hvui::app][ERROR] line:" + std::to_string(first_line + 2) + " second"))
        << lines[1];
}

} // namespace
