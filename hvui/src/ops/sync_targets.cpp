/*
 * Turns the version typed in the sync dialog into an optional number text, then joins that text to
 * each path to make the file specs for a sync. The result of read_sync_version fits the version
 * argument of file_specs, where none stands for the latest version.
 */
#include "hvui/src/ops/sync_targets.hpp"

#include "hvclib/src/integer.hpp"
#include "hvlib/src/path.hpp"

#include <algorithm>

namespace hvui::ops {

hvlib::Result<std::optional<std::string>> read_sync_version(std::string_view typed) {
    const std::string text(hvlib::path::trim_white_space(typed));
    std::string lowered = text;
    // Only ASCII capitals are lowered, so " MAX " matches and other bytes pass unchanged; the
    // number check below uses the trimmed text, not the lowered copy.
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (lowered == "max") return std::optional<std::string>();
    if (auto number = hvclib::integer::parse_i64(text); !number)
        return hvlib::fail("invalid value " + text + ", err:" + number.error().detail);
    return std::optional<std::string>(text);
}

std::vector<std::string> file_specs(const std::vector<std::string>& paths, std::string_view method,
                                    const std::optional<std::string>& version) {
    std::vector<std::string> specs;
    specs.reserve(paths.size());
    for (const auto& path : paths)
        specs.push_back(version ? path + std::string(method) + *version : path);
    return specs;
}

} // namespace hvui::ops
