"""What the walks through the tabs share: a user of the sample server at the
program's windows, and the server's own account of what it holds.

A Walk drives the program as a user would: the accessibility actions of
buttons, menus and tree rows where a user would click them, and the raw
pointer where only a pointer does the job (a right click that opens a context
menu, a drag). Every step waits for what the user would wait for, with a
deadline, never for a fixed time.

NOTE: an accessibility action runs inside the program's handling of the
request, and a modal message dialog opened from there (an entry's
"activate" that fails validation, say) would hold that handling until the
dialog closes; the walks press buttons, whose action returns first, or keys.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import wait_for  # noqa: E402

# Generous: a loaded machine runs several builds beside the walk.
STEP_S = 60
# The pace of a hand moving the pointer, between two motion events of a drag.
MOTION_S = 0.05


def centre(node):
    (x, y), (width, height) = node.position, node.size
    return x + width // 2, y + height // 2


class Walk:
    """One run of the program against a sample server, driven over the accessibility bus."""

    def __init__(self, predicate, tree, program, server_program, home):
        from dogtail import rawinput
        import pyatspi
        self.rawinput = rawinput
        self.pyatspi = pyatspi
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
        def wanted(node):
            return node.roleName == role and (name is None or node.name == name) and node.showing
        return (within or self.app).findChild(wanted, retry=False, requireResult=False)

    def find_all(self, role, within, name=None):
        return [node for node in within.findChildren(lambda node: node.roleName == role and node.showing)
                if name is None or node.name == name]

    def wait(self, role, name=None, within=None, seconds=STEP_S):
        return wait_for("%s %r" % (role, name), lambda: self.find(role, name, within), seconds)

    def wait_gone(self, role, name, seconds=STEP_S):
        wait_for("%s %r closed" % (role, name), lambda: self.find(role, name) is None, seconds)

    def entries(self, within):
        """The text entries and text views of a window or pane, top to bottom, left to right."""
        found = self.find_all("text", within) + self.find_all("password text", within)
        return sorted(found, key=lambda node: (node.position[1], node.position[0]))

    def check(self, what, condition, seconds=STEP_S):
        """Waits until condition() holds; the failure names what was awaited."""
        wait_for(what, condition, seconds)

    def check_value(self, what, find, seconds=STEP_S):
        """Waits until find() gives something, and returns it."""
        return wait_for(what, find, seconds)

    # --- acting ------------------------------------------------------------------

    def click(self, name, within=None, role="push button"):
        self.wait(role, name, within).doActionNamed("click")

    def main_menu(self, menu_name, item_name, role="menu item"):
        self.click(menu_name, None, role="menu")
        self.click(item_name, None, role=role)

    def context_menu(self, node, item_name):
        """Right-clicks the node, as a user opens its context menu, and picks an item."""
        x, y = centre(node)
        self.rawinput.click(x, y, button=3)
        self.click(item_name, None, role="menu item")

    def expanded(self, cell):
        return cell.getState().contains(self.pyatspi.STATE_EXPANDED)

    def expand(self, cell):
        if not self.expanded(cell):
            cell.doActionNamed("expand or contract")

    def drag(self, source, target):
        """Drags the source row onto the target row with the left button, as a hand does."""
        sx, sy = source.position[0] + 30, centre(source)[1]
        tx, ty = target.position[0] + 20, centre(target)[1]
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
        server_entry, user_entry, workspace_entry = self.entries(login)[:3]
        server_entry.text = self.server.address
        user_entry.text = user
        workspace_entry.text = workspace
        self.click("Login", login)
        prompt = self.wait("frame", "Login Password")
        secret = self.wait("password text", None, prompt)
        secret.text = password
        secret.doActionNamed("activate")
        return self.wait("frame", "Halvern")

    def tab(self, name):
        """The page of a tab of the tabs notebook, opened from the View menu unless open."""
        def page():
            return next((node for node in self.app.findChildren(
                lambda node: node.roleName == "page tab" and node.name == name)), None)
        if page() is None:
            self.main_menu("View", name, role="check menu item")
        found = wait_for("the %s tab" % name, page)
        if not found.getState().contains(self.pyatspi.STATE_SELECTED):
            found.select()
        wait_for("the %s tab in front" % name, lambda: page().getState().contains(self.pyatspi.STATE_SELECTED))
        return page()

    def arc_cell(self, *names):
        """The row of an arc path in the arc tree, its folders expanded on the way: ("depot", "docs", "a.txt")."""
        arc_page = wait_for("the arc tree", lambda: next((node for node in self.app.findChildren(
            lambda node: node.roleName == "page tab" and node.name == "Arc")), None))
        table = self.wait("tree table", None, arc_page)
        cell = None
        for name in names:
            if cell is not None:
                self.expand(cell)
            cell = self.wait("table cell", name, table)
        return cell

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
        return wait_for("the server to hold " + what, lambda: (lambda state: state if test(state) else None)(
            self.state()), seconds, poll=0.3)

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
