"""What the walks through the tabs share: a user of the sample server at the
program's windows, and the server's own account of what it holds.

A Walk drives the program as a user would: the accessibility actions of
buttons, entries and tree rows (typing, pressing, expanding), and the pointer
for what a hand does with it (a right click that opens a context menu, a
click on a menu item, a drag). Every step waits for what the user would wait
for, with a deadline, never for a fixed time; a row that moved while a
refresh filled its list is looked up again.

NOTE: an accessibility action runs inside the program's handling of the
request. A modal dialog opened from there (a menu item's question, or an
entry's "activate" that fails validation) holds that handling until the
dialog closes, and the program stops answering the bus: menu items are
clicked with the pointer, and entries are not activated.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import act, centre, children, fill, holds, of_role, place, placed, select  # noqa: E402

# Generous: a loaded machine runs several builds beside the walk.
STEP_S = 60
# The pace of a hand moving the pointer, between two motion events of a drag.
MOTION_S = 0.05


def poll(what, attempt, seconds=STEP_S, interval=0.2):
    """Tries attempt() until it gives something true, and returns that. A node gone while
    the program rebuilt a list is not there yet (see e2e_support.wait_for)."""
    return e2e_support.wait_for(what, attempt, seconds, poll=interval)


class Walk:
    """One run of the program against a sample server, driven over the accessibility bus."""

    def __init__(self, predicate, tree, program, server_program, home):
        from dogtail import rawinput
        self.rawinput = rawinput
        self.predicate = predicate
        self.home = home
        self.workspace = os.path.join(home, "ws")
        os.makedirs(self.workspace, exist_ok=True)
        self.server = e2e_support.SampleServer(server_program, self.workspace, "--report-state")
        self.client = None
        try:
            self.client = e2e_support.Program(program, home, tree)
        except Exception:
            self.server.stop()
            raise
        self.app = self.client.app

    # --- finding -----------------------------------------------------------------

    def find(self, role, name=None, within=None):
        """The first showing node of the role (and name), or None."""
        return e2e_support.find(within or self.app, e2e_support.of_role(role, name, showing=True))

    def find_all(self, role, within, name=None):
        return e2e_support.find_all(within, e2e_support.of_role(role, name, showing=True))

    def wait(self, role, name=None, within=None, seconds=STEP_S):
        return poll("%s %r" % (role, name), lambda: self.find(role, name, within), seconds)

    def wait_gone(self, role, name, seconds=STEP_S):
        poll("%s %r closed" % (role, name), lambda: self.find(role, name) is None, seconds)

    def shown_entries(self, within):
        """The text entries and text views of a window or pane that show, top to bottom, left to
        right. None while they are not read whole (the window closes, or is filled again, as
        they are read); none once the window has gone."""
        found = placed(self.find_all("text", within) + self.find_all("password text", within))
        return None if found is None else [entry for entry, _ in found]

    def entries(self, within, at_least=1, seconds=STEP_S):
        """Waits until a window or pane shows at least that many text entries and text views,
        and gives them all, top to bottom, left to right."""
        return poll("%d entries" % at_least, lambda: (
            lambda found: found if found is not None and len(found) >= at_least else None)(
            self.shown_entries(within)), seconds)

    def entry_texts(self, within):
        """The texts of a window's or pane's entries, top to bottom, left to right; None while
        they are not read whole."""
        return e2e_support.read(self.shown_entries(within), lambda entries: [entry.text for entry in entries])

    def first_column_cells(self, table, header_name, name=None):
        """The cells of the first column of a table (the one under the header of that name) with
        this text, any without a name, top to bottom; None while they are not read whole (a
        refresh fills the list again)."""
        header = place(self.wait("table column header", header_name, table))
        cells = placed(self.find_all("table cell", table, name))
        if header is None or cells is None:
            return None
        x, _, width, _ = header
        return [cell for cell, (left, _, _, _) in cells if left < x + width]

    def check(self, what, condition, seconds=STEP_S):
        """Waits until condition() holds; the failure names what was awaited."""
        poll(what, condition, seconds)

    def check_value(self, what, find, seconds=STEP_S):
        """Waits until find() gives something, and returns it."""
        return poll(what, find, seconds)

    def selected(self, node):
        """Whether the node shows selected; a node not found is not."""
        return holds(node, "selected")

    # --- acting ------------------------------------------------------------------

    def click(self, name, within=None, role="push button", seconds=STEP_S):
        """Presses a button once it takes presses (a window that waits for the server holds its
        buttons back); once only, as a press that raised may still have pressed."""
        def enabled():
            found = self.find(role, name, within)
            return found if holds(found, "sensitive") else None
        act(poll("%s %r to take a press" % (role, name), enabled, seconds), "click")

    def main_menu(self, menu_name, item_name, role="menu item"):
        """Opens a menu of the menu bar and clicks an item, with the pointer as a user does (the
        accessibility action opens the menu without the event the toolkit expects, and it
        complains)."""
        self.rawinput.click(*poll("the menu " + menu_name, lambda: centre(self.find("menu", menu_name))))
        self.click_menu_item(item_name, role)

    def move_aside(self, title):
        """Drags a window of the program out of the way, to the bottom of the screen, as a user
        does with a window left open over the rows he wants next (with no window manager
        running, the toolkit opens windows at the top left corner)."""
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % re.escape(title),
                        "windowmove", "%@", "0", "900"], check=True, timeout=30)

    def select_row(self, what, find_cell):
        """Clicks the row of the cell that find_cell() gives until the row shows selected: rows
        move while a refresh fills the list."""
        def attempt():
            at = centre(find_cell())
            if at is None:
                return False
            self.rawinput.click(*at)
            return self.selected(find_cell())
        poll(what + " selected", attempt)

    def context_menu(self, target, item_name):
        """Right-clicks the row of a cell, as a user opens its context menu, and clicks an item of it.

        target is a function that finds the cell, or a point on empty space. A click
        that missed the row (it moved while a refresh filled the list) closes the menu
        and goes again. The item is clicked with the pointer: some items ask a question
        in a modal dialog, which the accessibility action would wait for (see above)."""
        def attempt():
            on_row = callable(target)
            at = centre(target()) if on_row else target
            if at is None:
                return False
            self.rawinput.click(*at, button=3)
            try:
                poll("the menu item %r" % item_name, lambda: self.find("menu item", item_name), seconds=10)
                if not on_row or self.selected(target()):
                    return True
            except AssertionError:
                pass
            self.rawinput.pressKey("Escape")
            return False
        poll("a context menu with %r" % item_name, attempt)
        self.click_menu_item(item_name)

    def click_menu_item(self, item_name, role="menu item"):
        def in_place():
            """The item's middle once the menu has placed it on the screen."""
            at = place(self.find(role, item_name))
            if at is None:
                return None
            x, y, width, height = at
            return (x + width // 2, y + height // 2) if x >= 0 and width > 1 else None
        self.rawinput.click(*poll("the menu item %r in place" % item_name, in_place))
        self.wait_gone(role, item_name)

    def expand(self, what, find_cell):
        """Expands the row of the cell that find_cell() gives (again, should a refresh rebuild it)."""
        e2e_support.expand(what, find_cell, STEP_S)

    def drag(self, find_source, find_target):
        """Drags the row of one cell onto the row of another with the left button, as a hand does."""
        self.select_row("the row to drag", find_source)

        def grips():
            """A point in each row, inset from its left; None while a row is not found."""
            points = []
            for find_cell, inset in ((find_source, 30), (find_target, 20)):
                at = place(find_cell())
                if at is None:
                    return None
                x, y, _, height = at
                points.append((x + inset, y + height // 2))
            return points
        (sx, sy), (tx, ty) = poll("the rows to drag between", grips)
        began = len(self.begun_drags())
        self.rawinput.press(sx, sy)
        # Past the toolkit's drag threshold, then on to the target: a drag
        # is under way once the program says so.
        # NOTE: the program tells of a drag only in its debug output.
        for step in range(1, 4):
            self.rawinput.absoluteMotion(sx + 4 * step, sy + 4 * step, mouseDelay=MOTION_S)
        self.check("the drag to begin", lambda: len(self.begun_drags()) > began, seconds=15)
        for step in range(1, 9):
            self.rawinput.absoluteMotion(sx + (tx - sx) * step // 8, sy + (ty - sy) * step // 8,
                                         mouseDelay=MOTION_S)
        self.rawinput.absoluteMotion(tx + 1, ty, mouseDelay=MOTION_S)
        self.rawinput.release(tx + 1, ty)

    def begun_drags(self):
        return [line for line in self.client.lines if line.startswith("begin drag")]

    def log_in(self, user="demo", password="demo", workspace="demo_ws"):
        login = self.wait("frame", "Login")
        server_entry, user_entry, workspace_entry = self.entries(login, at_least=3)[:3]
        fill(server_entry, self.server.address)
        fill(user_entry, user)
        fill(workspace_entry, workspace)
        self.click("Login", login)
        prompt = self.wait("frame", "Login Password")
        secret = self.wait("password text", None, prompt)
        fill(secret, password)
        act(secret, "activate")
        return self.wait("frame", "Halvern")

    def tabs_notebook(self):
        """The notebook of the tabs (pending, submit, history, find, workspace); the trees'
        notebook beside it has a "Workspace" page too."""
        def notebook():
            lists = e2e_support.find_all(self.app, of_role("page tab list"))
            # A list that went away while its pages were read is not known to be either.
            return next((found for found in lists if children(found, of_role("page tab", "Arc")) == []), None)
        return poll("the tabs notebook", notebook)

    def tab(self, name):
        """The page of a tab of the tabs notebook, opened from the View menu unless open."""
        def page():
            return next(iter(children(self.tabs_notebook(), of_role("page tab", name)) or []), None)
        if page() is None:
            self.main_menu("View", name, role="check menu item")
        poll("the %s tab" % name, page)

        def in_front():
            """The page once it shows selected; selected again should it have been rebuilt."""
            found = page()
            if found is None or self.selected(found):
                return found
            select(found)
            return None
        return poll("the %s tab in front" % name, in_front)

    def arc_cell(self, *names):
        """The row of an arc path in the arc tree, its folders expanded on the way: ("depot", "docs", "a.txt")."""
        def table():
            arc_page = next(iter(e2e_support.find_all(self.app, of_role("page tab", "Arc"))), None)
            return self.find("tree table", None, arc_page) if arc_page is not None else None
        for depth, name in enumerate(names):
            def cell(name=name):
                return self.find("table cell", name, table())
            if depth + 1 < len(names):
                self.expand("folder " + name, cell)
        return poll("%s in the arc tree" % "/".join(names), cell)

    # --- files -------------------------------------------------------------------

    def local(self, arc):
        """The local file of an arc path under the sample workspace's mapping."""
        return os.path.join(self.workspace, arc.lstrip("/"))

    def read(self, arc):
        try:
            with open(self.local(arc), encoding="utf-8") as file:
                return file.read()
        except OSError:
            return None

    def writable(self, arc):
        """Whether the local file's mode lets anyone write it (the tests may run as root,
        for whom every file is writable)."""
        try:
            return bool(os.stat(self.local(arc)).st_mode & 0o222)
        except OSError:
            return False

    def write(self, arc, text):
        with open(self.local(arc), "w", encoding="utf-8") as file:
            file.write(text)

    # --- the server's side -------------------------------------------------------

    def state(self):
        return self.server.state()

    def server_holds(self, what, test, seconds=STEP_S):
        """Waits until test(state) holds for the server's state; returns that state."""
        return poll("the server to hold " + what, lambda: (lambda state: state if test(state) else None)(
            self.state()), seconds)

    # --- the end -----------------------------------------------------------------

    def close(self):
        """Ends the program and the server; fails on a toolkit complaint in the program's output."""
        output = self.client.stop() if self.client is not None else ""
        self.server.stop()
        complaints = e2e_support.toolkit_complaints(output)
        return output, complaints


def run_walk(program, server_program, walk_steps):
    """Runs walk_steps(walk) with the exit status the test runner reads; the program's output
    is shown on a failure."""
    def test(predicate, tree, home):
        walk = Walk(predicate, tree, program, server_program, home)
        passed = False
        try:
            walk_steps(walk)
            passed = True
        finally:
            output, complaints = walk.close()
            if not passed:
                print("--- hvui output ---\n" + output)
        if complaints:
            print("--- hvui output ---\n" + output)
            raise AssertionError("the toolkit complained:\n" + "\n".join(complaints))
        return 0

    return e2e_support.run(test)


def step(text):
    """A line for the test's log, so that a failure shows how far the walk came."""
    print("%s %s" % (time.strftime("%H:%M:%S"), text), flush=True)
