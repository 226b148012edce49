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
