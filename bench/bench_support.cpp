/*
 * Builds the benchmarks' input data and runs their child processes. A seeded xorshift Random feeds
 * make_vocabulary, and TextPool strings those words into indented lines cut to an exact size;
 * slice, write_text_file and write_tree then cut files out of that one pool, so the same seed
 * always gives the same bytes. ScratchDir makes a uniquely named folder and removes it when
 * destroyed. run spawns a program, collects its standard output through a pipe or sends it to a
 * file, waits for it and times the whole span; flush_disk calls sync.
 */
#include "bench/bench_support.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawnp so the child inherits it.
extern char** environ;

namespace hvbench {

namespace {

// Xorshift generator: each next() xors the state with itself shifted left 13, right 7 and left 17.
// The multiply in the constructor spreads neighbouring seeds apart, and the +1 turns seed 0 into
// state 1 rather than zero, a state xorshift never leaves.
class Random {
  public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Result is in [0, n); n must not be zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

  private:
    std::uint64_t m_state;
};

// 3000 words of 1 to 4 syllables from the 24 below, one in ten with "_" and a number under 100
// appended; picking "ka" then "ment" gives "kament". Duplicate words are possible and harmless.
std::vector<std::string> make_vocabulary(Random& random) {
    static constexpr std::array<const char*, 24> syllables = {
        "ka",  "ro", "tion", "en", "st", "mar", "li",  "de", "qu", "ver", "an", "ix",
        "pre", "lo", "ment", "ab", "or", "th",  "sel", "un", "co", "ing", "ul", "er"};
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        const std::size_t parts = 1 + random.below(4);
        for (std::size_t p = 0; p < parts; ++p)
            word += syllables[random.below(syllables.size())];
        if (random.below(10) == 0) word += "_" + std::to_string(random.below(100));
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace

// mkdtemp rewrites the XXXXXX in the string's own buffer, which is why pattern.data() is passed
// and then kept as the path.
ScratchDir::ScratchDir(const fs::path& parent, const std::string& name) {
    fs::create_directories(parent);
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed in " + parent.string());
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    // Submitted files are read-only; the folder's own rights decide removal.
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ec);
}

// Each line is an indent of 0, 4, 8 or 12 spaces, 3 to 12 words joined by a space or (one time in
// six) an underscore, one of six endings and a newline. The loop overshoots by up to one line,
// which the reserve of 256 extra covers for typical lines, and resize then trims to exactly
// `size`.
TextPool::TextPool(std::size_t size, std::uint64_t seed) {
    Random random(seed);
    const std::vector<std::string> words = make_vocabulary(random);
    static constexpr std::array<const char*, 6> ends = {";", ",", ".", " {", ")", ""};
    m_text.reserve(size + 256);
    while (m_text.size() < size) {
        const std::size_t indent = 4 * random.below(4);
        m_text.insert(m_text.end(), indent, ' ');
        const std::size_t count = 3 + random.below(10);
        for (std::size_t w = 0; w < count; ++w) {
            // Skewed towards the first words, as word use is in real text.
            const std::size_t index = random.below(words.size()) * random.below(words.size()) / words.size();
            const std::string& word = words[index];
            m_text.insert(m_text.end(), word.begin(), word.end());
            if (w + 1 < count) m_text.push_back(random.below(6) == 0 ? '_' : ' ');
        }
        const char* end = ends[random.below(ends.size())];
        while (*end != '\0')
            m_text.push_back(*end++);
        m_text.push_back('\n');
    }
    m_text.resize(size);
}

// A pool of 10 bytes with offset 8 and size 5 takes bytes 8–9, wraps offset to 0 and takes bytes
// 0–2. The pool must be non-empty when size is above zero.
std::string TextPool::slice(std::size_t offset, std::size_t size) const {
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        offset %= m_text.size();
        const std::size_t n = std::min(size - out.size(), m_text.size() - offset);
        out.append(m_text.data() + offset, n);
        offset += n;
    }
    return out;
}

// Each stretch is at most one pool length, and its start moves by 7919 modulo the pool size, the
// first one starting at 7919 % size rather than 0, so long files do not repeat the pool at one
// alignment.
void write_text_file(const fs::path& path, const TextPool& pool, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto text = pool.bytes();
    std::uint64_t written = 0;
    std::size_t shift = 0;
    while (written < size) {
        shift = (shift + 7919) % text.size();
        const std::size_t stretch =
            static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), size - written));
        const std::string part = pool.slice(shift, stretch);
        out.write(part.data(), static_cast<std::streamsize>(part.size()));
        written += part.size();
    }
    if (!out) throw std::runtime_error("failed to write " + path.string());
}

// File 250 goes to tree/d0002/f000250.txt; a folder is created at the first of each hundred.
// Slicing at i * 4099 gives each file different content.
std::vector<std::string> write_tree(const fs::path& root, const TextPool& pool, std::size_t count,
                                    std::size_t size) {
    std::vector<std::string> names;
    names.reserve(count);
    char name[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "tree/d%04zu/f%06zu.txt", i / 100, i);
        const fs::path path = root / name;
        if (i % 100 == 0) fs::create_directories(path.parent_path());
        const std::string text = pool.slice(i * 4099, size);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        names.emplace_back(name);
    }
    return names;
}

// `argv` must outlive the spawn, since args points into its strings; argv[0] is looked up on PATH.
ChildRun run(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out.empty()) {
        // O_CLOEXEC keeps both pipe ends out of the child apart from the duplicate made on its
        // standard output.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    ChildRun result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    // The parent's write end is closed first so read sees end of file once the child exits;
    // reading before waitpid keeps a child with much output from blocking on a full pipe.
    if (out.empty()) {
        ::close(pipe_fds[1]);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal, or exiting non-zero, counts as failed.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

void flush_disk() {
    ::sync();
}

} // namespace hvbench
