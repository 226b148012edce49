/*
 * Decodes the binary sync file list: a count, then records read field by field from the front of a
 * byte span that each reader advances past what it consumed. Integers are eight little-endian
 * bytes, texts an eight-byte length followed by bytes checked with utf8::error_text, and each
 * optional level one tag byte. The first failure ends the walk and its text is returned unchanged,
 * so the caller never receives a partial list.
 */
#include "hvlib/src/proto/sync_file.hpp"

#include "hvlib/src/utf8.hpp"

#include <algorithm>

namespace hvlib::proto {

namespace {

constexpr std::string_view kEndOfInput = "io error: unexpected end of file";
constexpr std::string_view kTextTooLong = "io error: ";

// The smallest record: id, two empty texts and four absent tags.
constexpr std::size_t kMinRecordSize = 8 + 8 + 8 + 4;
constexpr std::size_t kMaxReserve = 8192;

using Bytes = std::span<const std::uint8_t>;

Result<std::uint64_t> read_u64(Bytes& rest) {
    if (rest.size() < 8) return fail(std::string(kEndOfInput));
    std::uint64_t value = 0;
    // Byte i fills bits 8i to 8i+7, so the bytes 01 02 00 00 00 00 00 00 give 0x0201 = 513.
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(rest[i]) << (8 * i);
    rest = rest.subspan(8);
    return value;
}

Result<std::int64_t> read_i64(Bytes& rest) {
    auto raw = read_u64(rest);
    if (!raw) return std::unexpected(raw.error());
    // The cast keeps the bit pattern, so eight 0xFF bytes read as -1.
    return static_cast<std::int64_t>(*raw);
}

// A tag byte: false for 0 (absent), true for 1 (present).
Result<bool> read_tag(Bytes& rest) {
    if (rest.empty()) return fail(std::string(kEndOfInput));
    const std::uint8_t tag = rest[0];
    rest = rest.subspan(1);
    if (tag > 1) return fail("tag for enum is not valid, found " + std::to_string(tag));
    return tag == 1;
}

Result<std::string> read_text(Bytes& rest) {
    auto len = read_u64(rest);
    if (!len) return std::unexpected(len.error());
    // The 64-bit length is compared with the bytes left before first() is called, so an oversized
    // length never reaches the span; the length prefix has already been consumed when this fails.
    if (*len > rest.size()) return fail(std::string(kTextTooLong));
    const Bytes text = rest.first(static_cast<std::size_t>(*len));
    if (auto fault = utf8::error_text(text)) return fail("string is not valid utf8: " + *fault);
    rest = rest.subspan(text.size());
    return std::string(text.begin(), text.end());
}

Result<std::optional<std::int64_t>> read_optional_i64(Bytes& rest) {
    auto present = read_tag(rest);
    if (!present) return std::unexpected(present.error());
    if (!*present) return std::optional<std::int64_t>{};
    auto value = read_i64(rest);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::int64_t>{*value};
}

Result<std::optional<std::string>> read_optional_text(Bytes& rest) {
    auto present = read_tag(rest);
    if (!present) return std::unexpected(present.error());
    if (!*present) return std::optional<std::string>{};
    auto value = read_text(rest);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>{std::move(*value)};
}

} // namespace

Result<SyncFile> read_sync_file(Bytes& rest) {
    SyncFile file;
    auto id = read_i64(rest);
    if (!id) return std::unexpected(id.error());
    file.file_id = *id;

    auto arc = read_text(rest);
    if (!arc) return std::unexpected(arc.error());
    file.arc_file = std::move(*arc);

    auto cli = read_text(rest);
    if (!cli) return std::unexpected(cli.error());
    file.cli_file = std::move(*cli);

    auto version = read_optional_i64(rest);
    if (!version) return std::unexpected(version.error());
    file.version = *version;

    auto mod_time = read_optional_i64(rest);
    if (!mod_time) return std::unexpected(mod_time.error());
    file.local_mod_time = *mod_time;

    // size and hash carry two tag levels: an outer 0 leaves the field none, an outer 1 followed by
    // an inner 0 gives present without a value, and 1 then 1 is followed by the value.
    auto size_present = read_tag(rest);
    if (!size_present) return std::unexpected(size_present.error());
    if (*size_present) {
        auto size = read_optional_i64(rest);
        if (!size) return std::unexpected(size.error());
        file.size = *size;
    }

    auto hash_present = read_tag(rest);
    if (!hash_present) return std::unexpected(hash_present.error());
    if (*hash_present) {
        auto hash = read_optional_text(rest);
        if (!hash) return std::unexpected(hash.error());
        file.hash = std::move(*hash);
    }
    return file;
}

Result<std::vector<SyncFile>> read_sync_file_list(Bytes bytes) {
    Bytes rest = bytes;
    auto count = read_u64(rest);
    if (!count) return std::unexpected(count.error());

    // Example: a count of 1,000,000 with 280 bytes left reserves min(1,000,000, 8192, 280 / 28) =
    // 10 slots; push_back grows past that only as records actually arrive.
    std::vector<SyncFile> files;
    // A hostile count must not allocate up front: reserve no more than the
    // remaining bytes could hold, and never more than a fixed cap.
    files.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>({*count, kMaxReserve, rest.size() / kMinRecordSize})));
    // The loop follows the declared count, not the reservation; input that ends early fails at the
    // first read that runs out of bytes.
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto file = read_sync_file(rest);
        if (!file) return std::unexpected(file.error());
        files.push_back(std::move(*file));
    }
    return files;
}

} // namespace hvlib::proto
