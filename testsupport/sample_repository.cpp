/*
 * Seeds a TestServer with demo data through its public calls: a group, two users, two privileges,
 * two workspaces, a history of submits and one delete, and two pendings. The submits run in call
 * order, so each file's versions follow that order. as_workspace_root gives every root one
 * trailing "/", and the second workspace's root is derived from the first.
 */
#include "testsupport/sample_repository.hpp"

namespace hvtest {

std::string as_workspace_root(std::string_view folder) {
    // The last character is never stripped, so "//" becomes "/", and an empty folder ends as "/".
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.remove_suffix(1);
    std::string root(folder);
    if (!root.ends_with('/')) root += '/';
    return root;
}

void seed_sample_repository(TestServer& server, const std::string& workspace_root) {
    const std::string root = as_workspace_root(workspace_root);
    // The folder's own name, for the folder beside it.
    const std::string folder = root.size() > 1 ? root.substr(0, root.size() - 1) : root;
    const std::string demo(kDemoUser);
    const std::string ws(kDemoWorkspace);
    server.add_group("dev");
    server.add_user(demo, std::string(kDemoPassword), {std::string(kAdminGroup), "dev"});
    server.add_user("alice", "alice", {"dev"});
    // The assets entry is longer, so access_of gives dev Read there and Write elsewhere under
    // //depot/; demo, in admin, is not limited.
    server.add_privilege("dev", "Write", "//depot/", "developers write the depot");
    server.add_privilege("dev", "Read", "//depot/assets/", "assets are read-only");

    server.add_workspace(ws, demo, root, std::string(kDefaultMapping), "demo workspace");
    // The spaces around the arrow are trimmed when parsed, and "./" maps //depot/ onto the root
    // itself.
    server.add_workspace("alice_ws", "alice", as_workspace_root(folder + "_alice"), "//depot/    -->     ./",
                         "alice's");

    SubmitOptions by_demo{demo, "demohost", ws, ""};
    SubmitOptions by_alice{"alice", "alicehost", "alice_ws", ""};
    by_demo.desc = "initial import";
    server.submit_file("//depot/README.md", "# Demo depot\n\nFiles to try the Halvern client on.\n", by_demo);
    server.submit_file("//depot/src/main.cpp", "int main() { return 0; }\n", by_demo);
    server.submit_file("//depot/src/util/strings.hpp", "#pragma once\n", by_demo);
    server.submit_file("//depot/docs/guide.txt", "Step 1: log in.\n", by_demo);
    // The explicit length 16 keeps the embedded zero bytes at which the literal would otherwise
    // end.
    server.submit_file("//depot/assets/logo.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), by_demo);
    server.submit_file("//depot/old/legacy.txt", "legacy\n", by_demo);

    by_alice.desc = "explain the build";
    // guide.txt ends with three versions and main.cpp with two.
    server.submit_file("//depot/docs/guide.txt", "Step 1: log in.\nStep 2: sync.\n", by_alice);
    by_demo.desc = "return a status";
    server.submit_file("//depot/src/main.cpp",
                       "#include <cstdio>\nint main() { std::puts(\"hi\"); return 0; }\n", by_demo);
    by_alice.desc = "more steps";
    server.submit_file("//depot/docs/guide.txt", "Step 1: log in.\nStep 2: sync.\nStep 3: submit.\n",
                       by_alice);
    by_demo.desc = "drop the legacy file";
    // legacy.txt's latest version is a delete.
    server.delete_arc_file("//depot/old/legacy.txt", by_demo);

    // The returned number ties the open and shelve calls that follow to this pending.
    std::int64_t work = server.add_pending(demo, ws, "work in progress");
    server.open_file(work, "//depot/README.md", "edit");
    server.shelve_file(work, "//depot/README.md", "# Demo depot\n\nShelved draft.\n");

    std::int64_t alices = server.add_pending("alice", "alice_ws", "alice's change");
    server.open_file(alices, "//depot/src/util/strings.hpp", "edit");
    server.lock_file(alices, "//depot/src/util/strings.hpp");
}

} // namespace hvtest
