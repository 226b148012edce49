/*
 * Gives each transfer test a new TestServer with one user logged in and the workspace ws rooted at
 * a ScratchFolder, sends every log record at trace level into a LogCapture, and tears both down
 * after the test. Tests drain a command's progress receiver into a vector and compare it with
 * count values and std::nullopt. Log checks compare level, logger name and message as one
 * LogRecord.
 */
#pragma once

// A test server with one user and one workspace rooted in a scratch folder,
// the progress and log records a command leaves, and the checks the transfer
// tests share.

#include "hvclib/src/progress.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/platform/system.hpp"
#include "testsupport/test_server.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

namespace hvtransfer {

struct LogRecord {
    std::string level;
    std::string target;
    std::string message;

    // Defaulted equality lets contains and EXPECT_EQ compare records field by field.
    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// Lets gtest print a record in failure messages.
inline void PrintTo(const LogRecord& r, std::ostream* os) {
    *os << r.level << " " << r.target << ": " << r.message;
}

// Keeps every record written while it is installed.
class LogCapture final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // base_sink holds mutex_ around each sink_it_ call, so this copy, made under the same lock,
    // never sees a half-pushed record.
    [[nodiscard]] std::vector<LogRecord> records() {
        std::lock_guard lock(mutex_);
        return m_records;
    }
    // Searches a copy, so a record logged during the search is not seen.
    [[nodiscard]] bool contains(const LogRecord& wanted) {
        auto all = records();
        return std::find(all.begin(), all.end(), wanted) != all.end();
    }

  protected:
    // The target is the logger's name, such as hvclib::sync in the tests.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_records.push_back(LogRecord{std::string(spdlog::level::to_string_view(msg.level).data(),
                                                  spdlog::level::to_string_view(msg.level).size()),
                                      std::string(msg.logger_name.data(), msg.logger_name.size()),
                                      std::string(msg.payload.data(), msg.payload.size())});
    }
    // Nothing to flush: the records stay in memory.
    void flush_() override {}

  private:
    std::vector<LogRecord> m_records;
};

// Takes reports until try_recv gives none; called after the command returned, it gets every report
// the command queued.
inline std::vector<hvclib::TransferProgress> drain(hvclib::ProgressReceiver& receiver) {
    std::vector<hvclib::TransferProgress> out;
    while (auto report = receiver.try_recv())
        out.push_back(*report);
    return out;
}

inline hvclib::TransferProgress count(std::int64_t done, std::int64_t total) {
    return hvclib::ProgressCount{done, total};
}

class TransferTest : public ::testing::Test {
  protected:
    static constexpr const char* user = "alice";
    static constexpr const char* ws = "ws";

    // mapping() is called here and not in the constructor, so a subclass's override takes effect.
    // The user must exist before login gives uid.
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        server->add_user(user, "secret");
        uid = server->login(user);
        server->add_workspace(ws, user, root.str(), mapping());
        logs = std::make_shared<LogCapture>();
        logs->set_level(spdlog::level::trace);
        // The capture becomes the only log output.
        hvlib::log::set_outputs({logs});
    }

    void TearDown() override {
        // Log outputs are cleared before the server stops, so nothing logged afterwards reaches
        // this test's capture.
        hvlib::log::set_outputs({});
        server->stop();
    }

    // The workspace's mapping; tests that need other rules override it.
    [[nodiscard]] virtual std::string mapping() const { return "//depot/ --> ./"; }

    [[nodiscard]] std::string local(std::string_view relative) const { return root / relative; }
    [[nodiscard]] std::string address() const { return server->address(); }

    // A local copy as a sync would have left it: read-only, its time on record.
    void have_file(const std::string& arc, std::string_view relative, std::string_view contents,
                   std::int64_t version = 1) {
        write_file(local(relative), contents);
        ASSERT_TRUE(hvlib::platform::set_readonly(local(relative), true).has_value());
        // The time is read from disk after the file is made read-only, so the recorded time
        // matches the file as a later sync finds it.
        server->set_have(ws, arc, version, hvlib::platform::modified_millis(local(relative)).value());
    }

    [[nodiscard]] bool readonly(std::string_view relative) const {
        return hvlib::platform::is_readonly(local(relative)).value();
    }

    // No temporary download file anywhere below the root.
    void expect_no_temporary_files() const {
        // Looks for .hvt anywhere in each relative name, so a.txt.hvt0 also counts.
        for (const std::string& name : root.listing())
            EXPECT_EQ(name.find(".hvt"), std::string::npos) << name;
    }

    // Constructed with the fixture, before SetUp, so its path is ready for the workspace; the
    // folder is removed with the fixture.
    ScratchFolder root;
    std::unique_ptr<hvtest::TestServer> server;
    // The login result, passed with user and ws to every command.
    std::string uid;
    std::shared_ptr<LogCapture> logs;
};

} // namespace hvtransfer
