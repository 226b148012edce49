// What a user waits for in a transfer, each beside the standard tools doing
// the same work on the same text-like data in the same run: the file hashes,
// the upload encoder, the download decoder, and whole syncs and submits run by
// the client program against a server that replays recorded replies.
//
// Every benchmark reports `ratio` (the client's time over the tools' time),
// `client_s`, `tools_s` and, for the client program, `peak_MiB`.
//
// Environment: HV_BENCH_TMPFS (default /dev/shm) and HV_BENCH_DISK (default
// /var/tmp) hold the data and workspaces; HV_BENCH_BIG sets the large file's
// size in MiB (default 1024); HV_BENCH_REPEAT the timings per figure, of which
// the best counts (default 3); HV_BENCH_CLIENT the client program (default
// hv_bench_client beside this program); HV_BENCH_BASELINE another build of it,
// the code a change started from, run in turn with the client for the whole
// commands and reported beside it (`baseline_s`, `baseline_ratio`,
// `baseline_peak_MiB`), so that before and after meet the same machine in the
// same run.
#include "bench/bench_support.hpp"
#include "bench/replay_server.hpp"
#include "hvclib/src/download.hpp"
#include "hvclib/src/zstd_stream.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace hvbench {

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

struct Settings {
    fs::path tmpfs = env_or("HV_BENCH_TMPFS", "/dev/shm");
    fs::path disk = env_or("HV_BENCH_DISK", "/var/tmp");
    std::uint64_t big = std::stoull(env_or("HV_BENCH_BIG", "1024")) << 20;
    int repeat = std::stoi(env_or("HV_BENCH_REPEAT", "3"));
    std::string client = env_or(
        "HV_BENCH_CLIENT", (fs::read_symlink("/proc/self/exe").parent_path() / "hv_bench_client").string());
    std::string baseline = env_or("HV_BENCH_BASELINE", "");
};

const Settings& settings() {
    static const Settings s;
    return s;
}

// The data every benchmark shares, made once on the memory file system.
class Data {
  public:
    static Data& get() {
        static Data data;
        return data;
    }

    [[nodiscard]] const fs::path& dir() const { return m_dir.path(); }

    // The large text file, its zstd level-1 form and its recorded sync stream.
    const fs::path& big() {
        if (m_big.empty()) {
            m_big = dir() / "big" / "big.txt";
            fs::create_directories(m_big.parent_path());
            write_text_file(m_big, m_pool, settings().big);
            m_big_zst = dir() / "big.zst";
            m_big_stream = dir() / "big.stream";
            write_sync_stream({m_big}, m_big_stream, m_big_zst);
        }
        return m_big;
    }
    const fs::path& big_zst() { return big(), m_big_zst; }
    const fs::path& big_stream() { return big(), m_big_stream; }

    struct Tree {
        fs::path root;                  // holds tree/...
        std::vector<std::string> names; // relative to root
        fs::path tar;
        fs::path stream;
        std::size_t size = 0;
    };
    // `count` files of `size` bytes, a tar of them and their sync stream.
    const Tree& tree(std::size_t count, std::size_t size) {
        auto& t = m_trees[{count, size}];
        if (t.root.empty()) {
            const std::string name = "tree" + std::to_string(count);
            t.root = dir() / name;
            t.size = size;
            t.names = write_tree(t.root, m_pool, count, size);
            t.tar = dir() / (name + ".tar");
            if (!run({"tar", "-cf", t.tar.string(), "-C", t.root.string(), "tree"}).ok)
                throw std::runtime_error("tar failed");
            std::vector<fs::path> sources;
            for (const std::string& n : t.names)
                sources.push_back(t.root / n);
            t.stream = dir() / (name + ".stream");
            write_sync_stream(sources, t.stream);
        }
        return t;
    }

  private:
    Data() : m_dir(settings().tmpfs, "hv-bench-data"), m_pool(std::size_t{16} << 20) {}

    ScratchDir m_dir;
    TextPool m_pool;
    fs::path m_big;
    fs::path m_big_zst;
    fs::path m_big_stream;
    std::map<std::pair<std::size_t, std::size_t>, Tree> m_trees;
};

// Seconds of a standard tool, output to `out`; throws when it fails.
double tool(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    const ChildRun r = run(argv, out);
    if (!r.ok) throw std::runtime_error(argv[0] + " failed");
    return r.seconds;
}

double b3sum(const fs::path& file) {
    return tool({"b3sum", "--num-threads", "1", "--no-mmap", file.string()});
}

struct ClientRun {
    double seconds = 0;
    std::int64_t peak_rss_kib = 0;
};

double mib_of(std::int64_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

void report(benchmark::State& state, double client, double tools, std::int64_t peak_kib = 0,
            double flushed_tools = 0, const std::optional<ClientRun>& baseline = std::nullopt) {
    state.SetIterationTime(client);
    state.counters["client_s"] = client;
    state.counters["tools_s"] = tools;
    state.counters["ratio"] = client / tools;
    if (peak_kib > 0) state.counters["peak_MiB"] = mib_of(peak_kib);
    if (baseline) {
        state.counters["baseline_s"] = baseline->seconds;
        state.counters["baseline_ratio"] = baseline->seconds / tools;
        state.counters["baseline_peak_MiB"] = mib_of(baseline->peak_rss_kib);
    }
    // The client flushes what it wrote before it reports success; the tools
    // do not. Their time with the same flush tells how much of a miss on disk
    // is the disk's.
    if (flushed_tools > 0) {
        state.counters["flushed_tools_s"] = flushed_tools;
        state.counters["flushed_ratio"] = client / flushed_tools;
    }
}

// Seconds to flush the file system that holds `path` (what the client does
// once at the end of a command).
double flush_of(const fs::path& path) {
    return tool({"sync", "-f", path.string()});
}

// Runs `body` once per benchmark iteration, turning a thrown failure into a
// skipped benchmark.
void guarded(benchmark::State& state, const std::function<void()>& body) {
    for (auto _ : state) {
        try {
            body();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

// A received stream replayed from a file mapped into memory.
class MappedStream final : public hvlib::platform::ByteStream {
  public:
    explicit MappedStream(const fs::path& path) : m_size(fs::file_size(path)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path.string());
        void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
        m_bytes = static_cast<const std::uint8_t*>(map);
    }
    MappedStream(const MappedStream&) = delete;
    MappedStream& operator=(const MappedStream&) = delete;
    ~MappedStream() override { ::munmap(const_cast<std::uint8_t*>(m_bytes), m_size); }

    hvlib::Result<void> read_exact(std::span<std::uint8_t> buffer) override {
        if (m_size - m_at < buffer.size()) return hvlib::fail(std::string(hvlib::platform::fill_failed_text));
        std::memcpy(buffer.data(), m_bytes + m_at, buffer.size());
        m_at += buffer.size();
        return {};
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t>) override { return {}; }
    void rewind() { m_at = 0; }

  private:
    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
};

// A peer that takes every byte and answers nothing.
class NullStream final : public hvlib::platform::ByteStream {
  public:
    hvlib::Result<void> read_exact(std::span<std::uint8_t>) override {
        return hvlib::fail(std::string(hvlib::platform::fill_failed_text));
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t>) override { return {}; }
};

template <class T> T must(hvlib::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().detail);
    return std::move(*result);
}
void must(hvlib::Result<void> result) {
    if (!result) throw std::runtime_error(result.error().detail);
}

// ---- the large file, in process ----

void BM_ContentHash(benchmark::State& state) {
    guarded(state, [&] {
        const fs::path& big = Data::get().big();
        const int n = settings().repeat;
        const double client =
            best_of(n, [&] { return seconds_of([&] { must(hvlib::hash::content_hash(big)); }); });
        const double tools = best_of(n, [&] { return tool({"openssl", "dgst", "-sha512", big.string()}); });
        report(state, client, tools);
    });
}

void BM_CheckHash(benchmark::State& state) {
    guarded(state, [&] {
        const fs::path& big = Data::get().big();
        const int n = settings().repeat;
        const double client =
            best_of(n, [&] { return seconds_of([&] { must(hvlib::hash::file_check_hash(big)); }); });
        const double tools = best_of(n, [&] { return b3sum(big); });
        report(state, client, tools);
    });
}

void BM_UploadEncode(benchmark::State& state) {
    guarded(state, [&] {
        Data& data = Data::get();
        const fs::path& big = data.big();
        const int n = settings().repeat;
        const double client = best_of(n, [&] {
            return seconds_of([&] {
                auto reader = must(hvclib::zstd::CompressingFileReader::open(big.string()));
                NullStream peer;
                must(hvlib::network::send_file(peer, reader, hvlib::network::file_mark));
            });
        });
        const fs::path packed = data.dir() / "encoded.zst";
        const double tools =
            best_of(n,
                    [&] {
                        return tool({"zstd", "-1", "-q", "-c", big.string()}, packed.string());
                    }) +
            best_of(n, [&] { return b3sum(packed); });
        fs::remove(packed);
        report(state, client, tools);
    });
}

void BM_DownloadDecode(benchmark::State& state) {
    guarded(state, [&] {
        Data& data = Data::get();
        const int n = settings().repeat;
        MappedStream stream(data.big_stream());
        const fs::path target = data.dir() / "decoded.txt";
        const double client = best_of(n, [&] {
            stream.rewind();
            fs::remove(target);
            return seconds_of([&] {
                auto batch = must(hvclib::download::Batch::create());
                must(hvlib::network::recv_msg(stream));
                auto download = must(hvclib::download::Download::begin(target.string(), batch));
                must(download.receive(stream, batch));
                must(download.make_readonly());
                must(download.install());
                must(batch.flush());
            });
        });
        fs::remove(target);
        const fs::path out = data.dir() / "decoded-by-zstd.txt";
        const double tools =
            best_of(n,
                    [&] {
                        return tool({"zstd", "-d", "-q", "-c", data.big_zst().string()}, out.string());
                    }) +
            best_of(n, [&] { return b3sum(data.big_zst()); });
        fs::remove(out);
        report(state, client, tools);
    });
}

// ---- whole commands, run by the client program ----

// One run of a client program after `prepare`, its time and its peak memory
// folded into `best` (the best time, the highest peak).
void client_run(const std::vector<std::string>& argv, const std::function<void()>& prepare,
                const ReplayServer& server, bool first, ClientRun& best) {
    prepare();
    const ChildRun r = run(argv, "");
    if (!r.ok)
        throw std::runtime_error("client failed" + (server.error().empty() ? "" : ": " + server.error()));
    if (first || r.seconds < best.seconds) best.seconds = r.seconds;
    // The program reports its own peak: the rusage of a spawned child
    // also counts the image it was spawned from.
    std::int64_t files = 0;
    std::int64_t peak = 0;
    if (std::sscanf(r.output.c_str(), "%ld %ld", &files, &peak) != 2)
        throw std::runtime_error("client said: " + r.output);
    best.peak_rss_kib = std::max(best.peak_rss_kib, peak);
}

struct ClientRuns {
    ClientRun client;
    std::optional<ClientRun> baseline;
};

// Runs the client program `repeat` times after `prepare`, and the baseline
// program as often, each run of it after one of the client's.
ClientRuns client_runs(const std::vector<std::string>& argv, const std::function<void()>& prepare, int repeat,
                       const ReplayServer& server) {
    ClientRuns runs;
    std::vector<std::string> baseline = argv;
    if (!settings().baseline.empty()) {
        baseline[0] = settings().baseline;
        runs.baseline.emplace();
    }
    for (int i = 0; i < repeat; ++i) {
        client_run(argv, prepare, server, i == 0, runs.client);
        if (runs.baseline) client_run(baseline, prepare, server, i == 0, *runs.baseline);
    }
    return runs;
}

enum class Place { Memory, Disk };

const fs::path& base_of(Place place) {
    return place == Place::Memory ? settings().tmpfs : settings().disk;
}

void sync_large(benchmark::State& state, Place place) {
    guarded(state, [&] {
        Data& data = Data::get();
        const int n = settings().repeat;
        ScratchDir ws(base_of(place), "hv-bench-ws");
        const fs::path root = ws.path() / "ws";
        const auto file =
            recorded_file(root, "big.txt", static_cast<std::int64_t>(fs::file_size(data.big())));
        ReplayServer server(root);
        server.play(SyncRecording{sync_list({file}), data.big_stream()});
        const ClientRuns runs = client_runs(
            {settings().client, "sync", server.address(), "bench", "//big.txt"},
            [&] {
                fs::remove_all(root);
                flush_disk();
            },
            n, server);
        const fs::path out = ws.path() / "decoded-by-zstd.txt";
        double flush = 0;
        const double decode = best_of(n, [&] {
            fs::remove(out);
            flush_disk();
            const double t = tool({"zstd", "-d", "-q", "-c", data.big_zst().string()}, out.string());
            flush = flush_of(out);
            return t;
        });
        const double tools = decode + best_of(n, [&] { return b3sum(data.big_zst()); });
        report(state, runs.client.seconds, tools, runs.client.peak_rss_kib,
               place == Place::Disk ? tools + flush : 0, runs.baseline);
    });
}

void sync_tree(benchmark::State& state, Place place, std::size_t count, int repeat) {
    guarded(state, [&] {
        const Data::Tree& tree = Data::get().tree(count, 4096);
        ScratchDir ws(base_of(place), "hv-bench-ws");
        const fs::path root = ws.path() / "ws";
        std::vector<RecordedFile> files;
        files.reserve(tree.names.size());
        for (const std::string& name : tree.names)
            files.push_back(recorded_file(root, name, static_cast<std::int64_t>(tree.size)));
        ReplayServer server(root);
        server.play(SyncRecording{sync_list(files), tree.stream});
        files.clear();
        const ClientRuns runs = client_runs(
            {settings().client, "sync", server.address(), "bench", "//tree/"},
            [&] {
                fs::remove_all(root);
                flush_disk();
            },
            repeat, server);
        const fs::path out = ws.path() / "by-tar";
        double flush = 0;
        const double tools = best_of(repeat, [&] {
            fs::remove_all(out);
            fs::create_directories(out);
            flush_disk();
            const double t = tool({"tar", "-xf", tree.tar.string(), "-C", out.string()});
            flush = flush_of(out);
            return t;
        });
        report(state, runs.client.seconds, tools, runs.client.peak_rss_kib,
               place == Place::Disk ? tools + flush : 0, runs.baseline);
    });
}

// A submit makes its files read-only; each run starts from files open for
// edit, as a submit does.
void writable_again(const fs::path& path) {
    tool({"chmod", "-R", "u+w", path.string()});
}

// The tools' share of a submit of `file`: the content hash, the check hash
// before and after the upload, and the compressed upload with its check text.
double submit_floor(const fs::path& file, const fs::path& scratch, int n) {
    const fs::path packed = scratch / "submit-floor.zst";
    const double sha = best_of(n, [&] { return tool({"openssl", "dgst", "-sha512", file.string()}); });
    const double check = best_of(n, [&] { return b3sum(file); });
    const double encode = best_of(n, [&] {
        return tool({"zstd", "-1", "-q", "-c", file.string()}, packed.string());
    });
    const double packed_check = best_of(n, [&] { return b3sum(packed); });
    fs::remove(packed);
    return sha + 2 * check + encode + packed_check;
}

void BM_SubmitLarge(benchmark::State& state) {
    guarded(state, [&] {
        Data& data = Data::get();
        const int n = settings().repeat;
        const fs::path& big = data.big();
        const fs::path root = big.parent_path();
        ReplayServer server(root);
        server.play(
            record_submit({recorded_file(root, "big.txt", static_cast<std::int64_t>(fs::file_size(big)))}));
        const ClientRuns runs = client_runs(
            {settings().client, "submit", server.address(), "bench", "//big.txt"},
            [&] { writable_again(big); }, n, server);
        report(state, runs.client.seconds, submit_floor(big, data.dir(), n), runs.client.peak_rss_kib, 0,
               runs.baseline);
    });
}

void submit_tree(benchmark::State& state, std::size_t count, int repeat) {
    guarded(state, [&] {
        Data& data = Data::get();
        const Data::Tree& tree = data.tree(count, 4096);
        std::vector<RecordedFile> files;
        for (const std::string& name : tree.names)
            files.push_back(recorded_file(tree.root, name, static_cast<std::int64_t>(tree.size)));
        ReplayServer server(tree.root);
        server.play(record_submit(files));
        files.clear();
        const ClientRuns runs = client_runs(
            {settings().client, "submit", server.address(), "bench", "//tree/"},
            [&] { writable_again(tree.root / "tree"); }, repeat, server);
        // The same bytes read from the same tree, then hashed and packed as one.
        const fs::path tar = data.dir() / "submit-floor.tar";
        const double read = best_of(repeat, [&] {
            return tool({"tar", "-cf", tar.string(), "-C", tree.root.string(), "tree"});
        });
        const double tools = read + submit_floor(tar, data.dir(), repeat);
        fs::remove(tar);
        report(state, runs.client.seconds, tools, runs.client.peak_rss_kib, 0, runs.baseline);
    });
}

void BM_SyncLarge(benchmark::State& state) {
    sync_large(state, static_cast<Place>(state.range(0)));
}
void BM_SyncSmallFiles(benchmark::State& state) {
    sync_tree(state, static_cast<Place>(state.range(0)), static_cast<std::size_t>(state.range(1)),
              state.range(1) > 10000 ? 1 : settings().repeat);
}
void BM_SubmitSmallFiles(benchmark::State& state) {
    submit_tree(state, static_cast<std::size_t>(state.range(0)),
                state.range(0) > 10000 ? 1 : settings().repeat);
}

} // namespace

BENCHMARK(BM_ContentHash)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHash)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadEncode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// 0: on the memory file system, 1: on disk.
BENCHMARK(BM_SyncLarge)
    ->ArgName("disk")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncSmallFiles)
    ->ArgNames({"disk", "files"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({0, 100000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubmitLarge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubmitSmallFiles)
    ->ArgName("files")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace hvbench

BENCHMARK_MAIN();
