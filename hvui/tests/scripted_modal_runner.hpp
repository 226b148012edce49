#pragma once

#include "hvui/src/ui/dialog/modal_runner.hpp"

#include <deque>
#include <functional>
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/dialog.h>
#include <gtkmm/messagedialog.h>
#include <optional>
#include <string>
#include <vector>

namespace hvui::test {

// What a test can see of a modal dialog the code under test ran.
struct SeenDialog {
    std::string title;
    bool modal = false;
    bool resizable = false;
    bool has_transient_parent = false;
    Gtk::WindowPosition position = Gtk::WIN_POS_NONE;
    int icon_width = 0; // 0: no window icon
    int icon_height = 0;
    std::vector<std::string> button_labels;
    bool has_ok_response = false;
    // Message dialogs only.
    std::optional<Gtk::MessageType> message_type;
    std::string text;
    std::optional<std::string> secondary_text; // none: the property was never set
    bool text_is_markup = false;
    bool secondary_is_markup = false;
    // After the answer went through the dialog's own "response" handlers.
    bool visible_after_answer = true;
};

// Answers modal dialogs at once instead of waiting for a person: each answer
// in turn (a response id, or a function that may act on the dialog's widgets
// first and returns the response id), then Gtk::RESPONSE_OK. The answer is
// emitted as the dialog's "response", as a click would.
class ScriptedModalRunner : public hvui::ui::dialog::ModalRunner {
  public:
    ScriptedModalRunner() : m_install(*this) {}

    void answer(int response_id) {
        m_answers.push_back([response_id](Gtk::Dialog&) { return response_id; });
    }
    void answer_with(std::function<int(Gtk::Dialog&)> act) { m_answers.push_back(std::move(act)); }

    const std::vector<SeenDialog>& seen() const { return m_seen; }

    int run(Gtk::Dialog& dialog) override {
        // Recorded before the answer, so a dialog opened from an answer
        // comes after the one that opened it.
        const std::size_t index = m_seen.size();
        m_seen.push_back(describe(dialog));
        dialog.show();
        int response = Gtk::RESPONSE_OK;
        if (!m_answers.empty()) {
            auto act = std::move(m_answers.front());
            m_answers.pop_front();
            response = act(dialog);
        }
        dialog.response(response);
        m_seen[index].visible_after_answer = dialog.get_visible();
        return response;
    }

  private:
    static void collect_buttons(Gtk::Widget& widget, std::vector<std::string>& labels) {
        if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
            labels.push_back(button->get_label());
            return;
        }
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
            for (auto* child : container->get_children())
                collect_buttons(*child, labels);
        }
    }

    static SeenDialog describe(Gtk::Dialog& dialog) {
        SeenDialog seen;
        seen.title = dialog.get_title();
        seen.modal = dialog.get_modal();
        seen.resizable = dialog.get_resizable();
        seen.has_transient_parent = dialog.get_transient_for() != nullptr;
        seen.position = dialog.property_window_position();
        if (auto icon = dialog.get_icon()) {
            seen.icon_width = icon->get_width();
            seen.icon_height = icon->get_height();
        }
        collect_buttons(dialog, seen.button_labels);
        seen.has_ok_response = dialog.get_widget_for_response(Gtk::RESPONSE_OK) != nullptr;
        if (auto* message = dynamic_cast<Gtk::MessageDialog*>(&dialog)) {
            seen.message_type = message->property_message_type().get_value();
            gchar* text = nullptr;
            gchar* secondary = nullptr;
            gboolean markup = FALSE;
            gboolean secondary_markup = FALSE;
            g_object_get(message->gobj(), "text", &text, "secondary-text", &secondary, "use-markup", &markup,
                         "secondary-use-markup", &secondary_markup, nullptr);
            seen.text = text ? text : "";
            if (secondary) seen.secondary_text = secondary;
            seen.text_is_markup = markup;
            seen.secondary_is_markup = secondary_markup;
            g_free(text);
            g_free(secondary);
        }
        return seen;
    }

    hvui::ui::dialog::ScopedModalRunner m_install;
    std::deque<std::function<int(Gtk::Dialog&)>> m_answers;
    std::vector<SeenDialog> m_seen;
};

} // namespace hvui::test
