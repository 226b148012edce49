/*
 * A test that always succeeds, so the suite passes once it builds.
 */
#include <gtest/gtest.h>
TEST(Hvclib, Builds) { SUCCEED(); }
