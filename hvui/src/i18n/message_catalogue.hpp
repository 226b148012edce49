#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// The texts the program shows in its own widgets, looked up by key in the one
// process-wide locale ("en" or "zh"). Texts the server sends are never looked up.
namespace hvui::i18n {

struct MessageCatalogue {
    // "<locale>.<key>" -> text, e.g. "en.login" -> "Login".
    std::unordered_map<std::string, std::string> translations;
    // Locale names in ascending byte order.
    std::vector<std::string> locales;
};

// Builds a fresh catalogue from the built-in table.
[[nodiscard]] MessageCatalogue build_catalogue();

// The process-wide catalogue, built once on first use (thread-safe).
[[nodiscard]] const MessageCatalogue& catalogue();

// "en", "zh".
[[nodiscard]] std::vector<std::string> available_locales();

// Text of `key` in `locale`; else the English text; else "<locale>.<key>".
[[nodiscard]] std::string translate(std::string_view locale, std::string_view key);

// The process-wide current locale, "en" until set.
[[nodiscard]] std::string current_locale();
void set_current_locale(std::string_view locale);

// translate(current_locale(), key): what every view calls for its labels.
[[nodiscard]] std::string tr(std::string_view key);

// A value for a %{name} placeholder; integers are shown in decimal.
struct PlaceholderValue {
    std::string text;
    PlaceholderValue(std::string value) : text(std::move(value)) {}
    PlaceholderValue(std::string_view value) : text(value) {}
    PlaceholderValue(const char* value) : text(value) {}
    PlaceholderValue(std::int64_t value) : text(std::to_string(value)) {}
    PlaceholderValue(int value) : text(std::to_string(value)) {}
};

// Replaces every "%{name}" by its value, one name after another in the order
// given; each replacement acts on the result of the one before. Placeholders
// without a value stay as they are.
[[nodiscard]] std::string
fill_placeholders(std::string text, const std::vector<std::pair<std::string, PlaceholderValue>>& values);

// tr(key) with its placeholders filled.
[[nodiscard]] std::string tr(std::string_view key,
                             const std::vector<std::pair<std::string, PlaceholderValue>>& values);

} // namespace hvui::i18n
