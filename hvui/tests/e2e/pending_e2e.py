#!/usr/bin/python3
"""Works with pendings in the pending tab of the real program, against the sample server.

As demo in demo_ws: syncs the depot and opens //depot/docs/guide.txt for
edit from the arc tree, which puts it in a new pending that the pending tab
lists; changes the file on disk; creates a second pending from the tab's
context menu and drags the file onto it; is refused the deletion of that
pending while it holds the file; shelves that pending, unshelves its
shelf, edits its description and submits it from the tab. Each step is
checked on the server's side (hv_test_server --report-state) and in what the
tab shows.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 pending_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import fill, place, placed, text  # noqa: E402
from tab_walk import run_walk, step  # noqa: E402

GUIDE = "//depot/docs/guide.txt"
EDITED = "Step 1: log in.\nStep 2: sync.\nStep 3: submit.\nStep 4: read the pending tab.\n"
# The tab shows a description on one line; the edit window shows its line breaks.
NEW_DESCRIPTION = "Move the guide here\nbefore it is submitted"
EDITED_DESCRIPTION = "The guide gets a fourth step"


def own_pendings(state):
    """demo's pendings made by this program (the sample's own were made on another host)."""
    return {int(number): change for number, change in state["changes"].items()
            if change["status"] == "pending" and change["user"] == "demo" and change["workspace"] == "demo_ws"
            and change["host"] != "testhost"}


class PendingTree:
    """The pending tab's tree as the user sees it."""

    def __init__(self, walk):
        self.walk = walk
        self.page = walk.tab("Pending")
        self.table = walk.wait("tree table", None, self.page)

    def label_cells(self, name):
        """Cells of the first column ("Pending") with this text, top to bottom; None while they
        are not read whole (a refresh fills the tree again)."""
        return self.walk.first_column_cells(self.table, "Pending", name)

    def row(self, number):
        """The row of a pending, or None."""
        return next(iter(self.label_cells(str(number)) or []), None)

    def below(self, anchor, name):
        """The first row with this text below a row (a pending number or a cell): a child of a
        pending when no other pending's rows stand between."""
        if isinstance(anchor, int):
            anchor = self.row(anchor)
        at = place(anchor)
        cells = placed(self.label_cells(name) or [])
        if at is None or cells is None:
            return None
        top = at[1]
        return next((cell for cell, (_, y, _, _) in cells if y > top), None)

    def empty_space(self):
        """A point in the empty space below the rows; None while the tree is not read."""
        at = place(self.table)
        if at is None:
            return None
        x, y, width, height = at
        return x + width // 2, y + height - 10


def walk_pendings(walk):
    walk.log_in()
    step("logged in")

    walk.context_menu(lambda: walk.arc_cell("depot"), "Sync Latest")
    walk.server_holds("the synced guide", lambda state: state["workspaces"]["demo_ws"]["have"].get(GUIDE) == 3)
    walk.check("the guide on disk, read-only", lambda: walk.read(GUIDE) is not None and not walk.writable(GUIDE))
    step("synced the depot")

    # Open for edit from the arc tree: the dialog offers a new pending.
    walk.context_menu(lambda: walk.arc_cell("depot", "docs", "guide.txt"), "Edit...")
    dialog = walk.wait("frame", "Edit Files...")
    walk.wait("combo box", "New", dialog)
    walk.click("Ok", dialog)
    walk.wait_gone("frame", "Edit Files...")
    state = walk.server_holds("the guide opened for edit",
                              lambda state: any(GUIDE in p["opened"] for p in own_pendings(state).values()))
    first = next(n for n, p in own_pendings(state).items() if p["opened"].get(GUIDE) == "edit")
    walk.check("the guide writable", lambda: walk.writable(GUIDE))
    walk.write(GUIDE, EDITED)
    step("opened the guide for edit in pending %d" % first)

    tree = PendingTree(walk)
    walk.expand("pending %d" % first, lambda: tree.row(first))
    walk.check_value("the guide under pending %d" % first, lambda: tree.below(first, GUIDE))
    step("the pending tab lists the guide in pending %d" % first)

    # A new pending from the empty space below the rows.
    walk.context_menu(walk.check_value("the empty space below the rows", tree.empty_space), "New Pending...")
    dialog = walk.wait("frame", "New Pending")
    description = walk.entries(dialog)[0]
    walk.check("the placeholder description", lambda: text(description) == "New pending description")
    fill(description, NEW_DESCRIPTION)
    walk.click("Ok", dialog)
    walk.wait_gone("frame", "New Pending")
    state = walk.server_holds("a second pending", lambda state: any(
        p["desc"] == NEW_DESCRIPTION for p in own_pendings(state).values()))
    second = next(n for n, p in own_pendings(state).items() if p["desc"] == NEW_DESCRIPTION)
    if state["changes"][str(second)]["opened"]:
        raise AssertionError("the new pending is not empty: %r" % state["changes"][str(second)])
    walk.check_value("pending %d in the tab" % second, lambda: tree.row(second))
    walk.wait("table cell", NEW_DESCRIPTION.replace("\n", " "), tree.table)
    step("created pending %d" % second)

    # The file row of the first pending dragged onto the second pending.
    walk.drag(lambda: tree.below(first, GUIDE), lambda: tree.row(second))
    walk.server_holds("the guide moved to pending %d" % second, lambda state: GUIDE in own_pendings(state).get(
        second, {"opened": {}})["opened"] and GUIDE not in own_pendings(state).get(first, {"opened": {}})["opened"])
    walk.expand("pending %d" % second, lambda: tree.row(second))
    walk.check_value("the guide under pending %d" % second, lambda: tree.below(second, GUIDE))
    step("dragged the guide onto pending %d" % second)

    # A pending that still holds a file is not deleted: the server's reason is shown, and the
    # pending stays in the tab.
    walk.context_menu(lambda: tree.row(second), "Delete pending")
    alert, texts = walk.check_value("the refusal", lambda: next(iter(e2e_support.alerts(walk.app)), None))
    if "pending %d still has opened files" % second not in texts:
        raise AssertionError("the refusal was not shown: %r" % texts)
    walk.click("OK", alert)
    walk.wait_gone("alert", None)
    if second not in own_pendings(walk.state()):
        raise AssertionError("pending %d was deleted with its file" % second)
    walk.check_value("pending %d still in the tab" % second, lambda: tree.row(second))
    step("pending %d with its file was not deleted" % second)

    # Shelve the pending: the dialog lists its file; its shelf then holds the edited text.
    walk.context_menu(lambda: tree.row(second), "Shelve")
    dialog = walk.wait("frame", "Shelve Files")
    walk.wait("table cell", GUIDE, dialog)
    if str(second) not in [text(entry) for entry in walk.entries(dialog)]:
        raise AssertionError("the shelve dialog does not name pending %d" % second)
    walk.click("Shelve", dialog)
    walk.wait_gone("frame", "Shelve Files")
    walk.server_holds("the guide on the shelf of pending %d" % second,
                      lambda state: own_pendings(state)[second]["shelved"] == {GUIDE: EDITED})

    def shelf():
        return tree.below(second, "Book Shelf")
    # The shelf opens once the tab's refresh after the shelving has filled it.
    walk.expand("the book shelf of pending %d" % second, shelf)
    walk.check_value("the shelved guide in the tab", lambda: tree.below(shelf(), GUIDE))
    step("shelved pending %d" % second)

    walk.context_menu(shelf, "Unshelve")
    walk.server_holds("an empty shelf of pending %d" % second,
                      lambda state: own_pendings(state)[second]["shelved"] == {})
    walk.check("the empty shelf in the tab", lambda: tree.below(shelf(), GUIDE) is None and tree.below(
        shelf(), "Contains files: 0") is not None)
    step("unshelved pending %d" % second)

    # The edit window shows the pending's description with its line break, and the tab the new one.
    walk.context_menu(lambda: tree.row(second), "Edit Pending...")
    dialog = walk.wait("frame", "Edit Pending")
    walk.wait("label", str(second), dialog)
    description = walk.entries(dialog)[0]
    walk.check("the current description", lambda: text(description) == NEW_DESCRIPTION)
    fill(description, EDITED_DESCRIPTION)
    walk.click("Ok", dialog)
    walk.wait_gone("frame", "Edit Pending")
    walk.server_holds("the new description", lambda state: own_pendings(state)[second]["desc"] == EDITED_DESCRIPTION)
    walk.wait("table cell", EDITED_DESCRIPTION, tree.table)
    step("edited the description of pending %d" % second)

    # Submit from the tab: the dialog holds the description and the file.
    walk.context_menu(lambda: tree.row(second), "Submit")
    dialog = walk.wait("frame", "Submit Files")
    walk.check("the submit dialog filled", lambda: (walk.entry_texts(dialog) or [])[:2] == [
        EDITED_DESCRIPTION, GUIDE])
    walk.click("Submit", dialog)
    walk.wait_gone("frame", "Submit Files")
    state = walk.server_holds("the submitted change", lambda state: any(
        change["status"] == "submitted" and change["desc"] == EDITED_DESCRIPTION
        for change in state["changes"].values()))
    if second in own_pendings(state):
        raise AssertionError("pending %d is still pending" % second)
    latest = state["files"][GUIDE][-1]
    if (latest["version"], latest["contents"]) != (4, EDITED):
        raise AssertionError("the guide's new version is not the edited text: %r" % latest)
    walk.check("pending %d gone from the tab" % second, lambda: tree.label_cells(str(second)) == [])
    walk.check("the guide read-only again", lambda: not walk.writable(GUIDE))
    step("submitted pending %d as change %d" % (second, latest["change"]))


if __name__ == "__main__":
    e2e_support.from_command_line(
        __doc__, lambda program, server_program: run_walk(program, server_program, walk_pendings)
    )
