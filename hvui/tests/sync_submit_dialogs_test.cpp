#include "hvui/src/ui/dialog/submit_dialog.hpp"
#include "hvui/src/ui/dialog/sync_dialog.hpp"
#include "hvui/tests/operation_dialog_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/popover.h>
#include <gtkmm/radiobutton.h>

namespace {

using namespace hvui;
using hvtest::Command;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using ui::dialog::Opener;
using ui::dialog::submit::SubmitDialog;
using ui::dialog::sync::SyncDialog;
using Texts = std::vector<std::string>;

class SyncSubmitDialogsTest : public hvui::test::OperationDialogTest {
  protected:
    SyncDialog open_sync(const Texts& paths, Opener opener = Opener::ArcTree) {
        auto dialog = ui::dialog::sync::open_sync_dialog(login(), paths, *sender, opener);
        watch(dialog.window);
        return dialog;
    }

    SubmitDialog open_submit(const Texts& paths, const std::string& description) {
        auto dialog = ui::dialog::submit::open_submit_dialog(login(), paths, description, *sender);
        watch(dialog.window);
        return dialog;
    }

    // The method popover's item with this label.
    static Gtk::RadioButton* method_item(const SyncDialog& dialog, const std::string& label) {
        auto* popover = dialog.sync_method_menu_button->get_popover();
        if (popover == nullptr) return nullptr;
        auto* box = dynamic_cast<Gtk::Container*>(popover->get_child());
        for (Gtk::Widget* child : box->get_children())
            if (auto* item = dynamic_cast<Gtk::RadioButton*>(child); item && item->get_label() == label)
                return item;
        return nullptr;
    }
};

TEST_F(SyncSubmitDialogsTest, TheSyncDialogShowsThePathsTheLatestVersionAndTheHashMethod) {
    auto dialog = open_sync({"//depot/a.txt", "//depot/dir/"});
    EXPECT_EQ(dialog.window->get_title(), "Sync Files...");
    EXPECT_EQ(ui::dialog::text_of(*dialog.sync_list_view), "//depot/a.txt\n//depot/dir/");
    EXPECT_FALSE(dialog.sync_list_view->get_editable());
    EXPECT_EQ(dialog.sync_method_menu_button->get_label(), "#");
    EXPECT_EQ(dialog.version_entry->get_text(), "max");
    EXPECT_EQ(dialog.force_check->get_label(), "Force");
    EXPECT_FALSE(dialog.force_check->get_active());
    EXPECT_EQ(dialog.sync_button->get_label(), "Sync");
    EXPECT_TRUE(shows_label(*dialog.window, "Sync List"));
    ASSERT_NE(method_item(dialog, "#"), nullptr);
    EXPECT_TRUE(method_item(dialog, "#")->get_active());
}

TEST_F(SyncSubmitDialogsTest, ChoosingAMethodLabelsTheButtonAndClosesThePopover) {
    auto dialog = open_sync({"//depot/a.txt"});
    auto* popover = dialog.sync_method_menu_button->get_popover();
    testing::internal::CaptureStdout();
    popover->popup();
    pump_pending();
    method_item(dialog, "@")->clicked();
    EXPECT_EQ(dialog.sync_method_menu_button->get_label(), "@");
    pump_until([&] { return !popover->get_visible(); }, std::chrono::seconds(2));
    method_item(dialog, "#")->clicked();
    EXPECT_EQ(dialog.sync_method_menu_button->get_label(), "#");
    pump_pending();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("popover close...\n"), std::string::npos) << printed;
}

TEST_F(SyncSubmitDialogsTest, ASyncPressThatCannotStartSaysWhyUnderTheOpenersTarget) {
    const struct {
        Opener opener;
        Texts paths;
        const char* version;
        const char* target;
        const char* why;
    } cases[] = {
        {Opener::ArcTree,
         {"//depot/a.txt"},
         "12a",
         "hvui::ui::dialog::sync",
         "invalid value 12a, err:invalid digit found in string"},
        {Opener::ArcTree,
         {"//depot/a.txt"},
         " ",
         "hvui::ui::dialog::sync",
         "invalid value , err:cannot parse integer from empty string"},
        {Opener::WorkspaceTree,
         {"/ws/a.txt"},
         "9223372036854775808",
         "hvui::ui::treeview::workspace",
         "invalid value 9223372036854775808, err:number too large to fit in target type"},
        {Opener::ArcTree, {" ", ""}, "max", "hvui::ui::dialog::sync", "no path to sync"},
        {Opener::WorkspaceTree, {}, "3", "hvui::ui::treeview::workspace", "no path to sync"},
    };
    for (const auto& c : cases) {
        auto dialog = open_sync(c.paths, c.opener);
        dialog.version_entry->set_text(c.version);
        press(*dialog.sync_button);
        pump_pending();
        const auto messages = messages_of(c.target);
        ASSERT_FALSE(messages.empty()) << c.why;
        EXPECT_EQ(messages.back(), c.why);
        EXPECT_EQ(records_of(c.target).back().level, spdlog::level::err);
        EXPECT_TRUE(windows_titled("Sync Files").empty()) << "no progress window";
        EXPECT_TRUE(dialog.sync_button->is_sensitive());
        EXPECT_EQ(dialog.version_entry->get_text(), c.version) << "what the user typed stays";
        dialog.window->close();
    }
    EXPECT_FALSE(server().last_request(Command::Sync).has_value());
}

TEST_F(SyncSubmitDialogsTest, TheSubmitDialogShowsThePathsAndTheOpenersDescription) {
    auto dialog = open_submit({"//depot/a.txt", "//depot/b.txt"}, "fix the build");
    EXPECT_EQ(dialog.window->get_title(), "Submit Files");
    EXPECT_EQ(ui::dialog::text_of(*dialog.submit_list_view), "//depot/a.txt\n//depot/b.txt");
    EXPECT_FALSE(dialog.submit_list_view->get_editable());
    EXPECT_EQ(ui::dialog::text_of(*dialog.description_view), "fix the build");
    EXPECT_TRUE(dialog.description_view->get_editable());
    EXPECT_EQ(dialog.submit_button->get_label(), "Submit");
    EXPECT_TRUE(shows_label(*dialog.window, "Submit List"));
}

TEST_F(SyncSubmitDialogsTest, ASubmitPressThatCannotStartSaysWhyFilesFirst) {
    const struct {
        Texts paths;
        const char* description;
        const char* why;
    } cases[] = {
        {{}, "", "no path to submit"},
        {{" ", "\t"}, "a description", "no path to submit"},
        {{"//depot/a.txt"}, " \n \t\n", "description is empty"},
    };
    for (const auto& c : cases) {
        auto dialog = open_submit(c.paths, c.description);
        press(*dialog.submit_button);
        pump_pending();
        EXPECT_EQ(messages_of("hvui::ui::dialog::submit").back(), c.why);
        EXPECT_EQ(windows_titled("Submit Files").size(), 1u) << "no progress window besides the dialog";
        dialog.window->close();
    }
    EXPECT_FALSE(server().last_request(Command::Submit).has_value());
}

} // namespace
