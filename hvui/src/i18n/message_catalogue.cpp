/*
 * Builds the catalogue once from the built-in table and answers lookups in it, falling back from
 * the asked locale to English and then to the composed key itself. The current locale is a global
 * behind a shared mutex, so many readers may hold it at once while a setter writes alone. tr joins
 * the two, and its placeholder form fills %{name} patterns after the lookup.
 */
#include "hvui/src/i18n/message_catalogue.hpp"

#include "hvui/src/i18n/message_table.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace hvui::i18n {

namespace {

std::shared_mutex g_locale_mutex;
std::string g_current_locale = "en";

std::string entry_key(std::string_view locale, std::string_view key) {
    std::string out;
    out.reserve(locale.size() + 1 + key.size());
    out.append(locale);
    out.push_back('.');
    out.append(key);
    return out;
}

} // namespace

MessageCatalogue build_catalogue() {
    MessageCatalogue catalogue;
    auto table = builtin_message_table();
    catalogue.translations.reserve(table.size());
    for (const auto& entry : table) {
        // insert_or_assign means a key met twice in the table keeps its later text.
        catalogue.translations.insert_or_assign(std::string(entry.entry_key), std::string(entry.text));
    }
    // The locale list is fixed here, not gathered from the table's keys.
    catalogue.locales = {"en", "zh"};
    return catalogue;
}

const MessageCatalogue& catalogue() {
    static const MessageCatalogue built = build_catalogue();
    return built;
}

std::vector<std::string> available_locales() {
    auto locales = catalogue().locales;
    // Sorting a copy gives ascending byte order whatever order the list is written in.
    std::sort(locales.begin(), locales.end());
    return locales;
}

std::string translate(std::string_view locale, std::string_view key) {
    const auto& map = catalogue().translations;
    auto wanted = entry_key(locale, key);
    if (auto it = map.find(wanted); it != map.end()) return it->second;
    if (auto it = map.find(entry_key("en", key)); it != map.end()) return it->second;
    // With neither entry found, e.g. translate("zh", "nokey"), the caller gets "zh.nokey" back.
    return wanted;
}

std::string current_locale() {
    std::shared_lock lock(g_locale_mutex);
    return g_current_locale;
}

void set_current_locale(std::string_view locale) {
    std::unique_lock lock(g_locale_mutex);
    g_current_locale = std::string(locale);
}

std::string tr(std::string_view key) {
    // The locale is copied under the lock, which is released before the lookup, so a concurrent
    // set shows only from the next call.
    return translate(current_locale(), key);
}

std::string fill_placeholders(std::string text,
                              const std::vector<std::pair<std::string, PlaceholderValue>>& values) {
    for (const auto& [name, value] : values) {
        const std::string pattern = "%{" + name + "}";
        std::string out;
        std::size_t from = 0;
        for (;;) {
            auto at = text.find(pattern, from);
            if (at == std::string::npos) break;
            // Example: text "a %{n} b" with n = 5 finds the pattern at 2, appends "a " then "5",
            // and moves from to 7; the tail " b" gives "a 5 b". The search resumes past the
            // pattern in text, so a value holding that same pattern is not expanded again in this
            // pass.
            out.append(text, from, at - from);
            out.append(value.text);
            from = at + pattern.size();
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

std::string tr(std::string_view key, const std::vector<std::pair<std::string, PlaceholderValue>>& values) {
    return fill_placeholders(tr(key), values);
}

} // namespace hvui::i18n
