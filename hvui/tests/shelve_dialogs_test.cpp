/*
 * Drives the shelve, get-shelved and bookshelf dialogs against the fixture's test server and
 * checks what they show and what they send. Each open_* helper opens a dialog with the fixture's
 * login and sender and passes its window to watch before returning it. Refusal cases type bad
 * input, press a button and read the log of hvui::ui::dialog::shelve, then assert that the server
 * got no request for that command. Success cases seed the server with pendings and shelved files,
 * run the press through run_long_operation, and then inspect the request JSON, the local files,
 * the dialogs the modal runner recorded and the messages sent to the app.
 */
#include "hvui/src/ui/dialog/bookshelf_dialog.hpp"
#include "hvui/src/ui/dialog/get_shelved_dialog.hpp"
#include "hvui/src/ui/dialog/shelve_dialog.hpp"
#include "hvui/tests/operation_dialog_fixture.hpp"
#include "hvui/tests/pointer.hpp"

#include <gtest/gtest.h>
#include <gtkmm/cellrenderertoggle.h>

namespace {

using namespace hvui;
using hvtest::Command;
using hvui::test::press_on_rows;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using ui::dialog::shelve::BookshelfDialog;
using ui::dialog::shelve::GetShelvedDialog;
using ui::dialog::shelve::ShelveDialog;
using Texts = std::vector<std::string>;

class ShelveDialogsTest : public hvui::test::OperationDialogTest {
  protected:
    ShelveDialog open_shelve(std::int64_t pending, const Texts& files) {
        // The dialog struct gives the test direct access to its widgets; its window is handed to
        // watch before the dialog is returned.
        auto dialog = ui::dialog::shelve::open_shelve_dialog(login(), pending, files, *sender);
        watch(dialog.window);
        return dialog;
    }

    GetShelvedDialog open_get_shelved(std::int64_t pending, const Texts& files) {
        auto dialog = ui::dialog::shelve::open_get_shelved_dialog(login(), pending, files, *sender);
        watch(dialog.window);
        return dialog;
    }

    BookshelfDialog open_bookshelf() {
        auto dialog = ui::dialog::shelve::open_bookshelf_dialog(login(), *sender);
        watch(dialog.window);
        return dialog;
    }

    // Types the number and presses Enter; waits until the window has gone.
    void look_up(const BookshelfDialog& dialog, const std::string& typed) {
        // Emitting "activate" on the entry does what Enter would, starting the lookup with the
        // text just set.
        dialog.pending_entry->set_text(typed);
        g_signal_emit_by_name(dialog.pending_entry->gobj(), "activate");
        // EXPECT rather than ASSERT, so a window that never hides is reported while the caller
        // still checks the log and the requests.
        EXPECT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    }

    // Reads column 0 as the tick and column 1 as the path for each row, in model order, so a whole
    // list can be compared with one expected vector.
    static std::vector<std::pair<bool, std::string>> rows_of(const Glib::RefPtr<Gtk::TreeModel>& model) {
        std::vector<std::pair<bool, std::string>> rows;
        for (const auto& row : model->children()) {
            bool fetch = false;
            Glib::ustring path;
            row.get_value(0, fetch);
            row.get_value(1, path);
            rows.emplace_back(fetch, path.raw());
        }
        return rows;
    }

    // A press of the first button on the file list, in the middle of a row.
    static void press_on_row(Gtk::TreeView& view, int index, GdkEventType type) {
        Gdk::Rectangle cell;
        // The press is aimed at the path column (column 1) rather than the tick column, so only
        // the row handlers can flip the box.
        view.get_cell_area(Gtk::TreeModel::Path(std::to_string(index)), *view.get_column(1), cell);
        // Presses 5 pixels in from the cell's left edge at its vertical middle; a cell at y 40
        // with height 20 is pressed at y 50.
        press_on_rows(view, 1, cell.get_x() + 5, cell.get_y() + cell.get_height() / 2.0, type);
        // Handles the press before the caller reads the ticks or the selection.
        pump_pending();
    }
};

TEST_F(ShelveDialogsTest, TheShelveDialogShowsThePendingAndEveryFileWithoutAHeader) {
    auto dialog = open_shelve(7, {"//depot/a.txt", "//depot/b.txt", "//depot/c.txt"});
    EXPECT_EQ(dialog.window->get_title(), "Shelve Files");
    EXPECT_EQ(dialog.pending_entry->get_text(), "7");
    EXPECT_FALSE(dialog.file_view->get_headers_visible());
    Texts shown;
    for (const auto& row : dialog.file_store->children())
        shown.push_back(row.get_value(ui::dialog::shelve::shelve_columns().path).raw());
    EXPECT_EQ(shown, (Texts{"//depot/a.txt", "//depot/b.txt", "//depot/c.txt"}));
    EXPECT_EQ(dialog.shelve_button->get_label(), "Shelve");
    // A negative pending is shown as given rather than refused when the dialog opens.
    EXPECT_EQ(open_shelve(-1, {}).pending_entry->get_text(), "-1");
}

TEST_F(ShelveDialogsTest, AShelvePressThatCannotStartSaysWhyAndSendsNothing) {
    // Each case gives the text typed as the pending, the files listed and the last message logged;
    // a trailing space, an empty text and a decimal are all refused.
    const struct {
        const char* pending;
        Texts files;
        const char* why;
    } cases[] = {
        {"12 ", {"//depot/a.txt"}, "failed to convert pending to integer"},
        {"", {"//depot/a.txt"}, "failed to convert pending to integer"},
        {"1.0", {"//depot/a.txt"}, "failed to convert pending to integer"},
        {"7", {}, "no file to shelve"},
    };
    for (const auto& c : cases) {
        auto dialog = open_shelve(7, c.files);
        dialog.pending_entry->set_text(c.pending);
        // The window is still checked to be the only one so titled, so no progress window opened,
        // and the button stays sensitive for another try.
        press(*dialog.shelve_button);
        pump_pending();
        EXPECT_EQ(messages_of("hvui::ui::dialog::shelve").back(), c.why) << c.pending;
        EXPECT_TRUE(dialog.shelve_button->is_sensitive());
        EXPECT_EQ(windows_titled("Shelve Files").size(), 1u) << "no progress window besides the dialog";
        dialog.window->close();
    }
    // Checked once after every case, so none of the refused presses reached the server.
    EXPECT_FALSE(server().last_request(Command::Shelve).has_value());
}

TEST_F(ShelveDialogsTest, TheGetShelvedDialogTicksEveryFileAndAllSetsOrClearsThem) {
    auto dialog = open_get_shelved(7, {"//depot/a.txt", "//depot/b.txt", "//depot/c.txt"});
    EXPECT_EQ(dialog.window->get_title(), "Get Shelved Files");
    EXPECT_EQ(dialog.pending_entry->get_text(), "7");
    EXPECT_TRUE(dialog.file_view->get_headers_visible());
    EXPECT_EQ(dialog.file_view->get_column(1)->get_title(), "Path");
    EXPECT_EQ(dialog.all_check->get_label(), "All");
    EXPECT_FALSE(dialog.all_check->get_active());
    EXPECT_FALSE(dialog.override_check->get_active());
    using Rows = std::vector<std::pair<bool, std::string>>;
    // Every file starts ticked even though the All box starts unticked.
    EXPECT_EQ(rows_of(dialog.list_store),
              (Rows{{true, "//depot/a.txt"}, {true, "//depot/b.txt"}, {true, "//depot/c.txt"}}));

    // Setting All ticks every row and clearing it unticks every row, whatever the rows held
    // before.
    dialog.all_check->set_active(true);
    EXPECT_EQ(ui::dialog::shelve::marked_paths(dialog).size(), 3u);
    dialog.all_check->set_active(false);
    EXPECT_TRUE(ui::dialog::shelve::marked_paths(dialog).empty());
}

TEST_F(ShelveDialogsTest, ABoxFlipsOnItsCellOrADoubleClickButNotOnASingleClick) {
    auto dialog = open_get_shelved(7, {"//depot/a.txt", "//depot/b.txt", "//depot/c.txt"});
    // Cell areas and presses need a realized view with its bin window, so the test waits for both
    // first.
    ASSERT_TRUE(
        pump_until([&] { return dialog.file_view->get_bin_window() && dialog.file_view->get_realized(); }));
    auto* toggle = dynamic_cast<Gtk::CellRendererToggle*>(dialog.file_view->get_column(0)->get_first_cell());
    ASSERT_NE(toggle, nullptr);
    // "toggled" with path "1" flips the second row, unticking //depot/b.txt.
    g_signal_emit_by_name(toggle->gobj(), "toggled", "1");
    EXPECT_EQ(ui::dialog::shelve::marked_paths(dialog), (Texts{"//depot/a.txt", "//depot/c.txt"}));

    // A single press on row 2 only selects it; the ticks stay as they were.
    press_on_row(*dialog.file_view, 2, GDK_BUTTON_PRESS);
    EXPECT_EQ(ui::dialog::shelve::marked_paths(dialog), (Texts{"//depot/a.txt", "//depot/c.txt"}));
    EXPECT_TRUE(dialog.file_view->get_selection()->is_selected(Gtk::TreeModel::Path("2")));
    // A double press on the same row flips its box, leaving only //depot/a.txt ticked.
    press_on_row(*dialog.file_view, 2, GDK_2BUTTON_PRESS);
    EXPECT_EQ(ui::dialog::shelve::marked_paths(dialog), Texts{"//depot/a.txt"});
}

TEST_F(ShelveDialogsTest, AGetPressThatCannotStartSaysWhyAndSendsNothing) {
    auto dialog = open_get_shelved(7, {"//depot/a.txt"});
    // The non-number fails first; then All is set and cleared so that no row is ticked for the
    // second press.
    dialog.pending_entry->set_text("seven");
    press(*dialog.get_button);
    pump_pending();
    dialog.pending_entry->set_text("7");
    dialog.all_check->set_active(true);
    dialog.all_check->set_active(false);
    press(*dialog.get_button);
    pump_pending();

    // The two messages arrive in press order, one for each refusal, and no GetShelved request is
    // sent.
    EXPECT_EQ(messages_of("hvui::ui::dialog::shelve"),
              (Texts{"failed to convert pending to integer", "no file is ticked to get"}));
    EXPECT_FALSE(server().last_request(Command::GetShelved).has_value());
    EXPECT_TRUE(dialog.get_button->is_sensitive());
}

TEST_F(ShelveDialogsTest, TheBookshelfOpensTheShelfOfThePendingAndCloses) {
    const auto pending = server().add_pending(user(), workspace());
    // b is shelved before a, yet the opened list shows a first, so the order of the rows does not
    // follow the order of shelving.
    server().shelve_file(pending, "//depot/b.txt", "b");
    server().shelve_file(pending, "//depot/a.txt", "a");
    auto dialog = open_bookshelf();
    EXPECT_EQ(dialog.window->get_title(), "Jump To Bookshelf");
    look_up(dialog, std::to_string(pending));

    const auto request = server().last_request(Command::ListShelved);
    ASSERT_TRUE(request.has_value());
    // The lookup asks for exactly the one pending typed, with an empty rgx.
    EXPECT_EQ(request->json["pending_list"], hvtest::Json::array({pending}));
    EXPECT_EQ(request->json["rgx"], "");
    const auto opened = windows_titled("Get Shelved Files");
    ASSERT_EQ(opened.size(), 1u);
    // The opened window's pending entry sits in column 1, row 0 of its grid.
    auto* pending_entry = dynamic_cast<Gtk::Entry*>(find_child<Gtk::Grid>(*opened[0])->get_child_at(1, 0));
    ASSERT_NE(pending_entry, nullptr);
    EXPECT_EQ(pending_entry->get_text(), std::to_string(pending));
    using Rows = std::vector<std::pair<bool, std::string>>;
    EXPECT_EQ(rows_of(find_child<Gtk::TreeView>(*opened[0])->get_model()),
              (Rows{{true, "//depot/a.txt"}, {true, "//depot/b.txt"}}));
}

TEST_F(ShelveDialogsTest, TheBookshelfLogsABadNumberAnEmptyShelfAndAFailedLookup) {
    const auto empty = server().add_pending(user(), workspace());
    // Each case lists what is typed, any refusal the server sends for the lookup, the last log
    // line and its level, and whether a ListShelved request is expected.
    const struct {
        std::string typed;
        std::optional<std::string> refusal; // the server's refusal of the lookup
        std::string logged;
        spdlog::level::level_enum level;
        bool asked;
    } cases[] = {
        {"", std::nullopt, "cannot parse integer from empty string", spdlog::level::err, false},
        {"abc", std::nullopt, "invalid digit found in string", spdlog::level::err, false},
        {std::to_string(empty), std::nullopt, "no shelved files in pending " + std::to_string(empty),
         spdlog::level::warn, true},
        {"7", "shelf store is down", "shelf store is down", spdlog::level::err, true},
    };
    for (const auto& c : cases) {
        // Requests are cleared for each case so that asked reflects this case alone; seen_before
        // handles the modal list, which keeps growing across cases.
        server().clear_requests();
        if (c.refusal) server().fail_next_reply(*c.refusal, Command::ListShelved);
        const std::size_t seen_before = modal.seen().size();
        auto dialog = open_bookshelf();
        look_up(dialog, c.typed);

        const auto records = records_of("hvui::ui::dialog::shelve");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().message, c.logged);
        EXPECT_EQ(records.back().level, c.level);
        EXPECT_EQ(server().last_request(Command::ListShelved).has_value(), c.asked) << c.typed;
        EXPECT_TRUE(windows_titled("Get Shelved Files").empty());
        // Only a server refusal opens an error dialog, so exactly one dialog is recorded for that
        // case and none for the others.
        ASSERT_EQ(modal.seen().size(), seen_before + (c.refusal ? 1 : 0));
        if (c.refusal) {
            EXPECT_EQ(modal.seen().back().text, "Failed to list shelved files");
            EXPECT_EQ(modal.seen().back().secondary_text, *c.refusal);
            EXPECT_TRUE(modal.seen().back().has_transient_parent) << "on top of the dialog that asked";
        }
    }
}

TEST_F(ShelveDialogsTest, TheBookshelfLooksUpOnceWhilePressedTwice) {
    const auto pending = server().add_pending(user(), workspace());
    server().shelve_file(pending, "//depot/a.txt", "a");
    auto dialog = open_bookshelf();
    dialog.pending_entry->set_text(std::to_string(pending));
    press(*dialog.ok_button);
    // The first press disables the entry while the lookup runs; the second press then sends no
    // second request.
    EXPECT_FALSE(dialog.pending_entry->is_sensitive());
    press(*dialog.ok_button);
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    EXPECT_EQ(server().requests_of(Command::ListShelved).size(), 1u);
    EXPECT_EQ(windows_titled("Get Shelved Files").size(), 1u);
}

TEST_F(ShelveDialogsTest, ABookshelfClosedDuringTheLookupOpensNothing) {
    const auto pending = server().add_pending(user(), workspace());
    server().shelve_file(pending, "//depot/a.txt", "a");
    // The reply is held back so that the dialog can be closed while its lookup is still waiting.
    server().stall_next_reply(Command::ListShelved);
    auto dialog = open_bookshelf();
    dialog.pending_entry->set_text(std::to_string(pending));
    press(*dialog.ok_button);
    ASSERT_TRUE(pump_until([&] { return server().last_request(Command::ListShelved).has_value(); }));
    dialog.window->close();
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    // Stopping the server makes the held lookup fail only after its dialog has gone.
    server().stop(); // the lookup fails now, after its dialog has gone
    EXPECT_TRUE(hvui::request::wait_for_workers(std::chrono::seconds(10)));
    // Delivers whatever the finished worker posted, so the checks below see its effect, if any.
    pump_pending();

    EXPECT_TRUE(windows_titled("Get Shelved Files").empty());
    EXPECT_TRUE(modal.seen().empty());
    // The failure reached neither a window, nor an error dialog, nor the log.
    EXPECT_TRUE(records_of("hvui::ui::dialog::shelve").empty());
}

TEST_F(ShelveDialogsTest, ShelvingPutsEveryListedFileOnTheShelfAndRefreshesTheTab) {
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/a.txt", "add");
    server().open_file(pending, "//depot/b.txt", "add");
    const auto a = write_local("//depot/a.txt", "draft a").string();
    const auto b = write_local("//depot/b.txt", "draft b").string();
    auto dialog = open_shelve(0, {a, b});
    // Only row 0 is selected, yet both files are shelved, so shelving takes every listed file
    // regardless of the selection.
    dialog.file_view->get_selection()->select(Gtk::TreeModel::Path("0"));
    // A leading plus is accepted as a pending number, unlike the trailing space refused earlier.
    dialog.pending_entry->set_text("+" + std::to_string(pending));
    dialog.rgx_entry->set_text(" ?txt");
    run_long_operation(*dialog.window, *dialog.shelve_button, "Shelve Files");

    const auto request = server().last_request(Command::Shelve);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["pending"], pending);
    // The rgx is sent as typed, including its leading space.
    EXPECT_EQ(request->json["rgx"], " ?txt");
    EXPECT_EQ(
        server().shelved_files(pending),
        (std::map<std::string, std::string>{{"//depot/a.txt", "draft a"}, {"//depot/b.txt", "draft b"}}));
    EXPECT_FALSE(dialog.window->get_visible());
    // A successful shelve hides the dialog and sends one RefreshTab, nothing else.
    EXPECT_EQ(*app_messages, (std::vector<app::AppMsg>{app::msg::RefreshTab{}}));
}

TEST_F(ShelveDialogsTest, ARefusedShelveIsShownAndTheDialogStays) {
    // Pending 4242 was never added to the server, so the shelve is refused.
    auto dialog = open_shelve(4242, {"//depot/a.txt"});
    run_long_operation(*dialog.window, *dialog.shelve_button, "Shelve Files");
    ASSERT_TRUE(pump_until([&] { return !modal.seen().empty(); }));
    EXPECT_EQ(modal.seen()[0].title, "Shelve Files");
    EXPECT_TRUE(dialog.window->get_visible());
    // After the refusal's dialog, the shelve dialog is still open and its button can be pressed
    // again.
    EXPECT_TRUE(dialog.shelve_button->is_sensitive());
}

TEST_F(ShelveDialogsTest, GettingFetchesTheTickedFilesAndRefreshes) {
    const auto pending = server().add_pending(user(), workspace());
    server().shelve_file(pending, "//depot/a.txt", "shelved a");
    server().shelve_file(pending, "//depot/b.txt", "shelved b");
    auto dialog = open_get_shelved(pending, {"//depot/a.txt", "//depot/b.txt"});
    // Unticks the second row, so only //depot/a.txt is asked for and b is never written locally.
    g_signal_emit_by_name(dialog.file_view->get_column(0)->get_first_cell()->gobj(), "toggled", "1");
    run_long_operation(*dialog.window, *dialog.get_button, "Shelve Files");

    const auto request = server().last_request(Command::GetShelved);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["pending"], pending);
    EXPECT_EQ(request->json["arc_list"], hvtest::Json::array({"//depot/a.txt"}));
    EXPECT_EQ(read_local("//depot/a.txt"), "shelved a");
    EXPECT_FALSE(read_local("//depot/b.txt").has_value());
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(ShelveDialogsTest, ALocalFileInTheWayIsReplacedOnlyWithOverride) {
    const auto pending = server().add_pending(user(), workspace());
    server().shelve_file(pending, "//depot/a.txt", "shelved a");
    write_local("//depot/a.txt", "mine");

    auto dialog = open_get_shelved(pending, {"//depot/a.txt"});
    run_long_operation(*dialog.window, *dialog.get_button, "Shelve Files");
    ASSERT_TRUE(pump_until([&] { return !modal.seen().empty(); }));
    // The refusal text must contain the server's override hint; the local file keeps its own
    // contents.
    EXPECT_NE(modal.seen()[0].text.find("-- local file exists, use 'override' to override local files."),
              std::string::npos)
        << modal.seen()[0].text;
    EXPECT_EQ(read_local("//depot/a.txt"), "mine");
    ASSERT_TRUE(dialog.window->get_visible());

    // With override ticked the same get replaces the local file, so the server sees two GetShelved
    // requests in all.
    dialog.override_check->set_active(true);
    run_long_operation(*dialog.window, *dialog.get_button, "Shelve Files");
    EXPECT_EQ(read_local("//depot/a.txt"), "shelved a");
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_EQ(server().requests_of(Command::GetShelved).size(), 2u);
}

} // namespace
