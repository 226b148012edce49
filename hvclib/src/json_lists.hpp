#pragma once

#include <optional>
#include <string>
#include <vector>

// Compact JSON lists the transfer commands send inside envelopes: no blanks,
// texts escaped as every request text is, null for an absent entry.
namespace hvclib::json_lists {

[[nodiscard]] std::string write_texts(const std::vector<std::string>& texts);
[[nodiscard]] std::string write_optional_texts(const std::vector<std::optional<std::string>>& texts);
[[nodiscard]] std::string write_bools(const std::vector<bool>& flags);

} // namespace hvclib::json_lists
