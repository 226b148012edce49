#pragma once

#include "bench/bench_support.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A server whose replies were recorded beforehand, so that a benchmark of the
// client pays nothing for the server's side: no compression, no hashing, the
// file bodies handed to the socket straight from a file. It reads what the
// client sends only as far as the conversation needs, skipping payloads
// unchecked.
namespace hvbench {

// One file of a recorded conversation.
struct RecordedFile {
    std::string arc;       // the file's arc path
    std::string local;     // where the workspace's mapping puts it
    std::int64_t size = 0; // its size in bytes
};

// The bytes of a sync: the list message, then a file with every file's header
// message and compressed body in order.
struct SyncRecording {
    std::vector<std::uint8_t> list;
    fs::path stream;
};

// The replies of a submit of files the server does not hold.
struct SubmitRecording {
    std::vector<std::uint8_t> file_list; // Info and Recv with the files
    std::vector<std::uint8_t> flags;     // Ok and Recv: no contents known
    std::size_t uploads = 0;             // one header, body and recheck per file
    std::vector<std::uint8_t> info;      // Recv with the new change
};

// The list message of a sync of `files`.
std::vector<std::uint8_t> sync_list(const std::vector<RecordedFile>& files);
// Writes every file's header message and compressed body to `stream`, and
// the first file's plain zstd form to `zst` when it is given.
void write_sync_stream(const std::vector<fs::path>& sources, const fs::path& stream,
                       const fs::path& zst = {});
SubmitRecording record_submit(const std::vector<RecordedFile>& files);

// The arc path of a file at `relative` under the workspace root, and its
// local path as the client's mapping puts it.
RecordedFile recorded_file(const fs::path& root, const std::string& relative, std::int64_t size);

class ReplayServer {
  public:
    // Serves the workspace "bench" at `root`, mapped whole onto the arc.
    explicit ReplayServer(const fs::path& root);
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;
    ~ReplayServer();

    [[nodiscard]] std::string address() const;
    void play(SyncRecording recording);
    void play(SubmitRecording recording);
    // The first thing that went wrong on the server's side, or "".
    [[nodiscard]] std::string error() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace hvbench
