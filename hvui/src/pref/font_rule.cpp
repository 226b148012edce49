/*
 * Builds the CSS rule that sets one font family on every widget and loads it into a GTK CSS
 * provider. font_family_of takes the family from a Pango description text, escape_css_string makes
 * it fit between quotes, font_css_rule wraps it in the rule and load_font_rule hands the text to
 * the provider.
 */
#include "hvui/src/pref/font_rule.hpp"

#include <pangomm/fontdescription.h>

namespace hvui::pref {

std::string escape_css_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            // A hex escape ends with a blank, which CSS swallows.
            out += '\\';
            // Bytes below 0x10 need one hex digit and the rest two: a tab (0x09) becomes "\9 " and
            // 0x1b becomes "\1b ".
            if (c >= 0x10) out += hex[c >> 4];
            out += hex[c & 0xf];
            out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

std::string font_css_rule(std::string_view family, FontRuleLayout layout) {
    const bool start_up = layout == FontRuleLayout::StartUp;
    const std::string selector_indent(start_up ? 24 : 28, ' ');
    const std::string declaration_indent(start_up ? 28 : 32, ' ');
    const std::string tail_indent(start_up ? 20 : 24, ' ');
    std::string rule = "\n" + selector_indent + "* {\n" + declaration_indent + "font-family: '";
    rule += escape_css_string(family);
    rule += "';\n" + selector_indent + "}\n" + tail_indent;
    return rule;
}

std::optional<std::string> font_family_of(std::string_view font_name) {
    const Pango::FontDescription description{Glib::ustring(std::string(font_name))};
    // An unset family field and an empty family name both give nothing, so no rule with an empty
    // family is built from this result.
    if (!(description.get_set_fields() & Pango::FONT_MASK_FAMILY)) return std::nullopt;
    auto family = description.get_family();
    if (family.empty()) return std::nullopt;
    return family.raw();
}

hvlib::Result<void> load_font_rule(const Glib::RefPtr<Gtk::CssProvider>& provider, std::string_view family,
                                   FontRuleLayout layout) {
    try {
        // load_from_data can report a bad rule either by returning false or by throwing
        // Glib::Error, so both paths become a failure.
        if (!provider->load_from_data(font_css_rule(family, layout))) return hvlib::fail("invalid CSS");
    } catch (const Glib::Error& error) {
        return hvlib::fail(error.what());
    }
    return {};
}

} // namespace hvui::pref
