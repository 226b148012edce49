#pragma once

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <cstdlib>
#include <filesystem>
#include <gtkmm/window.h>
#include <string>

namespace hvui::test {

// Draws the window as it is on screen into a PNG under the build folder, for
// a person to look at.
inline std::filesystem::path write_screenshot(Gtk::Window& window, const std::string& name) {
    const char* folder = std::getenv("HV_TEST_OUTPUT");
    const std::filesystem::path dir = folder != nullptr ? folder : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    // NOTE: a widget may still wait for its size (a label that just changed);
    // drawing it then is a toolkit complaint, so the sizes are settled first.
    window.check_resize();
    const int width = window.get_allocated_width();
    const int height = window.get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto context = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(window.gobj()), context->cobj());
    const auto path = dir / name;
    surface->write_to_png(path.string());
    return path;
}

} // namespace hvui::test
