/*
 * Tests sync_files against TransferTest's server. Each test submits arc files, sometimes leaves
 * local copies or faults in place, runs one sync through the sync helper, and then checks the
 * returned list, the files on disk, the server's have records, the drained progress reports and
 * the captured log. The helper opens a new progress channel for every call and keeps only that
 * call's reports in progress. SyncBrokenDownloadTest runs one check over the faults built by
 * corrupt, cut_after and wrong_ids, and SyncOutsideTest swaps in a mapping that leads out of the
 * root.
 */
#include "hvclib/src/command.hpp"
#include "hvclib/src/sync.hpp"
#include "hvclib/tests/transfer_fixture.hpp"

#include <gtest/gtest.h>
#include <map>

namespace {

using hvclib::sync::sync_files;
using hvclib::sync::SyncedFile;
using hvtest::Command;
using hvtest::Corruption;
using hvtransfer::count;
using hvtransfer::LogRecord;
using hvtransfer::read_file;
using hvtransfer::write_file;

class SyncTest : public hvtransfer::TransferTest {
  protected:
    // Runs one sync on a new progress channel and drains it only after sync_files returns, so
    // progress holds every report that call queued; force and stop are passed through unchanged.
    hvlib::Result<std::vector<SyncedFile>> sync(std::vector<std::string> paths, bool force = false,
                                                std::optional<hvclib::StopFlag> stop = std::nullopt) {
        auto [sender, receiver] = hvclib::make_progress_channel();
        auto result = sync_files(address(), user, uid, ws, std::move(paths), {}, force, "", std::move(sender),
                                 std::move(stop));
        progress = hvtransfer::drain(receiver);
        return result;
    }

    // The sync gave exactly these files, in list order (the order of their
    // arc paths here), and the server learned the time each has on disk.
    void expect_synced_and_reported(std::vector<SyncedFile> expected,
                                    const hvlib::Result<std::vector<SyncedFile>>& synced) {
        ASSERT_TRUE(synced.has_value()) << synced.error().detail;
        // sync_files gives its files sorted by arc path, so the expected list is sorted the same
        // way before the comparison and callers may list it in any order.
        std::sort(expected.begin(), expected.end(),
                  [](const SyncedFile& a, const SyncedFile& b) { return a.arc_file < b.arc_file; });
        EXPECT_EQ(*synced, expected);
        // Waiting until the server is idle lets it finish the sync request before its recorded
        // errors and have entries are read.
        ASSERT_TRUE(server->wait_until_idle());
        EXPECT_TRUE(server->last_request(Command::Sync)->errors.empty());
        for (const SyncedFile& file : expected) {
            auto have = server->have(ws, file.arc_file);
            ASSERT_TRUE(have.has_value()) << file.arc_file;
            // The recorded time must equal the file's current time on disk after it landed; a file
            // touched after its report would fail here.
            ASSERT_EQ(have->mod_time, hvlib::platform::modified_millis(file.cli_file).value())
                << file.arc_file;
        }
    }

    // The reports of the last sync helper call, in the order sent, with std::nullopt as the end
    // marker.
    std::vector<hvclib::TransferProgress> progress;
};

TEST_F(SyncTest, FilesLandReadOnlyWithTheirContentsAndTheServerLearnsTheirTimes) {
    server->submit_file("//depot/a.txt", "alpha\n");
    server->submit_file("//depot/sub/deep/b.txt", "beta\n");

    // Syncing the folder //depot/ brings both files; the nested one gets its folders sub/deep
    // created below the root.
    auto synced = sync({"//depot/"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    // The third field is the revision text, "1" for each file's first submit.
    EXPECT_EQ(*synced, (std::vector<SyncedFile>{{"//depot/a.txt", local("a.txt"), "1"},
                                                {"//depot/sub/deep/b.txt", local("sub/deep/b.txt"), "1"}}));
    EXPECT_EQ(read_file(local("a.txt")), "alpha\n");
    EXPECT_EQ(read_file(local("sub/deep/b.txt")), "beta\n");
    EXPECT_TRUE(readonly("a.txt"));
    EXPECT_TRUE(readonly("sub/deep/b.txt"));
    ASSERT_TRUE(server->wait_until_idle());
    for (const auto& [arc, relative] :
         {std::pair{"//depot/a.txt", "a.txt"}, {"//depot/sub/deep/b.txt", "sub/deep/b.txt"}}) {
        auto have = server->have(ws, arc);
        ASSERT_TRUE(have.has_value()) << arc;
        EXPECT_EQ(have->mod_time, hvlib::platform::modified_millis(local(relative)).value()) << arc;
    }
    // Two files give a zero count first, then one count per file landed, then the end marker:
    // count(0, 2), count(1, 2), count(2, 2), std::nullopt.
    EXPECT_EQ(progress,
              (std::vector<hvclib::TransferProgress>{count(0, 2), count(1, 2), count(2, 2), std::nullopt}));
    expect_no_temporary_files();
    EXPECT_TRUE(logs->contains({"info", "hvclib::sync", "sync //depot/a.txt#1 -- " + local("a.txt")}));
}

TEST_F(SyncTest, AnOlderCopyIsReplacedAndAChangedOneIsKept) {
    server->submit_file("//depot/old.txt", "one");
    server->submit_file("//depot/mine.txt", "one");
    // Both copies are on record at revision 1; the two submits below make revision 2 of each on
    // the server.
    have_file("//depot/old.txt", "old.txt", "one");
    have_file("//depot/mine.txt", "mine.txt", "one");
    server->submit_file("//depot/old.txt", "two");
    server->submit_file("//depot/mine.txt", "two");
    // The user changed this copy after the server delivered it.
    ASSERT_TRUE(hvlib::platform::set_modified_millis(local("mine.txt"), 1000).has_value());

    auto synced = sync({"//depot/"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    // Only old.txt, now at revision 2, comes back; mine.txt is left out of the result and still
    // reads "one".
    EXPECT_EQ(*synced, (std::vector<SyncedFile>{{"//depot/old.txt", local("old.txt"), "2"}}));
    EXPECT_EQ(read_file(local("old.txt")), "two");
    EXPECT_EQ(read_file(local("mine.txt")), "one");
    auto request = server->last_request(Command::Sync);
    ASSERT_TRUE(request.has_value());
    ASSERT_FALSE(request->follow_ups.empty());
    // The first follow-up the client sends holds two flags for the two listed files, and they
    // differ because one file is replaced and one is kept.
    EXPECT_EQ(request->follow_ups[0].detail, "[true,false]");
    EXPECT_TRUE(logs->contains(
        {"warning", "hvclib::sync", local("mine.txt") + " -- local file has been modified, ignore"}));
    // The total counts both listed files, but only the replaced one advances the count before the
    // end marker.
    EXPECT_EQ(progress, (std::vector<hvclib::TransferProgress>{count(0, 2), count(1, 2), std::nullopt}));
}

TEST_F(SyncTest, ForceReplacesEvenAChangedCopy) {
    server->submit_file("//depot/mine.txt", "server");
    have_file("//depot/mine.txt", "mine.txt", "server");
    // have_file left the copy read-only, so it is made writable before the user's edit can be
    // written.
    ASSERT_TRUE(hvlib::platform::set_readonly(local("mine.txt"), false).has_value());
    write_file(local("mine.txt"), "edited by the user");

    auto synced = sync({"//depot/mine.txt"}, true);

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(read_file(local("mine.txt")), "server");
    // Force still leaves the replaced copy read-only, like any synced file.
    EXPECT_TRUE(readonly("mine.txt"));
}

TEST_F(SyncTest, AFileDeletedOnTheServerIsRemoved) {
    server->submit_file("//depot/gone.txt", "x");
    have_file("//depot/gone.txt", "gone.txt", "x");
    server->delete_arc_file("//depot/gone.txt");

    auto synced = sync({"//depot/gone.txt"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_TRUE(synced->empty());
    EXPECT_FALSE(std::filesystem::exists(local("gone.txt")));
    // The removal counts as the one step of a one-file total, though no file is returned.
    EXPECT_EQ(progress, (std::vector<hvclib::TransferProgress>{count(0, 1), count(1, 1), std::nullopt}));
}

TEST_F(SyncTest, AGoneProgressReceiverOnlyLosesTheReports) {
    server->submit_file("//depot/a.txt", "alpha");
    auto [sender, receiver] = hvclib::make_progress_channel();
    { auto gone = std::move(receiver); }

    // The receiver was moved into a block-scoped variable and destroyed at its closing brace, so
    // no one takes the reports this sync sends.
    auto synced = sync_files(address(), user, uid, ws, {"//depot/a.txt"}, {}, false, "", std::move(sender));

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(read_file(local("a.txt")), "alpha");
}

TEST_F(SyncTest, NothingToFetchEndsWithoutProgress) {
    // A folder with no arc files succeeds with an empty list and no report at all, neither a zero
    // count nor the end marker.
    auto synced = sync({"//depot/none/"});
    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_TRUE(synced->empty());
    EXPECT_TRUE(progress.empty());
}

TEST_F(SyncTest, LargeFileStreamsThroughTheDecoder) {
    // 6 << 20 is 6 MiB of sample_contents, which compresses a little, so the body recorded on the
    // wire must be smaller than the contents.
    const std::string contents = hvtransfer::sample_contents(std::size_t{6} << 20);
    server->submit_file("//depot/big.bin", contents);

    auto synced = sync({"//depot/big.bin"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_TRUE(read_file(local("big.bin")) == contents);
    auto request = server->last_request(Command::Sync);
    ASSERT_TRUE(request.has_value());
    const auto body = std::find_if(request->replies.begin(), request->replies.end(), [](const auto& m) {
        return m.kind == hvtest::RecordedMessage::Kind::FileBody;
    });
    ASSERT_NE(body, request->replies.end());
    EXPECT_LT(body->raw.size(), contents.size()) << "the body travelled compressed";
}

// The reports of installed files may wait to go out together, but never
// while the server waits for them before it sends the next file.
TEST_F(SyncTest, AServerThatWaitsForEachReportBeforeTheNextFileIsAnswered) {
    std::vector<SyncedFile> expected;
    // i % 2 puts files 0, 2 and 4 in d0 and 1, 3 and 5 in d1; for example, i = 3 gives d1/f3.txt.
    for (int i = 0; i < 6; ++i) {
        const std::string relative = "d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".txt";
        server->submit_file("//depot/" + relative, "file " + std::to_string(i));
        expected.push_back({"//depot/" + relative, local(relative), "1"});
    }
    hvtest::Fault lock_step;
    lock_step.command = Command::Sync;
    // With await_each_report the server holds back each next file until the report of the one
    // before arrives, so a client that held reports back would stall this sync.
    lock_step.await_each_report = true;
    server->add_fault(lock_step);

    auto synced = sync({"//depot/"});

    expect_synced_and_reported(expected, synced);
}

// Small files go to disk beside the thread that receives, large ones stream
// as they come; however they mix, and however far the disk falls behind,
// each lands whole, in list order, with its time reported.
TEST_F(SyncTest, ManySmallFilesAndLargeOnesAmongThemAllLand) {
    std::vector<SyncedFile> expected;
    std::map<std::string, std::string> contents;
    // i % 3 spreads the 4500 files over d0, d1 and d2. i % 1000 == 7 makes five of them large: i =
    // 7, 1007, 2007, 3007 and 4007, each 200000 + i bytes (200007 for i = 7). The rest are
    // one-line texts.
    for (int i = 0; i < 4500; ++i) {
        const std::string relative = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
        const std::string text =
            i % 1000 == 7 ? hvtransfer::sample_contents(200000 + i) : "file " + std::to_string(i) + "\n";
        server->submit_file("//depot/" + relative, text);
        contents[relative] = text;
        expected.push_back({"//depot/" + relative, local(relative), "1"});
    }

    auto synced = sync({"//depot/"});

    expect_synced_and_reported(expected, synced);
    // Contents are checked after the list and the reports, one file per relative path.
    for (const auto& [relative, text] : contents)
        ASSERT_EQ(read_file(local(relative)), text) << relative;
    expect_no_temporary_files();
}

// One case of SyncBrokenDownloadTest: name becomes the test's suffix, fault is added to the
// server, and error is the exact text the sync must fail with.
struct BrokenDownload {
    const char* name;
    hvtest::Fault fault;
    std::string error;
};

class SyncBrokenDownloadTest : public SyncTest, public ::testing::WithParamInterface<BrokenDownload> {};

// Whatever spoils the body, the old copy stays whole and no temporary file is left.
TEST_P(SyncBrokenDownloadTest, KeepsTheOldFile) {
    // The local copy is on record at revision 1 and the server holds a 100000-byte revision 2, so
    // the sync must download it to replace the copy.
    server->submit_file("//depot/a.txt", "old contents");
    have_file("//depot/a.txt", "a.txt", "old contents");
    server->submit_file("//depot/a.txt", hvtransfer::sample_contents(100000));
    server->add_fault(GetParam().fault);

    auto synced = sync({"//depot/a.txt"});

    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().detail, GetParam().error);
    // The old copy still reads as before, so the spoiled body never took its place.
    EXPECT_EQ(read_file(local("a.txt")), "old contents");
    expect_no_temporary_files();
}

// Builds a sync fault that spoils the message chosen by corrupt_transfer in the way given by how.
hvtest::Fault corrupt(Corruption how) {
    hvtest::Fault f;
    f.command = Command::Sync;
    f.corrupt_transfer = 2; // the list, the file header, then the body
    f.corruption = how;
    return f;
}

// Closes the sync connection after the given count of bytes; with 2000, the 100000-byte body is
// cut short.
hvtest::Fault cut_after(std::size_t bytes) {
    hvtest::Fault f;
    f.command = Command::Sync;
    f.close_after_bytes = bytes;
    return f;
}

hvtest::Fault wrong_ids() {
    hvtest::Fault f;
    f.command = Command::Sync;
    f.wrong_ids = true;
    return f;
}

// The name field becomes each case's suffix, for example
// Faults/SyncBrokenDownloadTest.KeepsTheOldFile/short.
INSTANTIATE_TEST_SUITE_P(
    Faults, SyncBrokenDownloadTest,
    ::testing::Values(BrokenDownload{"check_text", corrupt(Corruption::CheckText), "nonequal file hash."},
                      BrokenDownload{"total", corrupt(Corruption::Total), "nonequal size."},
                      BrokenDownload{"mark", corrupt(Corruption::Mark), "content mark error."},
                      BrokenDownload{"length", corrupt(Corruption::Length), "invalid size."},
                      BrokenDownload{"short", cut_after(2000), "failed to fill whole buffer"},
                      BrokenDownload{"wrong_id", wrong_ids(), "unmatch file id, current id:1, recv id:1001"}),
    [](const auto& test) { return std::string(test.param.name); });

// A flag set before the call ends it at the workspace lookup.
TEST_F(SyncTest, StopFlagSetBeforeEndsAtTheWorkspaceLookup) {
    server->submit_file("//depot/a.txt", "new");
    have_file("//depot/a.txt", "a.txt", "old", 0);
    hvclib::StopFlag stop;
    stop.set();

    auto synced = sync({"//depot/a.txt"}, false, stop);

    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().detail, "get stop signal");
    EXPECT_EQ(read_file(local("a.txt")), "old");
    expect_no_temporary_files();
    EXPECT_TRUE(progress.empty());
    ASSERT_TRUE(server->wait_until_idle());
    // The server is idle first, so a late sync request would be seen; none was recorded, so the
    // sync's own request never left.
    EXPECT_TRUE(server->requests_of(Command::Sync).empty());
}

// Only a refusal that ends the conversation is the failure: a server that
// goes on after an Error is followed to the end, and warnings alone leave the
// closed connection as the failure.
TEST_F(SyncTest, AnErrorTheServerGoesOnAfterIsOnlyLogged) {
    server->submit_file("//depot/a.txt", "alpha\n");
    // Only a Warning is scripted for the next sync reply, so the call fails with the closed
    // connection's text and not the warning's.
    server->reply_next_with({{hvtest::Flag::Warning, "note"}}, Command::Sync);
    auto warned = sync({"//depot/a.txt"});
    ASSERT_FALSE(warned.has_value());
    EXPECT_EQ(warned.error().detail, "failed to fill whole buffer");

    // The Error goes first and the server then carries on with the sync, so the call succeeds,
    // a.txt lands, and the Error text is only logged.
    server->send_first(hvtest::Flag::Error, "//depot/b.txt -- no permission", Command::Sync);
    auto synced = sync({"//depot/a.txt", "//depot/b.txt"});
    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(read_file(local("a.txt")), "alpha\n");
    EXPECT_TRUE(logs->contains({"error", "hvclib::sync", "//depot/b.txt -- no permission"}));
}

TEST_F(SyncTest, EmptyListsAreRefusedWithoutAConnection) {
    auto synced = sync({});
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().detail, "no files to sync");
    // Not even the workspace lookup reaches the server.
    EXPECT_TRUE(server->requests().empty());
}

// A server that refuses the sync says why and closes the connection: the
// command fails with its reason (the last one when it gave several), not
// with the closed connection, and the files stay as they were.
TEST_F(SyncTest, ARefusedSyncFailsWithTheServersText) {
    server->submit_file("//depot/a.txt", "fresh");
    // The server has no record of this local a.txt; every failing sync below must leave it
    // untouched.
    write_file(local("a.txt"), "mine");

    auto refused = sync({"//depot/a.txt#x"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "invalid file spec //depot/a.txt#x");

    // Of several scripted refusals, the last Error is the failure and the earlier Error goes to
    // the log.
    server->reply_next_with({{hvtest::Flag::Warning, "look out"},
                             {hvtest::Flag::Error, "first reason"},
                             {hvtest::Flag::Error, "workspace is locked"}},
                            Command::Sync);
    auto scripted = sync({"//depot/a.txt"});
    ASSERT_FALSE(scripted.has_value());
    EXPECT_EQ(scripted.error().detail, "workspace is locked");
    EXPECT_TRUE(logs->contains({"error", "hvclib::sync", "first reason"}));

    // An Error with empty text falls back to no_reason_text.
    server->reply_next_with({{hvtest::Flag::Error, ""}}, Command::Sync);
    auto silent = sync({"//depot/a.txt"});
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error().detail, hvclib::command::no_reason_text);

    EXPECT_EQ(read_file(local("a.txt")), "mine");
    expect_no_temporary_files();
}

TEST_F(SyncTest, TakenTemporaryNameMovesToTheNextNumber) {
    server->submit_file("//depot/a.txt", "fresh");
    // Both a.txt.hvt and a.txt.hvt0 are taken, so the download must use another temporary name.
    write_file(local("a.txt.hvt"), "someone's");
    write_file(local("a.txt.hvt0"), "someone's too");

    auto synced = sync({"//depot/a.txt"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(read_file(local("a.txt")), "fresh");
    // Only these three names remain: the temporary the download used is gone, and the two taken
    // names are still there.
    EXPECT_EQ(root.listing(), (std::vector<std::string>{"a.txt", "a.txt.hvt", "a.txt.hvt0"}));
}

// A workspace whose mapping sends one folder out of the root: the server
// names a local path there, and the client writes nothing at it.
class SyncOutsideTest : public SyncTest {
  protected:
    // //evil/ maps to ../outside/, a folder beside the root that a download there would create.
    std::string mapping() const override { return "//depot/ --> ./\n//evil/ --> ../outside/"; }
};

TEST_F(SyncOutsideTest, ServerPathOutsideTheWorkspaceIsRefused) {
    server->submit_file("//evil/x.txt", "intruder");
    server->submit_file("//depot/a.txt", "fine");
    // The expected text keeps the path as the root followed by /../outside/x.txt, not normalized.
    const std::string outside = root.str() + "/../outside/x.txt";

    // The refusal must hold both with and without force.
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        auto synced = sync({"//evil/", "//depot/"}, force);

        ASSERT_FALSE(synced.has_value());
        EXPECT_EQ(synced.error().detail, outside + " -- outside workspace");
        EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "outside"));
        // //depot/a.txt still lands with "fine", so the call fails on the refusal even though the
        // other file was written.
        EXPECT_EQ(read_file(local("a.txt")), "fine");
        EXPECT_TRUE(logs->contains({"warning", "hvclib::sync", outside + " -- outside workspace"}));
        expect_no_temporary_files();
    }
}

} // namespace
