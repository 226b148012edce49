#pragma once

#include <string>
#include <string_view>
#include <vector>

// The path lists that the operation dialogs show one per line and read back.
namespace hvui::ops {

// The paths one per line, without a line feed after the last; empty for none.
[[nodiscard]] std::string join_path_list(const std::vector<std::string>& paths);

// The text split at every line feed, each line without the Unicode white
// space at its ends (so a carriage return goes too), blank lines dropped; the
// order and any repeats kept.
[[nodiscard]] std::vector<std::string> read_path_list(std::string_view text);

} // namespace hvui::ops
