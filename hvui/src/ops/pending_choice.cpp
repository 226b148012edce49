/*
 * Fills, in stages, the map from choice labels to descriptions that the operation dialog reads:
 * first the new label with the default, then each pending under its decimal number. On OK,
 * settle_pending turns the chosen label and the box's text into a new pending, or an existing one
 * with an optional description update. It parses the label back with read_pending.
 */
#include "hvui/src/ops/pending_choice.hpp"

#include "hvclib/src/integer.hpp"

namespace hvui::ops {

PendingDescriptions initial_descriptions(std::string_view new_label, std::string_view default_description) {
    PendingDescriptions descriptions;
    descriptions.emplace(std::string(new_label), std::string(default_description));
    return descriptions;
}

std::vector<std::string> add_pendings(PendingDescriptions& descriptions,
                                      const std::vector<hvlib::proto::ChangeInfo>& pendings) {
    std::vector<std::string> labels;
    labels.reserve(pendings.size());
    for (const auto& info : pendings) {
        std::string label = std::to_string(info.change);
        descriptions.insert_or_assign(label, info.desc);
        labels.push_back(std::move(label));
    }
    return labels;
}

std::string description_for(const PendingDescriptions& descriptions, std::string_view label,
                            std::string_view default_description) {
    const auto found = descriptions.find(std::string(label));
    if (found == descriptions.end()) return std::string(default_description);
    // A pending stored without a description shows an empty box, not the default.
    return found->second.value_or(std::string());
}

hvlib::Result<PendingStep> settle_pending(std::string_view label, std::string_view new_label,
                                          std::string_view description,
                                          const PendingDescriptions& descriptions) {
    // The new label is matched before any parsing, so it need not be a number.
    if (label == new_label) return CreatePending{std::string(description)};
    auto pending = read_pending(label);
    if (!pending) return std::unexpected(pending.error());
    const auto found = descriptions.find(std::string(label));
    // Example: label "12" whose stored description is "fix" gives UsePending{12, none} when the
    // box holds "fix". It gives "fix2" as the update when the box holds "fix2", or whenever
    // nothing was stored.
    const bool unchanged = found != descriptions.end() && found->second && *found->second == description;
    if (unchanged) return UsePending{*pending, std::nullopt};
    return UsePending{*pending, std::string(description)};
}

hvlib::Result<std::int64_t> read_pending(std::string_view text) {
    auto number = hvclib::integer::parse_i64(text);
    if (!number) return hvlib::fail("failed to convert pending to integer");
    return *number;
}

} // namespace hvui::ops
