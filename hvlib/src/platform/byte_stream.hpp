#pragma once

#include "hvlib/src/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace hvlib::platform {

// A connected, ordered byte stream in both directions. The wire framing works
// on this, so that it runs over a TCP socket in the program and over an
// in-memory stream in tests.
class ByteStream {
  public:
    ByteStream() = default;
    virtual ~ByteStream() = default;

    // Fills the whole buffer or fails; a stream that ends first fails with
    // "failed to fill whole buffer".
    [[nodiscard]] virtual Result<void> read_exact(std::span<std::uint8_t> buffer) = 0;

    // Hands every byte to the stream or fails; a stream that accepts no more
    // bytes fails with "failed to write whole buffer".
    [[nodiscard]] virtual Result<void> write_all(std::span<const std::uint8_t> bytes) = 0;

  protected:
    ByteStream(const ByteStream&) = default;
    ByteStream(ByteStream&&) = default;
    ByteStream& operator=(const ByteStream&) = default;
    ByteStream& operator=(ByteStream&&) = default;
};

inline constexpr std::string_view fill_failed_text = "failed to fill whole buffer";
inline constexpr std::string_view write_failed_text = "failed to write whole buffer";

} // namespace hvlib::platform
