// Build-time tool: draws the program's built-in icons and writes them as the
// encoded icon table, embedded in a C++ source file.
//
//   gen_icons <icon theme folder> <output.cpp>
//
// Pictures come from the freedesktop icon theme where a fitting one exists
// (symbolic ones recoloured), the rest are drawn with Cairo. A theme file that
// is missing is drawn as a plain framed square so that the build never
// depends on the theme being complete. Needs no display.
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // straight alpha, rows without gaps
};

struct Colour {
    double r, g, b;
};

constexpr Colour k_red{0.80, 0.13, 0.13};
constexpr Colour k_green{0.18, 0.60, 0.20};
constexpr Colour k_blue{0.16, 0.38, 0.75};
constexpr Colour k_orange{0.93, 0.55, 0.05};
constexpr Colour k_brown{0.55, 0.36, 0.16};
constexpr Colour k_purple{0.50, 0.30, 0.65};
constexpr Colour k_dark{0.24, 0.24, 0.27};
constexpr Colour k_gold{0.72, 0.53, 0.04};

Image from_pixbuf(GdkPixbuf* pixbuf) {
    GdkPixbuf* with_alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf)
                                                             : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    Image image{gdk_pixbuf_get_width(with_alpha), gdk_pixbuf_get_height(with_alpha), {}};
    const int stride = gdk_pixbuf_get_rowstride(with_alpha);
    const guchar* pixels = gdk_pixbuf_get_pixels(with_alpha);
    for (int y = 0; y < image.height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
    }
    g_object_unref(with_alpha);
    return image;
}

// Draws with Cairo on a transparent canvas; Cairo's premultiplied native
// pixels become straight RGBA.
Image draw(int size, const std::function<void(cairo_t*)>& paint) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Image image{size, size, {}};
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < size; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < size; ++x) {
            const std::uint32_t px = row[x];
            const unsigned a = px >> 24;
            auto straight = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
            image.rgba.push_back(static_cast<std::uint8_t>(straight((px >> 16) & 0xff)));
            image.rgba.push_back(static_cast<std::uint8_t>(straight((px >> 8) & 0xff)));
            image.rgba.push_back(static_cast<std::uint8_t>(straight(px & 0xff)));
            image.rgba.push_back(static_cast<std::uint8_t>(a));
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

void set_colour(cairo_t* cr, Colour c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Image placeholder(int size) {
    return draw(size, [size](cairo_t* cr) {
        set_colour(cr, k_dark);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 1.5, 1.5, size - 3, size - 3);
        cairo_stroke(cr);
    });
}

class Theme {
  public:
    explicit Theme(fs::path dir) : m_dir(std::move(dir)) {}

    // A full-colour picture of the theme at the given size.
    Image colour(const std::string& file, int size) const { return load(file, size); }

    // A symbolic picture of the theme: its shape (alpha) in one colour.
    Image symbolic(const std::string& file, Colour c, int size = 16) const {
        Image image = load(file, size);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
            image.rgba[i] = static_cast<std::uint8_t>(std::lround(c.r * 255));
            image.rgba[i + 1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
            image.rgba[i + 2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
        }
        return image;
    }

  private:
    Image load(const std::string& file, int size) const {
        const fs::path path = m_dir / file;
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), size, size, FALSE, &error);
        if (!pixbuf) {
            std::cerr << "gen_icons: " << path.string() << ": " << (error ? error->message : "cannot load")
                      << "; drawing a plain square instead\n";
            if (error) g_error_free(error);
            return placeholder(size);
        }
        Image image = from_pixbuf(pixbuf);
        g_object_unref(pixbuf);
        return image;
    }

    fs::path m_dir;
};

// --- drawn pictures ----------------------------------------------------------
// Marks are drawn on a grid of `s` pixels; the 16x16 tooltip marks are the
// same shapes at twice the size.

void plus_mark(cairo_t* cr, double s) {
    set_colour(cr, k_green);
    const double t = s / 4;
    cairo_rectangle(cr, (s - t) / 2, 0.5 * s / 8, t, s - s / 8);
    cairo_rectangle(cr, 0.5 * s / 8, (s - t) / 2, s - s / 8, t);
    cairo_fill(cr);
}

void cross_mark(cairo_t* cr, double s) {
    set_colour(cr, k_red);
    cairo_set_line_width(cr, s / 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    const double m = s / 5;
    cairo_move_to(cr, m, m);
    cairo_line_to(cr, s - m, s - m);
    cairo_move_to(cr, s - m, m);
    cairo_line_to(cr, m, s - m);
    cairo_stroke(cr);
}

void check_mark(cairo_t* cr, double s) {
    set_colour(cr, k_green);
    cairo_set_line_width(cr, s / 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, s * 0.10, s * 0.55);
    cairo_line_to(cr, s * 0.40, s * 0.82);
    cairo_line_to(cr, s * 0.92, s * 0.18);
    cairo_stroke(cr);
}

void pencil_mark(cairo_t* cr, double s, Colour c) {
    set_colour(cr, c);
    cairo_move_to(cr, s * 0.05, s * 0.95); // tip
    cairo_line_to(cr, s * 0.15, s * 0.60);
    cairo_line_to(cr, s * 0.70, s * 0.05);
    cairo_line_to(cr, s * 0.95, s * 0.30);
    cairo_line_to(cr, s * 0.40, s * 0.85);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void lock_mark(cairo_t* cr, double s) {
    set_colour(cr, k_gold);
    cairo_rectangle(cr, s * 0.10, s * 0.45, s * 0.80, s * 0.55);
    cairo_fill(cr);
    cairo_set_line_width(cr, s / 8);
    cairo_arc(cr, s * 0.5, s * 0.42, s * 0.26, M_PI, 2 * M_PI);
    cairo_move_to(cr, s * 0.24, s * 0.42);
    cairo_line_to(cr, s * 0.24, s * 0.50);
    cairo_move_to(cr, s * 0.76, s * 0.42);
    cairo_line_to(cr, s * 0.76, s * 0.50);
    cairo_stroke(cr);
}

void warn_mark(cairo_t* cr, double s) {
    set_colour(cr, k_orange);
    cairo_move_to(cr, s * 0.5, 0);
    cairo_line_to(cr, s, s);
    cairo_line_to(cr, 0, s);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, s * 0.44, s * 0.35, s * 0.12, s * 0.35);
    cairo_rectangle(cr, s * 0.44, s * 0.78, s * 0.12, s * 0.12);
    cairo_fill(cr);
}

// A page with a folded corner, narrow enough (columns 4 to 11) that the
// changed-file frame drawn beneath it stays visible at its sides.
void page(cairo_t* cr, Colour paper, Colour line) {
    cairo_move_to(cr, 3.5, 1.5);
    cairo_line_to(cr, 9.5, 1.5);
    cairo_line_to(cr, 12.5, 4.5);
    cairo_line_to(cr, 12.5, 14.5);
    cairo_line_to(cr, 3.5, 14.5);
    cairo_close_path(cr);
    set_colour(cr, paper);
    cairo_fill_preserve(cr);
    set_colour(cr, line);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, 9.5, 1.5);
    cairo_line_to(cr, 9.5, 4.5);
    cairo_line_to(cr, 12.5, 4.5);
    cairo_stroke(cr);
}

Image file_blank() {
    return draw(16, [](cairo_t* cr) { page(cr, {1, 1, 1}, {0.45, 0.45, 0.48}); });
}

Image file_in_deleted_status() {
    return draw(16, [](cairo_t* cr) {
        page(cr, {0.88, 0.88, 0.88}, {0.55, 0.55, 0.58});
        set_colour(cr, k_red);
        cairo_set_line_width(cr, 1.6);
        cairo_move_to(cr, 5, 6);
        cairo_line_to(cr, 11, 13);
        cairo_move_to(cr, 11, 6);
        cairo_line_to(cr, 5, 13);
        cairo_stroke(cr);
    });
}

// Drawn beneath the page of a changed file: an amber frame filling the
// visible columns 2 to 13.
Image file_changed() {
    return draw(16, [](cairo_t* cr) {
        set_colour(cr, k_orange, 0.9);
        cairo_rectangle(cr, 2, 0, 12, 16);
        cairo_fill(cr);
    });
}

struct Entry {
    std::string name;
    Image image;
};

std::vector<Entry> build_icons(const Theme& theme) {
    const auto mark = [](int size, const std::function<void(cairo_t*, double)>& shape) {
        return draw(size, [&](cairo_t* cr) { shape(cr, size); });
    };
    std::vector<Entry> icons;
    icons.push_back(
        {"admin_edit_user", theme.symbolic("16x16/legacy/user-info-symbolic.symbolic.png", k_blue)});
    icons.push_back(
        {"admin_group", theme.symbolic("16x16/legacy/system-users-symbolic.symbolic.png", k_blue)});
    icons.push_back(
        {"admin_group_list", theme.symbolic("16x16/actions/view-list-symbolic.symbolic.png", k_blue)});
    icons.push_back({"admin_passwd_confirm_error",
                     theme.symbolic("16x16/status/dialog-error-symbolic.symbolic.png", k_red)});
    icons.push_back({"admin_passwd_confirm_ok",
                     theme.symbolic("16x16/emblems/emblem-ok-symbolic.symbolic.png", k_green)});
    icons.push_back({"admin_passwd_invisible",
                     theme.symbolic("16x16/actions/view-conceal-symbolic.symbolic.png", k_dark)});
    icons.push_back(
        {"admin_passwd_visible", theme.symbolic("16x16/actions/view-reveal-symbolic.symbolic.png", k_dark)});
    icons.push_back(
        {"admin_user", theme.symbolic("16x16/status/avatar-default-symbolic.symbolic.png", k_blue)});
    icons.push_back(
        {"admin_view_relative", theme.symbolic("16x16/actions/view-dual-symbolic.symbolic.png", k_blue)});
    icons.push_back(
        {"admin_view_selected", theme.symbolic("16x16/ui/checkbox-checked-symbolic.symbolic.png", k_blue)});
    icons.push_back({"arc", theme.colour("16x16/places/network-server.png", 16)});
    icons.push_back(
        {"change", theme.symbolic("16x16/emblems/emblem-documents-symbolic.symbolic.png", k_purple)});
    icons.push_back({"dialog_error", theme.colour("48x48/legacy/dialog-error.png", 48)});
    icons.push_back({"error", theme.symbolic("16x16/status/dialog-error-symbolic.symbolic.png", k_red)});
    icons.push_back({"file_add_mark", mark(8, plus_mark)});
    icons.push_back({"file_blank", file_blank()});
    icons.push_back({"file_changed", file_changed()});
    icons.push_back({"file_check", mark(8, check_mark)});
    icons.push_back({"file_delete_mark", mark(8, cross_mark)});
    icons.push_back({"file_edit_mark", mark(8, [](cairo_t* cr, double s) { pencil_mark(cr, s, k_red); })});
    icons.push_back({"file_in_deleted_status", file_in_deleted_status()});
    icons.push_back({"file_lock_mark", mark(8, lock_mark)});
    icons.push_back({"file_warn", mark(8, warn_mark)});
    icons.push_back({"find", theme.symbolic("16x16/actions/edit-find-symbolic.symbolic.png", k_dark)});
    icons.push_back({"folder", theme.colour("16x16/places/folder.png", 16)});
    icons.push_back(
        {"history", theme.symbolic("16x16/actions/document-open-recent-symbolic.symbolic.png", k_dark)});
    icons.push_back({"local_folder", theme.colour("16x16/places/folder-documents.png", 16)});
    icons.push_back(
        {"log_cmd", theme.symbolic("16x16/legacy/utilities-terminal-symbolic.symbolic.png", k_dark)});
    icons.push_back({"log_error", theme.symbolic("16x16/status/dialog-error-symbolic.symbolic.png", k_red)});
    icons.push_back({"log_ok", theme.symbolic("16x16/emblems/emblem-ok-symbolic.symbolic.png", k_green)});
    icons.push_back(
        {"log_warn", theme.symbolic("16x16/status/dialog-warning-symbolic.symbolic.png", k_orange)});
    icons.push_back({"login", theme.symbolic("16x16/status/dialog-password-symbolic.symbolic.png", k_dark)});
    icons.push_back({"op_add", theme.symbolic("16x16/actions/list-add-symbolic.symbolic.png", k_green)});
    icons.push_back({"op_delete", theme.symbolic("16x16/actions/list-remove-symbolic.symbolic.png", k_red)});
    icons.push_back({"op_edit", theme.symbolic("16x16/actions/document-edit-symbolic.symbolic.png", k_blue)});
    icons.push_back({"opened-folder", theme.colour("16x16/places/folder-open.png", 16)});
    icons.push_back({"pending", theme.symbolic("16x16/actions/view-paged-symbolic.symbolic.png", k_orange)});
    icons.push_back(
        {"pending_count",
         theme.symbolic("16x16/status/media-playlist-consecutive-symbolic.symbolic.png", k_orange)});
    icons.push_back(
        {"pending_panel", theme.symbolic("16x16/actions/view-grid-symbolic.symbolic.png", k_orange)});
    icons.push_back({"shelve", theme.symbolic("16x16/places/user-bookmarks-symbolic.symbolic.png", k_brown)});
    icons.push_back(
        {"shelve_count", theme.symbolic("16x16/actions/bookmark-new-symbolic.symbolic.png", k_brown)});
    icons.push_back(
        {"shelve_file", theme.symbolic("16x16/status/mail-attachment-symbolic.symbolic.png", k_brown)});
    icons.push_back(
        {"show_deleted", theme.symbolic("16x16/places/user-trash-symbolic.symbolic.png", k_dark)});
    icons.push_back(
        {"sort_asc", theme.symbolic("16x16/actions/view-sort-ascending-symbolic.symbolic.png", k_dark)});
    icons.push_back(
        {"sort_des", theme.symbolic("16x16/actions/view-sort-descending-symbolic.symbolic.png", k_dark)});
    icons.push_back({"submit_count", theme.symbolic("16x16/actions/send-to-symbolic.symbolic.png", k_green)});
    icons.push_back(
        {"submit_panel", theme.symbolic("16x16/actions/mail-send-symbolic.symbolic.png", k_green)});
    icons.push_back({"text_file", theme.colour("16x16/mimetypes/text-x-generic.png", 16)});
    icons.push_back(
        {"tool_bar_add_file", theme.symbolic("16x16/actions/document-new-symbolic.symbolic.png", k_green)});
    icons.push_back(
        {"tool_bar_delete_file", theme.symbolic("16x16/actions/edit-delete-symbolic.symbolic.png", k_red)});
    icons.push_back(
        {"tool_bar_edit_file", theme.symbolic("16x16/actions/document-edit-symbolic.symbolic.png", k_blue)});
    icons.push_back({"tool_bar_refresh_file",
                     theme.symbolic("16x16/actions/view-refresh-symbolic.symbolic.png", k_blue)});
    icons.push_back({"tool_bar_submit_file",
                     theme.symbolic("16x16/actions/document-send-symbolic.symbolic.png", k_green)});
    icons.push_back({"tool_bar_sync_latest",
                     theme.symbolic("16x16/emblems/emblem-synchronizing-symbolic.symbolic.png", k_blue)});
    icons.push_back({"tooltip_file_add_mark", mark(16, plus_mark)});
    icons.push_back({"tooltip_file_delete_mark", mark(16, cross_mark)});
    icons.push_back(
        {"tooltip_file_edit_mark", mark(16, [](cairo_t* cr, double s) { pencil_mark(cr, s, k_red); })});
    icons.push_back({"tooltip_file_lock_mark", mark(16, lock_mark)});
    icons.push_back(
        {"view_refresh", theme.symbolic("16x16/actions/view-refresh-symbolic.symbolic.png", k_dark)});
    icons.push_back({"window_close", theme.symbolic("16x16/ui/window-close-symbolic.symbolic.png", k_dark)});
    icons.push_back({"workspace", theme.colour("16x16/devices/computer.png", 16)});
    icons.push_back({"workspace_tree_tab", theme.colour("16x16/places/user-home.png", 16)});
    return icons;
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_i32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::vector<std::uint8_t> encode(const std::vector<Entry>& icons) {
    std::vector<std::uint8_t> out;
    put_u64(out, icons.size());
    for (const auto& [name, image] : icons) {
        put_u64(out, name.size());
        out.insert(out.end(), name.begin(), name.end());
        put_u64(out, image.rgba.size());
        out.insert(out.end(), image.rgba.begin(), image.rgba.end());
        put_i32(out, 8);
        put_i32(out, image.width);
        put_i32(out, image.height);
        put_i32(out, image.width * 4);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_icons <icon theme folder> <output.cpp>\n";
        return 2;
    }
    const auto icons = build_icons(Theme(argv[1]));
    for (const auto& [name, image] : icons) {
        const bool small_mark = name == "file_add_mark" || name == "file_check" ||
                                name == "file_delete_mark" || name == "file_edit_mark" ||
                                name == "file_lock_mark" || name == "file_warn";
        const int want = name == "dialog_error" ? 48 : small_mark ? 8 : 16;
        if (image.width != want || image.height != want ||
            image.rgba.size() != static_cast<std::size_t>(want) * static_cast<std::size_t>(want) * 4) {
            std::cerr << "gen_icons: " << name << " is " << image.width << "x" << image.height
                      << ", expected " << want << "x" << want << "\n";
            return 1;
        }
    }
    const auto bytes = encode(icons);

    std::ostringstream out;
    out << "// Generated by gen_icons; do not edit.\n"
        << "#include \"hvui/src/global/icon_table.hpp\"\n\n"
        << "namespace hvui::global {\n\nnamespace {\n\n"
        << "alignas(8) constexpr std::uint8_t k_icon_table[" << bytes.size() << "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "\n};\n\n} // namespace\n\n"
        << "std::span<const std::uint8_t> builtin_icon_table_bytes() { return k_icon_table; }\n\n"
        << "} // namespace hvui::global\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::cerr << "gen_icons: " << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
