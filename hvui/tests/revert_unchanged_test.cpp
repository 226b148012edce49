#include "hvclib/src/status.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/ops/revert_unchanged.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/tests/short_reply_bound.hpp"
#include "testsupport/hostile_server.hpp"
#include "testsupport/large_files.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/odd_files.hpp"
#include "testsupport/server_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

using hvclib::ProgressCount;
using hvclib::TransferProgress;
using hvtest::Command;

class RevertUnchangedTest : public hvtest::ServerTest {
  protected:
    struct Run {
        hvlib::Result<void> outcome;
        std::vector<TransferProgress> reports;
    };

    // Runs the worker on its own thread, collecting its reports.
    Run run(std::vector<std::string> files, hvclib::StopFlag stop = {}) {
        return run_at(address(), std::move(files), std::move(stop), hvclib::command::no_idle_timeout);
    }

    // The same against any server, with the bound the progress window gives it.
    Run run_at(const std::string& server_address, std::vector<std::string> files, hvclib::StopFlag stop,
               hvclib::command::IdleTimeout bound) {
        auto [sender, receiver] = hvclib::make_progress_channel();
        hvlib::Result<void> outcome;
        std::thread worker([&, sender = std::move(sender)]() mutable {
            outcome = hvui::ops::revert_unchanged_worker(std::move(sender), std::move(files), server_address,
                                                         user(), uid(), workspace(), stop, bound);
        });
        std::vector<TransferProgress> reports;
        while (auto report = receiver.recv()) {
            reports.push_back(*report);
        }
        worker.join();
        return {std::move(outcome), std::move(reports)};
    }

    // A file the workspace holds as submitted, then opened with `op`.
    void opened(std::int64_t pending, const std::string& arc, const std::string& contents,
                const std::string& op = "edit") {
        server().submit_file(arc, contents);
        const auto path = write_local(arc, contents);
        server().set_have(workspace(), arc, server().latest_version(arc),
                          hvlib::path::system_time_to_millis(std::filesystem::last_write_time(path)));
        server().open_file(pending, arc, op);
    }
};

TEST_F(RevertUnchangedTest, RevertsOnlyFilesOpenedForEditWhoseContentsAreTheServers) {
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/same.txt", "same");
    opened(p, "//depot/byte.txt", "abcd");
    write_local("//depot/byte.txt", "abce"); // one byte differs, same length
    opened(p, "//depot/longer.txt", "abc");
    write_local("//depot/longer.txt", "abcd");
    opened(p, "//depot/added.txt", "add", "add");
    opened(p, "//depot/removed.txt", "gone");
    std::filesystem::remove(local("//depot/removed.txt"));

    const std::vector<std::string> files = {"//depot/same.txt", "//depot/byte.txt", "//depot/longer.txt",
                                            "//depot/added.txt", "//depot/removed.txt"};
    auto result = run(files);
    ASSERT_TRUE(result.outcome.has_value()) << result.outcome.error().detail;
    EXPECT_EQ(result.reports,
              (std::vector<TransferProgress>{ProgressCount{0, 5}, ProgressCount{1, 5}, ProgressCount{2, 5},
                                             ProgressCount{3, 5}, ProgressCount{4, 5}}))
        << "each before its item, none after the last";
    const auto revert = server().last_request(Command::Revert);
    ASSERT_TRUE(revert.has_value());
    EXPECT_EQ(revert->json["path_list"], hvtest::Json::array({"//depot/same.txt"}));
    EXPECT_EQ(revert->json["unchanged"], false);
    EXPECT_FALSE(server().opened_files(p).contains("//depot/same.txt"));
    EXPECT_TRUE(server().opened_files(p).contains("//depot/byte.txt"));
}

TEST_F(RevertUnchangedTest, RevertsByArcPathWhenGivenLocalPaths) {
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/same.txt", "same");
    auto result = run({local("//depot/same.txt").string()});
    ASSERT_TRUE(result.outcome.has_value()) << result.outcome.error().detail;
    EXPECT_EQ(server().last_request(Command::Revert)->json["path_list"],
              hvtest::Json::array({"//depot/same.txt"}));
}

TEST_F(RevertUnchangedTest, NothingToRevertSendsNoRevert) {
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/changed.txt", "abc");
    write_local("//depot/changed.txt", "xyz");
    for (const auto& files : {std::vector<std::string>{}, std::vector<std::string>{"//depot/changed.txt"}}) {
        hvtest::LogCapture log;
        auto result = run(files);
        EXPECT_TRUE(result.outcome.has_value());
        EXPECT_FALSE(server().last_request(Command::Revert).has_value());
    }
    EXPECT_EQ(server().requests_of(Command::Status).size(), 1u) << "an empty list asks nothing at all";
}

// Where Stop is pressed in a revert of an unchanged small file and then a
// large unchanged file.
enum class StopPoint {
    BeforeTheFirstItem,
    InsideTheLargeFile, // while it is read for its hash
};

struct StopCase {
    const char* name;
    StopPoint point;
    std::vector<TransferProgress> reports;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopTest : public RevertUnchangedTest, public ::testing::WithParamInterface<StopCase> {};

// Stop ends the worker with "get stop signal" before the next item's report,
// or inside the reads of a large file within a read, not at its end; nothing
// is reverted, not even the file found unchanged before Stop.
TEST_P(StopTest, StopEndsTheWorkerAndRevertsNothing) {
    const StopCase& c = GetParam();
    constexpr std::uint64_t size = hvtest::stop_test_file_size;
    constexpr std::uint64_t into = hvtest::stop_pressed_into;
    constexpr std::uint64_t after_stop = hvtest::read_after_stop_at_most;
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/1.txt", "same");
    ASSERT_NO_FATAL_FAILURE(hvtest::have_large_file(server(), workspace(), "//depot/large.bin",
                                                    local("//depot/large.bin"), size));
    server().open_file(p, "//depot/large.bin");
    hvclib::StopFlag stop;
    if (c.point == StopPoint::BeforeTheFirstItem) stop.set();

    hvtest::LogCapture log;
    const std::uint64_t start = hvtest::bytes_read_so_far();
    auto running = std::async(std::launch::async, [&] {
        return run({"//depot/1.txt", "//depot/large.bin"}, stop);
    });
    std::uint64_t at_stop = start;
    if (c.point == StopPoint::InsideTheLargeFile) {
        at_stop = hvtest::press_once_read(running, start + into, [&] { stop.set(); });
        ASSERT_GE(at_stop, start + into) << "the worker ended before Stop";
    }
    auto result = running.get();
    const std::uint64_t at_end = hvtest::bytes_read_so_far();

    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error().detail, "get stop signal");
    EXPECT_EQ(result.reports, c.reports);
    EXPECT_LT(at_end - at_stop, after_stop) << "the worker read on after Stop";
    EXPECT_FALSE(server().last_request(Command::Revert).has_value());
    EXPECT_EQ(server().opened_files(p),
              (std::map<std::string, std::string>{{"//depot/1.txt", "edit"}, {"//depot/large.bin", "edit"}}));
    EXPECT_EQ(log.records(), (std::vector<hvtest::LogRecord>{
                                 {"hvui::ui::dialog::progress", spdlog::level::err, "get stop signal"}}));
}

INSTANTIATE_TEST_SUITE_P(
    RevertUnchanged, StopTest,
    ::testing::Values(StopCase{"before_the_first_item", StopPoint::BeforeTheFirstItem, {}},
                      StopCase{"inside_the_large_file",
                               StopPoint::InsideTheLargeFile,
                               {ProgressCount{0, 2}, ProgressCount{1, 2}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Whichever of its requests the server refuses, the refusal is written to the
// log once: by the command or wrapper that met it, or, when none did, by the
// worker itself.
TEST_F(RevertUnchangedTest, ARefusalOnTheWayIsLoggedOnce) {
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/same.txt", "same");
    struct Case {
        Command command;
        std::string logged_by;
    };
    const std::vector<Case> cases = {
        {Command::Status, "hvclib::status"},
        {Command::GetWorkspace, "hvui::ui::dialog::progress"},
        {Command::Revert, "hvclib::revert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged_by);
        hvtest::LogCapture log;
        server().fail_next_reply("refused by the server", c.command);
        auto result = run({"//depot/same.txt"});
        ASSERT_FALSE(result.outcome.has_value());
        EXPECT_EQ(result.outcome.error().detail, "refused by the server");
        std::vector<std::string> targets;
        for (const auto& record : log.records())
            if (record.message == "refused by the server") targets.push_back(record.target);
        EXPECT_EQ(targets, std::vector<std::string>{c.logged_by});
    }
}

TEST_F(RevertUnchangedTest, ALocalPathTheServerPutsOutsideTheWorkspaceIsNeverOpened) {
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/same.txt", "same");
    auto outside = hvtest::TempDir::create("hv_outside");
    ASSERT_TRUE(outside.has_value());
    const std::string secret = (outside->path() / "same.txt").string();
    std::ofstream(secret) << "same";

    // The server's own status reply, with the local path moved outside.
    ASSERT_TRUE(hvclib::status::get_status(address(), user(), uid(), workspace(), {"//depot/same.txt"}, ""));
    const auto replies = server().last_request(Command::Status)->reply_messages();
    ASSERT_EQ(replies.size(), 1u);
    std::string detail = replies[0].detail;
    const std::string inside = local("//depot/same.txt").string();
    const auto at = detail.find(inside);
    ASSERT_NE(at, std::string::npos) << detail;
    detail.replace(at, inside.size(), secret);
    server().reply_next_with({{replies[0].flag, detail}}, Command::Status);

    hvtest::LogCapture log;
    auto result = run({"//depot/same.txt"});
    EXPECT_TRUE(result.outcome.has_value());
    EXPECT_FALSE(server().last_request(Command::Revert).has_value());
    const auto records = log.records();
    EXPECT_NE(std::find_if(
                  records.begin(), records.end(),
                  [&](const hvtest::LogRecord& r) { return r.message == secret + " -- outside workspace"; }),
              records.end());
}

using NotRegularCase = hvtest::OddFile;

class NotRegularCopyTest : public RevertUnchangedTest,
                           public ::testing::WithParamInterface<NotRegularCase> {};

// A FIFO or a socket where the mapping puts a file opened for edit, of the
// server's size 0: it is not unchanged, so it stays opened, and it is never
// waited at for a writer; the unchanged files beside it are reverted.
TEST_P(NotRegularCopyTest, IsNeitherWaitedAtNorReverted) {
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/odd.txt", "");
    opened(p, "//depot/same.txt", "same");
    const std::string path = local("//depot/odd.txt").string();
    std::filesystem::remove(path);
    ASSERT_NO_FATAL_FAILURE(GetParam().make(path));

    hvtest::LogCapture log;
    auto running = std::async(std::launch::async, [&] {
        return run({"//depot/odd.txt", "//depot/same.txt"});
    });
    if (!hvtest::ends_without_a_writer(running, path)) ADD_FAILURE() << "the command waits at " << path;
    auto result = running.get();

    ASSERT_TRUE(result.outcome.has_value()) << result.outcome.error().detail;
    EXPECT_EQ(result.reports, (std::vector<TransferProgress>{ProgressCount{0, 2}, ProgressCount{1, 2}}));
    const auto revert = server().last_request(Command::Revert);
    ASSERT_TRUE(revert.has_value());
    EXPECT_EQ(revert->json["path_list"], hvtest::Json::array({"//depot/same.txt"}));
    EXPECT_TRUE(server().opened_files(p).contains("//depot/odd.txt"));
    EXPECT_FALSE(server().opened_files(p).contains("//depot/same.txt"));
    const auto records = log.records();
    EXPECT_EQ(
        std::count(records.begin(), records.end(),
                   hvtest::LogRecord{"hvclib::revert", spdlog::level::warn, path + " -- not a regular file"}),
        1);
}

INSTANTIATE_TEST_SUITE_P(RevertUnchanged, NotRegularCopyTest,
                         ::testing::Values(NotRegularCase{"fifo", hvtest::make_fifo},
                                           NotRegularCase{"socket", hvtest::make_socket}),
                         [](const auto& test) { return std::string(test.param.name); });

// The server's own status reply for the files, as the bytes it sends.
std::vector<std::uint8_t> status_reply_bytes(hvtest::TestServer& server) {
    const auto replies = server.last_request(Command::Status)->reply_messages();
    std::vector<std::uint8_t> bytes;
    for (const auto& reply : replies) {
        const auto framed = hvtest::wire::encode_transfer(
            hvtest::wire::encode_envelope(reply.flag, reply.detail), hvtest::wire::kMessageMark);
        bytes.insert(bytes.end(), framed.begin(), framed.end());
    }
    return bytes;
}

// A status answer of many files may rightly take longer than the reply bound
// to arrive: like a transfer, the operation gives up only when the server
// falls silent for that long.
TEST_F(RevertUnchangedTest, AStatusAnswerThatKeepsComingOutlastsTheReplyBound) {
    using namespace std::chrono_literals;
    const hvui::test::ShortReplyBound short_bound("1000");
    const auto bound = hvui::request::reply_bound();
    const auto p = server().add_pending(user(), workspace());
    opened(p, "//depot/changed.txt", "abc");
    write_local("//depot/changed.txt", "a changed copy: nothing to revert");
    ASSERT_TRUE(
        hvclib::status::get_status(address(), user(), uid(), workspace(), {"//depot/changed.txt"}, ""));
    const auto reply = status_reply_bytes(server());
    // A byte at a time, never silent for long, and all of it well beyond the bound.
    const auto gap = std::max<std::chrono::milliseconds>(5ms, 3 * bound / reply.size());
    ASSERT_GT(gap * reply.size(), 2 * bound);
    ASSERT_LT(gap * 10, bound);

    auto hostile = hvtest::HostileServer::start();
    hostile->then([reply, gap](hvtest::HostileLink& link) {
        if (link.read_message()) (void)link.drip(reply, gap);
    });
    hostile->then(hvtest::answer_workspace(root().string(), "// --> ./"));

    hvtest::LogCapture log;
    auto result = run_at(hostile->address(), {"//depot/changed.txt"}, {}, bound);
    ASSERT_TRUE(result.outcome.has_value()) << result.outcome.error().detail;
    EXPECT_EQ(result.reports, (std::vector<TransferProgress>{ProgressCount{0, 1}}));
    EXPECT_EQ(log.records(), (std::vector<hvtest::LogRecord>{
                                 {"hvui::ui::dialog::progress", spdlog::level::info, "no files to revert"}}));
    hostile->stop();
}

struct SilentStatusCase {
    const char* name;
    // Stop pressed while the server is silent; else the bound runs out.
    bool stop;
    // The reply bound: short when it is to run out, else the program's own.
    std::optional<const char*> bound_ms;
    std::string failure;
};

void PrintTo(const SilentStatusCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentStatusTest : public RevertUnchangedTest,
                         public ::testing::WithParamInterface<SilentStatusCase> {};

// A server silent after the status request: the bound still ends the wait,
// and so does Stop at once. Either ends the operation, and the progress
// window's log says so, besides the status wrapper's.
TEST_P(SilentStatusTest, ASilentStatusRequestEndsAndTheProgressLogSaysWhy) {
    const SilentStatusCase& c = GetParam();
    std::optional<hvui::test::ShortReplyBound> short_bound;
    if (c.bound_ms) short_bound.emplace(*c.bound_ms);
    std::promise<void> asked;
    auto hostile = hvtest::HostileServer::start();
    hostile->then([&asked](hvtest::HostileLink& link) {
        if (!link.read_message()) return;
        asked.set_value();
        link.stall();
    });

    hvtest::LogCapture log;
    hvclib::StopFlag stop;
    auto running = std::async(std::launch::async, [&] {
        return run_at(hostile->address(), {"//depot/a.txt"}, stop, hvui::request::reply_bound());
    });
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    if (c.stop) stop.set();
    auto result = running.get();

    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error().detail, c.failure);
    EXPECT_TRUE(result.reports.empty());
    EXPECT_EQ(log.records(), (std::vector<hvtest::LogRecord>{
                                 {"hvui::func::status", spdlog::level::err, c.failure},
                                 {"hvui::ui::dialog::progress", spdlog::level::err, c.failure}}));
    hostile->stop();
}

INSTANTIATE_TEST_SUITE_P(RevertUnchanged, SilentStatusTest,
                         ::testing::Values(SilentStatusCase{"time_out", false, "300",
                                                            "timed out waiting for the server"},
                                           SilentStatusCase{"stop", true, std::nullopt, "get stop signal"}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
