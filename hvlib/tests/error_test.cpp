#include "hvlib/src/error.hpp"

#include <gtest/gtest.h>

using hvlib::error::HvError;

TEST(HvError, DisplayFormIsTheDetailUnchanged) {
    HvError e("file \"a.txt\" is locked");
    EXPECT_EQ(hvlib::error::format_error(e), "file \"a.txt\" is locked");
}

TEST(HvError, DiagnosticFormEscapesQuotes) {
    HvError e("say \"hi\"");
    EXPECT_EQ(hvlib::error::debug_error(e), R"(HvError { detail: "say \"hi\"" })");
}

// The head the log holds already is left out of what is still to be logged;
// a mark beyond the text leaves nothing, and two errors that say the same are
// the same however much of them was logged.
TEST(HvError, WhatIsNotLoggedYetIsTheTextAfterTheLoggedHead) {
    const struct {
        std::size_t logged;
        std::string rest;
    } cases[] = {{0, "w1\nw2\nrefused"}, {6, "refused"}, {13, ""}, {99, ""}};
    for (const auto& c : cases) {
        HvError e("w1\nw2\nrefused");
        e.logged = c.logged;
        EXPECT_EQ(hvlib::error::unlogged_text(e), c.rest) << c.logged;
        EXPECT_EQ(e, HvError("w1\nw2\nrefused"));
    }
}
