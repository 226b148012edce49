#pragma once

// Bytes for the codec and transfer tests: texts and hand-written hex as byte
// vectors, a stream that replays fixed input and keeps what is written, and
// one whose peer has gone.

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hvtest {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// "00 01 0a" and "00010A" alike; blanks are ignored.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A stream over fixed input bytes that records what is written to it. Reading
// past the input fails as a closed connection does.
class MemoryStream final : public hvlib::platform::ByteStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> input) : m_input(std::move(input)) {}

    hvlib::Result<void> read_exact(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), m_input.size() - m_pos);
        std::copy_n(m_input.begin() + static_cast<std::ptrdiff_t>(m_pos), n, buffer.begin());
        m_pos += n;
        if (n < buffer.size()) return hvlib::fail(std::string(hvlib::platform::fill_failed_text));
        return {};
    }

    hvlib::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        m_output.insert(m_output.end(), bytes.begin(), bytes.end());
        ++m_writes;
        return {};
    }

    [[nodiscard]] const std::vector<std::uint8_t>& output() const { return m_output; }
    [[nodiscard]] std::size_t write_calls() const { return m_writes; }
    [[nodiscard]] std::size_t unread() const { return m_input.size() - m_pos; }

  private:
    std::vector<std::uint8_t> m_input;
    std::size_t m_pos = 0;
    std::vector<std::uint8_t> m_output;
    std::size_t m_writes = 0;
};

// A stream whose peer has gone: every write fails as a broken pipe does,
// every read as a closed connection does.
class GoneStream final : public hvlib::platform::ByteStream {
  public:
    hvlib::Result<void> read_exact(std::span<std::uint8_t>) override {
        return hvlib::fail(std::string(hvlib::platform::fill_failed_text));
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t>) override {
        ++m_writes;
        return hvlib::fail("Broken pipe (os error 32)");
    }

    [[nodiscard]] std::size_t write_calls() const { return m_writes; }

  private:
    std::size_t m_writes = 0;
};

} // namespace hvtest
