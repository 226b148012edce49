#!/usr/bin/python3
"""Logs in through the real program to a server that accepts and never answers.

Starts hv_test_server in its silent mode and the hvui program with the reply
bound shortened to a few seconds, presses Login and checks, through the
accessibility bus and the screen, what a user would see while the program
waits: the window repaints and another widget of it (the "Set as default"
check box) answers a click within a tenth of a second, a busy sign shows, and
a second press of Login starts no second request. Once the bound has passed,
the error dialog appears.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 silent_server_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import wait_for  # noqa: E402

# Shortened for the test; the program waits 30 s for a reply otherwise.
REPLY_BOUND_S = 4
ANSWER_WITHIN_S = 0.1


def screen_area(widget):
    """The pixels of the widget's area on screen, as bytes."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    (x, y), (width, height) = widget.position, widget.size
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
    return pixbuf.get_pixels() if pixbuf is not None else b""


def main(program, server_program):
    def test(predicate, tree, home):
        server = e2e_support.SampleServer(server_program, os.path.join(home, "ws"), "--silent")
        client = None
        try:
            client = e2e_support.Program(program, home, tree,
                                         {"HV_REPLY_BOUND_MS": str(REPLY_BOUND_S * 1000)})
            app = client.app
            login = wait_for("login window", lambda: app.findChild(
                predicate.GenericPredicate(roleName="frame", name="Login"), retry=False, requireResult=False))
            entries = sorted(login.findChildren(predicate.GenericPredicate(roleName="text")),
                             key=lambda entry: entry.position[1])
            entries[0].text = server.address
            entries[1].text = "demo"
            button = login.findChild(predicate.GenericPredicate(roleName="push button", name="Login"))
            check = login.findChild(predicate.GenericPredicate(roleName="check box", name="Set as default"))
            spinner = login.findChild(predicate.GenericPredicate(name="Waiting for the server..."),
                                      retry=False, requireResult=False)
            if spinner is None:
                raise AssertionError("no busy sign named for assistive technology")
            if spinner.showing:
                raise AssertionError("the busy sign shows before anything was asked")

            pressed_at = time.monotonic()
            button.doActionNamed("click")
            wait_for("the login request at the server", lambda: server.requests(), seconds=10, poll=0.05)

            # The busy sign, and the button that started the request insensitive.
            wait_for("the busy sign", lambda: spinner.showing, seconds=2, poll=0.02)
            if button.sensitive:
                raise AssertionError("the Login button stays pressable while the login waits")

            # Another widget answers a click at once, and the window repaints it.
            before = screen_area(check)
            clicked_at = time.monotonic()
            check.doActionNamed("click")
            seen_checked = seen_painted = None
            while seen_checked is None or seen_painted is None:
                now = time.monotonic() - clicked_at
                if seen_checked is None and check.checked:
                    seen_checked = now
                if seen_painted is None and screen_area(check) != before:
                    seen_painted = now
                if now > 1:
                    raise AssertionError("the check box did not answer the click while the login waits")
                time.sleep(0.005)
            answered = max(seen_checked, seen_painted)
            print("the check box was checked after %.3f s and repainted after %.3f s" % (seen_checked, seen_painted))
            if answered > ANSWER_WITHIN_S:
                raise AssertionError("the check box took %.3f s to answer" % answered)

            # A second press, with the mouse, starts nothing.
            from dogtail import rawinput
            (x, y), (width, height) = button.position, button.size
            rawinput.click(x + width // 2, y + height // 2)

            dialog = wait_for("the error dialog", lambda: app.findChild(
                predicate.GenericPredicate(roleName="alert"), retry=False,
                requireResult=False), seconds=REPLY_BOUND_S + 15, poll=0.1)
            waited = time.monotonic() - pressed_at
            print("the error dialog came after %.1f s" % waited)
            if waited < REPLY_BOUND_S - 0.5:
                raise AssertionError("the error came before the bound: %.1f s" % waited)
            texts = [label.name for label in dialog.findChildren(predicate.GenericPredicate(roleName="label"))]
            if "timed out waiting for the server" not in texts:
                raise AssertionError("the dialog does not say the server timed out: %s" % texts)
            if len(server.requests()) != 1:
                raise AssertionError("the server saw %s" % server.requests())

            # One failure, one dialog: once it is closed no other follows.
            dialog.findChild(predicate.GenericPredicate(roleName="push button", name="OK")).doActionNamed("click")
            wait_for("the error dialog to close", lambda: not app.findChildren(
                predicate.GenericPredicate(roleName="alert")), seconds=10, poll=0.1)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if app.findChildren(predicate.GenericPredicate(roleName="alert")):
                    raise AssertionError("a second error dialog followed the first")
                time.sleep(0.1)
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
