#pragma once

#include <span>
#include <string_view>

namespace hvui::i18n {

// One pair of the built-in table: "<locale>.<key>" and its text.
struct MessageEntry {
    std::string_view entry_key;
    std::string_view text;
};

// The built-in table, generated at build time from hvui/data/messages.tsv:
// every key once for "en" and once for "zh".
[[nodiscard]] std::span<const MessageEntry> builtin_message_table();

} // namespace hvui::i18n
