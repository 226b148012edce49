// A submit that does not finish leaves its files open for edit on the server:
// the files it made read-only on the way get their write permission back, so
// the user's editor, and whoever else could write them, can still save them.
// Each gets back exactly the permission bits it had; files that were
// read-only before the submit stay so.

#include "hvclib/src/submit.hpp"
#include "hvclib/tests/hostile_fixture.hpp"
#include "hvlib/src/platform/system.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using hvtest::HostileLink;
using hvtest::wire::Flag;
using hvtransfer::Reached;
using hvtransfer::write_file;
using namespace std::chrono_literals;

constexpr int k_files = 200;
constexpr int k_taken = k_files / 2;

std::string name_of(int i) {
    return "f" + std::to_string(1000 + i) + ".txt";
}

// Files that do not compress, more of them than the connection holds once
// the server reads no more: a client still sends when half of them arrived.
std::string contents_of(int i) {
    return hvtransfer::random_contents(std::size_t{128} << 10, static_cast<unsigned>(i));
}

// Names every file, asks for every body, takes `taken` of them (half, unless
// told) and then ends the way `after_taken` says.
hvtest::HostileScript take_half(std::function<void(HostileLink&)> after_half, int taken = k_taken) {
    return [after_half = std::move(after_half), taken](HostileLink& link) {
        if (!link.read_message()) return;
        hvtest::shrink_buffers(link.fd());
        auto wanted = nlohmann::json::array();
        for (int i = 0; i < k_files; ++i)
            wanted.push_back({{"id", i + 1}, {"file", "//depot/" + name_of(i)}});
        if (!link.send(Flag::Recv, wanted.dump())) return;
        if (!link.read_envelope()) return; // the content hashes
        (void)link.send(Flag::Ok, "hash checked");
        (void)link.send(Flag::Recv, nlohmann::json(std::vector<bool>(k_files, false)).dump());
        for (int i = 0; i < taken; ++i) {
            if (!link.read_envelope()) return; // the upload header
            if (!hvtest::wire::read_transfer(link.fd(), hvtest::wire::kFileMark)) return;
            if (!link.read_message()) return; // the recheck byte
        }
        after_half(link);
    };
}

// What the user does to the files the submit made read-only, while it goes.
enum class Meanwhile {
    Nothing,
    ChangesModes, // f1001 made 0400 by hand, f1004 replaced by a link to f1007
};

struct EndCase {
    const char* name;
    std::function<void(HostileLink&, Reached)> after_half;
    bool press_stop;
    std::string error; // empty: any failure of the connection
    // The server reads every file before it ends: once the last went, a
    // submit without its answer may have been taken, and keeps its files
    // read-only as submitted.
    bool every_file_went = false;
    Meanwhile meanwhile = Meanwhile::Nothing;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class SubmitWriteBack : public hvtransfer::HostileTest, public ::testing::WithParamInterface<EndCase> {};

// The permission bits a file has before the submit: every tenth read-only,
// the others writable by their owner, by a group sharing the workspace (a
// umask of 002), or by the owner alone and readable by the group.
std::filesystem::perms mode_of(int i) {
    using std::filesystem::perms;
    if (i % 10 == 0) return perms::owner_read | perms::group_read | perms::others_read;
    switch (i % 3) {
    case 0:
        return perms::owner_read | perms::owner_write | perms::group_read | perms::others_read; // 644
    case 1:
        return perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
               perms::others_read; // 664
    default:
        return perms::owner_read | perms::owner_write | perms::group_read; // 640
    }
}

TEST_P(SubmitWriteBack, AnUnfinishedSubmitGivesItsFilesWritePermissionBack) {
    const EndCase& c = GetParam();
    for (int i = 0; i < k_files; ++i) {
        write_file(local(name_of(i)), contents_of(i));
        std::filesystem::permissions(local(name_of(i)), mode_of(i));
    }
    env().answer_lookup();
    Reached half;
    Reached changed;
    const bool changes = c.meanwhile != Meanwhile::Nothing;
    server->then(take_half(
        [&c, half, changed, changes](HostileLink& link) {
            half.signal();
            if (changes) (void)changed.wait();
            c.after_half(link, half);
        },
        c.every_file_went ? k_files : k_taken));
    hvclib::StopFlag stop;

    auto running = std::async(std::launch::async, [&] {
        return hvclib::submit::submit_files(address(), user, "ticket", ws, {"//depot/"}, "work", "", 7,
                                            std::nullopt, stop, 10s);
    });
    if (c.press_stop || changes) {
        ASSERT_TRUE(half.wait()) << "the server never took half of the files";
    }
    using std::filesystem::perms;
    if (c.meanwhile == Meanwhile::ChangesModes) {
        std::filesystem::permissions(local(name_of(1)), perms::owner_read);
        std::filesystem::remove(local(name_of(4)));
        std::filesystem::create_symlink(name_of(7), local(name_of(4)));
        changed.signal();
    }
    if (c.press_stop) stop.set();
    auto result = running.get();

    ASSERT_FALSE(result.has_value()) << "the submit cannot have succeeded";
    if (!c.error.empty()) {
        EXPECT_EQ(result.error().detail, c.error);
    }
    const auto records = logs->records();
    const auto logged = [&](int i, const std::string& why) {
        return std::any_of(records.begin(), records.end(), [&](const hvtransfer::LogRecord& r) {
            return r.level == "warning" && r.target == "hvclib::submit" &&
                   r.message == local(name_of(i)) + " -- failed to give write permission back: " + why;
        });
    };
    for (int i = 0; i < k_files; ++i) {
        // Exactly the bits it had: no write bit more or fewer, for anyone;
        // or, once the submit may have been taken, read-only as submitted.
        perms expected = c.every_file_went
                             ? mode_of(i) & ~(perms::owner_write | perms::group_write | perms::others_write)
                             : mode_of(i);
        if (changes && i == 1) {
            // The user's own choice stays.
            expected = perms::owner_read;
            EXPECT_TRUE(logged(i, "its permissions were changed meanwhile"));
        }
        if (changes && i == 4) {
            // The link is left as it is, and what it leads to is another file.
            EXPECT_TRUE(std::filesystem::is_symlink(local(name_of(i))));
            EXPECT_TRUE(logged(i, "its name is a link now"));
            expected = mode_of(7);
        }
        EXPECT_EQ(std::filesystem::status(local(name_of(i))).permissions(), expected) << name_of(i);
    }
}

// Takes the other half of the files, then refuses the change.
void refuse_at_the_end(HostileLink& link, Reached) {
    for (int i = k_taken; i < k_files; ++i) {
        if (!link.read_envelope()) return;
        if (!hvtest::wire::read_transfer(link.fd(), hvtest::wire::kFileMark)) return;
        if (!link.read_message()) return;
    }
    (void)link.send(Flag::Error, "change refused");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SubmitWriteBack,
    ::testing::Values(
        EndCase{"connection_reset_half_way", [](HostileLink&, Reached) {}, false, ""},
        EndCase{"stop_half_way", [](HostileLink& link, Reached) { link.stall(); }, true, "get stop signal"},
        EndCase{"refused_at_the_end", refuse_at_the_end, false, "change refused"},
        EndCase{"stop_once_every_file_went", [](HostileLink& link, Reached) { link.stall(); }, true,
                "no answer from the server after every file was sent: the change may have "
                "been submitted (get stop signal)",
                true},
        EndCase{"modes_changed_meanwhile", refuse_at_the_end, false, "change refused", false,
                Meanwhile::ChangesModes}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- a connection that dies while the files go ----

constexpr int k_known = 2000;
constexpr int k_read = 100;

// Names every file, holds every file's contents already, reads the headers of
// the first files on a connection whose buffers are as small as they go, and
// then closes it: the client's writes soon find nobody there.
hvtest::HostileScript close_after_some_headers() {
    return [](HostileLink& link) {
        if (!link.read_message()) return;
        hvtest::shrink_buffers(link.fd());
        auto wanted = nlohmann::json::array();
        for (int i = 0; i < k_known; ++i)
            wanted.push_back({{"id", i + 1}, {"file", "//depot/" + name_of(i)}});
        if (!link.send(Flag::Recv, wanted.dump())) return;
        if (!link.read_envelope()) return; // the content hashes
        (void)link.send(Flag::Ok, "hash checked");
        (void)link.send(Flag::Recv, nlohmann::json(std::vector<bool>(k_known, true)).dump());
        for (int i = 0; i < k_read; ++i) {
            if (!link.read_envelope()) return;
        }
    };
}

// A send that fails ends the walk where it fails, whichever write found the
// connection gone, with the one text of a failed send: no later file is made
// read-only or counted, and those made read-only get write permission back.
class SendFailure : public hvtransfer::HostileTest {};

TEST_F(SendFailure, ASendThatFailsEndsTheWalkWithOneText) {
    for (int i = 0; i < k_known; ++i)
        write_file(local(name_of(i)), "contents " + std::to_string(i));
    env().answer_lookup();
    server->then(close_after_some_headers());
    auto [sender, receiver] = hvclib::make_progress_channel();

    auto result = hvclib::submit::submit_files(address(), user, "ticket", ws, {"//depot/"}, "work", "", 7,
                                               std::move(sender), std::nullopt, 10s);

    ASSERT_FALSE(result.has_value()) << "the submit cannot have succeeded";
    const std::string& text = result.error().detail;
    EXPECT_TRUE(text == "failed to send file, err: Connection reset by peer (os error 104)" ||
                text == "failed to send file, err: Broken pipe (os error 32)")
        << text;
    std::int64_t counted = 0;
    for (const hvclib::TransferProgress& report : hvtransfer::drain(receiver)) {
        if (report) counted = report->done;
    }
    EXPECT_GE(counted, k_read);
    EXPECT_LT(counted, k_known) << "the walk went on after the connection was gone";
    std::vector<std::string> made_readonly;
    for (const hvtransfer::LogRecord& record : logs->records()) {
        if (record.message.starts_with("set file readonly --> ")) made_readonly.push_back(record.message);
    }
    // A file is made read-only before its header goes: the one whose header
    // found the connection gone was too, and is not counted.
    std::vector<std::string> counted_files;
    for (int i = 0; i <= counted; ++i)
        counted_files.push_back("set file readonly --> " + local(name_of(i)));
    EXPECT_EQ(made_readonly, counted_files)
        << "only the files counted, and the one at the failure, were made read-only";
    for (int i = 0; i < k_known; ++i)
        EXPECT_FALSE(hvlib::platform::is_readonly(local(name_of(i))).value()) << name_of(i);
}

} // namespace
