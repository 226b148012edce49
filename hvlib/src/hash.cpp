#include "hvlib/src/hash.hpp"

#include "hvlib/src/platform/system.hpp"

#include <array>
#include <blake3.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hvlib::hash {

namespace {

// Large reads cost few system calls and let BLAKE3 hash many of its 1 KiB
// chunks at once with vector instructions; the block still fits the cache.
constexpr std::size_t read_chunk = std::size_t{256} << 10;
constexpr std::size_t check_bytes = 64;

std::unexpected<HvError> errno_failure(int code) {
    return std::unexpected(platform::os_error(code));
}

// A file opened for hashing, closed on every path.
class InputFile {
  public:
    static Result<InputFile> open(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno_failure(errno);
        InputFile file(fd);
        // Linux opens a folder for reading; refuse it here, as other systems
        // do at the open.
        struct stat st {};
        if (::fstat(fd, &st) != 0) return errno_failure(errno);
        if (S_ISDIR(st.st_mode)) return errno_failure(EISDIR);
        return file;
    }
    InputFile(InputFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (m_fd >= 0) ::close(m_fd);
    }

    Result<std::uint64_t> size() const {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return errno_failure(errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    // Feeds every chunk to `sink` until the end; returns the byte count.
    template <class Sink> Result<std::uint64_t> stream(Sink&& sink) {
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(read_chunk);
        std::uint64_t count = 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer.get(), read_chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno_failure(errno);
            }
            if (n == 0) return count;
            sink(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n)));
            count += static_cast<std::uint64_t>(n);
        }
    }

  private:
    explicit InputFile(int fd) : m_fd(fd) {}
    int m_fd;
};

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

// ---- CheckHasher ----

struct CheckHasher::State {
    blake3_hasher hasher;
};

CheckHasher::CheckHasher() : m_state(std::make_unique<State>()) {
    blake3_hasher_init(&m_state->hasher);
}
CheckHasher::CheckHasher(CheckHasher&&) noexcept = default;
CheckHasher& CheckHasher::operator=(CheckHasher&&) noexcept = default;
CheckHasher::~CheckHasher() = default;

void CheckHasher::update(std::span<const std::uint8_t> bytes) {
    blake3_hasher_update(&m_state->hasher, bytes.data(), bytes.size());
}

std::string CheckHasher::hex() const {
    std::array<std::uint8_t, check_bytes> out{};
    blake3_hasher_finalize(&m_state->hasher, out.data(), out.size());
    return to_hex(out);
}

// ---- file hashes ----

Result<ContentHash> content_hash(const std::filesystem::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    auto size = file->size();
    if (!size) return std::unexpected(size.error());

    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1)
        return fail("SHA-512 is not available");
    const std::string header = "kx " + std::to_string(*size) + std::string(1, '\0');
    EVP_DigestUpdate(ctx.get(), header.data(), header.size());
    auto count = file->stream([&](std::span<const std::uint8_t> chunk) {
        EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size());
    });
    if (!count) return std::unexpected(count.error());
    if (*count != *size) return fail("failed to read all file's bytes");

    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &digest_len) != 1)
        return fail("SHA-512 is not available");
    char size_hex[17] = {};
    const auto written = std::to_chars(size_hex, size_hex + sizeof size_hex, *size, 16);
    return to_hex(std::span(digest.data(), digest_len)) + std::string(size_hex, written.ptr);
}

Result<FileCheckHash> file_check_hash(const std::filesystem::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    CheckHasher hasher;
    auto count = file->stream([&](std::span<const std::uint8_t> chunk) { hasher.update(chunk); });
    if (!count) return std::unexpected(count.error());
    auto size = file->size();
    if (!size) return std::unexpected(size.error());
    if (*count != *size) return fail("failed");
    return hasher.hex();
}

} // namespace hvlib::hash
