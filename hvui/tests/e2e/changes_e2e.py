#!/usr/bin/python3
"""Submitted changes, history, find and workspaces in the real program, against the sample server.

As demo in demo_ws: syncs the depot, opens //depot/docs/guide.txt for edit
from the arc tree, changes it on disk and submits it from the tree; finds
the change in the submitted-changes tab, opens its view-change window and
edits its description; sees the guide's history in the history tab and
syncs its second version, which the file on disk then holds; finds the guide
by name in the find tab; creates a workspace in the workspace tab, edits
(renames) it and deletes it. Each step is checked on the server's side
(hv_test_server --report-state) and in what the program shows.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 changes_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import fill, names, place, placed, text  # noqa: E402
from tab_walk import run_walk, step  # noqa: E402

GUIDE = "//depot/docs/guide.txt"
EDITED = "Step 1: log in.\nStep 2: sync.\nStep 3: submit.\nStep 4: browse the changes.\n"
# The tab shows a description on one line; the windows show its line breaks.
DESCRIPTION = "A fourth step for the guide\nand a second line"
EDITED_DESCRIPTION = "The guide: four steps"


def first_cell(walk, table, header_name, name):
    """The top cell with this text in the first column of a table, or None while there is none."""
    return next(iter(walk.first_column_cells(table, header_name, name) or []), None)


def row_texts(walk, table, cell):
    """The texts of the cells in the row of a cell, left to right; None while the row is not
    read whole."""
    at = place(cell)
    cells = placed(walk.find_all("table cell", table))
    if at is None or cells is None:
        return None
    _, y, _, height = at
    middle = y + height // 2
    row = [(left, other) for other, (left, top, _, tall) in cells if top <= middle < top + tall]
    return names([other for _, other in sorted(row, key=lambda pair: pair[0])])


def wait_row(walk, what, table, find_cell, *texts):
    """Waits until the row of the cell that find_cell() gives shows each of the texts in a
    cell; a failure names what the row showed last."""
    seen = [None]

    def shows():
        shown = row_texts(walk, table, find_cell())
        if shown is None:
            return False
        seen[0] = shown
        return all(text in shown for text in texts)
    try:
        walk.check(what, shows)
    except AssertionError as failure:
        raise AssertionError("%s; the row showed %r" % (failure, seen[0])) from None


def submit_from_the_tree(walk):
    walk.context_menu(lambda: walk.arc_cell("depot"), "Sync Latest")
    walk.server_holds("the synced guide", lambda state: state["workspaces"]["demo_ws"]["have"].get(GUIDE) == 3)
    walk.check("the guide on disk", lambda: walk.read(GUIDE) is not None)

    walk.context_menu(lambda: walk.arc_cell("depot", "docs", "guide.txt"), "Edit...")
    dialog = walk.wait("frame", "Edit Files...")
    walk.check("the guide in the edit list", lambda: GUIDE in (walk.entry_texts(dialog) or []))
    walk.click("Ok", dialog)
    walk.wait_gone("frame", "Edit Files...")
    walk.server_holds("the guide opened for edit", lambda state: any(
        change["opened"].get(GUIDE) == "edit" and change["host"] != "testhost"
        for change in state["changes"].values()))
    walk.check("the guide writable", lambda: walk.writable(GUIDE))
    walk.write(GUIDE, EDITED)

    walk.context_menu(lambda: walk.arc_cell("depot", "docs", "guide.txt"), "Submit...")
    dialog = walk.wait("frame", "Submit Files")
    description, files = walk.entries(dialog, at_least=2)[:2]
    walk.check("the guide in the submit list", lambda: text(files) == GUIDE)
    fill(description, DESCRIPTION)
    walk.click("Submit", dialog)
    walk.wait_gone("frame", "Submit Files")
    state = walk.server_holds("the submitted guide", lambda state: state["files"][GUIDE][-1]["contents"] == EDITED)
    change = state["files"][GUIDE][-1]["change"]
    submitted = state["changes"][str(change)]
    if (submitted["status"], submitted["desc"]) != ("submitted", DESCRIPTION):
        raise AssertionError("change %d is not the submitted guide: %r" % (change, submitted))
    walk.check("the guide read-only again", lambda: not walk.writable(GUIDE))
    return change


def changes_tab(walk):
    page = walk.tab("Submit")
    return walk.wait("tree table", None, page)


def change_row(walk, table, change):
    """The row of a change in the submitted-changes tab, or None while it is not there."""
    return first_cell(walk, table, "Change", str(change))


def find_the_change(walk, change):
    table = changes_tab(walk)
    wait_row(walk, "change %d in the submitted-changes tab" % change, table, lambda: change_row(walk, table, change),
             DESCRIPTION.replace("\n", " "))
    step("found change %d in the submitted-changes tab" % change)


def view_and_describe(walk, change):
    table = changes_tab(walk)
    walk.context_menu(lambda: change_row(walk, table, change), "View Change...")
    window = walk.wait("frame", "View Change")
    walk.wait("label", str(change), window)
    walk.wait("label", "demo", window)
    walk.wait("label", "Contains files: 1", window)
    files = walk.wait("tree table", None, window)
    wait_row(walk, "version 4 of the guide in the view-change window", files,
             lambda: walk.find("table cell", GUIDE, files), "4")
    walk.check("the description in the view-change window",
               lambda: DESCRIPTION in (walk.entry_texts(window) or []))
    walk.move_aside("View Change")
    step("viewed change %d" % change)

    walk.context_menu(lambda: change_row(walk, table, change), "Edit Description...")
    dialog = walk.wait("frame", "Edit Change")
    walk.wait("label", str(change), dialog)
    description = walk.entries(dialog)[0]
    walk.check("the change's description to edit", lambda: text(description) == DESCRIPTION)
    fill(description, EDITED_DESCRIPTION)
    walk.click("Ok", dialog)
    walk.wait_gone("frame", "Edit Change")
    walk.server_holds("the new description", lambda state: state["changes"][str(change)]["desc"] == EDITED_DESCRIPTION)
    walk.wait("table cell", EDITED_DESCRIPTION, table)
    step("edited the description of change %d" % change)


def history_and_older_version(walk, change):
    # The guide is the file selected in the arc tree since the submit.
    page = walk.tab("History")
    walk.wait("label", GUIDE, page)
    table = walk.wait("table", None, page)
    def versions():
        """The versions the first column lists, top to bottom; None while not read whole."""
        found = names(walk.first_column_cells(table, "Version"))
        return None if found is None else [version for version in found if version]
    walk.check("four versions of the guide", lambda: versions() == ["1", "2", "3", "4"])
    wait_row(walk, "change %d as the latest version" % change, table,
             lambda: first_cell(walk, table, "Version", "4"), str(change), DESCRIPTION.replace("\n", " "))
    step("saw the history of the guide")

    second = walk.server.state()["files"][GUIDE][1]["contents"]
    walk.context_menu(lambda: first_cell(walk, table, "Version", "2"), "Sync This Version")
    walk.check("the second version on disk", lambda: walk.read(GUIDE) == second)
    walk.server_holds("the second version in the workspace",
                      lambda state: state["workspaces"]["demo_ws"]["have"].get(GUIDE) == 2)
    step("synced the guide to its second version")


def find_by_name(walk):
    page = walk.tab("Find")
    fill(walk.wait("text", "Find Path", page), "//depot/")
    fill(walk.wait("text", "Find Name", page), "guide")
    walk.click("Find", page)
    table = walk.wait("table", None, page)
    walk.wait("table cell", GUIDE, table)
    found = [None]

    def only_the_guide():
        shown = names(walk.find_all("table cell", table))
        if shown is None:
            return False
        found[0] = [name for name in shown if name.startswith("//")]
        return found[0] == [GUIDE]
    try:
        walk.check("the guide alone found", only_the_guide)
    except AssertionError as failure:
        raise AssertionError("%s; the search for guide found %r" % (failure, found[0])) from None
    step("found the guide by name")


def workspaces(walk):
    page = walk.tab("Workspace")
    table = walk.wait("table", None, page)
    walk.wait("table cell", "demo_ws", table)
    root = os.path.join(walk.home, "second")

    x, y, width, height = walk.check_value("the workspace list's place", lambda: place(table))
    walk.context_menu((x + width // 2, y + height - 10), "New")
    window = walk.wait("frame", "Workspace")
    name, root_entry, mapping, description = walk.entries(window, at_least=4)[:4]
    walk.check("the default mapping", lambda: text(mapping) == "//    -->     ./")
    fill(name, "walk_ws")
    fill(root_entry, root)
    fill(mapping, "//depot/docs/    -->     ./docs/")
    fill(description, "made by the walk")
    walk.click("Apply And Close", window)
    walk.wait_gone("frame", "Workspace")
    state = walk.server_holds("the new workspace", lambda state: "walk_ws" in state["workspaces"])
    made = state["workspaces"]["walk_ws"]
    if (made["root"], made["mapping"], made["description"]) != (root + "/", "//depot/docs/    -->     ./docs/",
                                                                 "made by the walk"):
        raise AssertionError("the new workspace is %r" % made)
    walk.wait("table cell", "walk_ws", table)
    step("created workspace walk_ws")

    # The list's menu acts on the selected row: a click selects it first.
    def row(name):
        return lambda: walk.find("table cell", name, table)
    walk.select_row("walk_ws", row("walk_ws"))
    walk.context_menu(row("walk_ws"), "Edit")
    window = walk.wait("frame", "Workspace")
    entries = walk.entries(window, at_least=5)
    walk.check("the workspace in the edit window", lambda: [text(entry) for entry in entries][:2] == [
        "walk_ws", "walk_ws"])
    fill(entries[1], "walked_ws")
    fill(entries[4], "renamed by the walk")
    walk.click("Apply And Close", window)
    walk.wait_gone("frame", "Workspace")
    state = walk.server_holds("the renamed workspace", lambda state: "walked_ws" in state["workspaces"] and
                              "walk_ws" not in state["workspaces"])
    if state["workspaces"]["walked_ws"]["description"] != "renamed by the walk":
        raise AssertionError("the renamed workspace is %r" % state["workspaces"]["walked_ws"])
    walk.wait("table cell", "walked_ws", table)
    walk.check("walk_ws gone from the list", lambda: walk.find("table cell", "walk_ws", table) is None)
    step("renamed workspace walk_ws to walked_ws")

    walk.select_row("walked_ws", row("walked_ws"))
    walk.context_menu(row("walked_ws"), "Delete")
    question = walk.wait("alert")
    walk.wait("label", "walked_ws", question)
    walk.click("Yes", question)
    walk.server_holds("the workspace deleted", lambda state: "walked_ws" not in state["workspaces"])
    walk.check("walked_ws gone from the list", lambda: walk.find("table cell", "walked_ws", table) is None)
    walk.wait("table cell", "demo_ws", table)
    step("deleted workspace walked_ws")


def walk_changes(walk):
    walk.log_in()
    step("logged in")
    change = submit_from_the_tree(walk)
    step("submitted the guide as change %d" % change)
    find_the_change(walk, change)
    # The tabs come from the View menu, which the view-change window would
    # cover on a screen without a window manager to move it: that window
    # opens last, beside the workspace tab.
    history_and_older_version(walk, change)
    find_by_name(walk)
    view_and_describe(walk, change)
    workspaces(walk)


if __name__ == "__main__":
    e2e_support.from_command_line(
        __doc__, lambda program, server_program: run_walk(program, server_program, walk_changes)
    )
