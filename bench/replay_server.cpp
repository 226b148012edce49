/*
 * Answers a transfer client with bytes recorded in advance, so the benchmarks time the client
 * without a real server's work. recorded_file places depot paths in the workspace; sync_list,
 * write_sync_stream and record_submit build the byte sequences of a sync or submit reply, and play
 * hands them to the server. Its thread serves one connection at a time: it takes the command code
 * from the first transfer, writes the recorded replies where the client expects them and reads the
 * client's transfers only for their frame layout. play and error share a mutex with that thread,
 * which keeps the first error.
 */
#include "bench/replay_server.hpp"

#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "testsupport/content.hpp"
#include "testsupport/socket.hpp"
#include "testsupport/stream_codec.hpp"
#include "testsupport/test_server.hpp"
#include "testsupport/wire.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvbench {

namespace {

using hvtest::wire::Flag;
using Bytes = std::vector<std::uint8_t>;

// Compared with byte 1 of the first request's payload; only these three are answered.
constexpr std::uint8_t get_workspace_code = 0x31;
constexpr std::uint8_t submit_code = 0x25;
constexpr std::uint8_t sync_code = 0x26;

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A flag and text wrapped in an envelope and framed as one message transfer.
Bytes message(Flag flag, const std::string& detail) {
    return hvtest::wire::encode_transfer(hvtest::wire::encode_envelope(flag, detail),
                                         hvtest::wire::kMessageMark);
}

// Streams a file through zstd level 1 and the framing into `out`, and its
// plain compressed form into `zst` when open.
void append_body(std::ofstream& out, const fs::path& source, std::ofstream* zst) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + source.string());
    // The compressor is told the file's size before any data goes in.
    hvtest::content::StreamCompressor compressor(fs::file_size(source));
    hvtest::wire::TransferEncoder encoder(hvtest::wire::kFileMark);
    Bytes frames;
    // Each compressed piece goes first to the plain copy, then through the encoder into `frames`.
    const auto take = [&](std::span<const std::uint8_t> packed) {
        if (zst != nullptr)
            zst->write(reinterpret_cast<const char*>(packed.data()),
                       static_cast<std::streamsize>(packed.size()));
        encoder.add(packed, frames);
    };
    std::vector<char> buffer(std::size_t{1} << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        compressor.add(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), n), take);
        // Frames are written and cleared after each 1 MiB read, so memory stays bounded by one
        // read's worth rather than the whole file.
        out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
        frames.clear();
    }
    // The compressor's last output must reach the encoder before encoder.finish, so the closing
    // frames come after every compressed byte.
    compressor.finish(take);
    encoder.finish(frames);
    out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
}

// Reads the client's transfers through a large buffer, checking nothing but
// the frame layout.
class FrameReader {
  public:
    // Bytes between m_begin and m_end have been received but not yet taken.
    explicit FrameReader(int fd) : m_fd(fd), m_buffer(std::size_t{1} << 18) {}

    // One whole transfer; its payload when `keep`.
    Bytes transfer(bool keep) {
        Bytes payload;
        for (;;) {
            // Each frame is a 10-byte header: byte 1 equal to 1 marks the last frame, bytes 2–9 a
            // big-endian length (00…01 00 gives 256). The last frame has 8 more bytes than its
            // length says, read here and never kept.
            const std::uint8_t* header = take(10);
            const bool is_end = header[1] == 1;
            std::uint64_t length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | header[i];
            if (is_end) length += 8;
            // Long frames are taken in pieces of at most the buffer's size, which take() needs.
            while (length > 0) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(length, m_buffer.size()));
                const std::uint8_t* bytes = take(n);
                if (keep && !is_end) payload.insert(payload.end(), bytes, bytes + n);
                length -= n;
            }
            if (is_end) return payload;
        }
    }

    // Everything until the client closes.
    void drain() {
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
        }
    }

  private:
    // Moves unread bytes to the front, then receives until n are held. The pointer returned is
    // valid only until the next call, which may move the buffer's contents. An n larger than the
    // buffer leaves no room to receive into, so recv returns 0 and this throws.
    const std::uint8_t* take(std::size_t n) {
        if (m_end - m_begin < n) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
            while (m_end < n) {
                const ssize_t got = ::recv(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) throw std::runtime_error("the client closed the connection early");
                m_end += static_cast<std::size_t>(got);
            }
        }
        const std::uint8_t* at = m_buffer.data() + m_begin;
        m_begin += n;
        return at;
    }

    int m_fd;
    Bytes m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

void write_bytes(int fd, const Bytes& bytes) {
    if (auto r = hvtest::write_all(fd, bytes); !r) throw std::runtime_error(r.error().detail);
}

void send_file(int fd, const fs::path& path) {
    // sendfile advances `offset` itself; the loop repeats until partial sends add up to the whole
    // file.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot open " + path.string());
    off_t offset = 0;
    const auto size = static_cast<off_t>(fs::file_size(path));
    while (offset < size) {
        const ssize_t n = ::sendfile(fd, in, &offset, static_cast<std::size_t>(size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(in);
            throw std::runtime_error("sendfile failed: " + std::string(std::strerror(errno)));
        }
    }
    ::close(in);
}

// "/tmp/ws" becomes "/tmp/ws/"; a root already ending in '/' is left alone.
std::string root_text(const fs::path& root) {
    std::string text = root.string();
    if (!text.ends_with('/')) text += '/';
    return text;
}

// Used both for placing recorded files and for the workspace reply, so the client and the
// recordings agree on root and mapping.
hvlib::proto::WorkspaceItem workspace_item(const fs::path& root) {
    hvlib::proto::WorkspaceItem item;
    item.id = 1;
    item.name = "bench";
    item.root = root_text(root);
    item.mapping = std::string(hvtest::kDefaultMapping);
    item.user = "bench";
    item.host = "bench";
    return item;
}

} // namespace

// Relative path "depot/a.txt" becomes "//depot/a.txt" and is placed through the default mapping;
// anything not inside the workspace throws.
RecordedFile recorded_file(const fs::path& root, const std::string& relative, std::int64_t size) {
    const std::string arc = "//" + relative;
    const auto bounds = hvclib::bounds::WorkspaceBounds::make(workspace_item(root)).value();
    auto placement = bounds.place(arc, hvclib::bounds::Reach::Name);
    if (placement.outcome != hvclib::bounds::WorkspaceBounds::Outcome::Inside)
        throw std::runtime_error(arc + " is not mapped into " + root.string());
    return RecordedFile{arc, placement.local_path, size};
}

// Ids run from 1 in the order of `files`, the same ids write_sync_stream puts before each body.
Bytes sync_list(const std::vector<RecordedFile>& files) {
    std::vector<hvtest::content::SyncEntry> entries;
    entries.reserve(files.size());
    // A content identity's length, so that the list is as large as a real one.
    const std::string hash(144, 'c');
    for (std::size_t i = 0; i < files.size(); ++i) {
        hvtest::content::SyncEntry e;
        e.file_id = static_cast<std::int64_t>(i) + 1;
        e.arc_file = files[i].arc;
        e.cli_file = files[i].local;
        e.version = 1;
        e.size = std::optional<std::int64_t>(files[i].size);
        e.hash = std::optional<std::string>(hash);
        entries.push_back(std::move(e));
    }
    return message(Flag::Recv, hvtest::content::base64_encode(hvtest::content::encode_sync_list(entries)));
}

// For each file a message with its 1-based id, then its framed compressed body. Only the first
// file's compressed bytes go to `zst`, and only when that path is non-empty.
void write_sync_stream(const std::vector<fs::path>& sources, const fs::path& stream, const fs::path& zst) {
    std::ofstream out(stream, std::ios::binary | std::ios::trunc);
    std::optional<std::ofstream> plain;
    if (!zst.empty()) plain.emplace(zst, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Bytes header = message(Flag::Recv, std::to_string(i + 1));
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        append_body(out, sources[i], plain && i == 0 ? &*plain : nullptr);
    }
    if (!out) throw std::runtime_error("failed to write " + stream.string());
}

// file_list names every path and asks for each by id; flags marks none as already known, so the
// client uploads every file; info is the closing answer, naming change 1.
SubmitRecording record_submit(const std::vector<RecordedFile>& files) {
    nlohmann::json arcs = nlohmann::json::array();
    nlohmann::json wanted = nlohmann::json::array();
    nlohmann::json known = nlohmann::json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        arcs.push_back(files[i].arc);
        wanted.push_back({{"id", static_cast<std::int64_t>(i) + 1}, {"file", files[i].arc}});
        known.push_back(false);
    }
    SubmitRecording recording;
    recording.file_list = message(Flag::Info, arcs.dump());
    append(recording.file_list, message(Flag::Recv, wanted.dump()));
    recording.flags = message(Flag::Ok, "hash checked");
    append(recording.flags, message(Flag::Recv, known.dump()));
    recording.uploads = files.size();
    nlohmann::ordered_json info;
    info["change"] = 1;
    info["op"] = "submit";
    info["path_list"] = arcs;
    recording.info = message(Flag::Recv, info.dump());
    return recording;
}

// Reached by the serving thread through a raw pointer; owning it through a unique_ptr keeps its
// address fixed.
struct ReplayServer::State {
    std::optional<hvlib::platform::TcpListener> listener;
    Bytes workspace_reply;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::optional<SyncRecording> sync;
    std::optional<SubmitRecording> submit;
    std::string error;

    void serve(int fd) {
        FrameReader reader(fd);
        const Bytes request = reader.transfer(true);
        if (request.size() < 2) throw std::runtime_error("short request");
        const std::uint8_t code = request[1];
        if (code == get_workspace_code) {
            write_bytes(fd, workspace_reply);
            reader.drain();
            return;
        }
        std::unique_lock lock(mutex);
        if (code == sync_code && sync) {
            // The recording is copied and the lock dropped, so play can replace it while this
            // reply is still going out.
            const SyncRecording recording = *sync;
            lock.unlock();
            write_bytes(fd, recording.list);
            reader.transfer(false); // the changed flags
            // The modification-time reports come while the bodies go out.
            std::thread reports([&] { reader.drain(); });
            try {
                send_file(fd, recording.stream);
            } catch (...) {
                ::shutdown(fd, SHUT_RDWR);
                reports.join();
                throw;
            }
            reports.join();
            return;
        }
        if (code == submit_code && submit) {
            const SubmitRecording recording = *submit;
            lock.unlock();
            write_bytes(fd, recording.file_list);
            reader.transfer(false); // the content identities
            write_bytes(fd, recording.flags);
            // Three client transfers per uploaded file, read and discarded before the final
            // answer.
            for (std::size_t i = 0; i < recording.uploads * 3; ++i)
                reader.transfer(false);
            write_bytes(fd, recording.info);
            reader.drain();
            return;
        }
        // An unknown code, or one with no recording played, becomes the noted error.
        throw std::runtime_error("no recording for command " + std::to_string(code));
    }

    void note(const std::string& text) {
        std::lock_guard lock(mutex);
        // Only the first error is kept; later ones are dropped.
        if (error.empty()) error = text;
    }
};

ReplayServer::ReplayServer(const fs::path& root) : m_state(std::make_unique<State>()) {
    // Port 0 on loopback lets the system choose a free port, which address() reports.
    auto listener = hvlib::platform::TcpListener::bind("127.0.0.1:0");
    if (!listener) throw std::runtime_error(listener.error().detail);
    m_state->listener.emplace(std::move(*listener));
    const auto item = workspace_item(root);
    nlohmann::ordered_json j;
    j["id"] = item.id;
    j["name"] = item.name;
    j["root"] = item.root;
    j["mapping"] = item.mapping;
    j["description"] = item.description;
    j["lock"] = item.lock;
    j["user"] = item.user;
    j["host"] = item.host;
    j["time"] = item.time;
    m_state->workspace_reply = message(Flag::Ok, j.dump());
    // The 100 ms accept timeout bounds how long the stop flag goes unread; the destructor's join,
    // before m_state is freed, keeps the raw pointer valid.
    m_thread = std::thread([state = m_state.get()] {
        while (!state->stop) {
            auto connection = state->listener->accept(std::chrono::milliseconds(100));
            if (!connection) continue;
            try {
                state->serve(connection->native_handle());
            } catch (const std::exception& e) {
                state->note(e.what());
            }
        }
    });
}

ReplayServer::~ReplayServer() {
    m_state->stop = true;
    m_thread.join();
}

std::string ReplayServer::address() const {
    return m_state->listener->address();
}

// Replaces any earlier sync recording; the next sync connection uses this one.
void ReplayServer::play(SyncRecording recording) {
    std::lock_guard lock(m_state->mutex);
    m_state->sync = std::move(recording);
}

void ReplayServer::play(SubmitRecording recording) {
    std::lock_guard lock(m_state->mutex);
    m_state->submit = std::move(recording);
}

// Empty until some connection has failed.
std::string ReplayServer::error() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

} // namespace hvbench
