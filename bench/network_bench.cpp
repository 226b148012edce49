// Throughput of the wire framing over loopback TCP and of the file hashes.
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/tcp.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace network = hvlib::network;
using hvlib::platform::TcpListener;
using hvlib::platform::TcpStream;

// Setup steps go through this, so a failed bind, connect or open throws instead of running on with
// nothing.
template <class T> T must(hvlib::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().detail);
    return std::move(*result);
}

// Fixed seed 42, so every run sends and hashes the same bytes. Each 64-bit draw fills 8 bytes, low
// byte first; a tail of size % 8 bytes stays zero (size 12 leaves bytes 8–11 zero), which no size
// used here has.
std::vector<std::uint8_t> random_bytes(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const auto v = gen();
        for (int k = 0; k < 8; ++k)
            out[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    return out;
}

// Drops what it is given.
class NullWriter final : public network::ChunkWriter {
  public:
    // Accepts and discards every chunk, so the receiving side costs only the framing.
    hvlib::Result<void> write(std::span<const std::uint8_t>) override { return {}; }
    hvlib::Result<void> flush() override { return {}; }
};

// A temporary folder for one benchmark, removed with its files when it goes out of scope; removal
// errors are ignored.
class BenchDir {
  public:
    BenchDir() {
        std::string tmpl = (fs::temp_directory_path() / "hv-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Returns the path so callers can write and name the file in one expression.
fs::path write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// A loopback connection whose far end receives file bodies and answers each
// with a one-byte message, so that an iteration ends when the body has landed.
class BodySink {
  public:
    // Connect can complete before accept is called because the listener already queues the
    // connection, so one thread can set up both ends.
    BodySink() {
        auto listener = must(TcpListener::bind());
        m_sender = must(TcpStream::connect(listener.address()));
        auto receiver = must(listener.accept());
        // The receiving stream is moved into the thread; its loop ends when recv_file or the reply
        // fails.
        m_thread = std::thread([stream = std::move(receiver)]() mutable {
            NullWriter writer;
            while (network::recv_file(stream, writer, network::file_mark))
                if (!network::send_bytes(stream, "k")) break;
        });
    }
    // Shutting the sender down makes the receiver's recv_file fail, ending its loop; without it
    // the join would wait forever.
    ~BodySink() {
        (void)m_sender->shutdown(hvlib::platform::Shutdown::Both);
        m_thread.join();
    }
    TcpStream& sender() { return *m_sender; }

  private:
    std::optional<TcpStream> m_sender;
    std::thread m_thread;
};

// Waiting for the one-byte reply makes each iteration cover the body's arrival, not just its copy
// into the socket buffer. Run for 64 KiB, 1 MiB and 16 MiB bodies.
void BM_FileBodyOverLoopback(benchmark::State& state) {
    const auto body = random_bytes(static_cast<std::size_t>(state.range(0)));
    BodySink sink;
    for (auto _ : state) {
        // A fresh reader per iteration starts again at the body's first byte.
        network::MemoryChunkReader reader(body);
        if (!network::send_file(sink.sender(), reader, network::file_mark))
            state.SkipWithError("send_file failed");
        if (!network::recv_bytes(sink.sender())) state.SkipWithError("no acknowledgement");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FileBodyOverLoopback)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

// A 16 MiB file read from disk on one side and written to disk on the other over loopback.
void BM_FileBodyDiskToDisk(benchmark::State& state) {
    BenchDir dir;
    const auto source =
        write_file(dir.path() / "source", random_bytes(static_cast<std::size_t>(state.range(0))));
    const auto target = dir.path() / "target";
    auto listener = must(TcpListener::bind());
    auto client = must(TcpStream::connect(listener.address()));
    auto server = must(listener.accept());
    for (auto _ : state) {
        // Sending runs on its own thread because sender and receiver must make progress together,
        // or a large body would fill the socket buffers and stall.
        std::thread sender([&] {
            auto reader = must(network::FileChunkReader::open(source));
            if (!network::send_file(client, reader, network::file_mark))
                throw std::runtime_error("send_file failed");
        });
        auto writer = must(network::FileChunkWriter::create(target));
        if (!network::recv_file(server, writer, network::file_mark)) state.SkipWithError("recv_file failed");
        // Closing the target is inside the timed loop, so the cost of finishing its write counts.
        if (!writer.close()) state.SkipWithError("close failed");
        sender.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FileBodyDiskToDisk)->Arg(16 << 20)->UseRealTime();

// Time for a message to go to an echo thread and come back, for 200 bytes and 64 KiB.
void BM_MessageRoundTrip(benchmark::State& state) {
    const auto message = random_bytes(static_cast<std::size_t>(state.range(0)));
    auto listener = must(TcpListener::bind());
    auto client = must(TcpStream::connect(listener.address()));
    auto server = must(listener.accept());
    std::thread echo([&] {
        for (;;) {
            auto got = network::recv_bytes(server);
            if (!got || !network::send_bytes(server, *got)) break;
        }
    });
    for (auto _ : state) {
        if (!network::send_bytes(client, message)) state.SkipWithError("send_bytes failed");
        auto back = network::recv_bytes(client);
        if (!back) state.SkipWithError("recv_bytes failed");
        benchmark::DoNotOptimize(back);
    }
    (void)client.shutdown(hvlib::platform::Shutdown::Both);
    echo.join();
    // Counted twice because every byte crosses the connection both ways.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_MessageRoundTrip)->Arg(200)->Arg(64 << 10)->UseRealTime();

// The 64 MiB file is written once before the loop, so only the hashing of it is timed.
template <class Hash> void hash_file(benchmark::State& state, Hash hash) {
    BenchDir dir;
    const auto file = write_file(dir.path() / "file", random_bytes(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto text = hash(file);
        if (!text) state.SkipWithError(text.error().detail.c_str());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ContentHash(benchmark::State& state) {
    hash_file(state, hvlib::hash::content_hash);
}
BENCHMARK(BM_ContentHash)->Arg(64 << 20);

void BM_FileCheckHash(benchmark::State& state) {
    hash_file(state, hvlib::hash::file_check_hash);
}
BENCHMARK(BM_FileCheckHash)->Arg(64 << 20);

} // namespace
