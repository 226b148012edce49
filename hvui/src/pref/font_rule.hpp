#pragma once

#include "hvlib/src/error.hpp"

#include <gtkmm/cssprovider.h>
#include <optional>
#include <string>
#include <string_view>

// The CSS rule through which the chosen font family reaches every widget.
namespace hvui::pref {

// Where the rule is written; only the indentation differs, which CSS ignores.
enum class FontRuleLayout { StartUp, PreferencesWindow };

// The text of a CSS string between single quotes: quote, backslash and
// control characters escaped, so a family name can never end the string or
// the rule early.
[[nodiscard]] std::string escape_css_string(std::string_view text);

// `* { font-family: '<family>'; }` over several lines; the family is escaped.
[[nodiscard]] std::string font_css_rule(std::string_view family, FontRuleLayout layout);

// The family of a Pango font description text ("DejaVu Sans Bold 11" gives
// "DejaVu Sans"); nothing when the text names no family.
[[nodiscard]] std::optional<std::string> font_family_of(std::string_view font_name);

// Replaces what the provider holds by the rule for the family; the error is
// the CSS parser's own text.
[[nodiscard]] hvlib::Result<void> load_font_rule(const Glib::RefPtr<Gtk::CssProvider>& provider,
                                                 std::string_view family, FontRuleLayout layout);

} // namespace hvui::pref
