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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import (act, centre, fill, find, find_all, holds, names, of_role, placed, wait_for,  # noqa: E402
                         wait_window, windows)


def fill_login(app, address, user="demo"):
    """Waits for the login window and its server, user and workspace entries, gives the
    server's address and the user, and returns the window."""
    login = wait_window(app, "Login")

    def entries():
        """The three entries, top to bottom, once the window holds three."""
        found = placed(find_all(login, of_role("text")))
        return [entry for entry, _ in found] if found is not None and len(found) == 3 else None
    server_entry, user_entry, _ = wait_for("the server, user and workspace entries", entries)
    fill(server_entry, address)
    fill(user_entry, user)
    return login


def log_in(app, address):
    login = fill_login(app, address)
    act(wait_for("the Login button", lambda: find(login, of_role("push button", "Login"))), "click")


def main(program, server_program):
    def test(predicate, tree, home):
        from dogtail import rawinput
        server = e2e_support.SampleServer(server_program, os.path.join(home, "ws"))
        client = None
        try:
            client = e2e_support.Program(program, home, tree)
            app = client.app
            log_in(app, server.address)

            prompt = wait_window(app, "Login Password")
            password = wait_for("the password entry", lambda: find(prompt, of_role("password text", "Password")))
            fill(password, "demo")
            act(password, "activate")

            main_window = wait_window(app, "Halvern")
            if client.process.poll() is not None:
                raise AssertionError("the program ended")
            wait_for("the login window closed", lambda: not windows(app, role="frame", name="Login"))
            print("logged in as demo and reached the main window")

            def tab_names():
                """The names of the tabs, sorted; None while they are not read whole."""
                found = names(find_all(main_window, of_role("page tab")))
                return None if found is None else sorted(found)

            # Tabs come and go from the keyboard: pending and workspace close,
            # find opens, pending opens again.
            wait_for("the two first tabs", lambda: tab_names() == ["Pending", "Workspace"])
            # Keys go to the window that has the keyboard, which on a display
            # without a window manager is the one under the pointer: the pointer
            # rests on the main window, as a person's hand does while typing
            # into it, and the keys wait until the window has the keyboard.
            rawinput.absoluteMotion(*wait_for("the main window's place", lambda: centre(main_window)))
            wait_for("the main window to take the keyboard", lambda: holds(main_window, "active"))
            for keys, wanted in (("<Control>p", ["Workspace"]), ("<Control>w", []), ("<Control>f", ["Find"]),
                                 ("<Control>p", ["Find", "Pending"])):
                rawinput.keyCombo(keys)
                wait_for("tabs %s after %s" % (wanted, keys), lambda: tab_names() == wanted, seconds=10)
            print("tabs closed and opened from the keyboard")

            rawinput.keyCombo("<Control>q")
            wait_for("the program to end after Ctrl+Q", lambda: client.process.poll() is not None, seconds=15)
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
