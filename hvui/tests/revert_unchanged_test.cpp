#include "hvclib/src/status.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/ops/revert_unchanged.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <fstream>
#include <gtest/gtest.h>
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
        auto [sender, receiver] = hvclib::make_progress_channel();
        hvlib::Result<void> outcome;
        std::thread worker([&, sender = std::move(sender)]() mutable {
            outcome = hvui::ops::revert_unchanged_worker(std::move(sender), std::move(files), address(),
                                                         user(), uid(), workspace(), stop);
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

TEST_F(RevertUnchangedTest, AStopEndsBeforeTheNextItemsReportAndRevertsNothing) {
    const auto p = server().add_pending(user(), workspace());
    for (const char* arc : {"//depot/1.txt", "//depot/2.txt"})
        opened(p, arc, "same");
    hvclib::StopFlag stop;
    stop.set();
    hvtest::LogCapture log;
    auto result = run({"//depot/1.txt", "//depot/2.txt"}, stop);
    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error().detail, "get stop signal");
    EXPECT_TRUE(result.reports.empty());
    EXPECT_FALSE(server().last_request(Command::Revert).has_value());
    EXPECT_EQ(log.records(), (std::vector<hvtest::LogRecord>{
                                 {"hvui::ui::dialog::progress", spdlog::level::err, "get stop signal"}}));
}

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

} // namespace
