// A download that stops half-way and hangs: while it hangs the old file is
// untouched, and once the connection ends nothing of the download is left.

#include "hvclib/src/sync.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "testsupport/content.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using hvlib::platform::TcpListener;
using hvlib::platform::TcpStream;
using hvlib::proto::MsgFlag;
using hvtransfer::read_file;
using hvtransfer::ScratchFolder;

// Answers the workspace lookup, offers one file for sync and sends the first
// part of its body; then waits until released, and closes.
class StallingPeer {
  public:
    // The listener is bound before the thread starts, so address() is valid as soon as the
    // constructor returns.
    StallingPeer(std::string root, std::string target, std::string contents)
        : m_listener(TcpListener::bind().value()), m_root(std::move(root)), m_target(std::move(target)),
          m_contents(std::move(contents)) {
        m_thread = std::thread([this] { serve(); });
    }
    // Releasing first ends serve's final wait. Without it, join would block forever on a thread
    // still waiting to be released.
    ~StallingPeer() {
        release();
        m_thread.join();
    }

    [[nodiscard]] std::string address() const { return m_listener.address(); }

    // The flag is set under the mutex before the notify, so a serve that has not yet begun its
    // wait still sees it. Calling it twice, as the test does, is harmless.
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

  private:
    // Expects two connections in order: first the workspace lookup, then the sync. Each accept has
    // a 10 second bound, so the thread ends if no client comes.
    void serve() {
        auto lookup = m_listener.accept(std::chrono::seconds(10));
        if (!lookup || !hvlib::network::recv_bytes(*lookup)) return;
        // The workspace record maps "//depot/" to the scratch root, so the offered file lands at
        // the given target.
        nlohmann::ordered_json workspace = {
            {"id", 1},           {"name", "ws"}, {"root", m_root},  {"mapping", "//depot/ --> ./"},
            {"description", ""}, {"lock", 0},    {"user", "alice"}, {"host", "h"},
            {"time", 0}};
        (void)hvlib::network::send_msg(*lookup, MsgFlag::Ok, workspace.dump());

        auto sync = m_listener.accept(std::chrono::seconds(10));
        if (!sync || !hvlib::network::recv_bytes(*sync)) return;
        hvtest::content::SyncEntry entry;
        entry.file_id = 1;
        entry.arc_file = "//depot/a.txt";
        entry.cli_file = m_target;
        entry.version = 2;
        // The full size is announced, so the client expects the whole body, not the half that is
        // sent.
        entry.size = std::optional<std::int64_t>(static_cast<std::int64_t>(m_contents.size()));
        entry.hash = std::optional<std::string>("some hash");
        const auto list = hvtest::content::encode_sync_list({entry});
        (void)hvlib::network::send_msg(*sync, MsgFlag::Recv, hvtest::content::base64_encode(list));
        (void)hvlib::network::send_msg(*sync, MsgFlag::Recv, "1");

        // The compressed body is framed into a ReplayStream only to capture the exact bytes that
        // send_file would write.
        const auto packed = hvtest::content::zstd_compress(m_contents);
        hvtransfer::ReplayStream framed;
        hvlib::network::MemoryChunkReader reader(packed);
        (void)hvlib::network::send_file(framed, reader, hvlib::network::file_mark);
        // Only the first half of those bytes is written, so the client is left blocked in the
        // middle of the body.
        const auto& bytes = framed.output();
        (void)sync->write_all(std::span(bytes).first(bytes.size() / 2));

        // The connection stays open and silent until released. When serve returns, the stream is
        // destroyed and the client's read fails.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_released; });
    }

    TcpListener m_listener;
    std::string m_root;
    std::string m_target;
    std::string m_contents;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::thread m_thread;
};

// A 200000-byte body over an existing "old contents" file. While the transfer hangs, and after it
// fails, the target must still hold the old bytes.
TEST(StalledDownloadTest, OldFileStaysWhileItHangsAndNothingIsLeftAfterwards) {
    ScratchFolder root;
    const std::string target = root / "a.txt";
    hvtransfer::write_file(target, "old contents");
    StallingPeer peer(root.str(), target, hvtransfer::sample_contents(200000));

    // Runs the sync on its own thread, because the test must look at the disk while the call is
    // blocked.
    auto running = std::async(std::launch::async, [&] {
        return hvclib::sync::sync_files(peer.address(), "alice", "ticket", "ws", {"//depot/a.txt"}, {}, true,
                                        "");
    });

    // Whatever happens below, the peer lets go before the command is waited for.
    struct Release {
        // Declared after running, so it is destroyed first. If an ASSERT returns early, the peer
        // is released before the future's destructor waits for the sync, which would otherwise
        // hang.
        StallingPeer& peer;
        ~Release() { peer.release(); }
    } release_on_exit{peer};

    // Wait until the download is under way (its temporary file exists).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms for up to 10 seconds until the ".hvt" temporary file beside the target
    // shows the download has started.
    while (!std::filesystem::exists(target + ".hvt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(target + ".hvt"));
    EXPECT_EQ(read_file(target), "old contents");

    // Releasing makes the peer close the connection with half the body unsent. The sync then fails
    // on the short read.
    peer.release();
    auto synced = running.get();

    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().detail, "failed to fill whole buffer");
    EXPECT_EQ(read_file(target), "old contents");
    // Only the target remains, so the ".hvt" temporary was removed after the failure.
    EXPECT_EQ(root.listing(), std::vector<std::string>{"a.txt"});
}

} // namespace
