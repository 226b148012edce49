#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/interrupt.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace hvlib::hash {

// The identity of a file's contents as the server keeps it: 128 lowercase hex
// digits of SHA-512 over "kx <size>\0" and the contents, then the size in
// lowercase hex (129 to 144 characters).
using ContentHash = std::string;

// Whether a file changed between two moments: 128 lowercase hex digits, the
// first 64 bytes of BLAKE3's extendable output over the contents.
using FileCheckHash = std::string;

// A digest as kept: the 64 bytes of SHA-512, or the first 64 of BLAKE3's output.
inline constexpr std::size_t digest_size = 64;
using Digest = std::array<std::uint8_t, digest_size>;

// Streaming BLAKE3 whose result is the 128-digit check text. The wire framing
// uses the same text over the bytes it moves.
class CheckHasher {
  public:
    CheckHasher();
    CheckHasher(CheckHasher&&) noexcept;
    CheckHasher& operator=(CheckHasher&&) noexcept;
    CheckHasher(const CheckHasher&) = delete;
    CheckHasher& operator=(const CheckHasher&) = delete;
    ~CheckHasher();

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; feeding may go on afterwards.
    [[nodiscard]] Digest digest() const;
    // Its text.
    [[nodiscard]] std::string hex() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Lowercase hex, high nibble first.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Both stream the file in blocks of 256 KiB, so memory use does not depend on
// its size. The size is read before the contents for the content hash and
// after them for the check hash; a file whose byte count differs fails with
// "failed to read all file's bytes" and "failed" respectively.
[[nodiscard]] Result<ContentHash> content_hash(const std::filesystem::path& path);
[[nodiscard]] Result<FileCheckHash> file_check_hash(const std::filesystem::path& path);

// Both hashes of one file as their bytes: what a command that hashes many
// files keeps of each, at a third of the size of the texts.
struct FileDigests {
    Digest content{}; // the SHA-512 digest that begins the content hash
    std::uint64_t size = 0;
    Digest check{};

    friend bool operator==(const FileDigests&, const FileDigests&) = default;
};

// The texts the server knows.
[[nodiscard]] ContentHash content_hash_text(const Digest& content, std::uint64_t size);
[[nodiscard]] FileCheckHash check_hash_text(const Digest& check);

// The check digest of bytes read, and how many there were.
struct CheckedBytes {
    Digest check{};
    std::uint64_t count = 0;

    friend bool operator==(const CheckedBytes&, const CheckedBytes&) = default;
};

// Hashes many open files in turn with one SHA-512 context and one read
// buffer, so that a small file costs little more than the reading and hashing
// of its bytes. The descriptors stay the caller's.
class FileHasher {
  public:
    // A read of a file that has a size to go by asks `interrupt` between its
    // reads, and fails with its text once it is asked for.
    [[nodiscard]] static Result<FileHasher> create(platform::Interrupt interrupt = {});

    FileHasher(FileHasher&&) noexcept;
    FileHasher& operator=(FileHasher&&) noexcept;
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;
    ~FileHasher();

    // The content hash and the check hash from one read of the file's bytes,
    // with the rules and texts of content_hash: the size is read first, a
    // byte count that differs fails with "failed to read all file's bytes".
    // The reads go by the size (platform::FileReads): a file smaller than a
    // read costs one read, and one that grows is read a byte past its size,
    // not to its new end.
    [[nodiscard]] Result<FileDigests> digests(int fd);
    // The same for a file whose size the caller has just read from it.
    [[nodiscard]] Result<FileDigests> digests(int fd, std::uint64_t size);

    // The check hash, with the rules and texts of file_check_hash.
    [[nodiscard]] Result<FileCheckHash> check_hash(int fd);

    // The check digest of the open file's bytes from its start and their
    // count, read without moving its offset and going by `expected_size` as
    // digests does: a longer file is read one byte past it.
    [[nodiscard]] Result<CheckedBytes> check_from_start(int fd, std::uint64_t expected_size);

  private:
    struct State;
    explicit FileHasher(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace hvlib::hash
