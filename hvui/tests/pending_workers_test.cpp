/*
 * Calls the pending workers directly, with no tab, against the test server. The fixture makes one
 * pending with three edited and shelved files, and one empty pending. The tests check how the
 * maximum display number cuts status requests and shelved lists, and that a failed request fails
 * the whole load. They also check that status requests for many pendings run several at a time
 * while each answer stays matched with its pending.
 */
#include "hvui/src/ui/tabs/pending/pending_workers.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace pending = hvui::ui::tabs::pending;
using hvtest::Command;

class PendingWorkersTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        big = server().add_pending(user(), workspace());
        for (const char* arc : {"//depot/1.txt", "//depot/2.txt", "//depot/3.txt"}) {
            server().submit_file(arc, "x");
            server().open_file(big, arc, "edit");
            server().shelve_file(big, arc, "shelved");
        }
        empty = server().add_pending(user(), workspace());
        // Cleared so that each test sees only the requests it made itself.
        server().clear_requests();
    }
    hvui::LoginInfo login() const { return {address(), user(), workspace(), uid()}; }

    // The paths of each status request, in order.
    std::vector<hvtest::Json> status_requests() {
        std::vector<hvtest::Json> paths;
        for (const auto& request : server().requests_of(Command::Status))
            paths.push_back(request.json["path_list"]);
        return paths;
    }

    std::int64_t big = 0;
    std::int64_t empty = 0;
};

TEST_F(PendingWorkersTest, FilesBeyondTheMaxDisplayNumberAreNeitherAskedForNorShown) {
    // A maximum of 2 asks for two files and marks more; 3 asks for all three; 0 asks for nothing
    // yet marks more; -1 asks for all with no limit.
    const struct {
        std::int64_t max;
        bool more;
        std::vector<hvtest::Json> asked;
    } cases[] = {
        {2, true, {hvtest::Json::array({"//depot/1.txt", "//depot/2.txt"})}},
        {3, false, {hvtest::Json::array({"//depot/1.txt", "//depot/2.txt", "//depot/3.txt"})}},
        {0, true, {}},
        {-1, false, {hvtest::Json::array({"//depot/1.txt", "//depot/2.txt", "//depot/3.txt"})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        server().clear_requests();
        auto batch = pending::pending_files_worker(login(), {big, empty}, c.max);
        ASSERT_TRUE(batch.has_value()) << batch.error().detail;
        ASSERT_EQ(batch->pendings.size(), 2u);
        EXPECT_EQ(batch->pendings[0].file_list.size(), 3u) << "the pending's own list is not cut";
        // more is given per pending; the empty pending never has more.
        EXPECT_EQ(batch->more, (std::vector<bool>{c.more, false}));
        ASSERT_EQ(batch->statuses.size(), 2u);
        EXPECT_EQ(batch->statuses[0].size(), c.asked.empty() ? 0u : c.asked[0].size());
        EXPECT_TRUE(batch->statuses[1].empty()) << "a pending without files asks nothing";
        EXPECT_EQ(status_requests(), c.asked);
    }
}

TEST_F(PendingWorkersTest, AFailedRequestFailsTheLoad) {
    for (const Command failing : {Command::PendingFiles, Command::Status}) {
        SCOPED_TRACE(static_cast<int>(failing));
        server().fail_next_reply("no such pending", failing);
        auto batch = pending::pending_files_worker(login(), {big}, 10);
        ASSERT_FALSE(batch.has_value());
        EXPECT_EQ(batch.error().detail, "no such pending");
    }
}

TEST_F(PendingWorkersTest, AFewStatusRequestsGoAtOnceAndEachAnswerStaysWithItsPending) {
    std::vector<std::int64_t> many;
    // Pending p gets p % 3 + 1 files, so the counts run 1, 2, 3, 1, 2, 3, 1.
    for (int p = 0; p < 7; ++p) {
        const auto n = server().add_pending(user(), workspace());
        for (int f = 0; f <= p % 3; ++f)
            server().open_file(n, "//depot/many/" + std::to_string(p) + "/" + std::to_string(f) + ".txt",
                               "add");
        many.push_back(n);
    }
    // The first four answers are held until four requests wait at once, or a
    // second went by: asked one after another, no two ever wait together.
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    int most = 0;
    bool released = false;
    // Four faults, each holding back one status answer.
    for (int i = 0; i < 4; ++i) {
        hvtest::Fault hold;
        hold.command = Command::Status;
        hold.before_answer = [&] {
            std::unique_lock lock(mutex);
            most = std::max(most, ++waiting);
            if (waiting == 4) released = true;
            changed.notify_all();
            // The wait gives up after a second, so requests sent one after another still finish
            // and most stays at 1.
            changed.wait_for(lock, std::chrono::seconds(1), [&] { return released; });
            --waiting;
        };
        server().add_fault(std::move(hold));
    }

    auto batch = pending::pending_files_worker(login(), many, 10);
    ASSERT_TRUE(batch.has_value()) << batch.error().detail;
    // A peak of 4 shows four status requests were waiting at the same time.
    EXPECT_EQ(most, 4);
    ASSERT_EQ(batch->pendings.size(), many.size());
    ASSERT_EQ(batch->statuses.size(), many.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& info = batch->pendings[i];
        std::vector<std::string> answered;
        for (const auto& status : batch->statuses[i])
            answered.push_back(status.arc_file);
        // Statuses come back in the pending's own file order, so each answer matches its pending.
        EXPECT_EQ(answered, info.file_list);
        EXPECT_EQ(answered.size(), i % 3 + 1);
    }
}

TEST_F(PendingWorkersTest, ShelvedFilesAreCutToTheMaxDisplayNumber) {
    // A maximum of 2 keeps two of the three shelved files, marks more and still reports a total of
    // 3.
    auto lists = pending::shelved_files_worker(login(), {big, empty}, 2);
    ASSERT_TRUE(lists.has_value()) << lists.error().detail;
    EXPECT_EQ(*lists,
              (std::vector<pending::ShelvedFileList>{
                  {.pending = big, .files = {"//depot/1.txt", "//depot/2.txt"}, .more = true, .total = 3},
                  {.pending = empty, .files = {}, .more = false, .total = 0}}));

    auto none = pending::shelved_files_worker(login(), {big}, 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->at(0), (pending::ShelvedFileList{.pending = big, .files = {}, .more = true, .total = 3}));

    hvtest::LogCapture log;
    server().fail_next_reply("shelf refused", Command::ListShelved);
    auto refused = pending::shelved_files_worker(login(), {big}, 2);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "shelf refused");
    // The refusal is logged once, at error level, under the pending tab's logger.
    EXPECT_EQ(log.records(), (std::vector<hvtest::LogRecord>{
                                 {"hvui::ui::tabs::pending", spdlog::level::err, "shelf refused"}}));
}

} // namespace
