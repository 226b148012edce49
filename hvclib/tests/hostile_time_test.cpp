// A server that takes its time: one that drips a reply, and one that falls
// silent in the middle of a transfer, while the user presses Stop or until
// the transfer's bound for silence runs out.

#include "hvclib/src/shelve.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/src/sync.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/tests/hostile_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using hvtest::HostileLink;
using hvtest::wire::Flag;
using hvtransfer::count;
using hvtransfer::HostileEnv;
using hvtransfer::Reached;
using hvtransfer::read_file;
using hvtransfer::write_file;
using Progress = std::vector<hvclib::TransferProgress>;
using namespace std::chrono_literals;

// ---- a reply that never quite arrives ----

struct DripCase {
    const char* name;
    // Sends the whole reply, slowly.
    std::function<void(HostileLink&, const std::vector<std::uint8_t>& reply)> send;
};

class DripTest : public hvtransfer::HostileTest, public ::testing::WithParamInterface<DripCase> {};

// The whole reply must be there within the time-out: bytes or empty frames
// that keep coming now and then do not stretch it.
TEST_P(DripTest, TheTimeOutHoldsForTheWholeReply) {
    const auto reply = hvtest::wire::encode_transfer(
        hvtest::wire::encode_envelope(Flag::Ok, hvtest::workspace_json(root())), hvtest::wire::kMessageMark);
    server->then([reply, send = GetParam().send](HostileLink& link) {
        if (link.read_message()) send(link, reply);
    });

    auto item = hvclib::workspace::get_workspace(address(), user, "ticket", ws, 300ms);

    ASSERT_FALSE(item.has_value()) << "the reply took seconds and was still taken";
    EXPECT_EQ(item.error().detail, "timed out waiting for the server");
}

INSTANTIATE_TEST_SUITE_P(
    Time, DripTest,
    ::testing::Values(DripCase{"one_byte_at_a_time",
                               [](HostileLink& link, const std::vector<std::uint8_t>& reply) {
                                   (void)link.drip(reply, 20ms);
                               }},
                      DripCase{"empty_frames_first",
                               [](HostileLink& link, const std::vector<std::uint8_t>& reply) {
                                   const std::vector<std::uint8_t> empty_frame(hvtest::wire::kHeaderSize, 0);
                                   for (int i = 0; i < 30; ++i) {
                                       if (!link.send_raw(empty_frame)) return;
                                       if (!link.pause(100ms)) return;
                                   }
                                   (void)link.send_raw(reply);
                               }}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Stop while the server is silent ----

struct StopCase {
    const char* name;
    // Scripts the server's part; it signals `quiet` once it says no more.
    std::function<void(const HostileEnv&, Reached quiet)> script;
    // Runs the command with the flag, a progress channel and a bound for silence.
    std::function<hvlib::Result<void>(const HostileEnv&, const hvclib::StopFlag&, hvclib::ProgressSender,
                                      hvclib::command::IdleTimeout)>
        run;
    // What the disk must hold afterwards.
    std::function<void(const HostileEnv&)> check;
    Progress progress;
    // What the transfer fails with once the silence lasted longer than its bound.
    std::string timed_out = "timed out waiting for the server";
};

class StopTest : public hvtransfer::HostileTest, public ::testing::WithParamInterface<StopCase> {};

// Stop ends the command at once with "get stop signal", however long the
// server would stay silent; nothing half-received is left behind.
TEST_P(StopTest, StopEndsTheWaitForASilentServer) {
    const StopCase& c = GetParam();
    write_file(local("a.txt"), "old a");
    Reached quiet;
    c.script(env(), quiet);
    hvclib::StopFlag stop;
    auto [sender, receiver] = hvclib::make_progress_channel();

    auto running = std::async(std::launch::async, [&, sender = std::move(sender)]() mutable {
        return c.run(env(), stop, std::move(sender), hvclib::command::no_idle_timeout);
    });
    ASSERT_TRUE(quiet.wait()) << "the server never got to its silence";
    stop.set();
    auto result = running.get();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, "get stop signal");
    EXPECT_EQ(hvtransfer::drain(receiver), c.progress);
    c.check(env());
    for (const std::string& name : scratch.listing())
        EXPECT_EQ(name.find(".hvt"), std::string::npos) << name;
}

template <class T> hvlib::Result<void> dropped(hvlib::Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

hvlib::Result<void> sync_a(const HostileEnv& env, const hvclib::StopFlag& stop,
                           hvclib::ProgressSender progress, hvclib::command::IdleTimeout idle) {
    return dropped(hvclib::sync::sync_files(env.address, "alice", "ticket", "ws", {"//depot/a.txt"}, {},
                                            false, "", std::move(progress), stop, idle));
}

hvlib::Result<void> get_a_and_b(const HostileEnv& env, const hvclib::StopFlag& stop,
                                hvclib::ProgressSender progress, hvclib::command::IdleTimeout idle) {
    return dropped(hvclib::shelve::get_shelved_files(env.address, "alice", "ticket", "ws", 7,
                                                     {"//depot/a.txt", "//depot/b.txt"}, "", true,
                                                     std::move(progress), stop, idle));
}

hvlib::Result<void> submit_a(const HostileEnv& env, const hvclib::StopFlag& stop,
                             hvclib::ProgressSender progress, hvclib::command::IdleTimeout idle) {
    return dropped(hvclib::submit::submit_files(env.address, "alice", "ticket", "ws", {}, "", "", 7,
                                                std::move(progress), stop, idle));
}

hvlib::Result<void> shelve_big(const HostileEnv& env, const hvclib::StopFlag& stop,
                               hvclib::ProgressSender progress, hvclib::command::IdleTimeout idle) {
    return dropped(hvclib::shelve::shelve_files(env.address, "alice", "ticket", "ws", 7, {"//depot/big.bin"},
                                                "", std::move(progress), stop, idle));
}

// The request, then silence.
void silent_after_request(HostileLink& link, Reached quiet) {
    if (!link.read_message()) return;
    quiet.signal();
    link.stall();
}

void old_a_stays(const HostileEnv& env) {
    EXPECT_EQ(read_file(env.local("a.txt")), "old a");
}

const StopCase stop_cases[] = {
    StopCase{"workspace_lookup",
             [](const HostileEnv& env, Reached quiet) {
                 env.server.then([quiet](HostileLink& link) { silent_after_request(link, quiet); });
             },
             sync_a,
             old_a_stays,
             {}},
    StopCase{"sync_in_the_middle_of_a_body",
             [](const HostileEnv& env, Reached quiet) {
                 env.answer_lookup();
                 env.server.then([local = env.local("a.txt"), quiet](HostileLink& link) {
                     if (!link.read_message()) return;
                     const std::string contents = hvtransfer::sample_contents(200000);
                     hvtest::content::SyncEntry entry;
                     entry.file_id = 1;
                     entry.arc_file = "//depot/a.txt";
                     entry.cli_file = local;
                     entry.version = 2;
                     // The local copy is the one the server delivered: it is to be replaced.
                     entry.local_mod_time = hvlib::platform::modified_millis(local).value();
                     entry.hash = std::optional<std::string>("hash");
                     (void)link.send(Flag::Recv, hvtest::sync_list_text({entry}));
                     (void)link.read_envelope(); // the changed flags
                     (void)link.send(Flag::Recv, "1");
                     const auto body = hvtest::wire::encode_transfer(hvtest::content::zstd_compress(contents),
                                                                     hvtest::wire::kFileMark);
                     (void)link.send_raw(std::span(body).first(body.size() / 2));
                     quiet.signal();
                     link.stall();
                 });
             },
             sync_a, old_a_stays, Progress{count(0, 1)}},
    StopCase{"get_shelved_between_two_files",
             [](const HostileEnv& env, Reached quiet) {
                 env.answer_lookup();
                 env.server.then([quiet](HostileLink& link) {
                     if (!link.read_message()) return;
                     (void)link.send(Flag::Recv, R"(["//depot/a.txt","//depot/b.txt"])");
                     (void)link.send(Flag::Recv, R"({"index":0,"path":"//depot/a.txt"})");
                     (void)link.send_body("shelved a");
                     quiet.signal();
                     link.stall();
                 });
             },
             get_a_and_b,
             [](const HostileEnv& env) {
                 EXPECT_EQ(read_file(env.local("a.txt")), "shelved a") << "the complete file is put in place";
                 EXPECT_FALSE(std::filesystem::exists(env.local("b.txt")));
             },
             Progress{count(0, 2), count(1, 2)}},
    StopCase{"submit_waiting_for_the_hash_answer",
             [](const HostileEnv& env, Reached quiet) {
                 env.answer_lookup();
                 env.server.then([quiet](HostileLink& link) {
                     if (!link.read_message()) return;
                     (void)link.send(Flag::Recv, R"([{"id":1,"file":"//depot/a.txt"}])");
                     (void)link.read_envelope(); // the content hashes
                     quiet.signal();
                     link.stall();
                 });
             },
             submit_a,
             [](const HostileEnv& env) {
                 old_a_stays(env);
                 EXPECT_FALSE(hvlib::platform::is_readonly(env.local("a.txt")).value());
             },
             {}},
    StopCase{"shelve_sending_into_a_full_connection",
             [](const HostileEnv& env, Reached quiet) {
                 // Too large for what the connection holds while nobody reads.
                 write_file(env.local("big.bin"), hvtransfer::random_contents(24 << 20));
                 env.answer_lookup();
                 env.server.then([quiet](HostileLink& link) {
                     if (!link.read_message()) return;
                     (void)link.send(Flag::Recv, R"(["//depot/big.bin"])");
                     (void)link.read_envelope(); // the content hashes
                     (void)link.send(Flag::Ok, "");
                     (void)link.send(Flag::Recv, "[false]");
                     (void)link.read_envelope(); // the header of the body
                     quiet.signal();
                     link.stall(std::chrono::seconds(30), HostileLink::Listen::Deaf);
                 });
             },
             shelve_big, old_a_stays, Progress{count(0, 1), std::nullopt},
             // The body waits for a server that takes no more of it.
             "failed to send file, err: timed out waiting for the server"},
};

INSTANTIATE_TEST_SUITE_P(Time, StopTest, ::testing::ValuesIn(stop_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- a server that falls silent, and nobody presses Stop ----

class SilenceTest : public hvtransfer::HostileTest, public ::testing::WithParamInterface<StopCase> {};

// A transfer ends by itself once the server has let its bound pass without a
// byte moving, at every point where a server may fall silent, and leaves
// nothing half-received behind.
TEST_P(SilenceTest, SilenceLongerThanTheBoundEndsTheTransfer) {
    const StopCase& c = GetParam();
    write_file(local("a.txt"), "old a");
    Reached quiet;
    c.script(env(), quiet);
    hvclib::StopFlag never_set;
    auto [sender, receiver] = hvclib::make_progress_channel();

    auto result = c.run(env(), never_set, std::move(sender), 300ms);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detail, c.timed_out);
    EXPECT_EQ(hvtransfer::drain(receiver), c.progress);
    c.check(env());
    for (const std::string& name : scratch.listing())
        EXPECT_EQ(name.find(".hvt"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Time, SilenceTest, ::testing::ValuesIn(stop_cases),
                         [](const auto& test) { return std::string(test.param.name); });

using TransferBound = hvtransfer::HostileTest;

// The bound is for silence, not for the whole transfer: a server whose
// answer takes many times the bound, a byte now and then, is still heard out.
// The bytes come far more often than the bound, so that a busy machine that
// runs the server late still keeps within it.
TEST_F(TransferBound, ATransferLongerThanTheBoundGoesOnWhileBytesKeepComing) {
    constexpr auto bound = 1000ms;
    constexpr auto gap = 12ms;
    env().answer_lookup();
    const auto list = hvtest::wire::encode_transfer(
        hvtest::wire::encode_envelope(Flag::Recv, R"(["//depot/a.txt"])"), hvtest::wire::kMessageMark);
    ASSERT_GT(gap * static_cast<int>(list.size()), 2 * bound)
        << "the dripped list is too short to outlast the bound";
    server->then([list, gap](HostileLink& link) {
        if (!link.read_message()) return;
        if (!link.drip(list, gap)) return;
        (void)link.send(Flag::Recv, R"({"index":0,"path":"//depot/a.txt"})");
        (void)link.send_body("shelved a");
        link.stall();
    });

    const auto started = std::chrono::steady_clock::now();
    auto fetched = hvclib::shelve::get_shelved_files(address(), user, "ticket", ws, 7, {"//depot/a.txt"}, "",
                                                     true, std::nullopt, std::nullopt, bound);

    ASSERT_TRUE(fetched.has_value()) << fetched.error().detail;
    ASSERT_GT(std::chrono::steady_clock::now() - started, 2 * bound)
        << "the answer did not outlast the bound";
    EXPECT_EQ(read_file(local("a.txt")), "shelved a");
}

} // namespace
