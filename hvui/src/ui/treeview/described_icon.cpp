/*
 * Keeps a description text on a pixbuf as object data under a private quark, and makes pixbuf
 * cells report that text. A subclass of the image cell accessible replaces update_cache: after the
 * parent's update, it reads the renderer's current pixbuf and copies that pixbuf's description
 * into the cell's accessible name. Only the renderer class made here uses that subclass.
 */
#include "hvui/src/ui/treeview/described_icon.hpp"

#include <gtk/gtk-a11y.h>

namespace hvui::ui::treeview {

namespace {

// Made once and then reused, so attaching and reading use the same quark.
GQuark description_quark() {
    static const GQuark quark = g_quark_from_static_string("hv-icon-description");
    return quark;
}

const char* description_of(GdkPixbuf* icon) {
    return icon != nullptr ? static_cast<const char*>(g_object_get_qdata(G_OBJECT(icon), description_quark()))
                           : nullptr;
}

// The cell of a described icon: an image cell whose name follows the icon.
struct HvIconCellAccessible {
    GtkImageCellAccessible parent;
};
struct HvIconCellAccessibleClass {
    GtkImageCellAccessibleClass parent_class;
};

GtkCellAccessibleClass* g_parent_class = nullptr;

// The tree has just put the row's values into the renderer.
void update_cache(GtkCellAccessible* cell, gboolean emit_signal) {
    if (g_parent_class->update_cache != nullptr) g_parent_class->update_cache(cell, emit_signal);
    GtkCellRenderer* renderer = nullptr;
    // Both g_object_get calls hand back a reference, and both are dropped at the end.
    g_object_get(cell, "renderer", &renderer, nullptr);
    if (renderer == nullptr) return;
    GdkPixbuf* icon = nullptr;
    g_object_get(renderer, "pixbuf", &icon, nullptr);
    const char* text = description_of(icon);
    // An icon without a description, or no icon at all, gives an empty name, so a reused cell
    // never keeps the previous row's name.
    if (text == nullptr) text = "";
    // Setting the name only when it differs means redrawing the same row raises no name change.
    if (g_strcmp0(atk_object_get_name(ATK_OBJECT(cell)), text) != 0)
        atk_object_set_name(ATK_OBJECT(cell), text);
    if (icon != nullptr) g_object_unref(icon);
    g_object_unref(renderer);
}

GType icon_cell_accessible_type() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_IMAGE_CELL_ACCESSIBLE, "HvIconCellAccessible", sizeof(HvIconCellAccessibleClass),
        [](gpointer klass, gpointer) {
            // Stored when the class is made, before any cell of it exists, so update_cache can
            // always chain to it.
            g_parent_class = static_cast<GtkCellAccessibleClass*>(g_type_class_peek_parent(klass));
            static_cast<GtkCellAccessibleClass*>(klass)->update_cache = &update_cache;
        },
        sizeof(HvIconCellAccessible), nullptr, GTypeFlags{});
    return type;
}

class DescribedIconRenderer : public Gtk::CellRendererPixbuf {
  public:
    DescribedIconRenderer() : Glib::ObjectBase("HvDescribedIconRenderer") {
        // The class is this renderer's own, so no other pixbuf renderer changes.
        gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_GET_CLASS(gobj()),
                                                    icon_cell_accessible_type());
    }
};

} // namespace

void describe_icon(const Glib::RefPtr<Gdk::Pixbuf>& icon, const std::string& text) {
    if (!icon) return;
    // The text is copied, and the copy is freed with g_free when a later call replaces it or the
    // pixbuf is destroyed.
    g_object_set_qdata_full(G_OBJECT(icon->gobj()), description_quark(), g_strdup(text.c_str()), g_free);
}

std::string icon_description(const Glib::RefPtr<Gdk::Pixbuf>& icon) {
    const char* text = description_of(icon ? icon->gobj() : nullptr);
    return text != nullptr ? text : "";
}

Gtk::CellRendererPixbuf* make_described_icon_renderer() {
    return Gtk::manage(new DescribedIconRenderer());
}

} // namespace hvui::ui::treeview
