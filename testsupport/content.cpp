/*
 * Builds the byte forms a test server gives file contents: a SHA-512-based identity text, zstd
 * frames in both directions, standard Base64, and a binary layout of sync entries. The helpers in
 * the unnamed namespace append to one growing vector, so encode_sync_list writes the fields in
 * struct order with no separators, and a reader must take them in that same order.
 */
#include "testsupport/content.hpp"

#include <array>
#include <cstdio>
#include <openssl/evp.h>
#include <zstd.h>

namespace hvtest::content {

namespace {

// Least significant byte first: 0x0102 becomes 02 01 followed by six zero bytes.
void put_u64_le(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Length-prefixed, not terminated: an empty text is eight zero bytes.
void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
    put_u64_le(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Tag byte 0 alone for no value, else tag 1 and eight bytes; -1 keeps its two's-complement bits
// and writes eight 0xff bytes.
void put_optional_int(std::vector<std::uint8_t>& out, const std::optional<std::int64_t>& value) {
    out.push_back(value ? 1 : 0);
    if (value) put_u64_le(out, static_cast<std::uint64_t>(*value));
}

} // namespace

std::string content_hash(std::string_view bytes) {
    // The NUL ends the decimal size, so its digits cannot run into the content bytes.
    std::string header = "kx " + std::to_string(bytes.size());
    header.push_back('\0');
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr);
    EVP_DigestUpdate(ctx, header.data(), header.size());
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, digest.data(), &digest_len);
    EVP_MD_CTX_free(ctx);

    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < digest_len; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0f]);
    }
    // Sixteen hex digits cover any 64-bit size, plus the NUL; 255 bytes append "ff" and empty
    // input appends "0".
    char size_hex[17];
    std::snprintf(size_hex, sizeof(size_hex), "%llx", static_cast<unsigned long long>(bytes.size()));
    return out + size_hex;
}

std::vector<std::uint8_t> zstd_compress(std::string_view bytes, int level) {
    // Sized to the worst case so that one call writes a whole frame; the vector is shrunk to the
    // real length afterwards.
    std::vector<std::uint8_t> out(ZSTD_compressBound(bytes.size()));
    std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
    // NOTE: compression into a buffer of ZSTD_compressBound bytes cannot fail.
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

hvlib::Result<std::string> zstd_decompress(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return hvlib::fail("zstd: empty input");
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) return hvlib::fail("failed to create zstd decompressor");
    ZSTD_initDStream(stream);
    std::string out;
    std::array<char, 32768> buf{};
    // The first loop runs until all input is consumed, even past a frame end, so concatenated
    // frames decode into one string.
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::size_t last = 0;
    while (in.pos < in.size) {
        ZSTD_outBuffer o{buf.data(), buf.size(), 0};
        // last is 0 only when a frame is fully decoded and flushed; a nonzero value means more
        // input or output is pending.
        last = ZSTD_decompressStream(stream, &o, &in);
        if (ZSTD_isError(last)) {
            std::string text = ZSTD_getErrorName(last);
            ZSTD_freeDStream(stream);
            return hvlib::fail("zstd: " + text);
        }
        out.append(buf.data(), o.pos);
    }
    // Drain whatever the decoder still holds.
    while (last != 0) {
        ZSTD_outBuffer o{buf.data(), buf.size(), 0};
        last = ZSTD_decompressStream(stream, &o, &in);
        if (ZSTD_isError(last)) {
            ZSTD_freeDStream(stream);
            return hvlib::fail(std::string("zstd: ") + ZSTD_getErrorName(last));
        }
        out.append(buf.data(), o.pos);
        // With no input left, a call that yields nothing yet still reports an unfinished frame
        // cannot progress, so the input ended mid-frame.
        if (o.pos == 0 && last != 0) {
            ZSTD_freeDStream(stream);
            return hvlib::fail("zstd: truncated input");
        }
    }
    ZSTD_freeDStream(stream);
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    // One trailing byte 0x4D gives indices 19 and 16, "TQ=="; two trailing bytes give three
    // characters and one "=".
    if (rest == 1) {
        std::uint32_t v = bytes[i] << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::vector<std::uint8_t> encode_sync_list(const std::vector<SyncEntry>& entries) {
    std::vector<std::uint8_t> out;
    put_u64_le(out, entries.size());
    for (const SyncEntry& e : entries) {
        put_u64_le(out, static_cast<std::uint64_t>(e.file_id));
        put_text(out, e.arc_file);
        put_text(out, e.cli_file);
        put_optional_int(out, e.version);
        put_optional_int(out, e.local_mod_time);
        // The outer tag says whether size is present; put_optional_int adds the inner tag, so
        // present-but-empty is 01 00 and absent is 00.
        out.push_back(e.size ? 1 : 0);
        if (e.size) put_optional_int(out, *e.size);
        // hash uses the same two tag levels and ends with a length-prefixed text when both are
        // set.
        out.push_back(e.hash ? 1 : 0);
        if (e.hash) {
            out.push_back(*e.hash ? 1 : 0);
            if (*e.hash) put_text(out, **e.hash);
        }
    }
    return out;
}

} // namespace hvtest::content
