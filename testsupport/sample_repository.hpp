#pragma once

#include "testsupport/test_server.hpp"

#include <string>

namespace hvtest {

inline constexpr std::string_view kDemoUser = "demo";
inline constexpr std::string_view kDemoPassword = "demo";
inline constexpr std::string_view kDemoWorkspace = "demo_ws";

// A small repository to try the client on: the administrator demo/demo and
// the user alice/alice, the groups admin and dev, a few files under //depot/
// (one with three versions, one deleted), demo's workspace demo_ws rooted at
// `workspace_root` with the whole arc mapped onto it, a pending of demo with
// an opened and a shelved file, and a pending of alice holding a lock.
void seed_sample_repository(TestServer& server, const std::string& workspace_root);

} // namespace hvtest
