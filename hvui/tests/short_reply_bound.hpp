#pragma once

#include <cstdlib>

namespace hvui::test {

// The program's reply bound, shortened for one test as the end-to-end tests
// shorten it, so that a silent server need not be waited on for half a minute.
class ShortReplyBound {
  public:
    explicit ShortReplyBound(const char* millis) { ::setenv("HV_REPLY_BOUND_MS", millis, 1); }
    ~ShortReplyBound() { ::unsetenv("HV_REPLY_BOUND_MS"); }
    ShortReplyBound(const ShortReplyBound&) = delete;
    ShortReplyBound& operator=(const ShortReplyBound&) = delete;
};

} // namespace hvui::test
