/*
 * Shared outcome handling for the command wrappers: logging what remains unlogged of a failure,
 * logging success lines one at a time, and joining numbers for messages.
 */
#include "hvui/src/func/outcome.hpp"

namespace hvui::func::outcome {

void log_failure(std::string_view target, hvlib::HvError& error) {
    log_unlogged(target, error);
    // This mark is set only after the call above has logged, because that call writes what the
    // mark does not yet cover.
    error.logged = error.detail.size();
}

void log_unlogged(std::string_view target, const hvlib::HvError& error) {
    if (const auto rest = hvlib::error::unlogged_text(error); !rest.empty()) hvlib::log::error(target, rest);
}

void log_each(std::string_view target, const std::vector<std::string>& entries, std::string_view suffix) {
    for (const auto& entry : entries)
        hvlib::log::info(target, entry + std::string(suffix));
}

// For example, {3, 17, 42} gives "3, 17, 42", and an empty list gives an empty string.
std::string join_numbers(const std::vector<std::int64_t>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) out += ", ";
        out += std::to_string(numbers[i]);
    }
    return out;
}

} // namespace hvui::func::outcome
