#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The operation dialog's choice of a pending: a new one, or one of the user's
// pendings with the description the server holds for it.
namespace hvui::ops {

// Label of a choice -> the description that belongs to it (a pending may
// have none).
using PendingDescriptions = std::map<std::string, std::optional<std::string>>;

// The choices before the user's pendings are known: the "new" label with the
// default description.
[[nodiscard]] PendingDescriptions initial_descriptions(std::string_view new_label,
                                                       std::string_view default_description);

// Adds each pending as its number in decimal, in the order given (a label met
// again takes the later description); returns the labels in that order.
std::vector<std::string> add_pendings(PendingDescriptions& descriptions,
                                      const std::vector<hvlib::proto::ChangeInfo>& pendings);

// What the description box shows for a chosen label: its description, empty
// for a pending without one, the default description for an unknown label.
[[nodiscard]] std::string description_for(const PendingDescriptions& descriptions, std::string_view label,
                                          std::string_view default_description);

// A new pending that carries the description.
struct CreatePending {
    std::string description;
    friend bool operator==(const CreatePending&, const CreatePending&) = default;
};

// An existing pending; its description is updated first when there is one.
struct UsePending {
    std::int64_t pending = 0;
    std::optional<std::string> new_description;
    friend bool operator==(const UsePending&, const UsePending&) = default;
};

using PendingStep = std::variant<CreatePending, UsePending>;

// How the pending is settled when OK is pressed with `label` chosen and
// `description` in the box: the "new" label creates a pending; any other
// label is a pending's number, whose description is updated when the box no
// longer holds the one the server sent (or the server sent none).
[[nodiscard]] hvlib::Result<PendingStep> settle_pending(std::string_view label, std::string_view new_label,
                                                        std::string_view description,
                                                        const PendingDescriptions& descriptions);

// A pending number typed into a dialog: the whole text, untrimmed, must be an
// optional sign and decimal digits in the signed 64-bit range. Fails with
// "failed to convert pending to integer".
[[nodiscard]] hvlib::Result<std::int64_t> read_pending(std::string_view text);

} // namespace hvui::ops
