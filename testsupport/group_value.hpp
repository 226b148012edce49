#pragma once

#include "hvlib/src/error.hpp"

#include <string>
#include <string_view>
#include <vector>

// How the server reads the groups value of a user request. A leading ":" and
// one character name a mode:
//   ":!a,b"  the account's groups become exactly a and b;
//   ":+a,b"  a and b are added to the groups it has (none twice);
//   "a,b"    without a mode, the same as ":!".
// Names are split at "," and trimmed; empty parts and repeats are dropped.
namespace hvtest {

[[nodiscard]] std::vector<std::string> split_group_names(std::string_view text);

// The names that the value lists, without its mode; a mode other than "!"
// and "+" fails.
[[nodiscard]] hvlib::Result<std::vector<std::string>> groups_value_names(std::string_view value);

// The groups an account ends with when `value` is applied to `current`.
[[nodiscard]] hvlib::Result<std::vector<std::string>>
apply_groups_value(const std::vector<std::string>& current, std::string_view value);

} // namespace hvtest
