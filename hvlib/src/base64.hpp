#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Strict decoding of standard Base64 (alphabet with "+" and "/", "=" padding
// required): no white space, no missing or extra padding, and no last symbol
// that carries bits beyond the data.
namespace hvlib::base64 {

// Failure texts describe the first fault:
//   "invalid symbol <byte> at offset <n>"       a byte outside the alphabet
//   "invalid input length <n>"                  not a multiple of 4
//   "invalid padding at offset <n>"             "=" anywhere but the last two places
//   "invalid last symbol <byte> at offset <n>"  left-over bits that are not zero
[[nodiscard]] Result<std::vector<std::uint8_t>> decode(std::string_view text);

// Standard Base64 with "=" padding, no line breaks.
[[nodiscard]] std::string encode(std::string_view bytes);

} // namespace hvlib::base64
