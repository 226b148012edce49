#!/usr/bin/python3
"""What a user sees when the server says no, or nothing, to the file trees.

Logs in as demo to the sample server with the workspace demo_ws and opens the
server's tree down to //depot/docs/guide.txt. The server refuses a revert of
the file: an error dialog shows the server's text. A lock of the file, which
is not opened in a pending, locks nothing: the error dialog shows the
server's reason and the server holds no lock. Then the server falls silent
while the user opens //depot/src/: once the reply bound (shortened to a few
seconds) has passed, an error dialog says so, the folder closes without its
"Loading..." row, and opening it again shows its file. The program must end
without a critical or warning message of the toolkit.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 tree_refusals_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import holds, wait_for  # noqa: E402
from trees_e2e import run_tree_walk  # noqa: E402

GUIDE = "//depot/docs/guide.txt"
REVERT, LOCK, LIST = "0x1f", "0x14", "0x17"
REVERT_REFUSAL = GUIDE + " -- no permission to revert"
NOT_OPENED = GUIDE + " -- not opened in a pending, can't lock"
# Shortened for the test; the program waits 30 s for a reply otherwise.
REPLY_BOUND_MS = 4000
# A refresh of the server's tree lists the open folders' sub-folders, then their files.
LISTS_PER_REFRESH = 2


def refreshed_after(server, what, lists_before):
    """Waits until the refresh that ends a refused operation has had its listings
    answered; returns how many listings came so far. Until then a fault armed for
    a listing could be taken by the refresh instead of the request meant."""
    return server.answered("the listings of the refresh after " + what, LIST, lists_before + LISTS_PER_REFRESH)


def refused_revert_and_lock(session, server):
    arc = session.arc
    arc.open_folders("depot", "docs")
    arc.wait_row("guide.txt", revision="0|3")
    lists = server.answered("the listings of the open folders", LIST, 0)

    if server.ask("fail-next", REVERT, REVERT_REFUSAL).get("ok") is not True:
        raise AssertionError("the server would not script the refusal")
    session.context_menu(arc.select("guide.txt"), "Revert")
    texts = session.answer_alert(60)
    if REVERT_REFUSAL not in texts:
        raise AssertionError("the refused revert was not shown: %r" % texts)
    # The wait window closed (the error dialog had the same title).
    wait_for("the wait window closed", lambda: not e2e_support.windows(session.app, role="frame",
                                                                       name="Revert Files..."), 10)
    lists = refreshed_after(server, "the revert", lists)
    print("the refused revert showed %r" % REVERT_REFUSAL)

    session.context_menu(arc.select("guide.txt"), "Lock")
    texts = session.answer_alert(60)
    if not any(NOT_OPENED in text for text in texts):
        raise AssertionError("the lock that locked nothing was not shown: %r" % texts)
    wait_for("the lock request over", lambda: server.ask("requests", LOCK)["finished"] == 1)
    refreshed_after(server, "the lock", lists)
    locks = server.state()["locks"]
    if GUIDE in locks:
        raise AssertionError("the server holds a lock of the file: %r" % locks[GUIDE])
    print("the lock of a file not opened showed %r" % NOT_OPENED)


def silent_while_opening(session, server):
    # The step before waited for its refresh: the next listing is the folder's.
    arc = session.arc
    if server.ask("stall-next", LIST).get("ok") is not True:
        raise AssertionError("the server would not fall silent")
    arc.open_folders("src")
    texts = session.answer_alert(REPLY_BOUND_MS / 1000 + 30)
    if not any("timed out" in text for text in texts):
        raise AssertionError("the silent server was not shown: %r" % texts)

    wait_for("no \"Loading...\" row shown", lambda: not holds(arc.name_cell("Loading..."), "showing"), 10)
    print("the silent server ended in %r; the folder closed" % texts)

    arc.open_folders("src")
    arc.wait_row("main.cpp", revision="0|2")
    print("opened again, the folder shows its file")


def main(program, server_program):
    return run_tree_walk(program, server_program, [
        ("refused revert and lock", lambda session, server, root: refused_revert_and_lock(session, server)),
        ("silent server", lambda session, server, root: silent_while_opening(session, server)),
    ], extra_env={"HV_REPLY_BOUND_MS": str(REPLY_BOUND_MS)})


if __name__ == "__main__":
    e2e_support.from_command_line(__doc__, main)
