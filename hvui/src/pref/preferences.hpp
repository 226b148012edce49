#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The user's interface language and font, kept as TOML text in preference.db
// in the per-user configuration folder. Every user of the preferences loads
// its own store, changes it and saves it at once; nothing is shared.
namespace hvui::pref {

struct Preferences {
    std::optional<std::string> language; // "en" or "zh"
    std::optional<std::string> font;     // a Pango font description text, e.g. "DejaVu Sans Bold 11"

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

enum class PreferenceKey : std::uint8_t { Font = 0, Language = 1 };

struct PreferenceStore {
    // The preference file, or why its location is unknown (then nothing can
    // be saved, and the preferences start unset).
    hvlib::Result<std::filesystem::path> path;
    Preferences preferences;
};

// Reads the TOML text. Anything but a table whose `language` and `font` keys,
// when present, hold strings counts as an empty file: both unset.
[[nodiscard]] Preferences parse_preferences(std::string_view text);

// `language = "..."` then `font = "..."`, one line each; unset ones left out.
[[nodiscard]] hvlib::Result<std::string> format_preferences(const Preferences& preferences);

// The store of the file under "c_preference" in the path registry. A missing,
// unreadable or invalid file gives unset preferences.
[[nodiscard]] PreferenceStore load_preferences();
[[nodiscard]] PreferenceStore load_preferences_from(const std::filesystem::path& file);

[[nodiscard]] std::optional<std::string> get_preference(const PreferenceStore& store, PreferenceKey key);
void set_preference(PreferenceStore& store, PreferenceKey key, std::optional<std::string> value);

// Writes the whole file. An existing file is replaced only once the new text
// is safely on disk, so a failed save leaves the old file as it was.
[[nodiscard]] hvlib::Result<void> save_preferences(const PreferenceStore& store);

} // namespace hvui::pref
