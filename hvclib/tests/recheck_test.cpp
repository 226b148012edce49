// After each uploaded body, submit and shelve hash the local file again and
// tell the server whether it changed since it was first hashed. A peer that
// edits the file while the client waits for the answer to its hash list
// makes that recheck fail.

#include "hvclib/src/shelve.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/tests/transfer_fixture.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/tcp.hpp"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

using hvlib::platform::TcpListener;
using hvlib::proto::MsgFlag;
using hvtransfer::ScratchFolder;

// Answers the workspace lookup, then one upload of one file: the file list,
// the flags "[false]" after the hash list (calling `on_hashes` first), and
// the final reply after the body and the recheck byte.
class UploadPeer {
  public:
    struct Script {
        std::string root;
        std::string file_list;
        std::function<void()> on_hashes;
        std::string final_reply;
    };

    explicit UploadPeer(Script script)
        : m_listener(TcpListener::bind().value()), m_script(std::move(script)),
          m_thread([this] { serve(); }) {}
    ~UploadPeer() {
        if (m_thread.joinable()) m_thread.join();
    }

    [[nodiscard]] std::string address() const { return m_listener.address(); }

    // What the client sent after the body; waits for the conversation to end.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> recheck() {
        m_thread.join();
        return m_recheck;
    }
    [[nodiscard]] const std::string& body() const { return m_body; }

  private:
    void serve() {
        if (!hvtransfer::serve_workspace_lookup(m_listener, m_script.root)) return;

        auto upload = m_listener.accept(std::chrono::seconds(10));
        if (!upload || !hvlib::network::recv_bytes(*upload)) return;
        if (!hvlib::network::send_msg(*upload, MsgFlag::Recv, m_script.file_list)) return;
        if (!hvlib::network::recv_msg(*upload)) return; // the hash list
        m_script.on_hashes();
        if (!hvlib::network::send_msg(*upload, MsgFlag::Ok, "") ||
            !hvlib::network::send_msg(*upload, MsgFlag::Recv, "[false]"))
            return;
        if (!hvlib::network::recv_msg(*upload)) return; // the file's header
        hvlib::network::MemoryChunkWriter compressed;
        if (!hvlib::network::recv_file(*upload, compressed, hvlib::network::file_mark)) return;
        m_body.assign(compressed.bytes().begin(), compressed.bytes().end());
        auto recheck = hvlib::network::recv_bytes(*upload);
        if (!recheck) return;
        m_recheck = std::move(*recheck);
        (void)hvlib::network::send_msg(*upload, MsgFlag::Recv, m_script.final_reply);
        // Until the client closes its end.
        std::uint8_t byte = 0;
        while (true) {
            auto n = upload->read_some({&byte, 1});
            if (!n || *n == 0) return;
        }
    }

    TcpListener m_listener;
    Script m_script;
    std::optional<std::vector<std::uint8_t>> m_recheck;
    std::string m_body;
    std::thread m_thread;
};

// What happens to the file after it was hashed.
enum class Change {
    None,
    Edit,    // written over in place
    Replace, // replaced by another file, as an editor saves
};

struct RecheckCase {
    const char* name;
    bool submit; // else shelve
    Change change;
    std::string error;
    // More than one read of the uploads takes: sent as it is read, then
    // hashed again.
    bool large = false;
};

class UploadPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logs = std::make_shared<hvtransfer::LogCapture>();
        logs->set_level(spdlog::level::trace);
        hvlib::log::set_outputs({logs});
    }
    void TearDown() override { hvlib::log::set_outputs({}); }

    ScratchFolder root;
    std::shared_ptr<hvtransfer::LogCapture> logs;
};

class RecheckTest : public UploadPeerTest, public ::testing::WithParamInterface<RecheckCase> {};

TEST_P(RecheckTest, TheRecheckByteSaysWhetherTheFileChanged) {
    const RecheckCase& c = GetParam();
    const bool changed = c.change != Change::None;
    const std::string path = root / "a.txt";
    hvtransfer::write_file(path,
                           c.large ? hvtransfer::sample_contents(std::size_t{3} << 20, 1) : "as hashed");
    const std::string edited =
        c.large ? hvtransfer::sample_contents(std::size_t{3} << 20, 2) : "edited meanwhile";
    const char* target = c.submit ? "hvclib::submit" : "hvclib::shelve";
    UploadPeer peer(
        {root.str(), c.submit ? R"([{"id":1,"file":"//depot/a.txt"}])" : R"(["//depot/a.txt"])",
         [&] {
             if (c.change == Change::Edit) hvtransfer::write_file(path, edited);
             if (c.change == Change::Replace) {
                 hvtransfer::write_file(root / "a.txt.saved", edited);
                 std::filesystem::rename(root / "a.txt.saved", path);
             }
         },
         c.submit ? R"({"change":9,"op":"submit","path_list":["//depot/a.txt"]})" : R"(["//depot/a.txt"])"});

    hvlib::Result<void> result;
    if (c.submit) {
        auto info =
            hvclib::submit::submit_files(peer.address(), "alice", "t", "ws", {"//depot/a.txt"}, "", "", 1);
        if (!info) result = std::unexpected(info.error());
    } else {
        auto texts =
            hvclib::shelve::shelve_files(peer.address(), "alice", "t", "ws", 1, {"//depot/a.txt"}, "");
        if (!texts) result = std::unexpected(texts.error());
    }

    if (c.error.empty()) {
        ASSERT_TRUE(result.has_value()) << result.error().detail;
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().detail, c.error);
    }
    EXPECT_EQ(peer.recheck(), std::vector<std::uint8_t>{changed ? std::uint8_t{1} : std::uint8_t{0}});
    EXPECT_FALSE(peer.body().empty());
    EXPECT_TRUE(logs->contains({"info", target, "sending file: " + path}));
    EXPECT_TRUE(logs->contains({"trace", target, changed ? "hash recheck error." : "hash recheck ok."}));
    // Only a submitted file that went through unchanged becomes read-only.
    EXPECT_EQ(hvlib::platform::is_readonly(path).value(), c.submit && !changed);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, RecheckTest,
    ::testing::Values(
        RecheckCase{"submit_unchanged", true, Change::None, ""},
        RecheckCase{"submit_changed", true, Change::Edit, "local file is changed during submit."},
        RecheckCase{"submit_replaced", true, Change::Replace, "local file is changed during submit."},
        RecheckCase{"submit_large_unchanged", true, Change::None, "", true},
        RecheckCase{"submit_large_changed", true, Change::Edit, "local file is changed during submit.", true},
        RecheckCase{"submit_large_replaced", true, Change::Replace, "local file is changed during submit.",
                    true},
        RecheckCase{"shelve_unchanged", false, Change::None, ""},
        RecheckCase{"shelve_changed", false, Change::Edit, "local file is changed during shelving."},
        RecheckCase{"shelve_large_changed", false, Change::Edit, "local file is changed during shelving.",
                    true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- a file changed while its body goes ----

// What happens to the file while the server holds its body.
enum class Meanwhile {
    Edit,    // written over in place
    Replace, // saved by an editor: a new file renamed over it
    Delete,
    // Its folder renamed away with it, and another folder with a file of the
    // same name put in its place.
    SwapFolder,
    // A folder on its way moved out of the workspace, and a link to its new
    // place left at its name: the name still leads to the file, outside.
    MoveFolderOut,
};

struct WhileSentCase {
    const char* name;
    hvtest::Command command;
    Meanwhile change;
    std::string folder = "sub"; // where the files are
    std::string moved = "sub";  // the folder moved out
    // Where the file whose body is held is, when it is not beside the others:
    // a folder met between them, so that the last file's folder, met before,
    // is asked for again once it has moved.
    std::string held_in = "";
};

void PrintTo(const WhileSentCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangedWhileSentTest : public hvtransfer::TransferTest,
                             public ::testing::WithParamInterface<WhileSentCase> {};

// The file was read whole before its body began, so the bytes sent are the
// ones hashed; the change comes after that read and before the last of its
// body has left. The client looks at the file again once the body went: 0x01
// follows the body, the command ends with its text, nothing is kept and no
// file stays read-only.
TEST_P(ChangedWhileSentTest, AFileChangedWhileItsBodyGoesEndsTheCommand) {
    const WhileSentCase& c = GetParam();
    const bool submit = c.command == hvtest::Command::Submit;
    const std::int64_t pending = server->add_pending(user, ws);
    // Files that come in one read each and do not compress, so that a body
    // outlasts what the connection holds.
    const std::vector<std::string> names = {
        c.folder + "/a.bin", (c.held_in.empty() ? c.folder : c.held_in) + "/b.bin", c.folder + "/c.bin"};
    const ScratchFolder outside;
    for (std::size_t i = 0; i < names.size(); ++i) {
        hvtransfer::write_file(local(names[i]),
                               hvtransfer::random_contents(std::size_t{250} << 10, static_cast<unsigned>(i)));
        // The server lists a pending's files by name and the pendings in the
        // order they were made: a pending for each file keeps them in the
        // order above.
        if (submit)
            server->open_file(c.held_in.empty() ? pending : server->add_pending(user, ws),
                              "//depot/" + names[i], "add");
    }
    // Every pending of the workspace, or the one.
    const std::int64_t submitted = c.held_in.empty() ? pending : -1;
    // Only the folder met before the held file moves: the held file goes
    // through, and the last one is refused before it is opened.
    const bool later_refused = !c.held_in.empty();
    const std::string changed = local(names[1]);
    hvtest::BodyHold hold(*server, c.command, 1);

    auto running = std::async(std::launch::async, [&]() -> hvlib::Result<void> {
        if (submit) {
            auto info = hvclib::submit::submit_files(address(), user, uid, ws, {}, "", "", submitted);
            if (!info) return std::unexpected(info.error());
            return {};
        }
        std::vector<std::string> arcs;
        for (const std::string& name : names)
            arcs.push_back("//depot/" + name);
        auto shelved = hvclib::shelve::shelve_files(address(), user, uid, ws, pending, arcs, "");
        if (!shelved) return std::unexpected(shelved.error());
        return {};
    });
    ASSERT_TRUE(hold.reached()) << "the server never got to the body of " << changed;
    switch (c.change) {
    case Meanwhile::Edit:
        hvtransfer::write_file(changed, "edited meanwhile");
        break;
    case Meanwhile::Replace:
        hvtransfer::write_file(changed + ".saved", hvtransfer::random_contents(std::size_t{250} << 10, 9));
        std::filesystem::rename(changed + ".saved", changed);
        break;
    case Meanwhile::Delete:
        std::filesystem::remove(changed);
        break;
    case Meanwhile::SwapFolder:
        // The new folder holds files by the names of the one sent already and
        // the one going; the user's own, which the command must leave alone.
        std::filesystem::rename(local("sub"), local("sub.old"));
        hvtransfer::write_file(changed, hvtransfer::random_contents(std::size_t{250} << 10, 9));
        hvtransfer::write_file(local(names[0]), "the user's own");
        std::filesystem::permissions(local(names[0]), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
        break;
    case Meanwhile::MoveFolderOut:
        std::filesystem::rename(local(c.moved), outside / "moved");
        std::filesystem::create_directory_symlink(outside / "moved", local(c.moved));
        break;
    }
    hold.release();
    auto result = running.get();

    ASSERT_FALSE(result.has_value()) << "the change went unseen";
    const std::string refused = local(names[2]) + " -- outside workspace";
    EXPECT_EQ(result.error().detail, later_refused ? refused
                                     : submit      ? "local file is changed during submit."
                                                   : "local file is changed during shelving.");
    ASSERT_TRUE(server->wait_until_idle());
    auto request = server->last_request(c.command);
    ASSERT_TRUE(request.has_value());
    std::vector<std::uint8_t> rechecks;
    for (const hvtest::RecordedMessage& m : request->follow_ups) {
        if (m.kind == hvtest::RecordedMessage::Kind::Message && m.raw.size() == 1)
            rechecks.push_back(m.raw[0]);
    }
    const std::string target = submit ? "hvclib::submit" : "hvclib::shelve";
    if (later_refused) {
        EXPECT_EQ(rechecks, (std::vector<std::uint8_t>{0x00, 0x00}));
        EXPECT_TRUE(logs->contains({"warning", target, refused}));
    } else {
        EXPECT_EQ(rechecks, (std::vector<std::uint8_t>{0x00, 0x01}));
        EXPECT_TRUE(logs->contains({"trace", target, "hash recheck error."}));
    }
    if (submit) {
        EXPECT_EQ(server->file_contents("//depot/" + names[0]), std::nullopt);
    } else {
        EXPECT_TRUE(server->shelved_files(pending).empty());
    }
    ASSERT_FALSE(request->taken) << "the server took the change";
    if (c.change == Meanwhile::MoveFolderOut) {
        // The file whose body went as the folder left (or, held elsewhere,
        // given its write permission back), and the one after it, are not
        // read-only. The one made read-only before went out with its folder,
        // and is out of reach.
        EXPECT_FALSE(readonly(names[1])) << names[1];
        EXPECT_FALSE(readonly(names[2])) << names[2];
        if (submit) {
            EXPECT_TRUE(logs->contains({"warning", "hvclib::submit",
                                        local(names[0]) + " -- failed to give write permission back: " +
                                            local(names[0]) + " -- outside workspace"}));
        }
        return;
    }
    if (c.change != Meanwhile::SwapFolder) {
        for (const std::string& name : names) {
            if (std::filesystem::exists(local(name))) {
                EXPECT_FALSE(readonly(name)) << name;
            }
        }
        return;
    }
    // The files now at the names are not the ones the command read: left as
    // the user made them. The one made read-only went away with its folder,
    // out of reach by its name, and the log says so.
    EXPECT_EQ(std::filesystem::status(local(names[0])).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(readonly(names[1]));
    if (submit) {
        const auto records = logs->records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const hvtransfer::LogRecord& r) {
            return r.level == "warning" && r.target == "hvclib::submit" &&
                   r.message ==
                       local(names[0]) +
                           " -- failed to give write permission back: another file is at its name now";
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, ChangedWhileSentTest,
    ::testing::Values(
        WhileSentCase{"submit_edited", hvtest::Command::Submit, Meanwhile::Edit},
        WhileSentCase{"submit_replaced", hvtest::Command::Submit, Meanwhile::Replace},
        WhileSentCase{"submit_deleted", hvtest::Command::Submit, Meanwhile::Delete},
        WhileSentCase{"shelve_edited", hvtest::Command::Shelve, Meanwhile::Edit},
        WhileSentCase{"shelve_replaced", hvtest::Command::Shelve, Meanwhile::Replace},
        WhileSentCase{"shelve_deleted", hvtest::Command::Shelve, Meanwhile::Delete},
        WhileSentCase{"submit_folder_swapped", hvtest::Command::Submit, Meanwhile::SwapFolder},
        WhileSentCase{"shelve_folder_swapped", hvtest::Command::Shelve, Meanwhile::SwapFolder},
        WhileSentCase{"submit_folder_moved_out", hvtest::Command::Submit, Meanwhile::MoveFolderOut},
        WhileSentCase{"shelve_folder_moved_out", hvtest::Command::Shelve, Meanwhile::MoveFolderOut},
        WhileSentCase{"submit_folder_above_moved_out", hvtest::Command::Submit, Meanwhile::MoveFolderOut,
                      "top/sub", "top"},
        WhileSentCase{"shelve_folder_above_moved_out", hvtest::Command::Shelve, Meanwhile::MoveFolderOut,
                      "top/sub", "top"},
        WhileSentCase{"submit_folder_met_before_moved_out", hvtest::Command::Submit, Meanwhile::MoveFolderOut,
                      "sub", "sub", "other"},
        WhileSentCase{"shelve_folder_met_before_moved_out", hvtest::Command::Shelve, Meanwhile::MoveFolderOut,
                      "sub", "sub", "other"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
