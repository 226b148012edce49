#!/usr/bin/python3
"""Logs in through the real program to a server that accepts and never answers.

Starts hv_test_server in its silent mode and the hvui program with the reply
bound shortened to a few seconds, presses Login and checks, through the
accessibility bus and the screen, what a user would see while the program
waits: a busy sign shows, another widget of the window (the "Set as default"
check box) answers a click and is repainted while the login still waits, and
a second press of Login starts no second request. Once the bound has passed,
the error dialog appears, once. How soon the check box answered is printed;
the test does not hold the program to a time, which a busy machine decides.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 silent_server_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import act, alerts, centre, find, holds, of_role, place, wait_for  # noqa: E402
from login_e2e import fill_login  # noqa: E402

# Shortened for the test; the program waits 30 s for a reply otherwise.
REPLY_BOUND_S = 4


def screen_area(at):
    """The pixels of an area of the screen (x, y, width, height), as bytes."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), *at)
    return pixbuf.get_pixels() if pixbuf is not None else b""


def main(program, server_program):
    def test(predicate, tree, home):
        server = e2e_support.SampleServer(server_program, os.path.join(home, "ws"), "--silent")
        client = None
        try:
            client = e2e_support.Program(program, home, tree,
                                         {"HV_REPLY_BOUND_MS": str(REPLY_BOUND_S * 1000)})
            app = client.app
            login = fill_login(app, server.address)
            button = wait_for("the Login button", lambda: find(login, of_role("push button", "Login")))
            check = wait_for("the check box", lambda: find(login, of_role("check box", "Set as default")))
            spinner = find(login, lambda node: node.name == "Waiting for the server...")
            if spinner is None:
                raise AssertionError("no busy sign named for assistive technology")
            if holds(spinner, "showing"):
                raise AssertionError("the busy sign shows before anything was asked")

            pressed_at = time.monotonic()
            act(button, "click")
            wait_for("the login request at the server", lambda: server.requests(), seconds=10, poll=0.05)

            def still_waiting():
                """The login waits: its busy sign shows and no error has come."""
                return holds(spinner, "showing") and not alerts(app)

            # The busy sign, and the button that started the request insensitive (a button
            # gone takes no press).
            wait_for("the busy sign", lambda: holds(spinner, "showing"), seconds=REPLY_BOUND_S, poll=0.02)
            pressable = holds(button, "sensitive")
            if not still_waiting():
                raise AssertionError("the login ended before the button could be seen while it waited")
            if pressable:
                raise AssertionError("the Login button stays pressable while the login waits")

            # Another widget answers a click, and the window repaints it, while
            # the login still waits: the wait does not hold the window.
            area = wait_for("the check box's place", lambda: place(check))
            before = screen_area(area)
            clicked_at = time.monotonic()
            act(check, "click")
            seen = {}

            def answered():
                """Whether the check box shows checked and repainted; a failure once the login
                ended before both were seen."""
                now = time.monotonic() - clicked_at
                if "checked" not in seen and holds(check, "checked"):
                    seen["checked"] = now
                if "painted" not in seen and screen_area(area) != before:
                    seen["painted"] = now
                if len(seen) == 2:
                    return True
                if not still_waiting():
                    raise AssertionError("the check box did not answer the click while the login waited")
                return False
            wait_for("the check box checked and repainted", answered, seconds=REPLY_BOUND_S + 60, poll=0.005)
            # Seen answered first, then the login seen still waiting: the answer came within the wait.
            if not still_waiting():
                raise AssertionError("the check box answered only once the login had ended")
            print("the check box was checked after %.3f s and repainted after %.3f s" % (seen["checked"],
                                                                                        seen["painted"]))

            # A second press, with the mouse, starts nothing.
            from dogtail import rawinput
            rawinput.click(*wait_for("the Login button's place", lambda: centre(button)))

            dialog, texts = wait_for("the error dialog", lambda: next(iter(alerts(app)), None),
                                     seconds=REPLY_BOUND_S + 60, poll=0.1)
            waited = time.monotonic() - pressed_at
            print("the error dialog came after %.1f s" % waited)
            if waited < REPLY_BOUND_S - 0.5:
                raise AssertionError("the error came before the bound: %.1f s" % waited)
            if "timed out waiting for the server" not in texts:
                raise AssertionError("the dialog does not say the server timed out: %s" % texts)
            if len(server.requests()) != 1:
                raise AssertionError("the server saw %s" % server.requests())

            # One failure, one dialog: once it is closed no other follows. The
            # program has gone on past the dialog once it has taken a later
            # click: a second dialog of the same failure would be open by then.
            act(wait_for("the dialog's OK", lambda: find(dialog, of_role("push button", "OK"))), "click")
            wait_for("the error dialog to close", lambda: not alerts(app), seconds=10, poll=0.1)
            act(check, "click")
            # Seen cleared, not merely gone.
            wait_for("the check box cleared by a click after the dialog",
                     lambda: holds(check, "checked", gone=None) is False, seconds=30)
            later = alerts(app)
            if later:
                raise AssertionError("a second error dialog followed the first: %s" % [texts for _, texts in later])
            if client.process.poll() is not None:
                raise AssertionError("the program ended")
            print("waited without freezing, then reported the silent server")
            return 0
        finally:
            if client is not None:
                output = client.stop()
                print("--- hvui output ---\n" + output)
                complaints = e2e_support.toolkit_complaints(output)
                if complaints:
                    print("FAILED: the toolkit complained:\n" + "\n".join(complaints))
                    return 1
            server.stop()

    return e2e_support.run(test)


if __name__ == "__main__":
    e2e_support.from_command_line(__doc__, main)
