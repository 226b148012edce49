/*
 * Lets the user rewrite the description of one or more changes in a small window.
 * open_description_dialog builds a DescriptionDialog from a DescriptionKind, which gives the
 * title, the tab to refresh and the error title key, wires OK and Cancel, shows it and keeps it
 * until hidden. OK sends the edited text for all the numbers through request::start; on success
 * the kind's tab is asked to refresh and the window closes, on failure an error dialog opens over
 * it and the text stays for another try.
 */
#include "hvui/src/ui/tabs/submit/description_dialog.hpp"

#include "hvui/src/func/change.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/ui/tabs/submit/change_rows.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <memory>

namespace hvui::ui::tabs {

namespace {

class DescriptionDialog {
  public:
    DescriptionDialog(DescriptionKind kind, LoginInfo login, std::vector<std::int64_t> numbers,
                      std::string initial_text, app::AppSender sender)
        : m_kind(std::move(kind)), m_login(std::move(login)), m_numbers(std::move(numbers)),
          m_initial_text(std::move(initial_text)), m_sender(std::move(sender)) {
        // The title is used as given, without the catalogue.
        m_window->set_title(m_kind.title);
        m_window->set_default_size(500, 320);
        m_window->set_icon(global::create_pixbuf(global::make_row_icon("change")));

        m_text_view.set_buffer(Gtk::TextBuffer::create());
        m_text_view.get_buffer()->set_text(m_initial_text);
        m_text_view.set_editable(true);
        m_text_view.set_hexpand(true);
        auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
        scroll->set_vexpand(true);
        scroll->add(m_text_view);
        m_ok.set_label(i18n::tr("ok"));
        m_cancel.set_label(i18n::tr("cancel"));

        auto* numbers_label = plain_label(submit::numbers_label_text(m_numbers), Selectable::Yes);
        numbers_label->set_tooltip_text(submit::numbers_tooltip_text(m_numbers));
        auto* description_label = plain_label(i18n::tr("description"), Selectable::Yes);
        description_label->set_yalign(0.0F);

        auto* grid = Gtk::manage(new Gtk::Grid());
        grid->set_column_spacing(10);
        grid->set_row_spacing(10);
        grid->set_border_width(10);
        grid->set_hexpand(true);
        grid->set_vexpand(true);
        grid->attach(*plain_label(i18n::tr("change"), Selectable::Yes), 0, 0, 1, 1);
        grid->attach(*numbers_label, 1, 0, 1, 1);
        grid->attach(*description_label, 0, 1, 1, 1);
        // The text spans columns 1 and 2, so OK and Cancel sit side by side beneath it.
        grid->attach(*scroll, 1, 1, 2, 1);
        grid->attach(m_ok, 1, 2, 1, 1);
        grid->attach(m_cancel, 2, 2, 1, 1);
        m_window->add(*grid);
        m_window->set_focus(*scroll);
    }

    void connect(const std::shared_ptr<DescriptionDialog>& self) {
        // Held weakly: the button is a member, so a strong hold would keep the dialog alive from
        // inside.
        m_ok.signal_clicked().connect([weak = std::weak_ptr<DescriptionDialog>(self)] {
            if (auto dialog = weak.lock()) dialog->on_ok_clicked();
        });
        // Cancel only closes the window; nothing is sent.
        m_cancel.signal_clicked().connect([window = m_window.get()] { window->close(); });
    }

    std::shared_ptr<Gtk::Window> window() { return m_window; }

  private:
    void on_ok_clicked() {
        // false leaves the buffer's hidden characters out of the text.
        const std::string text = m_text_view.get_buffer()->get_text(false);
        // Nothing was edited: nothing is written.
        if (text == m_initial_text) {
            m_window->close();
            return;
        }
        request::start<void>(
            *m_window,
            [login = m_login, numbers = m_numbers, text] {
                return func::change::update_description(login.server, login.user, login.uid, login.workspace,
                                                        numbers, text, request::reply_bound());
            },
            [this](hvlib::Result<void> updated) {
                if (!updated) {
                    // On top of this dialog, whose change failed.
                    dialog::error::show_error_dialog(i18n::tr(m_kind.error_title_key), updated.error().detail,
                                                     "", m_window.get());
                    return;
                }
                (void)m_sender.send(app::msg::RefreshTab{m_kind.refresh_tab});
                m_window->close();
            },
            {.window = m_window.get(), .controls = {&m_ok, &m_cancel}, .spinner = nullptr});
    }

    DescriptionKind m_kind;
    LoginInfo m_login;
    std::vector<std::int64_t> m_numbers;
    std::string m_initial_text;
    app::AppSender m_sender;
    std::shared_ptr<Gtk::Window> m_window = std::make_shared<Gtk::Window>();
    Gtk::TextView m_text_view;
    Gtk::Button m_ok;
    Gtk::Button m_cancel;
};

} // namespace

// The kind for the submit tab's edit action: it refreshes the "submit" tab.
DescriptionKind edit_change_kind() {
    return {.title = "Edit Change", .refresh_tab = "submit", .error_title_key = "edit_change_error"};
}

void open_description_dialog(const DescriptionKind& kind, const LoginInfo& login,
                             std::vector<std::int64_t> numbers, std::string initial_text,
                             const app::AppSender& sender) {
    // Same steps as the change window: build, connect with its own shared pointer, show, then keep
    // it alive until hidden.
    auto dialog =
        std::make_shared<DescriptionDialog>(kind, login, std::move(numbers), std::move(initial_text), sender);
    dialog->connect(dialog);
    dialog->window()->show_all();
    dialog::keep_until_hidden(dialog->window(), dialog);
}

} // namespace hvui::ui::tabs
