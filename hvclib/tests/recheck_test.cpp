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

struct RecheckCase {
    const char* name;
    bool submit;  // else shelve
    bool changed; // the file is edited after it was hashed
    std::string error;
};

class RecheckTest : public ::testing::TestWithParam<RecheckCase> {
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

TEST_P(RecheckTest, TheRecheckByteSaysWhetherTheFileChanged) {
    const RecheckCase& c = GetParam();
    const std::string path = root / "a.txt";
    hvtransfer::write_file(path, "as hashed");
    const char* target = c.submit ? "hvclib::submit" : "hvclib::shelve";
    UploadPeer peer(
        {root.str(), c.submit ? R"([{"id":1,"file":"//depot/a.txt"}])" : R"(["//depot/a.txt"])",
         [&] {
             if (c.changed) hvtransfer::write_file(path, "edited meanwhile");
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
    EXPECT_EQ(peer.recheck(), std::vector<std::uint8_t>{c.changed ? std::uint8_t{1} : std::uint8_t{0}});
    EXPECT_FALSE(peer.body().empty());
    EXPECT_TRUE(logs->contains({"info", target, "sending file: " + path}));
    EXPECT_TRUE(logs->contains({"trace", target, c.changed ? "hash recheck error." : "hash recheck ok."}));
    // Only a submitted file that went through unchanged becomes read-only.
    EXPECT_EQ(hvlib::platform::is_readonly(path).value(), c.submit && !c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, RecheckTest,
    ::testing::Values(RecheckCase{"submit_unchanged", true, false, ""},
                      RecheckCase{"submit_changed", true, true, "local file is changed during submit."},
                      RecheckCase{"shelve_unchanged", false, false, ""},
                      RecheckCase{"shelve_changed", false, true, "local file is changed during shelving."}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
