/*
 * Tests the message dialog functions in two ways. In one, ScriptedModalRunner records the settings
 * of each dialog it sees and answers it with a scripted response. In the other, the toolkit's own
 * nested loop runs and DialogAnswerer polls the open top-level windows from a timeout, then
 * dismisses a dialog as a user would. Both ways check that a dialog opened while another waits
 * returns before the outer one. The wait window, which is not modal, is checked for its layout and
 * its active spinner.
 */
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "pump.hpp"
#include "scripted_modal_runner.hpp"

#include <functional>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <string>
#include <vector>

namespace hvui::ui::dialog {
namespace {

using hvui::test::ScriptedModalRunner;
using hvui::test::SeenDialog;

// One dialog function under test, wrapped to a common three-text signature, with the message type
// and icon size it should give.
struct KindCase {
    const char* name;
    std::function<void(std::string_view, std::string_view, std::string_view)> show;
    Gtk::MessageType type;
    int icon_size; // 0: none
};

class MessageKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(MessageKinds, ShowTheTextsPlainInAModalOkDialog) {
    const auto& c = GetParam();
    ScriptedModalRunner runner;
    // The texts hold characters that look like markup, to prove they are set as plain text:
    // "<b>&amp;" must come back unchanged, not parsed.
    c.show("Login Error", "Missing server <b>&amp; a < b", "Fill in server & <i>port</i>");

    ASSERT_EQ(runner.seen().size(), 1u);
    const SeenDialog& seen = runner.seen()[0];
    EXPECT_EQ(seen.title, "Login Error");
    EXPECT_EQ(seen.message_type, c.type);
    EXPECT_EQ(seen.text, "Missing server <b>&amp; a < b");
    EXPECT_EQ(seen.secondary_text, "Fill in server & <i>port</i>");
    EXPECT_FALSE(seen.text_is_markup);
    EXPECT_FALSE(seen.secondary_is_markup);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.resizable);
    // No parent is passed, so the dialog has no transient parent and is centred.
    EXPECT_FALSE(seen.has_transient_parent);
    EXPECT_EQ(seen.position, Gtk::WIN_POS_CENTER);
    EXPECT_EQ(seen.button_labels.size(), 1u);
    EXPECT_TRUE(seen.has_ok_response);
    EXPECT_EQ(seen.icon_width, c.icon_size);
    EXPECT_EQ(seen.icon_height, c.icon_size);
    // Once it is answered, the dialog must be hidden again.
    EXPECT_FALSE(seen.visible_after_answer);
}

TEST_P(MessageKinds, EmptyTextsAreStillSet) {
    ScriptedModalRunner runner;
    GetParam().show("", "", "");
    ASSERT_EQ(runner.seen().size(), 1u);
    EXPECT_EQ(runner.seen()[0].title, "");
    EXPECT_EQ(runner.seen()[0].text, "");
    EXPECT_EQ(runner.seen()[0].secondary_text, "");
}

TEST_P(MessageKinds, AnyResponseClosesTheDialog) {
    // OK, a delete event and cancel each end the dialog.
    for (int response : {Gtk::RESPONSE_OK, Gtk::RESPONSE_DELETE_EVENT, Gtk::RESPONSE_CANCEL}) {
        ScriptedModalRunner runner;
        runner.answer(response);
        GetParam().show("t", "x", "");
        ASSERT_EQ(runner.seen().size(), 1u);
        EXPECT_FALSE(runner.seen()[0].visible_after_answer) << response;
    }
}

// Only error::show_error_dialog sets a 48-pixel icon; the other two show none.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, MessageKinds,
    ::testing::Values(
        KindCase{"info", [](auto t, auto x, auto s) { show_info_message(t, x, s); }, Gtk::MESSAGE_INFO, 0},
        KindCase{"error_message",
                 [](auto title, auto text, auto secondary) { show_error_message(title, text, secondary); },
                 Gtk::MESSAGE_ERROR, 0},
        KindCase{"error_dialog", [](auto t, auto x, auto s) { error::show_error_dialog(t, x, s); },
                 Gtk::MESSAGE_ERROR, 48}),
    [](const ::testing::TestParamInfo<KindCase>& param_info) { return std::string(param_info.param.name); });

TEST(MessageDialogs, ADialogOpenedWhileOneIsOpenIsAnsweredFirst) {
    ScriptedModalRunner runner;
    std::vector<std::string> returned;
    // The answer callback runs while the first dialog waits and opens a second one. The second is
    // seen and answered before the first returns, so the calls return innermost first.
    runner.answer_with([&](Gtk::Dialog&) {
        error::show_error_dialog("second", "b", "");
        returned.push_back("second");
        return Gtk::RESPONSE_OK;
    });
    show_error_message("first", "a", "");
    returned.push_back("first");
    ASSERT_EQ(runner.seen().size(), 2u);
    EXPECT_EQ(runner.seen()[0].title, "first");
    EXPECT_EQ(runner.seen()[1].title, "second");
    EXPECT_EQ(returned, (std::vector<std::string>{"second", "first"}));
}

// An error belongs to the window whose operation failed: on top of it while
// it is shown, on its own once it is gone.
TEST(MessageDialogs, AnErrorDialogIsTransientForItsShownParent) {
    // The same parent object is used in both passes; only whether it is shown differs.
    for (const bool parent_shown : {true, false}) {
        ScriptedModalRunner runner;
        Gtk::Window parent;
        if (parent_shown) parent.show();
        error::show_error_dialog("t", "x", "", &parent);
        ASSERT_EQ(runner.seen().size(), 1u);
        EXPECT_EQ(runner.seen()[0].has_transient_parent, parent_shown);
    }
}

// --- the toolkit's own nested loop --------------------------------------------

// The visible message dialogs, oldest first.
std::vector<GtkWidget*> open_message_dialogs() {
    std::vector<GtkWidget*> found;
    // gtk_window_list_toplevels returns a new list whose windows are not referenced, so only the
    // list itself is freed.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        auto* widget = GTK_WIDGET(it->data);
        if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) found.push_back(widget);
    }
    g_list_free(toplevels);
    return found;
}

// Builds a key press by hand and feeds it through gtk_main_do_event as if it came from the
// keyboard, so the dialog's own Escape handling closes it.
void press_escape(GtkWidget* dialog) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops the event's reference to its window, hence the g_object_ref here.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Escape;
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    // The keycode and group are taken from the display's keymap when it has an entry for Escape;
    // otherwise only the keyval is set.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(dialog)),
                                          GDK_KEY_Escape, &keys, &n_keys) &&
        n_keys > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    // g_free accepts null, so keys is freed whether or not the lookup found anything.
    g_free(keys);
    gdk_event_set_device(event,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(dialog))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void click_ok(GtkWidget* dialog) {
    // Clicks the button registered for the OK response, which the message dialogs under test are
    // expected to have.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)));
}

void close_window(GtkWidget* dialog) {
    // gtk_window_close acts like the title-bar close button and sends a delete event.
    gtk_window_close(GTK_WINDOW(dialog));
}

// Waits, from inside the dialog's nested loop, for `count` message dialogs
// to be open and then does something to the newest. A deadline guards the
// test against hanging when no dialog appears: it answers every open dialog.
class DialogAnswerer {
  public:
    DialogAnswerer(std::size_t count, std::function<void(GtkWidget*)> act)
        : m_count(count), m_act(std::move(act)) {
        // Polls every 10 ms on the main context. The poll also runs inside the nested loop of
        // whichever dialog call is blocking, which is how the test reaches a dialog before
        // show_error_dialog returns.
        m_source = g_timeout_add(10, &DialogAnswerer::tick, this);
    }
    ~DialogAnswerer() {
        // Removes the timeout only if it is still live; tick zeroes m_source whenever it ends
        // itself, so an ended source is never removed twice.
        if (m_source) g_source_remove(m_source);
    }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    bool acted() const { return m_acted; }
    bool gave_up() const { return m_gave_up; }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<DialogAnswerer*>(data);
        auto dialogs = open_message_dialogs();
        // With a count of 2, the act runs only once a second dialog is open, and it gets the
        // newest one.
        if (dialogs.size() >= self->m_count) {
            // m_source is cleared before m_act runs, because m_act may block in a nested loop of
            // its own, as the stacking test does by opening another dialog.
            self->m_source = 0;
            self->m_acted = true;
            self->m_act(dialogs.back());
            return G_SOURCE_REMOVE;
        }
        if (++self->m_ticks > 1000) { // about ten seconds: give up rather than hang
            self->m_source = 0;
            self->m_gave_up = true;
            // Answering every open dialog with RESPONSE_NONE lets the blocked calls return, so the
            // test fails instead of hanging.
            for (auto* dialog : dialogs)
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    std::size_t m_count;
    std::function<void(GtkWidget*)> m_act;
    guint m_source = 0;
    int m_ticks = 0;
    bool m_acted = false;
    bool m_gave_up = false;
};

struct DismissCase {
    const char* name;
    void (*dismiss)(GtkWidget*);
};

class Dismiss : public ::testing::TestWithParam<DismissCase> {};

TEST_P(Dismiss, ReturnsOnceTheUserDismissesTheDialog) {
    // show_error_dialog blocks until the dialog is dismissed, so acted() being true afterwards
    // shows the dismissal came from inside its loop.
    DialogAnswerer answerer(1, GetParam().dismiss);
    error::show_error_dialog("Error", "something failed", "");
    EXPECT_TRUE(answerer.acted());
    EXPECT_FALSE(answerer.gave_up());
    // Pumping lets the dismissed dialog finish closing before the test checks that none is left
    // visible.
    hvui::test::pump_pending();
    EXPECT_TRUE(open_message_dialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Dismiss,
                         ::testing::Values(DismissCase{"ok_button", click_ok},
                                           DismissCase{"escape_key", press_escape},
                                           DismissCase{"close_button", close_window}),
                         [](const ::testing::TestParamInfo<DismissCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(MessageDialogs, TwoErrorsStackAndAreDismissedEachOnItsOwn) {
    std::vector<std::string> returned;
    // While the first dialog waits, a receiver on the main loop reports a
    // second error; it opens on top and returns first, and the first one is
    // dismissed after it.
    DialogAnswerer receiver(1, [&](GtkWidget* first_dialog) {
        // The inner answerer waits for two open dialogs, so it acts on the second and not on the
        // first, which is already open.
        DialogAnswerer answer_second(2, click_ok);
        error::show_error_dialog("second", "b", "");
        returned.push_back("second");
        EXPECT_TRUE(answer_second.acted());
        EXPECT_FALSE(answer_second.gave_up());
        // After the second call returns, only the first dialog is still visible. Pressing Escape
        // on it ends the outer call.
        EXPECT_EQ(open_message_dialogs(), std::vector<GtkWidget*>{first_dialog});
        press_escape(first_dialog);
    });
    error::show_error_dialog("first", "a", "");
    returned.push_back("first");
    EXPECT_TRUE(receiver.acted());
    EXPECT_FALSE(receiver.gave_up());
    EXPECT_EQ(returned, (std::vector<std::string>{"second", "first"}));
}

TEST(WaitWindow, ShowsTheTextAndASpinningSpinnerAboveTheOthers) {
    // show_wait_window returns the window without showing it, and the test shows it later itself.
    auto window = show_wait_window("Revert Files...", "Reverting Path\n//a/b");
    EXPECT_FALSE(window->get_visible());
    EXPECT_EQ(window->get_title(), "Revert Files...");
    EXPECT_FALSE(window->get_modal());
    EXPECT_EQ(window->get_transient_for(), nullptr);
    int width = 0, height = 0;
    window->get_default_size(width, height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 450);

    auto* box = dynamic_cast<Gtk::Box*>(window->get_child());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->get_orientation(), Gtk::ORIENTATION_VERTICAL);
    EXPECT_EQ(box->get_spacing(), 8);
    auto children = box->get_children();
    ASSERT_EQ(children.size(), 2u);
    auto* label = dynamic_cast<Gtk::Label*>(children[0]);
    auto* spinner = dynamic_cast<Gtk::Spinner*>(children[1]);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(label->get_text(), "Reverting Path\n//a/b");
    // The spinner is already active before the window is shown.
    EXPECT_TRUE(spinner->property_active().get_value());
    for (auto* child : children) {
        EXPECT_FALSE(box->child_property_expand(*child).get_value());
        EXPECT_FALSE(box->child_property_fill(*child).get_value());
        EXPECT_EQ(box->child_property_padding(*child).get_value(), 5u);
        EXPECT_EQ(box->child_property_pack_type(*child).get_value(), Gtk::PACK_START);
    }

    window->show_all();
    // Pumping lets show_all take effect before visibility is read.
    hvui::test::pump_pending();
    EXPECT_TRUE(window->get_visible());
    // Keep-above cannot be read back without a window manager; the hint is
    // asked for before the window is mapped.
    window->close();
    // close is carried out through the loop, so the test waits for the window to hide rather than
    // reading it at once.
    hvui::test::pump_until([&] { return !window->get_visible(); });
    EXPECT_FALSE(window->get_visible());
}

} // namespace
} // namespace hvui::ui::dialog
