/*
 * Tests of get_shelved_files against the fake server of TransferTest. SetUp adds a pending change,
 * and the get helper calls the library with the fixture's address, user, workspace and that
 * pending. After the call, get drains the progress channel into progress and returns the result.
 * Each test shelves files, prepares the local disk, then checks the returned path pairs, file
 * contents, progress sequence and leftover temporary files. A parameterized suite adds server
 * faults to the GetShelved command and checks the exact error text and that the old local file
 * survives.
 */
#include "hvclib/src/shelve.hpp"
#include "hvclib/tests/transfer_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using hvclib::shelve::PathPair;
using hvtest::Command;
using hvtest::Corruption;
using hvtransfer::count;
using hvtransfer::read_file;
using hvtransfer::write_file;

class GetShelvedTest : public hvtransfer::TransferTest {
  protected:
    // The second line maps //evil/ to a folder above the workspace root, which only the
    // outside-workspace test uses.
    std::string mapping() const override { return "//depot/ --> ./\n//evil/ --> ../outside/"; }

    void SetUp() override {
        TransferTest::SetUp();
        // Each test starts with a fresh pending change; a test may overwrite it before calling
        // get, as the -1 case does.
        pending = server->add_pending(user, ws);
    }

    hvlib::Result<std::vector<PathPair>> get(std::vector<std::string> paths, bool override_local,
                                             std::optional<hvclib::StopFlag> stop = std::nullopt) {
        auto [sender, receiver] = hvclib::make_progress_channel();
        auto result =
            hvclib::shelve::get_shelved_files(address(), user, uid, ws, pending, std::move(paths), "",
                                              override_local, std::move(sender), std::move(stop));
        // Draining runs after the call returns, so progress holds every update, including the
        // closing nullopt the tests expect.
        progress = hvtransfer::drain(receiver);
        return result;
    }

    std::int64_t pending = 0;
    std::vector<hvclib::TransferProgress> progress;
};

TEST_F(GetShelvedTest, ShelvedFilesReplaceTheLocalOnesAndStayWritable) {
    server->shelve_file(pending, "//depot/a.txt", "shelved a");
    server->shelve_file(pending, "//depot/new/dir/b.txt", "shelved b");
    have_file("//depot/a.txt", "a.txt", "old a");

    auto got = get({"//depot/a.txt", "//depot/new/dir/b.txt"}, true);

    ASSERT_TRUE(got.has_value()) << got.error().detail;
    // Pairs come back in request order, with the new nested folders of b.txt created under the
    // root.
    EXPECT_EQ(*got, (std::vector<PathPair>{{"//depot/a.txt", local("a.txt")},
                                           {"//depot/new/dir/b.txt", local("new/dir/b.txt")}}));
    EXPECT_EQ(read_file(local("a.txt")), "shelved a");
    EXPECT_EQ(read_file(local("new/dir/b.txt")), "shelved b");
    EXPECT_FALSE(readonly("a.txt"));
    // One count before any file, one per requested position out of 2, then nullopt to end the
    // stream.
    EXPECT_EQ(progress,
              (std::vector<hvclib::TransferProgress>{count(0, 2), count(1, 2), count(2, 2), std::nullopt}));
    expect_no_temporary_files();
}

TEST_F(GetShelvedTest, PositionsWithoutAFileOnlyCount) {
    server->shelve_file(pending, "//depot/b.txt", "b");

    auto got = get({"//depot/not-shelved.txt", "//depot/b.txt"}, false);

    ASSERT_TRUE(got.has_value()) << got.error().detail;
    EXPECT_EQ(*got, (std::vector<PathPair>{{"//depot/b.txt", local("b.txt")}}));
    // The unshelved path still advances the count to 2 of 2, even though only b.txt appears in the
    // result.
    EXPECT_EQ(progress,
              (std::vector<hvclib::TransferProgress>{count(0, 2), count(1, 2), count(2, 2), std::nullopt}));
}

TEST_F(GetShelvedTest, AnExistingFileIsKeptWithoutOverride) {
    server->shelve_file(pending, "//depot/a.txt", "shelved");
    write_file(local("a.txt"), "mine");

    auto got = get({"//depot/a.txt"}, false);

    ASSERT_FALSE(got.has_value());
    // Without override, the call fails on the existing file and names its local path, and the file
    // keeps its own contents.
    EXPECT_EQ(got.error().detail,
              local("a.txt") + " -- local file exists, use 'override' to override local files.");
    EXPECT_EQ(read_file(local("a.txt")), "mine");
}

struct BrokenShelved {
    const char* name;
    hvtest::Fault fault;
    std::string error;
};

class GetShelvedBrokenTest : public GetShelvedTest, public ::testing::WithParamInterface<BrokenShelved> {};

TEST_P(GetShelvedBrokenTest, KeepsTheOldFileAndLeavesNoTemporaryFile) {
    // A 50000-byte body makes the short case's cut at 1500 bytes fall in the middle of the
    // transfer.
    server->shelve_file(pending, "//depot/a.txt", hvtransfer::sample_contents(50000));
    write_file(local("a.txt"), "mine");
    server->add_fault(GetParam().fault);

    auto got = get({"//depot/a.txt"}, true);

    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().detail, GetParam().error);
    EXPECT_EQ(read_file(local("a.txt")), "mine");
    expect_no_temporary_files();
}

// Builds a Fault aimed only at GetShelved; cut is passed straight through as close_after_bytes,
// and wrong_ids as wrong_ids.
hvtest::Fault fault(std::optional<Corruption> how, std::optional<std::size_t> cut, bool wrong_ids = false) {
    hvtest::Fault f;
    f.command = Command::GetShelved;
    if (how) {
        f.corrupt_transfer = 2; // the list, the header, then the body
        f.corruption = *how;
    }
    f.close_after_bytes = cut;
    f.wrong_ids = wrong_ids;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GetShelvedBrokenTest,
    ::testing::Values(BrokenShelved{"check_text", fault(Corruption::CheckText, {}), "nonequal file hash."},
                      BrokenShelved{"is_end", fault(Corruption::IsEnd, {}), "unknown is_end value."},
                      BrokenShelved{"short", fault({}, 1500), "failed to fill whole buffer"},
                      BrokenShelved{"wrong_index", fault({}, {}, true), "recv file index does not match."}),
    [](const auto& test) { return std::string(test.param.name); });

// A flag set before the call ends it at the workspace lookup. (A stop while
// the server is silent between two files is in the tests of hostile servers.)
TEST_F(GetShelvedTest, StopFlagSetBeforeEndsAtTheWorkspaceLookup) {
    server->shelve_file(pending, "//depot/a.txt", "a");
    hvclib::StopFlag stop;
    stop.set();

    auto got = get({"//depot/a.txt"}, false, stop);

    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().detail, "get stop signal");
    EXPECT_FALSE(std::filesystem::exists(local("a.txt")));
    EXPECT_TRUE(progress.empty());
    expect_no_temporary_files();
    // Waiting for the server to go idle before reading its requests makes the empty GetShelved
    // list show the command was never sent.
    ASSERT_TRUE(server->wait_until_idle());
    EXPECT_TRUE(server->requests_of(Command::GetShelved).empty());
}

TEST_F(GetShelvedTest, AShelvedFileOutsideTheWorkspaceIsRefused) {
    server->shelve_file(pending, "//evil/x.txt", "intruder");

    auto got = get({"//evil/x.txt"}, true);

    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().detail, "//evil/x.txt -- failed to convert to local path");
    // The path is refused before anything is written, so not even the outside folder is created.
    EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "outside"));
}

TEST_F(GetShelvedTest, PendingMinusOneIsRefusedAtOnce) {
    pending = -1;
    auto got = get({"//depot/a.txt"}, false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().detail, "please offer valid pending to query");
    // The -1 pending is rejected before any request reaches the server.
    EXPECT_TRUE(server->requests().empty());
}

} // namespace
