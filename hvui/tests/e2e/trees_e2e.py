#!/usr/bin/python3
"""Works on one file through the two file trees, as a user would.

Logs in as demo to the sample server with the workspace demo_ws, opens the
server's tree down to //depot/docs/guide.txt and syncs it from the context
menu: it lands on disk read-only and shows in the workspace tree as the
latest version. From the workspace tree it opens the file for edit, changes
it on disk, sees it marked as changed after a refresh, and submits it with a
description; the server then holds a new version with those contents, and
the tree shows the file unchanged again. Last, the server refuses a sync of
//depot/src/main.cpp: an error dialog tells why, nothing lands on disk, and
the server's tree stays as it was. The program must end without a critical
or warning message of the toolkit.

The status icons are read by the names the program gives them for
assistive technology ("Latest version", "Opened for edit", ...).

    xvfb-run -a dbus-run-session -- /usr/bin/python3 trees_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import stat
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from admin_e2e import Session  # noqa: E402
from e2e_support import act, centre, children, fill, holds, of_role, read, text, wait_for  # noqa: E402

GUIDE = "//depot/docs/guide.txt"
MAIN = "//depot/src/main.cpp"
GUIDE_BEFORE = "Step 1: log in.\nStep 2: sync.\nStep 3: submit.\n"
GUIDE_AFTER = GUIDE_BEFORE + "Step 4: edit from the tree.\n"
DESCRIPTION = "guide: a step for editing from the tree"
REFUSAL = MAIN + " -- no permission to read"
SYNC, STATUS = "0x26", "0x24"

# The words the status icons say (the English catalogue texts).
LATEST, CHANGED, OPENED = "Latest version", "Changed locally", "Opened for edit"


class TreeSession(Session):
    """The program after a login to a workspace, with its two file trees."""

    def log_in(self, address):
        # The workspace entry is the third of the login window, below the
        # server and the user, which the login of the account test fills.
        login = self.wait("frame", "Login")
        fill(self.entries(login, at_least=3)[2], "demo_ws")
        self.main = self.login(address, "demo", "demo")
        arc_tab = self.wait("page tab", "Arc", self.main)
        # The tree notebook's own tab, not the workspace list of the tab notebook.
        ws_tab = wait_for("the workspace tree's tab", lambda: next(iter(children(
            read(arc_tab, lambda tab: tab.parent), of_role("page tab", "Workspace")) or []), None))
        self.arc = Tree(self, arc_tab)
        self.workspace = Tree(self, ws_tab)

    def context_menu(self, find_cell, item_name):
        """Right-clicks the row of the cell that find_cell() gives, and activates an item of the
        menu that opens."""
        from dogtail import rawinput
        rawinput.click(*wait_for("the row to right-click", lambda: centre(find_cell())), button=3)
        item = wait_for("menu item " + item_name, lambda: next(
            (found for window in e2e_support.windows(self.app, role="window")
             for found in e2e_support.find_all(window, lambda node: node.roleName == "menu item"
                                               and node.name == item_name and node.showing)), None))
        act(item, "click")

    def frames_gone(self, title):
        self.gone("frame", title, seconds=60)

    def path_text(self):
        return text(self.find("text", "Path", self.main))


class Tree:
    """One file tree, read through its accessible table: a row is its icon,
    name and revision cells, and the icon cell is named after what it shows."""

    def __init__(self, session, tab):
        self.session = session
        self.tab = tab

    def table(self):
        return wait_for("the tree's table", lambda: self.session.find("tree table", None, self.tab))

    def name_cell(self, name):
        return e2e_support.find(self.table(), lambda node: node.roleName == "table cell" and node.name == name
                                and node.parent.roleName == "table cell")

    def row(self, name):
        """(icon, name, revision) texts of the row, or None while it is not shown."""
        return read(self.name_cell(name), lambda cell: tuple(part.name for part in cell.parent.children))

    def rows(self):
        """The (icon, name, revision) texts of every row, top to bottom; None while they are not
        read whole."""
        return read(self.table(), lambda table: [tuple(part.name for part in row.children)
                                                 for row in table.children
                                                 if row.roleName == "table cell" and row.childCount])

    def wait_row(self, name, icon=None, revision=None, seconds=60):
        """Waits until the row shows, with this icon text and revision when given; a failure
        names what the row showed last."""
        seen = [None]

        def matches():
            found = seen[0] = self.row(name)
            return found if found and icon in (None, found[0]) and revision in (None, found[2]) else None
        try:
            return wait_for("row %s with icon %r and revision %r" % (name, icon, revision), matches, seconds)
        except AssertionError as failure:
            raise AssertionError("%s; the row showed %r" % (failure, seen[0])) from None

    def open_folders(self, *names):
        for name in names:
            e2e_support.expand("folder " + name, lambda name=name: self.name_cell(name))

    def select(self, name):
        """Clicks the row, as a user picks a file, and gives how to find its cell again."""
        from dogtail import rawinput
        rawinput.click(*wait_for("row " + name, lambda: centre(self.name_cell(name)), 60))
        return lambda: self.name_cell(name)

    def show(self):
        from dogtail import rawinput
        rawinput.click(*wait_for("the tree's tab", lambda: centre(self.tab)))
        wait_for("the tree shown", lambda: holds(self.tab, "showing") and holds(self.table(), "showing"))


def local_file(root, arc):
    return os.path.join(root, arc[len("//"):])


def read_only(path):
    return not os.stat(path).st_mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH)


def sync_from_the_server_tree(session, root):
    arc = session.arc
    arc.open_folders("depot", "docs")
    arc.wait_row("guide.txt", icon="", revision="0|3")  # on the server, not in the workspace
    cell = arc.select("guide.txt")
    wait_for("the path of the selection", lambda: session.path_text() == GUIDE)
    session.context_menu(cell, "Sync Latest")

    path = local_file(root, GUIDE)
    wait_for("the synced file on disk", lambda: os.path.exists(path) and read_only(path), 60)
    with open(path) as synced:
        if synced.read() != GUIDE_BEFORE:
            raise AssertionError("the synced file holds other contents")
    arc.wait_row("guide.txt", icon=LATEST, revision="3|3")

    session.workspace.show()
    session.workspace.open_folders("depot", "docs")
    session.workspace.wait_row("guide.txt", icon=LATEST, revision="3|3")
    print("synced %s from the server's tree: read-only on disk, the latest version in both trees" % GUIDE)


def edit_and_submit(session, server, root):
    tree = session.workspace
    path = local_file(root, GUIDE)
    session.context_menu(tree.select("guide.txt"), "Edit...")
    edit = session.wait("frame", "Edit Files...")
    session.click("Ok", edit)
    session.frames_gone("Edit Files...")
    tree.wait_row("guide.txt", icon=LATEST + ", " + OPENED, revision="3|3")
    wait_for("the file writable once opened for edit", lambda: not read_only(path))

    with open(path, "w") as edited:
        edited.write(GUIDE_AFTER)
    session.click("Refresh", session.main)
    tree.wait_row("guide.txt", icon=CHANGED + ", " + LATEST + ", " + OPENED)
    print("opened for edit and changed on disk: the tree marks the file changed")

    session.context_menu(tree.select("guide.txt"), "Submit...")
    submit = session.wait("frame", "Submit Files")
    fill(session.wait("text", "Description", submit), DESCRIPTION)
    session.click("Submit", submit)
    session.frames_gone("Submit Files")

    state = wait_for("the new version on the server", lambda: (
        lambda state: state if len(state["files"][GUIDE]) == 4 else None)(server.state()), 60)
    held = state["files"][GUIDE][-1]
    change = state["changes"][str(held["change"])]
    if held["contents"] != GUIDE_AFTER or held["op"] != "edit" or change["desc"] != DESCRIPTION:
        raise AssertionError("the server holds something else: %r in %r" % (held, change))
    if state["workspaces"]["demo_ws"]["have"].get(GUIDE) != 4:
        raise AssertionError("the server does not know the workspace has the new version")
    tree.wait_row("guide.txt", icon=LATEST, revision="4|4")
    if not read_only(path):
        raise AssertionError("the submitted file is writable")
    print("submitted: the server holds version 4 with the new contents; the tree shows it unchanged")


def refused_sync(session, server, root):
    arc = session.arc
    arc.show()
    arc.wait_row("guide.txt", icon=LATEST, revision="4|4")
    arc.open_folders("src")
    arc.wait_row("main.cpp", icon="", revision="0|2")
    cell = arc.select("main.cpp")
    wait_for("the path of the selection", lambda: session.path_text() == MAIN)
    # The refreshes the steps before started (the tree's page switch, the folder
    # opened) answered: the next status query counted is the refusal's refresh.
    statuses = server.answered("the status queries so far", STATUS, 0)
    before = wait_for("the tree's rows", arc.rows)

    if server.ask("fail-next", SYNC, REFUSAL).get("ok") is not True:
        raise AssertionError("the server would not script the refusal")
    session.context_menu(cell, "Sync Latest")
    texts = session.answer_alert(60)
    if REFUSAL not in texts:
        raise AssertionError("the refusal was not shown: %r" % texts)
    wait_for("the refused sync at the server", lambda: server.ask("requests", SYNC)["count"] == 2)

    # The failed run still refreshes the views; once the server has answered
    # that refresh, the tree shows what it showed before.
    server.answered("the refresh after the refusal", STATUS, statuses + 1)
    wait_for("the tree as it was: %r" % (before,), lambda: arc.rows() == before, 10)
    if os.path.exists(local_file(root, MAIN)):
        raise AssertionError("the refused file is on disk")
    wait_for("main.cpp still selected", lambda: read(arc.name_cell("main.cpp"), lambda cell: cell.parent.isSelected,
                                                     gone=False), 10)
    print("the refused sync showed %r; the tree stayed as it was" % REFUSAL)


def quit_program(session):
    from dogtail import rawinput
    rawinput.keyCombo("<Control>q")
    wait_for("the program to end after Ctrl+Q", lambda: session.process.poll() is not None, 30)
    output = session.close()
    print("--- hvui output ---\n" + output)
    if session.process.returncode != 0:
        raise AssertionError("the program ended with status %d" % session.process.returncode)
    complaints = e2e_support.toolkit_complaints(output)
    if complaints:
        raise AssertionError("the toolkit complained:\n" + "\n".join(complaints))


def run_tree_walk(program, server_program, steps, extra_env=None):
    """Logs in to a fresh sample server, runs each (name, step(session, server, root)) in turn
    and quits; the failing step is named, and the program's output shown."""
    def test(predicate, tree, home):
        root = os.path.join(home, "ws")
        server = e2e_support.SampleServer(server_program, root, "--report-state")
        env = dict(os.environ)
        env.update({"XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_STATE_HOME": os.path.join(home, "state"),
                    "G_DEBUG": "fatal-criticals"})
        env.update(extra_env or {})
        session = None
        step = "start"
        try:
            session = TreeSession(program, env, tree, predicate)
            step = "log in"
            session.log_in(server.address)
            for step, run in steps:
                run(session, server, root)
            step = "quit"
            quit_program(session)
            return 0
        except Exception as failure:
            print("FAILED in step", step + ":", repr(failure))
            traceback.print_exc()
            return 1
        finally:
            if session is not None and session.process.poll() is None:
                print("--- hvui output ---\n" + session.close())
            server.stop()

    return e2e_support.run(test)


def main(program, server_program):
    return run_tree_walk(program, server_program, [
        ("sync", lambda session, server, root: sync_from_the_server_tree(session, root)),
        ("edit and submit", edit_and_submit),
        ("refused sync", refused_sync),
    ])


if __name__ == "__main__":
    e2e_support.from_command_line(__doc__, main)
