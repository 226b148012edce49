#!/usr/bin/python3
"""Administers accounts through the real program against the sample server.

As an administrator (demo): creates a user with a password and a group, a
group with a parent, gives the group a permission on a path and changes its
level, and views the new user in a window of its own. Then, in a second program run, logs in as the new user, changes the
own password in the own-account window, opens the administration window and
meets the server's refusal; a third run logs in with the new password.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 admin_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import act, fill, focus, holds, of_role, place, placed, read, wait_for  # noqa: E402

NOT_ADMIN = "permission denied, only an administrator can do this"
# The levels of a permission, in the order the level choice offers them.
LEVELS = ("NoAccess", "Access", "Read", "Edit", "Write", "Admin")


class Session:
    """One run of the program, driven over the accessibility bus.

    Its output is read as it comes (a long walk writes more than a pipe
    holds), and returned whole by close()."""

    def __init__(self, program, env, tree, predicate):
        self.tree = tree
        self.predicate = predicate
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.app = e2e_support.wait_program(tree, os.path.basename(program), self.process.pid)

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def find(self, role, name=None, within=None):
        return e2e_support.find(within or self.app, of_role(role, name))

    def wait(self, role, name=None, within=None, seconds=30):
        return wait_for("%s %s" % (role, name), lambda: self.find(role, name, within), seconds)

    def gone(self, role, name, seconds=30):
        """Waits until no window of that role and title shows."""
        wait_for(name + " closed", lambda: not e2e_support.windows(self.app, role=role, name=name), seconds)

    def entries(self, frame, at_least=1):
        """The text and password entries of a window, top to bottom, once it shows at least that many."""
        def shown():
            found = placed(e2e_support.find_all(frame, lambda node: node.roleName in ("text", "password text")
                                                and node.showing))
            return [entry for entry, _ in found] if found is not None and len(found) >= at_least else None
        return wait_for("%d entries" % at_least, shown)

    def click(self, name, within, role="push button"):
        """Clicks a button once it takes clicks: a window that waits for the
        server holds its buttons insensitive meanwhile, and a click on one of
        them does nothing."""
        def ready():
            found = self.find(role, name, within)
            return found if holds(found, "sensitive") else None
        act(wait_for("%s %s to take a click" % (role, name), ready, 60), "click")

    def menu(self, menu_name, item_name):
        self.click(menu_name, None, role="menu")
        act(self.wait("menu item", item_name), "click")

    def login(self, address, user, password):
        login = self.wait("frame", "Login")
        entries = self.entries(login, at_least=2)
        fill(entries[0], address)
        fill(entries[1], user)
        self.click("Login", login)
        prompt = self.wait("frame", "Login Password")
        secret = self.wait("password text", None, prompt)
        fill(secret, password)
        act(secret, "activate")
        return self.wait("frame", "Halvern")

    def answer_alert(self, seconds=30):
        """The texts of the message dialog that is open, closed with its OK."""
        alert, texts = wait_for("message dialog", lambda: next(iter(e2e_support.alerts(self.app)), None), seconds)
        self.click("OK", alert)
        # The next alert looked for must not be this one on its way out.
        wait_for("message dialog closed", lambda: not e2e_support.alerts(self.app))
        return texts

    def close(self):
        """Ends the program (unless it ended) and returns what it wrote."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._reader.join(timeout=10)
        return "\n".join(self.lines) + ("\n" if self.lines else "")


def fill_form(session, frame, values):
    """Fills the entries of a form from the top; None leaves one alone."""
    entries = session.entries(frame, at_least=len(values))
    for entry, value in zip(entries, values):
        if value is not None:
            fill(entry, value)


def choose_level(session, level_cell, wanted):
    """Gives a permission a level with the keyboard, as a user would: on the
    level of the entry, Enter opens the choice, the arrow keys move to the
    level and Enter takes it. Each key waits until the program has done what
    the key before asked."""
    from dogtail import rawinput
    act(level_cell, "activate")
    focus(level_cell)
    wait_for("the level focused", lambda: holds(level_cell, "focused"))

    def chosen():
        """The level the open choice points at, None while no choice is open."""
        items = [node for window in e2e_support.windows(session.app, role="window")
                 for node in e2e_support.find_all(window, lambda node: node.roleName == "menu item" and node.showing)]
        return next((level for level in (e2e_support.name(item) for item in items if holds(item, "selected"))
                     if level in LEVELS), None)

    rawinput.pressKey("Return")
    now = wait_for("the level choice open", chosen)
    while now != wanted:
        rawinput.pressKey("Down")
        now = wait_for("the choice moved on from " + now, lambda before=now: (
            lambda level: level if level not in (None, before) else None)(chosen()))
    rawinput.pressKey("Return")


def administer(session, address):
    session.login(address, "demo", "demo")
    session.menu("User", "Admin")
    admin = session.wait("frame", "Admin")

    # A user with a password and a group.
    session.click("New User", admin)
    new_user = session.wait("frame", "New User")
    fill_form(session, new_user, ["erin", "Erin E", "erin-pw", "erin-pw", "erin@example.com", "dev"])
    session.click("Ok", new_user)
    session.gone("frame", "New User")
    wait_for("erin in the users list", lambda: session.find("table cell", "erin", admin))

    # A group with a parent.
    session.click("New Group", admin)
    new_group = session.wait("frame", "New Group")
    fill_form(session, new_group, ["ops", "ops@example.com", "dev"])
    session.click("Ok", new_group)
    session.gone("frame", "New Group")
    wait_for("ops in the group tree", lambda: session.find("table cell", "ops", admin))

    # A permission of the group on a path, then its level changed in the list.
    session.click("New Permission", admin)
    new_permission = session.wait("frame", "New Permission")
    fill_form(session, new_permission, ["ops", "//depot/ops/"])
    session.click("Ok", new_permission)
    session.gone("frame", "New Permission")

    def level_of_the_new_entry(level):
        """The entry's cell showing that level, looked up afresh: the list may be filled again."""
        path_cell = session.find("table cell", "//depot/ops/", admin)
        path_at = place(path_cell)
        cells = placed(e2e_support.find_all(read(path_cell, lambda cell: cell.parent), of_role("table cell", level)))
        if path_at is None or cells is None:
            return None
        return next((cell for cell, (_, y, _, _) in cells if abs(y - path_at[1]) < 3), None)
    choose_level(session, wait_for("the new entry", lambda: level_of_the_new_entry("NoAccess")), "Write")
    wait_for("the level Write", lambda: level_of_the_new_entry("Write"))

    # A double click on the user opens a window that shows the account (last:
    # the window takes the keyboard). The row is looked up again: the lists
    # were filled again since it was first seen.
    from dogtail import rawinput
    rawinput.doubleClick(*wait_for("erin in the users list", lambda: e2e_support.centre(
        session.find("table cell", "erin", admin))))
    view = session.wait("frame", "View User")
    for shown in ("erin", "Erin E", "erin@example.com", "dev"):
        wait_for("the view showing " + shown, lambda: session.find("label", shown, view))


def change_own_password(session, address):
    session.login(address, "erin", "erin-pw")
    session.menu("User", "Change User")
    own = session.wait("frame", "Edit User")
    # name, full name, old password, password, confirmation, e-mail, group
    fill_form(session, own, [None, None, "erin-pw", "erin-new", "erin-new"])
    session.click("Ok", own)
    texts = session.answer_alert()
    if "User has been updated" not in texts:
        raise AssertionError("no confirmation of the change: %r" % texts)

    # Not an administrator: the window opens, the server refuses its lists
    # and says why on top of it, and a change is refused too.
    session.menu("User", "Admin")
    admin = session.wait("frame", "Admin")
    texts = session.answer_alert()
    if NOT_ADMIN not in texts:
        raise AssertionError("the refused lists were not shown: %r" % texts)
    session.click("New Group", admin)
    new_group = session.wait("frame", "New Group")
    fill_form(session, new_group, ["x"])
    session.click("Ok", new_group)
    texts = session.answer_alert()
    if NOT_ADMIN not in texts:
        raise AssertionError("the refusal was not shown: %r" % texts)


def main(program, server_program):
    def test(predicate, tree, home):
        def fresh_env(run):
            """A run with folders of its own, so no stored ticket stands in for a password."""
            env = dict(os.environ)
            env.update({"XDG_CONFIG_HOME": os.path.join(home, run, "config"),
                        "XDG_STATE_HOME": os.path.join(home, run, "state")})
            return env

        server = e2e_support.SampleServer(server_program, os.path.join(home, "ws"))
        address = server.address
        session = None
        step = "start"
        try:
            step = "administer"
            session = Session(program, fresh_env("admin"), tree, predicate)
            administer(session, address)
            print(session.close())
            step = "own account"
            session = Session(program, fresh_env("own"), tree, predicate)
            change_own_password(session, address)
            print(session.close())
            step = "new password"
            session = Session(program, fresh_env("again"), tree, predicate)
            session.login(address, "erin", "erin-new")
            print("administered accounts, changed the own password and logged in with it")
            return 0
        except Exception as failure:  # a failed step, or the accessibility bus giving up on the program
            print("FAILED in step", step + ":", failure)
            return 1
        finally:
            if session is not None:
                print("--- hvui output ---\n" + session.close())
            server.stop()

    return e2e_support.run(test)


if __name__ == "__main__":
    e2e_support.from_command_line(__doc__, main)
