#!/usr/bin/python3
"""Logs in through the real program against the sample server.

Starts hv_test_server on a free loopback port and the hvui program with a
configuration folder of its own, then drives the login window through the
accessibility bus as a user would: server address, user demo, the password
prompt with demo, and waits for the main window. There it closes and opens
tabs from the keyboard and leaves with Ctrl+Q; the program must end by itself
without a critical or warning message of the toolkit.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 login_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import wait_for  # noqa: E402


def log_in(predicate, app, address):
    login = wait_for("login window", lambda: app.findChild(
        predicate.GenericPredicate(roleName="frame", name="Login"), retry=False, requireResult=False))
    # Server, user and workspace entry, from top to bottom.
    entries = sorted(login.findChildren(predicate.GenericPredicate(roleName="text")),
                     key=lambda entry: entry.position[1])
    if len(entries) != 3:
        raise AssertionError("expected the server, user and workspace entries, found %d" % len(entries))
    entries[0].text = address
    entries[1].text = "demo"
    login.findChild(predicate.GenericPredicate(roleName="push button", name="Login")).doActionNamed("click")
    return login


def main(program, server_program):
    def test(predicate, tree, home):
        from dogtail import rawinput
        server = e2e_support.SampleServer(server_program, os.path.join(home, "ws"))
        client = None
        try:
            client = e2e_support.Program(program, home, tree)
            app = client.app
            log_in(predicate, app, server.address)

            prompt = wait_for("password prompt", lambda: app.findChild(
                predicate.GenericPredicate(roleName="frame", name="Login Password"), retry=False,
                requireResult=False))
            password = prompt.findChild(predicate.GenericPredicate(roleName="password text", name="Password"))
            password.text = "demo"
            password.doActionNamed("activate")

            main_window = wait_for("main window", lambda: app.findChild(
                predicate.GenericPredicate(roleName="frame", name="Halvern"), retry=False, requireResult=False))
            if client.process.poll() is not None:
                raise AssertionError("the program ended")
            if app.findChild(predicate.GenericPredicate(roleName="frame", name="Login"), retry=False,
                             requireResult=False):
                raise AssertionError("the login window is still open")
            print("logged in as demo and reached the main window")

            def tab_names():
                return sorted(tab.name for tab in main_window.findChildren(
                    predicate.GenericPredicate(roleName="page tab")))

            # Tabs come and go from the keyboard: pending and workspace close,
            # find opens, pending opens again.
            wait_for("the two first tabs", lambda: tab_names() == ["Pending", "Workspace"])
            # Keys go to the window that has the keyboard, which on a display
            # without a window manager is the one under the pointer: the pointer
            # rests on the main window, as a person's hand does while typing
            # into it, and the keys wait until the window has the keyboard.
            import pyatspi
            (x, y), (width, height) = main_window.position, main_window.size
            rawinput.absoluteMotion(x + width // 2, y + height // 2)
            wait_for("the main window to take the keyboard",
                     lambda: main_window.getState().contains(pyatspi.STATE_ACTIVE))
            for keys, wanted in (("<Control>p", ["Workspace"]), ("<Control>w", []), ("<Control>f", ["Find"]),
                                 ("<Control>p", ["Find", "Pending"])):
                rawinput.keyCombo(keys)
                wait_for("tabs %s after %s" % (wanted, keys), lambda: tab_names() == wanted, seconds=10)
            print("tabs closed and opened from the keyboard")

            rawinput.keyCombo("<Control>q")
            deadline = time.monotonic() + 15
            while client.process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.2)
            if client.process.poll() is None:
                raise AssertionError("the program did not end after Ctrl+Q")
            output = client.stop()
            print("--- hvui output ---\n" + output)
            if client.process.returncode != 0:
                raise AssertionError("the program ended with status %d" % client.process.returncode)
            complaints = e2e_support.toolkit_complaints(output)
            if complaints:
                raise AssertionError("the toolkit complained:\n" + "\n".join(complaints))
            return 0
        finally:
            if client is not None and client.process.poll() is None:
                print("--- hvui output ---\n" + client.stop())
            server.stop()

    return e2e_support.run(test)


if __name__ == "__main__":
    e2e_support.from_command_line(__doc__, main)
