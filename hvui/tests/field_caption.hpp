#pragma once

#include "hvui/src/accessible.hpp"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <string>

namespace hvui::test {

// The label that stands for the field (its mnemonic label) with this text,
// or null.
inline GtkWidget* caption_of(Gtk::Widget& field, const std::string& text) {
    GtkWidget* found = nullptr;
    GList* labels = gtk_widget_list_mnemonic_labels(field.gobj());
    for (GList* it = labels; it != nullptr; it = it->next) {
        auto* label = GTK_WIDGET(it->data);
        if (GTK_IS_LABEL(label) && text == gtk_label_get_text(GTK_LABEL(label))) found = label;
    }
    g_list_free(labels);
    return found;
}

// Whether assistive technology reads `label` as the field's label.
inline bool labelled_by(Gtk::Widget& field, GtkWidget* label) {
    AtkObject* object = gtk_widget_get_accessible(field.gobj());
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    bool found = false;
    if (AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY)) {
        GPtrArray* targets = atk_relation_get_target(relation);
        for (guint i = 0; i < targets->len; ++i)
            found = found || g_ptr_array_index(targets, i) == gtk_widget_get_accessible(label);
    }
    g_object_unref(relations);
    return found;
}

// What a screen reader and the keyboard make of a field's caption: the
// caption's text is the field's name, the caption is its label, and the
// caption's mnemonic puts the focus into the field.
inline void expect_captioned(Gtk::Widget& field, const std::string& caption) {
    SCOPED_TRACE("field captioned " + caption);
    EXPECT_EQ(accessible::name_of(field), caption);
    GtkWidget* label = caption_of(field, caption);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(labelled_by(field, label));
    gtk_widget_mnemonic_activate(label, FALSE);
    auto* window = dynamic_cast<Gtk::Window*>(field.get_toplevel());
    ASSERT_NE(window, nullptr);
    Gtk::Widget* focus = window->get_focus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == &field || focus->is_ancestor(field));
}

} // namespace hvui::test
