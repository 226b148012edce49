// What assistive technology calls the tabs' controls that show an icon or
// stand beside a label: a screen reader (and the end-to-end tests, which find
// widgets the same way) needs a name to tell them apart.

#include "hvui/src/accessible.hpp"
#include "hvui/src/ui/tabs/find/find_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_dialog.hpp"
#include "hvui/tests/tab_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using hvui::accessible::name_of;

class TabNames : public hvui::test::TabTest {};

TEST_F(TabNames, FindEntriesAndButtonAreNamedAfterWhatTheyAre) {
    hvui::ui::tabs::find::FindTab tab(login(), *app_sender);
    show_page(tab.root());
    EXPECT_EQ(name_of(tab.path_entry()), "Find Path");
    EXPECT_EQ(name_of(tab.name_entry()), "Find Name");
    EXPECT_EQ(name_of(tab.find_button()), "Find");

    // The names stay names: what the user types is the entries' text.
    tab.name_entry().set_text("guide");
    EXPECT_EQ(name_of(tab.name_entry()), "Find Name");
}

TEST_F(TabNames, TheChangeTabsRefreshButtonsAreNamedRefresh) {
    hvui::ui::tabs::pending::PendingTab pending(login(), *app_sender, nullptr);
    hvui::ui::tabs::submit::SubmitTab submit(login(), *app_sender, nullptr);
    EXPECT_EQ(name_of(pending.refresh_button()), "Refresh");
    EXPECT_EQ(name_of(submit.refresh_button()), "Refresh");
}

TEST_F(TabNames, TheWorkspaceWindowsFolderButtonIsNamedAfterWhatItDoes) {
    using hvui::ui::tabs::workspace::WorkspaceDialog;
    for (const auto mode : {WorkspaceDialog::Mode::New, WorkspaceDialog::Mode::Edit}) {
        WorkspaceDialog dialog(login(), mode, {}, {});
        EXPECT_EQ(name_of(dialog.folder_button()), "Select Folder");
    }
}

TEST_F(TabNames, NamesFollowTheLanguageOfTheCatalogue) {
    hvui::i18n::set_current_locale("zh");
    hvui::ui::tabs::find::FindTab tab(login(), *app_sender);
    EXPECT_EQ(name_of(tab.find_button()), hvui::i18n::translate("zh", "find"));
    EXPECT_NE(name_of(tab.find_button()), "Find");
    hvui::i18n::set_current_locale("en");
}

} // namespace
