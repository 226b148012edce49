#!/usr/bin/python3
"""Logs in through the real program against the sample server.

Starts hv_test_server on a free loopback port and the hvui program with a
configuration folder of its own, then drives the login window through the
accessibility bus as a user would: server address, user demo, the password
prompt with demo, and waits for the main window.

    xvfb-run -a dbus-run-session -- /usr/bin/python3 login_e2e.py <hvui> <hv_test_server>

Exit status 0 on success, 1 on failure, 77 when the accessibility tools are
missing (the test is then skipped).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def start_server(server_program, workspace_root):
    server = subprocess.Popen(
        [server_program, "--listen", "127.0.0.1:0", "--root", workspace_root],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    first = server.stdout.readline()
    match = re.search(r"listening on (\S+)", first)
    if not match:
        server.kill()
        raise RuntimeError("the test server did not start: " + first.strip())
    return server, match.group(1)


def wait_for(what, find, seconds=30):
    """Polls until find() gives something, or fails after the deadline."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("no " + what + " after %d s" % seconds)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, server_program = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a display and a session bus: run under xvfb-run and dbus-run-session")
        return SKIP
    # The toolkit's accessibility bridge, for the program and for dogtail's own
    # check; no desktop setting is changed.
    os.environ["GTK_MODULES"] = "gail:atk-bridge"
    os.environ["NO_AT_BRIDGE"] = "0"
    os.environ["GSETTINGS_BACKEND"] = "memory"
    try:
        from dogtail import config
        config.config.logDebugToFile = False
        config.config.searchCutoffCount = 5
        from dogtail import predicate, tree
    except Exception as error:  # dogtail aborts the import when it cannot reach the accessibility bus
        print("dogtail is not usable here:", error)
        return SKIP

    home = tempfile.mkdtemp(prefix="hv-e2e-")
    env = dict(os.environ)
    env.update({
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
    })
    server, address = start_server(server_program, os.path.join(home, "ws"))
    client = None
    try:
        client = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        app = wait_for("hvui on the accessibility bus",
                       lambda: next((a for a in tree.root.applications() if a.name == os.path.basename(program)),
                                    None))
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

        prompt = wait_for("password prompt", lambda: app.findChild(
            predicate.GenericPredicate(roleName="frame", name="Login Password"), retry=False, requireResult=False))
        password = prompt.findChild(predicate.GenericPredicate(roleName="password text"))
        password.text = "demo"
        password.doActionNamed("activate")

        wait_for("main window", lambda: app.findChild(
            predicate.GenericPredicate(roleName="frame", name="Halvern"), retry=False, requireResult=False))
        if client.poll() is not None:
            raise AssertionError("the program ended")
        if app.findChild(predicate.GenericPredicate(roleName="frame", name="Login"), retry=False,
                         requireResult=False):
            raise AssertionError("the login window is still open")
        print("logged in as demo and reached the main window")
        return 0
    except Exception as failure:  # a failed step, or the accessibility bus giving up on the program
        print("FAILED:", failure)
        return 1
    finally:
        if client is not None:
            client.terminate()
            try:
                output, _ = client.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                client.kill()
                output, _ = client.communicate()
            print("--- hvui output ---\n" + (output or ""))
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
