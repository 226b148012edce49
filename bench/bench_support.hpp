#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// What the transfer benchmarks share: text-like data, scratch folders, and
// standard tools (and the client program) run as child processes whose wall
// time and peak memory are taken.
namespace hvbench {

namespace fs = std::filesystem;

// A folder under `parent` removed with everything in it at the end.
class ScratchDir {
  public:
    explicit ScratchDir(const fs::path& parent, const std::string& name);
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    [[nodiscard]] const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Lines of words from a fixed vocabulary, like prose or source text: zstd at
// level 1 packs it to roughly a third, as it does real text.
class TextPool {
  public:
    explicit TextPool(std::size_t size, std::uint64_t seed = 1);
    [[nodiscard]] std::span<const char> bytes() const { return m_text; }
    // `size` bytes starting at `offset` (wrapping around the pool).
    [[nodiscard]] std::string slice(std::size_t offset, std::size_t size) const;

  private:
    std::vector<char> m_text;
};

// Writes `size` bytes of the pool's text, each pool-length stretch starting
// at another offset.
void write_text_file(const fs::path& path, const TextPool& pool, std::uint64_t size);

// `count` files of `size` bytes in folders of 100 under root/tree; returns
// their paths relative to root.
std::vector<std::string> write_tree(const fs::path& root, const TextPool& pool, std::size_t count,
                                    std::size_t size);

struct ChildRun {
    double seconds = 0;
    bool ok = false;
    std::string output; // standard output, when captured
};

// Runs a program with standard output sent to `out` ("" captures it in
// ChildRun::output) and standard error kept.
ChildRun run(const std::vector<std::string>& argv, const std::string& out = "/dev/null");

// The smallest of `count` timings of `f`, which returns seconds.
template <class F> double best_of(int count, F&& f) {
    double best = 0;
    for (int i = 0; i < count; ++i) {
        const double t = f();
        if (i == 0 || t < best) best = t;
    }
    return best;
}

// Empties the page cache's dirty pages, so that one timing does not pay for
// the writes of the one before.
void flush_disk();

// Wall-clock seconds of `f`.
template <class F> double seconds_of(F&& f);

} // namespace hvbench

#include <chrono>

template <class F> double hvbench::seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
