/*
 * Builds and reads the wire format byte by byte. Every message is a transfer: a run of data
 * frames, each a mark byte, a 0 flag and a big-endian 64-bit length before its bytes, then an end
 * frame with flag 1 carrying the lowercase hex BLAKE3 of the whole payload and its total length.
 * request puts a 0x03 byte and the command code ahead of the JSON and wraps the result in a
 * transfer. Client writes such bytes to a TCP socket and turns the reply transfers back into
 * Envelope pairs of mf and detail, reporting each mismatch as a gtest failure instead of throwing.
 */
#pragma once

// A client for tests that builds every byte by hand, so that the server's
// codec is checked against a second, independent reading of the wire.

#include "testsupport/socket.hpp"

#include <array>
#include <blake3.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <vector>
#include <zstd.h>

namespace rawtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

inline void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Writes the most significant byte first; for example, 8192 becomes 00 00 00 00 00 00 20 00.
inline Bytes be64(std::uint64_t v) {
    return {static_cast<std::uint8_t>(v >> 56), static_cast<std::uint8_t>(v >> 48),
            static_cast<std::uint8_t>(v >> 40), static_cast<std::uint8_t>(v >> 32),
            static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8),  static_cast<std::uint8_t>(v)};
}

// The inverse of be64: reads exactly eight bytes from p, so the caller must make sure they exist.
inline std::uint64_t read_be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// 64 bytes of BLAKE3 extended output, lowercase hex.
inline std::string b3_text(const Bytes& data) {
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, data.data(), data.size());
    std::array<std::uint8_t, 64> out{};
    // Asking for 64 bytes instead of BLAKE3's default 32 uses its extendable output, which gives
    // 128 hex characters.
    blake3_hasher_finalize(&h, out.data(), out.size());
    std::string hex;
    for (std::uint8_t b : out) {
        static constexpr char d[] = "0123456789abcdef";
        hex.push_back(d[b >> 4]);
        hex.push_back(d[b & 15]);
    }
    return hex;
}

inline Bytes data_frame(std::uint8_t mark, const Bytes& payload) {
    // The header is 10 bytes: the mark, flag 0, then the eight-byte length.
    Bytes out = {mark, 0};
    append(out, be64(payload.size()));
    append(out, payload);
    return out;
}

inline Bytes end_frame(std::uint8_t mark, const std::string& check, std::uint64_t total) {
    // Flag 1, then the length of the check text, the text itself and the payload's total byte
    // count.
    Bytes out = {mark, 1};
    append(out, be64(check.size()));
    append(out, bytes_of(check));
    append(out, be64(total));
    return out;
}

// A whole transfer: data frames of at most 8192 bytes, then the end frame.
inline Bytes transfer(const Bytes& payload, std::uint8_t mark = 0) {
    Bytes out;
    // Splits the payload into 8192-byte data frames; for example, 20000 bytes go out as 8192, 8192
    // and 3616. An empty payload gets no data frame at all, only the end frame.
    for (std::size_t at = 0; at < payload.size(); at += 8192) {
        std::size_t n = std::min<std::size_t>(8192, payload.size() - at);
        append(out, data_frame(mark, Bytes(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                           payload.begin() + static_cast<std::ptrdiff_t>(at + n))));
    }
    append(out, end_frame(mark, b3_text(payload), payload.size()));
    return out;
}

inline Bytes request(std::uint8_t code, std::string_view json) {
    // The payload is the byte 0x03, then the command code, then the JSON text.
    Bytes payload = {0x03, code};
    append(payload, bytes_of(json));
    return transfer(payload);
}

// A follow-up envelope written as the client writes it.
inline Bytes send_envelope(const std::string& detail) {
    // ordered_json keeps mf ahead of detail, so the dump starts with {"mf":, the order that
    // read_envelope checks.
    nlohmann::ordered_json j;
    j["mf"] = "Send";
    j["detail"] = detail;
    return transfer(bytes_of(j.dump()));
}

inline Bytes zstd(const std::string& text) {
    Bytes out(ZSTD_compressBound(text.size()));
    // The buffer is sized to ZSTD_compressBound, compressed at level 1, and shrunk to the bytes
    // actually produced.
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
    return out;
}

inline std::string unzstd(const Bytes& packed) {
    unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
    std::string out(static_cast<std::size_t>(size), '\0');
    std::size_t n = ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
    // Returns an empty string when decompression reports an error.
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

inline Bytes base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        // acc keeps shifting up; the cast below keeps only the eight bits sitting just above the
        // bits still pending. Reading stops at the first '='.
        acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

struct Envelope {
    std::string mf;
    std::string detail;
};

class Client {
  public:
    explicit Client(std::uint16_t port) {
        // When the connection fails, a gtest failure is recorded and m_fd stays empty.
        auto fd = hvtest::connect_tcp("127.0.0.1", port);
        EXPECT_TRUE(fd.has_value());
        if (fd) m_fd = std::move(*fd);
    }

    void send(const Bytes& bytes) { EXPECT_TRUE(hvtest::write_all(m_fd.get(), bytes).has_value()); }
    // Half-closes the socket so the server sees the end of input while replies can still be read.
    void close_write() { ::shutdown(m_fd.get(), SHUT_WR); }
    void close() { m_fd.reset(); }

    // One transfer, with its end frame checked by hand.
    Bytes read_transfer(std::uint8_t mark = 0) {
        Bytes payload;
        while (true) {
            // Byte 0 is the mark, byte 1 the flag, and bytes 2 to 9 the big-endian length.
            auto header = hvtest::read_exact(m_fd.get(), 10);
            if (!header) {
                ADD_FAILURE() << "no frame: " << header.error().detail;
                return payload;
            }
            EXPECT_EQ((*header)[0], mark);
            std::uint64_t length = read_be64(header->data() + 2);
            auto body = hvtest::read_exact(m_fd.get(), static_cast<std::size_t>(length));
            if (!body) {
                ADD_FAILURE() << "short frame: " << body.error().detail;
                return payload;
            }
            // Flag 0 is a data frame; anything else is treated as the end frame, whose body is the
            // hash text.
            if ((*header)[1] == 0) {
                EXPECT_LE(length, 8192u);
                EXPECT_GT(length, 0u) << "a sender never sends an empty data frame";
                append(payload, *body);
                continue;
            }
            EXPECT_EQ((*header)[1], 1);
            auto total = hvtest::read_exact(m_fd.get(), 8);
            if (!total) {
                ADD_FAILURE() << "no total: " << total.error().detail;
                return payload;
            }
            // Both the total and the hash are checked against everything gathered from the data
            // frames.
            EXPECT_EQ(read_be64(total->data()), payload.size());
            EXPECT_EQ(text_of(*body), b3_text(payload));
            return payload;
        }
    }

    Envelope read_envelope() {
        std::string text = text_of(read_transfer());
        // With exceptions disabled, bad JSON comes back as a discarded value instead of throwing.
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("mf") || !j.contains("detail")) {
            ADD_FAILURE() << "not an envelope: " << text;
            return {};
        }
        // Parsing alone does not show key order, so the raw text is checked to start with mf as
        // well.
        EXPECT_TRUE(text.starts_with("{\"mf\":")) << text;
        return {j["mf"].get<std::string>(), j["detail"].get<std::string>()};
    }

    std::vector<Envelope> read_envelopes_to_end() {
        std::vector<Envelope> out;
        std::uint8_t probe = 0;
        // MSG_PEEK looks at one byte without consuming it and blocks until the server sends or
        // closes; the loop stops once recv returns 0 at the end of the stream, or on an error.
        while (::recv(m_fd.get(), &probe, 1, MSG_PEEK) == 1)
            out.push_back(read_envelope());
        return out;
    }

    Bytes read_all() {
        auto all = hvtest::read_to_end(m_fd.get());
        EXPECT_TRUE(all.has_value());
        return all.value_or(Bytes{});
    }

  private:
    hvtest::UniqueFd m_fd;
};

} // namespace rawtest
