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
// `workspace_root` with the whole arc mapped onto it, alice's workspace
// alice_ws in the folder beside it whose name ends in "_alice", a pending of
// demo with an opened and a shelved file, and a pending of alice holding a
// lock. The root may be given with or without a trailing "/".
void seed_sample_repository(TestServer& server, const std::string& workspace_root);

// A workspace root as the server hands roots out: with one trailing "/", so
// that the mapping's local sides land inside it ("/home/u/ws" and
// "/home/u/ws//" both give "/home/u/ws/").
[[nodiscard]] std::string as_workspace_root(std::string_view folder);

} // namespace hvtest
