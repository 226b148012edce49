#include "hvui/tests/open_path_cases.hpp"
#include "hvui/tests/pending_tab_fixture.hpp"
#include "hvui/tests/short_reply_bound.hpp"
#include "testsupport/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtkmm/label.h>
#include <ranges>

// How the pending tab's operations and queries end: each operation refreshes
// after its success or after showing its failure on top of the tab's window;
// a query the user asked for reports its failure; a silent server is given up
// on; overlapping refreshes leave the newest answer and a usable tab.
namespace {

using hvui::test::ShortReplyBound;

using hvtest::Command;
using hvui::test::PendingTabTest;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using namespace hvui::ui::tabs::pending;
using K = PendingRowKind;
using Labels = std::vector<std::string>;
using namespace std::chrono_literals;

class PendingTabEndingsTest : public PendingTabTest {
  protected:
    // Pending a with //depot/a.txt opened and //depot/s.txt on its shelf,
    // expanded with its shelf.
    std::int64_t loaded_pending() {
        server().submit_file("//depot/a.txt", "a");
        server().submit_file("//depot/s.txt", "s");
        const auto a = own_pending("mine");
        server().open_file(a, "//depot/a.txt");
        server().shelve_file(a, "//depot/s.txt", "shelved");
        refresh();
        expand(a);
        tab->tree_view().expand_row(tab->tree_store()->get_path(shelf_of(a)), false);
        settle();
        return a;
    }

    Gtk::TreeModel::iterator shelf_of(std::int64_t pending) {
        return child_of_kind(pending_iter(pending), K::Bookshelf);
    }

    int all_refreshes() const {
        pump_pending();
        return static_cast<int>(std::ranges::count_if(*app_messages, [](const hvui::app::AppMsg& m) {
            return std::holds_alternative<hvui::app::msg::Refresh>(m) ||
                   std::holds_alternative<hvui::app::msg::RefreshTab>(m);
        }));
    }

    // The texts of the error dialogs shown so far, each marked when it
    // belonged to a window.
    Labels error_dialogs() const {
        Labels texts;
        for (const auto& seen : modal.seen())
            texts.push_back(seen.text + (seen.has_transient_parent ? " [on the window]" : " [alone]"));
        return texts;
    }

    // The targets of the error records of a text, in the order written.
    Labels targets_of_error(const std::string& text) const {
        Labels targets;
        for (const auto& record : log.records())
            if (record.level == spdlog::level::err && record.message == text)
                targets.push_back(record.target);
        return targets;
    }

    Labels error_messages() const {
        Labels messages;
        for (const auto& record : log.records())
            if (record.level == spdlog::level::err) messages.push_back(record.message);
        return messages;
    }

    static Gtk::Window* wait_window() {
        auto windows = windows_titled("Revert Files...");
        return windows.empty() ? nullptr : windows.front();
    }
};

// Every short operation of the tab, refused by the server: the user reads the
// server's text on top of the window, then the views refresh.
TEST_F(PendingTabEndingsTest, ARefusedOperationIsShownOnTheWindowAndThenRefreshes) {
    struct Case {
        std::string name;
        Command command;
        std::function<void()> run;
    };
    const auto a = loaded_pending();
    const std::vector<Case> cases = {
        {"lock", Command::Lock,
         [this, &a] {
             select({child_of_kind(pending_iter(a), K::File)});
             tab->lock_action(true);
         }},
        {"unlock", Command::Unlock,
         [this, &a] {
             select({child_of_kind(pending_iter(a), K::File)});
             tab->lock_action(false);
         }},
        {"unshelve the shelf", Command::Unshelve,
         [this, &a] {
             select({shelf_of(a)});
             tab->unshelve_pending_action();
         }},
        {"unshelve a file", Command::Unshelve,
         [this, &a] {
             select({child_of_kind(shelf_of(a), K::ShelvedFile)});
             tab->unshelve_files_action();
         }},
        {"delete the pending", Command::DeletePending,
         [this, &a] {
             select({pending_iter(a)});
             tab->delete_pending_action();
         }},
        {"drop a file on it", Command::MoveToPending,
         [this, &a] {
             const auto [x, y] = drop_point(pending_iter(a));
             tab->drop_uris(hvui::ui::treeview::encode_drag_paths(std::vector<std::string>{"//depot/s.txt"}),
                            x, y);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t dialogs_before = modal.seen().size();
        const int refreshes_before = all_refreshes();
        server().fail_next_reply("refused: " + c.name, c.command);
        c.run();
        settle();
        ASSERT_EQ(modal.seen().size(), dialogs_before + 1);
        EXPECT_EQ(error_dialogs().back(), "refused: " + c.name + " [on the window]");
        EXPECT_EQ(all_refreshes(), refreshes_before + 1);
        EXPECT_EQ(std::ranges::count(error_messages(), "refused: " + c.name), 1) << "logged once";
    }
}

// A lock or unlock the server did none of: the user reads its reasons on top
// of the window, and the log holds them once.
TEST_F(PendingTabEndingsTest, ALockOrUnlockThatDidNothingShowsTheServersReasonsAndLogsThemOnce) {
    const auto a = loaded_pending();
    const auto bobs = server().add_pending("bob", "bob_ws");
    server().lock_file(bobs, "//depot/a.txt");
    const std::string held =
        "//depot/a.txt -- locked by bob@testhost (bob_ws, pending " + std::to_string(bobs) + ")";
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "lock" : "unlock");
        const std::size_t dialogs_before = modal.seen().size();
        const auto logged_before = log.records().size();
        const int refreshes_before = all_refreshes();
        select({child_of_kind(pending_iter(a), K::File)});
        tab->lock_action(lock);
        settle();
        ASSERT_EQ(modal.seen().size(), dialogs_before + 1);
        EXPECT_EQ(error_dialogs().back(), held + " [on the window]");
        EXPECT_EQ(all_refreshes(), refreshes_before + 1);
        const auto records = log.records();
        EXPECT_EQ(std::count_if(records.begin() + static_cast<std::ptrdiff_t>(logged_before), records.end(),
                                [&](const hvtest::LogRecord& r) { return r.message == held; }),
                  1);
    }
    EXPECT_EQ(server().lock_of("//depot/a.txt")->user, "bob");
}

TEST_F(PendingTabEndingsTest, DeletingAPendingThatStillHoldsFilesTellsTheUserWhy) {
    const auto a = loaded_pending();
    select({pending_iter(a)});
    tab->delete_pending_action();
    settle();
    ASSERT_TRUE(server().snapshot().pending(a)) << "a pending with files stays";
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Delete pending");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);
    EXPECT_FALSE(modal.seen()[0].text.empty());
    EXPECT_EQ(std::ranges::count(error_messages(), modal.seen()[0].text), 1) << "logged once";
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(PendingTabEndingsTest, RevertGoesThroughTheWaitWindowAndTheTabKeepsItsEnding) {
    const auto a = loaded_pending();
    select({child_of_kind(pending_iter(a), K::File)});
    hvtest::AnswerHold answer(server(), Command::Revert);
    tab->revert_action(false);
    pump_until([] { return wait_window() != nullptr; });
    Gtk::Window* wait = wait_window();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(shows_label(*wait, "Reverting files in pending..."));
    // The user closes the wait window before the server has answered.
    wait->close();
    pump_pending();
    answer.release();
    settle();
    EXPECT_TRUE(server().opened_files(a).empty());
    EXPECT_EQ(refreshes(), 1) << "the refresh belongs to the tab, not to the wait window";

    // Refused: the server's text on top of the window, then the refresh.
    server().open_file(a, "//depot/a.txt");
    refresh();
    select({child_of_kind(pending_iter(a), K::File)});
    server().fail_next_reply("not reverted", Command::Revert);
    tab->revert_action(false);
    settle();
    EXPECT_EQ(error_dialogs(), Labels{"not reverted [on the window]"});
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(wait_window(), nullptr);
}

// The files of a pending cannot be had: the user who asked hears of it, and
// nothing is done with part of his choice.
TEST_F(PendingTabEndingsTest, AFailedFilesQueryIsReportedWhereTheUserAskedForSomething) {
    const auto a = loaded_pending();
    struct Case {
        std::string name;
        std::function<void(PendingTab&)> run;
    };
    const std::vector<Case> cases = {
        {"view", [](PendingTab& tab) { tab.view_pending_action(); }},
        {"shelve", [](PendingTab& tab) { tab.shelve_pending_action(); }},
        {"revert", [](PendingTab& tab) { tab.revert_action(false); }},
        {"lock", [](PendingTab& tab) { tab.lock_action(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = modal.seen().size();
        select({pending_iter(a)});
        server().clear_requests();
        server().fail_next_reply("no files for " + c.name, Command::PendingFiles);
        c.run(*tab);
        settle();
        ASSERT_EQ(modal.seen().size(), before + 1);
        EXPECT_EQ(error_dialogs().back(), "no files for " + c.name + " [on the window]");
        // The files query's wrapper leaves its failure to the tab.
        EXPECT_EQ(targets_of_error("no files for " + c.name), Labels{"hvui::ui::tabs::pending"});
        EXPECT_FALSE(server().last_request(Command::Revert));
        EXPECT_FALSE(server().last_request(Command::Lock));
        EXPECT_TRUE(windows_titled("View Pending").empty());
        EXPECT_TRUE(windows_titled("Shelve Files").empty());
    }

    // A refresh's files query: logged, the rows stay.
    const Labels rows = children(pending_iter(a));
    server().fail_next_reply("files refused", Command::PendingFiles);
    refresh();
    EXPECT_EQ(children(pending_iter(a)), rows);
    EXPECT_EQ(targets_of_error("files refused"), Labels{"hvui::ui::tabs::pending"});

    // Its status query: logged once, by the status command as the refusal came.
    server().fail_next_reply("status refused", Command::Status);
    refresh();
    EXPECT_EQ(children(pending_iter(a)), rows);
    EXPECT_EQ(targets_of_error("status refused"), Labels{"hvclib::status"});
}

// The other queries behind the user's choices: refused, the user reads why
// and no window opens with what could not be had.
TEST_F(PendingTabEndingsTest, AFailedQueryBehindAnActionIsShown) {
    const auto a = loaded_pending();
    struct Case {
        std::string name;
        Command command;
        std::function<void()> run;
        std::string no_window;
        std::string logged_by; // the request's wrapper; the tab adds nothing
    };
    const std::vector<Case> cases = {
        {"edit", Command::QueryChanges, [this] { tab->edit_pending_action(); }, "Edit Pending",
         "hvui::func::change"},
        {"submit", Command::QueryChanges, [this] { tab->submit_action(); }, "Submit Files",
         "hvui::func::change"},
        {"open path", Command::GetWorkspace,
         [this, a] {
             select({child_of_kind(pending_iter(a), K::File)});
             tab->open_path_action();
         },
         "", "hvui::func::workspace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = modal.seen().size();
        select({pending_iter(a)});
        server().fail_next_reply("refused: " + c.name, c.command);
        c.run();
        settle();
        ASSERT_EQ(modal.seen().size(), before + 1);
        EXPECT_EQ(error_dialogs().back(), "refused: " + c.name + " [on the window]");
        EXPECT_EQ(targets_of_error("refused: " + c.name), Labels{c.logged_by}) << "logged once";
        if (!c.no_window.empty()) EXPECT_TRUE(windows_titled(c.no_window).empty());
    }
}

// Open path shows a file of a pending only where the workspace's mapping puts
// it. A name the path rules would read as another one, or a place through a
// folder of the workspace that leads out of it, is refused over the tab's
// window with the name, and the file manager is not started.
TEST_F(PendingTabEndingsTest, OpenPathShowsAFileOnlyWhereTheMappingPutsIt) {
    auto elsewhere = hvtest::TempDir::create("hvui-elsewhere").value();
    std::filesystem::create_directory_symlink(elsewhere.path(), root() / "out");
    const auto cases = hvtest::open_path_cases([this](const std::string& arc) { return local(arc); });
    const auto a = own_pending("mine");
    for (const auto& c : cases) {
        server().submit_file(c.arc, "x");
        server().open_file(a, c.arc);
    }
    refresh();
    expand(a);
    // The row of a file, told apart by its name as the server sent it.
    auto file_row = [&](const std::string& arc) -> Gtk::TreeModel::iterator {
        for (const auto& child : pending_iter(a)->children())
            if (tab->read_row(child, hvui::ui::tabs::LabelText::AsWritten).label == arc) return child;
        ADD_FAILURE() << "no row of " << arc;
        return Gtk::TreeModel::iterator();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        desktop->shown.clear();
        const std::size_t before = modal.seen().size();
        select({file_row(c.arc)});
        tab->open_path_action();
        settle();
        EXPECT_EQ(desktop->shown, c.shown);
        if (c.refusal.empty()) {
            EXPECT_EQ(modal.seen().size(), before);
            continue;
        }
        EXPECT_EQ(modal.seen().size(), before + 1);
        if (modal.seen().size() != before + 1) continue;
        EXPECT_EQ(modal.seen().back().title, "Open Path");
        EXPECT_EQ(error_dialogs().back(), c.refusal + " [on the window]");
        EXPECT_EQ(targets_of_error(c.refusal), Labels{"hvui::ui::tabs::pending"});
    }
}

TEST_F(PendingTabEndingsTest, ARefusedNewPendingIsShownOnItsOwnWindow) {
    tab->new_pending_action();
    auto windows = windows_titled("New Pending");
    ASSERT_EQ(windows.size(), 1u);
    server().fail_next_reply("no more pendings", Command::NewPending);
    button_labelled(*windows.front(), "Ok")->clicked();
    settle();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "New Pending Error");
    EXPECT_EQ(error_dialogs(), Labels{"no more pendings [on the window]"});
    EXPECT_EQ(windows_titled("New Pending").size(), 1u) << "the user's text stays";
}

// A server that accepts and never answers: every query and operation gives
// up after the bound, the rows stay, the busy signs go and the user is told.
TEST_F(PendingTabEndingsTest, ASilentServerIsGivenUpOnAndTheTabStaysUsable) {
    const auto a = loaded_pending();
    // Shortened once the tab has loaded, so that no answer it waited for
    // could be late on a busy machine.
    const ShortReplyBound bound("300");
    const Labels files = children(pending_iter(a));
    const Labels shelf = children(shelf_of(a));
    const Labels top = top_labels();
    const std::size_t logged_before = error_messages().size();

    server().fall_silent();
    ASSERT_TRUE(tab->refresh());
    EXPECT_FALSE(tab->refresh_button().is_sensitive());
    settle();
    EXPECT_EQ(top_labels(), top);
    EXPECT_EQ(children(pending_iter(a)), files);
    EXPECT_EQ(children(shelf_of(a)), shelf);
    EXPECT_TRUE(tab->refresh_button().is_sensitive());
    EXPECT_FALSE(tab->spinner().property_active());
    EXPECT_GE(error_messages().size(), logged_before + 3) << "list, files and shelf";

    struct Case {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"unlock",
         [this, a] {
             select({child_of_kind(pending_iter(a), K::File)});
             tab->lock_action(false);
         }},
        {"unshelve",
         [this, a] {
             select({child_of_kind(shelf_of(a), K::ShelvedFile)});
             tab->unshelve_files_action();
         }},
        {"view",
         [this, a] {
             select({pending_iter(a)});
             tab->view_pending_action();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = modal.seen().size();
        c.run();
        settle();
        ASSERT_EQ(modal.seen().size(), before + 1);
        EXPECT_TRUE(modal.seen().back().has_transient_parent);
        EXPECT_EQ(top_labels(), top);
    }
}

TEST_F(PendingTabEndingsTest, NoFilesQueryGoesOutForNoPending) {
    own_pending();
    server().clear_requests();
    refresh();
    EXPECT_TRUE(server().last_request(Command::ListChangeIds));
    EXPECT_FALSE(server().last_request(Command::PendingFiles));
}

TEST_F(PendingTabEndingsTest, ViewPendingShowsTheDescriptionAndTheFiles) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto a = own_pending("line one\nline two");
    server().open_file(a, "//depot/a.txt");
    server().open_file(a, "//depot/b.txt");
    refresh();
    select({pending_iter(a)});
    tab->view_pending_action();
    settle();
    auto windows = windows_titled("View Pending");
    ASSERT_EQ(windows.size(), 1u);
    std::vector<std::string> texts;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* view = dynamic_cast<Gtk::TextView*>(&widget); view && view->get_mapped())
            texts.push_back(view->get_buffer()->get_text());
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children())
                collect(*child);
    };
    pump_pending();
    collect(*windows.front());
    std::ranges::sort(texts);
    EXPECT_EQ(texts, (Labels{"//depot/a.txt\n//depot/b.txt", "line one\nline two"}));
    EXPECT_TRUE(shows_label(*windows.front(), std::to_string(a)));
}

// Control and Shift clicks mean the same with Num Lock or Caps Lock on.
TEST_F(PendingTabEndingsTest, LockKeysDoNotChangeWhatAClickDoes) {
    const auto a = own_pending();
    const auto b = own_pending();
    const auto c = own_pending();
    refresh();
    struct Case {
        std::string name;
        guint state;
        std::vector<std::int64_t> left_selected;
    };
    const std::vector<Case> cases = {
        {"control, num lock", GDK_CONTROL_MASK | GDK_MOD2_MASK, {a, c}},
        {"control, caps lock", GDK_CONTROL_MASK | GDK_LOCK_MASK, {a, c}},
        {"shift, num lock", GDK_SHIFT_MASK | GDK_MOD2_MASK, {a, b, c}},
        {"plain, num lock", GDK_MOD2_MASK, {b}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        select({pending_iter(a), pending_iter(b), pending_iter(c)});
        EXPECT_TRUE(press_on(pending_iter(b), 1)) << "a press on one of several selected rows keeps them";
        release_on(pending_iter(b), k.state | GDK_BUTTON1_MASK);
        std::vector<std::int64_t> selected;
        for (const auto& row : tab->selected_rows())
            selected.push_back(row.pending.value_or(-1));
        EXPECT_EQ(selected, k.left_selected);
    }
}

TEST_F(PendingTabEndingsTest, GetWithNothingShelvedSaysSoInTheLog) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    server().open_file(a, "//depot/a.txt");
    refresh();
    expand(a);
    const std::string expected = "no shelved files in pending " + std::to_string(a);
    struct Case {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"get the shelf",
         [this, a] {
             select({shelf_of(a)});
             tab->get_pending_action();
         }},
        {"get the selected shelved files, none selected",
         [this, a] {
             select({shelf_of(a)});
             tab->get_files_action();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = records_of("hvui::ui::tabs::pending").size();
        c.run();
        settle();
        std::vector<hvtest::LogRecord> warnings;
        for (const auto& record : records_of("hvui::ui::tabs::pending") | std::views::drop(before))
            if (record.level == spdlog::level::warn) warnings.push_back(record);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].message, expected);
        EXPECT_TRUE(windows_titled("Get Shelved Files").empty());
    }
}

// A refresh started while an older one is still out: the older answer, come
// late, does not undo the newer one, and the button rests until both ended.
TEST_F(PendingTabEndingsTest, OverlappingRefreshesEndWithTheNewestAnswer) {
    const auto a = own_pending();
    refresh();
    // The older refresh has its numbers (a alone) before b is made; its
    // records are held back until the newer refresh has shown b.
    server().clear_requests();
    hvtest::AnswerHold older(server(), Command::QueryChanges);
    ASSERT_TRUE(tab->refresh());
    ASSERT_TRUE(pump_until([&] { return !server().requests_of(Command::QueryChanges).empty(); }));
    const auto b = own_pending();
    ASSERT_TRUE(tab->refresh());
    ASSERT_TRUE(pump_until([&] { return tab->find_pending_iter(b).has_value(); }));
    EXPECT_FALSE(tab->refresh_button().is_sensitive()) << "the older refresh is still out";
    EXPECT_TRUE(tab->spinner().property_active());
    older.release();
    settle();
    EXPECT_EQ(top_labels(), (Labels{std::to_string(a), std::to_string(b)}));
    EXPECT_TRUE(tab->refresh_button().is_sensitive());
    EXPECT_FALSE(tab->spinner().property_active());
}

} // namespace
