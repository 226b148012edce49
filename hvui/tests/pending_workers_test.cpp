#include "hvui/src/ui/tabs/pending/pending_workers.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <gtest/gtest.h>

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

TEST_F(PendingWorkersTest, ShelvedFilesAreCutToTheMaxDisplayNumber) {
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
    EXPECT_EQ(log.records(), (std::vector<hvtest::LogRecord>{
                                 {"hvui::ui::tabs::pending", spdlog::level::err, "shelf refused"}}));
}

} // namespace
