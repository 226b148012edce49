// Replies a careless or hostile server may send: a failure without a reason,
// a body that is not the size the list announced, a body that asks for more
// memory than a download may take.

#include "hvclib/src/add.hpp"
#include "hvclib/src/command.hpp"
#include "hvclib/src/download.hpp"
#include "hvclib/src/edit.hpp"
#include "hvclib/src/lock.hpp"
#include "hvclib/src/ls.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvclib/src/status.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/src/sync.hpp"
#include "hvclib/src/unlock.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/tests/hostile_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace {

using hvtest::Command;
using hvtransfer::HostileEnv;
using hvtransfer::HostileTest;
using hvtransfer::read_file;
using hvtransfer::serve_sync;
using hvtransfer::write_file;

// Keeps a failure's error and drops a success's value, so commands with different result types fit
// the one `run` signature of SilentFailureCase.
template <class T> hvlib::Result<void> dropped(hvlib::Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

// ---- a failure without a reason ----

struct SilentFailureCase {
    const char* name;
    // The command whose next reply the server turns into a failure.
    Command command;
    // Runs one command against the server at `address` as `uid` and reduces its outcome to success
    // or failure.
    std::function<hvlib::Result<void>(const std::string& address, const std::string& uid)> run;
};

// Each instance runs the same test against one SilentFailureCase, with the server and workspace of
// TransferTest.
class SilentFailureTest : public hvtransfer::TransferTest,
                          public ::testing::WithParamInterface<SilentFailureCase> {};

// Whatever the command, a failure reply with an empty detail fails with our
// text, never with an empty one.
TEST_P(SilentFailureTest, AnEmptyReasonBecomesOurText) {
    const SilentFailureCase& c = GetParam();
    server->submit_file("//depot/a.txt", "a");
    write_file(local("a.txt"), "a");
    // A pending change with a.txt open for edit, so the file commands below have an opened file to
    // work on.
    const std::int64_t pending = server->add_pending(user, ws);
    server->open_file(pending, "//depot/a.txt", "edit");
    // The first argument is the failure's detail, here empty; only the reply to `c.command` fails.
    server->fail_next_reply("", c.command);

    auto result = c.run(address(), uid);

    ASSERT_FALSE(result.has_value());
    // The empty detail is replaced by the library's fixed text, so the caller never shows a blank
    // error.
    EXPECT_EQ(result.error().detail, hvclib::command::no_reason_text);
}

// The test names come from each case's `name`, so a failing command is named in the output.
INSTANTIATE_TEST_SUITE_P(
    Replies, SilentFailureTest,
    ::testing::Values(
        SilentFailureCase{"single_reply", Command::GetWorkspace,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::workspace::get_workspace(address, "alice", uid, "ws"));
                          }},
        SilentFailureCase{"edit", Command::Edit,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::edit::edit_files(address, "alice", uid, "ws",
                                                                      {"//depot/a.txt"}, "", -1));
                          }},
        SilentFailureCase{"add", Command::Add,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::add::add_files(address, "alice", uid, "ws",
                                                                    {"//depot/a.txt"}, "", -1));
                          }},
        SilentFailureCase{"lock", Command::Lock,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::lock::lock_files(address, "alice", uid, "ws",
                                                                      {"//depot/a.txt"}, {}, ""));
                          }},
        SilentFailureCase{"unlock", Command::Unlock,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::unlock::unlock_files(address, "alice", uid, "ws", false,
                                                                          {"//depot/a.txt"}, {}, ""));
                          }},
        SilentFailureCase{"list", Command::List,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::ls::list_arc_paths(
                                  address, "alice", uid, "ws", {"//depot/"}, true, false, false, ""));
                          }},
        SilentFailureCase{"status_after_its_error_loop", Command::Status,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::status::get_status(address, "alice", uid, "ws",
                                                                        {"//depot/a.txt"}, ""));
                          }},
        SilentFailureCase{"submit", Command::Submit,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(
                                  hvclib::submit::submit_files(address, "alice", uid, "ws", {}, "", "", -1));
                          }},
        SilentFailureCase{"shelve", Command::Shelve,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::shelve::shelve_files(address, "alice", uid, "ws", 1,
                                                                          {"//depot/a.txt"}, ""));
                          }},
        SilentFailureCase{"get_shelved", Command::GetShelved,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(hvclib::shelve::get_shelved_files(address, "alice", uid, "ws", 1,
                                                                               {"//depot/a.txt"}, "", true));
                          }},
        SilentFailureCase{"list_shelved", Command::ListShelved,
                          [](const std::string& address, const std::string& uid) {
                              return dropped(
                                  hvclib::shelve::list_shelved(address, "alice", uid, "ws", {1}, ""));
                          }}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- bodies that are not what was announced ----

// A zstd frame of the contents that declares a window of 2^window_log bytes
// and no content size, so the decoder cannot know it needs less.
std::vector<std::uint8_t> packed_with_window(std::string_view contents, int window_log) {
    // The deleter frees the context on every return, including after a failed EXPECT.
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window_log);
    // Leaving out the content size keeps the decoder from sizing its buffer to the 5 bytes of "new
    // a"; it must trust the window alone.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 0);
    // The bound plus some slack holds the whole frame, so the output buffer is never grown or
    // drained during the loops below.
    std::vector<std::uint8_t> out(ZSTD_compressBound(contents.size()) + 64);
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    ZSTD_inBuffer input{contents.data(), contents.size(), 0};
    // Takes in all of the input without ending the frame yet.
    ZSTD_compressStream2(context.get(), &output, &input, ZSTD_e_continue);
    ZSTD_inBuffer none{nullptr, 0, 0};
    // With ZSTD_e_end the call returns how many bytes remain to be flushed; the loop ends once
    // that is 0.
    while (ZSTD_compressStream2(context.get(), &output, &none, ZSTD_e_end) != 0) {
    }
    out.resize(output.pos);
    // After the magic number: the frame header descriptor without the single
    // segment bit, then the window descriptor (exponent above 2^10, no mantissa).
    EXPECT_EQ(out.at(4) & 0x20, 0);
    // For example, window_log 27 gives (27 - 10) << 3 = 136, and 25 gives 120.
    EXPECT_EQ(out.at(5), (window_log - 10) << 3);
    return out;
}

// One way a body can disagree with the size the server's list announced for it.
struct BodyCase {
    const char* name;
    // A plain function pointer, which the captureless lambdas below convert to; it builds a.txt's
    // spec from the test's paths.
    hvtransfer::SyncFileSpec (*file)(const HostileEnv& env);
    // The expected detail, which starts with the local path and so is built from the environment.
    std::function<std::string(const HostileEnv&)> error;
};

class BodyTest : public HostileTest, public ::testing::WithParamInterface<BodyCase> {};

// The file fails and the old one stays; the other files of the sync come in.
TEST_P(BodyTest, AFileWhoseBodyIsRefusedKeepsTheOldCopy) {
    const BodyCase& c = GetParam();
    write_file(local("a.txt"), "old a");
    hvtransfer::SyncFileSpec refused = c.file(env());
    // The recorded time equals the file's own, so the sync treats the local copy as the one it
    // delivered and may replace it.
    refused.local_mod_time = hvlib::platform::modified_millis(local("a.txt")).value();
    env().answer_lookup();
    // b.txt's announced size 7 is the length of "fresh b", so this file is expected to arrive even
    // though a.txt fails.
    server->then(serve_sync({refused, {"//depot/b.txt", local("b.txt"), "fresh b", {}, 7, {}}}));

    auto synced = hvclib::sync::sync_files(address(), user, "ticket", ws, {"//depot/a.txt", "//depot/b.txt"},
                                           {}, false, "");

    // The sync as a whole reports the refused file, although b.txt was put in place.
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().detail, c.error(env()));
    EXPECT_EQ(read_file(local("a.txt")), "old a");
    EXPECT_EQ(read_file(local("b.txt")), "fresh b");
    // Only the files themselves are left: no partly received copy of a.txt remains beside them.
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"outside", "ws", "ws/a.txt", "ws/b.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BodyTest,
    ::testing::Values(BodyCase{"longer_than_announced",
                               [](const HostileEnv& env) {
                                   // "new and longer" is 14 bytes against the 3 announced.
                                   return hvtransfer::SyncFileSpec{
                                       "//depot/a.txt", env.local("a.txt"), "new and longer", {}, 3, {}};
                               },
                               [](const HostileEnv& env) {
                                   return env.local("a.txt") +
                                          " -- received 14 bytes, the server announced 3";
                               }},
                      BodyCase{"shorter_than_announced",
                               [](const HostileEnv& env) {
                                   // "new" is 3 bytes against the 1000 announced.
                                   return hvtransfer::SyncFileSpec{
                                       "//depot/a.txt", env.local("a.txt"), "new", {}, 1000, {}};
                               },
                               [](const HostileEnv& env) {
                                   return env.local("a.txt") +
                                          " -- received 3 bytes, the server announced 1000";
                               }}),
    [](const auto& test) { return std::string(test.param.name); });

// A body that declares a window larger than a download may hold is refused
// before the decoder takes the memory; the conversation cannot go on.
TEST_F(HostileTest, ABodyThatAsksForAHugeWindowIsRefused) {
    write_file(local("a.txt"), "old a");
    env().answer_lookup();
    // The contents are empty and no size is announced; the last field carries the ready-made
    // frame, whose header asks for a 2^27-byte window.
    server->then(serve_sync({{"//depot/a.txt",
                              local("a.txt"),
                              "",
                              hvlib::platform::modified_millis(local("a.txt")).value(),
                              {},
                              packed_with_window("new a", 27)}}));

    auto synced = hvclib::sync::sync_files(address(), user, "ticket", ws, {"//depot/a.txt"}, {}, false, "");

    ASSERT_FALSE(synced.has_value());
    // The detail is zstd's own text for a window too large, so the frame is refused by the
    // decoder's limit, not by a check of this test.
    EXPECT_EQ(synced.error().detail,
              std::string(ZSTD_getErrorString(ZSTD_error_frameParameter_windowTooLarge)));
    EXPECT_EQ(read_file(local("a.txt")), "old a");
    // No partly received file is left beside a.txt.
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"outside", "ws", "ws/a.txt"}));
}

// A 2^25-byte window, two steps below the refused 2^27, is still taken, so the limit lies between
// the two.
TEST(DownloadWindowTest, TheLargestAllowedWindowStillDecodes) {
    hvtransfer::ScratchFolder folder;
    const std::string contents = hvtransfer::sample_contents(5000);
    // The frame goes straight into an in-memory stream, with no server in between.
    hvtest::MemoryStream stream(hvtest::wire::encode_transfer(packed_with_window(contents, 25), 1));
    auto download = hvclib::download::Download::begin(folder / "a.txt").value();
    // A download is begun, received and then installed, in that order; the file appears only after
    // install.
    ASSERT_EQ(download.receive(stream), hvclib::download::Download::Body::Complete);
    ASSERT_TRUE(download.install().has_value());
    EXPECT_EQ(read_file(folder / "a.txt"), contents);
}

} // namespace
