#pragma once

#include <chrono>

// How long any request the program starts may wait: 10 s for the connection,
// 30 s for a reply (for an operation under the progress window, a transfer or
// the revert of unchanged files: 30 s without a byte from the server). Every
// window and worker takes its bound from here. The environment setting
// HV_REPLY_BOUND_MS (milliseconds) shortens the reply bound, so that tests of
// a silent server need not wait half a minute; it never lengthens it, and an
// unreadable value is ignored.
namespace hvui::request {

inline constexpr std::chrono::seconds k_connect_bound{10};
inline constexpr std::chrono::seconds k_reply_bound{30};
[[nodiscard]] std::chrono::milliseconds reply_bound();

} // namespace hvui::request
