/*
 * Computes two hashes of a file's bytes: the content hash (SHA-512 over a "kx <size>\0" header and
 * the bytes, followed by the size in hex) and the check hash (64 bytes of BLAKE3 output as hex).
 * Every reader goes through read_through, which pulls chunks from platform::FileReads into a 256
 * KiB buffer and hands each one to a sink. Most callers then compare the returned count with the
 * size from fstat. The free functions open the path and allocate a buffer per call. FileHasher
 * keeps one SHA-512 context, one buffer and an interrupt across calls, and feeds a single read to
 * both hashers.
 */
#include "hvlib/src/hash.hpp"

#include "hvlib/src/platform/file_reads.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <algorithm>
#include <array>
#include <blake3.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hvlib::hash {

namespace {

// Large reads cost few system calls and let BLAKE3 hash many of its 1 KiB
// chunks at once with vector instructions; the block still fits the cache.
constexpr std::size_t read_chunk = std::size_t{256} << 10;

std::unexpected<HvError> errno_failure(int code) {
    return std::unexpected(platform::os_error(code));
}

// The length of an open file, which must not be a folder: Linux opens one
// for reading, so it is refused here, as other systems do at the open.
Result<std::uint64_t> file_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_failure(errno);
    if (S_ISDIR(st.st_mode)) return errno_failure(EISDIR);
    return static_cast<std::uint64_t>(st.st_size);
}

using platform::FileReads;

// Feeds every chunk of the open file to `sink` until its end, through
// `buffer`, and gives the byte count; with the size read before the bytes,
// reading stops a byte past it.
template <class Sink>
Result<std::uint64_t> read_through(FileReads reads, std::span<std::uint8_t> buffer, Sink&& sink) {
    for (;;) {
        auto chunk = reads.next(buffer);
        if (!chunk) return std::unexpected(chunk.error());
        // An empty chunk ends the file; the count comes from the reader's own tally, not from
        // summing chunk sizes here.
        if (chunk->empty()) return reads.count();
        sink(*chunk);
    }
}

// A file opened for hashing, closed with its owner.
Result<platform::UniqueFd> open_input(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from passing into programs started by exec.
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno_failure(errno);
    // The size is read here only to refuse a folder or an fstat failure before any bytes are read;
    // the value itself is dropped.
    if (auto size = file_size(file.get()); !size) return std::unexpected(size.error());
    return file;
}

std::unique_ptr<std::uint8_t[]> read_buffer() {
    // The bytes are left uninitialized, since each read overwrites the part it returns.
    return std::make_unique_for_overwrite<std::uint8_t[]>(read_chunk);
}

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct EvpMdDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// SHA-512 over "kx <size>\0" and the contents. The algorithm is fetched once,
// not again for every file.
class ContentDigest {
  public:
    static Result<ContentDigest> create() {
        std::unique_ptr<EVP_MD, EvpMdDeleter> md(EVP_MD_fetch(nullptr, "SHA512", nullptr));
        std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> ctx(EVP_MD_CTX_new());
        if (!md || !ctx) return unavailable();
        return ContentDigest(std::move(md), std::move(ctx));
    }

    Result<void> begin(std::uint64_t size) {
        // Initialising again resets the context, so one ContentDigest serves file after file, and
        // a run that failed partway leaves nothing behind.
        if (EVP_DigestInit_ex(m_ctx.get(), m_md.get(), nullptr) != 1) return unavailable();
        // The NUL is appended as std::string(1, '\0') because a literal "\0" would end the text
        // there; size 5 gives the five bytes "kx 5" and NUL.
        const std::string header = "kx " + std::to_string(size) + std::string(1, '\0');
        update(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
        return {};
    }
    void update(std::span<const std::uint8_t> bytes) {
        EVP_DigestUpdate(m_ctx.get(), bytes.data(), bytes.size());
    }
    Result<Digest> finish() {
        std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        // SHA-512 yields 64 bytes, which is digest_size; any other length is treated as failure.
        if (EVP_DigestFinal_ex(m_ctx.get(), digest.data(), &length) != 1 || length != digest_size)
            return unavailable();
        Digest out{};
        std::copy_n(digest.begin(), digest_size, out.begin());
        return out;
    }

  private:
    ContentDigest(std::unique_ptr<EVP_MD, EvpMdDeleter> md,
                  std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> ctx)
        : m_md(std::move(md)), m_ctx(std::move(ctx)) {}
    static std::unexpected<HvError> unavailable() { return fail("SHA-512 is not available"); }

    std::unique_ptr<EVP_MD, EvpMdDeleter> m_md;
    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> m_ctx;
};

std::string size_hex(std::uint64_t size) {
    // A 64-bit value has at most 16 hex digits; to_chars writes no terminator, so the text runs
    // only to written.ptr, e.g. 4096 gives "1000" and 0 gives "0".
    char text[17] = {};
    const auto written = std::to_chars(text, text + sizeof text, size, 16);
    return std::string(text, written.ptr);
}

// The check hash of an open file: the size is read after the contents.
Result<FileCheckHash> check_hash_of(int fd, std::span<std::uint8_t> buffer) {
    CheckHasher hasher;
    auto count = read_through(FileReads(fd), buffer,
                              [&](std::span<const std::uint8_t> chunk) { hasher.update(chunk); });
    if (!count) return std::unexpected(count.error());
    auto size = file_size(fd);
    if (!size) return std::unexpected(size.error());
    // The size is read after the contents, so a file that changed length while being read fails;
    // e.g. 10 bytes read against a size now 12.
    if (*count != *size) return fail("failed");
    return hasher.hex();
}

} // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // High nibble first: the byte 0xa5 gives "a5".
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

// ---- CheckHasher ----

struct CheckHasher::State {
    blake3_hasher hasher;
};

// The BLAKE3 state lives behind a pointer, so the header names no blake3 type.
CheckHasher::CheckHasher() : m_state(std::make_unique<State>()) {
    blake3_hasher_init(&m_state->hasher);
}
CheckHasher::CheckHasher(CheckHasher&&) noexcept = default;
CheckHasher& CheckHasher::operator=(CheckHasher&&) noexcept = default;
CheckHasher::~CheckHasher() = default;

void CheckHasher::update(std::span<const std::uint8_t> bytes) {
    blake3_hasher_update(&m_state->hasher, bytes.data(), bytes.size());
}

Digest CheckHasher::digest() const {
    Digest out{};
    // Finalizing leaves the hasher untouched, which lets digest() be const and feeding go on
    // afterwards; it asks for 64 bytes of extendable output.
    blake3_hasher_finalize(&m_state->hasher, out.data(), out.size());
    return out;
}

std::string CheckHasher::hex() const {
    return to_hex(digest());
}

// ---- file hashes ----

ContentHash content_hash_text(const Digest& content, std::uint64_t size) {
    // 128 digest digits followed by the size in hex: a 4096-byte file gives 132 characters.
    return to_hex(content) + size_hex(size);
}

FileCheckHash check_hash_text(const Digest& check) {
    return to_hex(check);
}

Result<ContentHash> content_hash(const std::filesystem::path& path) {
    auto file = open_input(path);
    if (!file) return std::unexpected(file.error());
    // open_input read the size only to refuse a folder; it is read again here so the header and
    // the final count check use one value.
    auto size = file_size(file->get());
    if (!size) return std::unexpected(size.error());
    auto digest = ContentDigest::create();
    if (!digest) return std::unexpected(digest.error());
    if (auto r = digest->begin(*size); !r) return std::unexpected(r.error());
    const auto buffer = read_buffer();
    // FileReads is given no size here, so it reads until the file reports its end.
    auto count = read_through(FileReads(file->get()), std::span(buffer.get(), read_chunk),
                              [&](std::span<const std::uint8_t> chunk) { digest->update(chunk); });
    if (!count) return std::unexpected(count.error());
    if (*count != *size) return fail("failed to read all file's bytes");
    auto content = digest->finish();
    if (!content) return std::unexpected(content.error());
    return content_hash_text(*content, *size);
}

Result<FileCheckHash> file_check_hash(const std::filesystem::path& path) {
    auto file = open_input(path);
    if (!file) return std::unexpected(file.error());
    const auto buffer = read_buffer();
    return check_hash_of(file->get(), std::span(buffer.get(), read_chunk));
}

// ---- FileHasher ----

struct FileHasher::State {
    // One State serves every call, so a FileHasher hashes one file at a time: the buffer and the
    // SHA-512 context are shared.
    State(ContentDigest digest, platform::Interrupt stop)
        : content(std::move(digest)), buffer(read_buffer()), interrupt(std::move(stop)) {}
    ContentDigest content;
    std::unique_ptr<std::uint8_t[]> buffer;
    platform::Interrupt interrupt;
    [[nodiscard]] std::span<std::uint8_t> read_span() const { return {buffer.get(), read_chunk}; }
};

Result<FileHasher> FileHasher::create(platform::Interrupt interrupt) {
    auto digest = ContentDigest::create();
    if (!digest) return std::unexpected(digest.error());
    return FileHasher(std::make_unique<State>(std::move(*digest), std::move(interrupt)));
}

FileHasher::FileHasher(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FileHasher::FileHasher(FileHasher&&) noexcept = default;
FileHasher& FileHasher::operator=(FileHasher&&) noexcept = default;
FileHasher::~FileHasher() = default;

Result<FileDigests> FileHasher::digests(int fd) {
    auto size = file_size(fd);
    if (!size) return std::unexpected(size.error());
    return digests(fd, *size);
}

Result<FileDigests> FileHasher::digests(int fd, std::uint64_t size) {
    if (auto r = m_state->content.begin(size); !r) return std::unexpected(r.error());
    CheckHasher check;
    // Both hashers see each chunk from a single pass, and the size and interrupt go to FileReads.
    auto count = read_through(FileReads(fd, size, &m_state->interrupt), m_state->read_span(),
                              [&](std::span<const std::uint8_t> chunk) {
                                  m_state->content.update(chunk);
                                  check.update(chunk);
                              });
    if (!count) return std::unexpected(count.error());
    // A count other than the size, from a file that shrank or grew, fails with no digest.
    if (*count != size) return fail("failed to read all file's bytes");
    auto content = m_state->content.finish();
    if (!content) return std::unexpected(content.error());
    return FileDigests{*content, size, check.digest()};
}

Result<FileCheckHash> FileHasher::check_hash(int fd) {
    // As in check_hash_of, the size is read again after the contents; this first read only refuses
    // a folder.
    if (auto size = file_size(fd); !size) return std::unexpected(size.error());
    return check_hash_of(fd, m_state->read_span());
}

Result<CheckedBytes> FileHasher::check_from_start(int fd, std::uint64_t expected_size) {
    CheckHasher check;
    auto count =
        read_through(FileReads(fd, expected_size, &m_state->interrupt, FileReads::From::Start),
                     m_state->read_span(), [&](std::span<const std::uint8_t> chunk) { check.update(chunk); });
    if (!count) return std::unexpected(count.error());
    return CheckedBytes{check.digest(), *count};
}

} // namespace hvlib::hash
