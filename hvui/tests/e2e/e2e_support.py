"""What the end-to-end tests share: the sample server, the program with a
configuration folder of its own, and the accessibility bus through dogtail.

The program runs with critical GTK messages fatal, so a critical message
ends it and fails the test; its output is checked for warnings at the end.
"""

import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


class Skip(Exception):
    """The accessibility tools cannot be used here."""


def load_dogtail():
    """Sets up the toolkit's accessibility bridge and imports dogtail."""
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise Skip("needs a display and a session bus: run under xvfb-run and dbus-run-session")
    # The toolkit's accessibility bridge, for the program and for dogtail's own
    # check; no desktop setting is changed.
    os.environ["GTK_MODULES"] = "gail:atk-bridge"
    os.environ["NO_AT_BRIDGE"] = "0"
    os.environ["GSETTINGS_BACKEND"] = "memory"
    try:
        from dogtail import config
        config.config.logDebugToFile = False
        config.config.searchCutoffCount = 5
        # dogtail waits a second after every action by default; the tests
        # time how fast the program answers, so they wait for what they need.
        config.config.actionDelay = 0
        from dogtail import predicate, tree
    except Exception as error:  # dogtail aborts the import when it cannot reach the accessibility bus
        raise Skip("dogtail is not usable here: %s" % error)
    return predicate, tree


class Vanished(Exception):
    """An object of the accessibility bus went away while it was read."""


# How the accessibility library names its errors (AtspiError): the program has
# left the bus, or a call on the bus failed, the bus's reason in the text.
_ATSPI_ERROR = "atspi_error"
_ATSPI_APPLICATION_GONE = 0
_ATSPI_IPC = 1
# What a call on an object that is no longer there fails with: the toolkit's
# bridge answers "... could not be processed as object <path> does not exist",
# a bus "Unknown object".
_NO_SUCH_OBJECT = ("does not exist", "unknown object")


def vanished(error):
    """Whether an error of a read means that what was read went away meanwhile: a window
    closed, a row removed while a list was filled again. A child index past the children
    that are left (the library raises IndexError, dogtail expects LookupError) means that
    too."""
    if isinstance(error, (Vanished, LookupError)):
        return True
    domain, code = getattr(error, "domain", None), getattr(error, "code", None)
    if domain == _ATSPI_ERROR and code == _ATSPI_APPLICATION_GONE:
        return True
    if domain == "g-dbus-error-quark" and _is_unknown_object(code):
        return True
    if domain == _ATSPI_ERROR and code == _ATSPI_IPC:
        # NOTE: the library passes the bus's error on as text only.
        text = str(getattr(error, "message", error)).lower()
        return any(words in text for words in _NO_SUCH_OBJECT)
    return False


def _is_unknown_object(code):
    from gi.repository import Gio
    return code == int(Gio.DBusError.UNKNOWN_OBJECT)


def read(node, reader, gone=None):
    """reader(node), or `gone` when there is no node (none was found) or it went away while
    it was read."""
    if node is None:
        return gone
    try:
        return reader(node)
    except Exception as error:
        if vanished(error):
            return gone
        raise


def name(node):
    """The node's name (a label's, a cell's or a window's text); None when there is no node or
    it went away while it was read."""
    return read(node, lambda node: node.name)


def names(nodes):
    """The names of the nodes, in their order; None when one of them went away while they were
    read: they are read whole or not at all."""
    return read(nodes, lambda nodes: [node.name for node in nodes])


def text(node):
    """The text an entry or a text view holds; None when there is no node or it went away
    while it was read."""
    return read(node, lambda node: node.text)


def holds(node, state, gone=False):
    """Whether the node is in that state: "showing", "sensitive", "checked", "selected",
    "focused", "active", "expanded" (the accessibility library's STATE_ names). `gone` when
    there is no node or it went away while it was read."""
    import pyatspi
    wanted = getattr(pyatspi, "STATE_" + state.upper())
    return read(node, lambda node: node.getState().contains(wanted), gone)


def children(node, wanted=None):
    """The node's own children (not theirs) that wanted(child) accepts, all without a test; None
    when the node or one of them went away while they were read."""
    return read(node, lambda node: [child for child in node.children if wanted is None or wanted(child)])


def _extent(node):
    (x, y), (width, height) = node.position, node.size
    return x, y, width, height


def place(node):
    """Where the node is on the screen: (x, y, width, height); None when there is no node or it
    went away while it was read."""
    return read(node, _extent)


def placed(nodes):
    """Each node with its place (see place()), top to bottom, then left to right: [(node, (x, y,
    width, height))]. None when one of them went away while they were read: they are read
    whole or not at all."""
    def in_order(nodes):
        found = [(node, _extent(node)) for node in nodes]
        return sorted(found, key=lambda pair: (pair[1][1], pair[1][0]))
    return read(nodes, in_order)


def windows(app, role=None, name=None):
    """The program's top-level windows that show, of that role and title when given. A window
    that closes while it is read is not among them: it is gone."""
    def wanted(window):
        return ((role is None or window.roleName == role) and (name is None or window.name == name)
                and window.showing)
    return [window for window in read(app, lambda app: app.children, gone=[]) if read(window, wanted, gone=False)]


def wait_window(app, title, role="frame", seconds=30):
    """Waits until the program's window of that title shows (see windows()), and returns it."""
    return wait_for("the window " + title, lambda: next(iter(windows(app, role=role, name=title)), None), seconds)


def of_role(role, name=None, showing=False):
    """A test of a node: of that role, of that name when given, and showing when asked."""
    return lambda node: (node.roleName == role and (name is None or node.name == name)
                         and (not showing or node.showing))


def find(within, wanted):
    """The first node below `within` that wanted(node) accepts, or None. A window that
    closes while it is searched holds nothing: it is gone."""
    return read(within, lambda node: node.findChild(wanted, retry=False, requireResult=False))


def find_all(within, wanted):
    """Every node below `within` that wanted(node) accepts; none when `within` closes while
    it is searched."""
    return read(within, lambda node: node.findChildren(wanted), gone=[])


def alerts(app):
    """The message dialogs of the program that show, each with the texts of its labels:
    [(dialog, texts)]. A dialog that closes while it is read is not among them: it is gone."""
    shown = []
    for dialog in windows(app, role="alert"):
        texts = names(find_all(dialog, of_role("label")))
        # Texts read from a dialog on its way out may be cut short: a dialog that still
        # shows once they are read was read whole.
        if texts is not None and holds(dialog, "showing"):
            shown.append((dialog, texts))
    return shown


def centre(node):
    """The middle of a node on the screen, where a hand clicks it; None when no node was
    found or it went away while it was read."""
    at = place(node)
    if at is None:
        return None
    x, y, width, height = at
    return x + width // 2, y + height // 2


def wait_for(what, find, seconds=30, poll=0.2):
    """Polls until find() gives something, or fails after the deadline.

    A window or row that went away while find() read it (see vanished()) is not there
    yet, or gone, as find() asks; never a failure of its own. The failure after the
    deadline names the last such error."""
    deadline = time.monotonic() + seconds
    last_error = None
    while True:
        try:
            found = find()
            if found:
                return found
        except Exception as error:
            if not vanished(error):
                raise
            last_error = error
        if time.monotonic() >= deadline:
            raise AssertionError("no %s after %d s%s" % (what, seconds,
                                                        " (last: %s)" % last_error if last_error else ""))
        time.sleep(poll)


def _deed(node, what, deed):
    """deed(node), a change the program is asked for. dogtail fails a deed on a node that
    went away in its own words (no such action, no text to set) rather than the library's:
    a deed that fails on a dead node raises Vanished, which a wait around it takes as the
    node not there yet; outside a wait the step fails, naming what was not done."""
    try:
        return deed(node)
    except Exception as error:
        if not vanished(error) and node.dead:
            raise Vanished("%s went away before %s" % (node, what)) from error
        raise


def act(node, action):
    """Does the node's action of that name (see _deed())."""
    return _deed(node, "its action %r" % action, lambda node: node.doActionNamed(action))


def fill(entry, text):
    """Puts the text in an entry or a text view in place of what it held, as a user types it
    (see _deed())."""
    def put(entry):
        entry.text = text
    _deed(entry, "it took the text %r" % text, put)


def select(node):
    """Selects the node among its parent's children, as a user picks a notebook's page (see
    _deed())."""
    return _deed(node, "it was selected", lambda node: node.select())


def focus(node):
    """Gives the node the keyboard (see _deed())."""
    return _deed(node, "it took the keyboard", lambda node: node.grabFocus())


def expand(what, find_cell, seconds=60):
    """Expands the row of the cell that find_cell() gives, and waits until it shows expanded
    (looked up again should a refresh rebuild the rows). The action toggles, so a row
    already expanded is left alone."""
    def attempt():
        cell = find_cell()
        if cell is None:
            return False
        if holds(cell, "expanded"):
            return True
        act(cell, "expand or contract")
        return False
    wait_for(what + " expanded", attempt, seconds)


class SampleServer:
    """hv_test_server on a free loopback port; its output lines are kept.

    Started with the option "--report-state", state() gives what its
    repository holds and ask() runs the other commands of its input (see the
    server's usage text)."""

    def __init__(self, program, workspace_root, *options):
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0", "--root", workspace_root, *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self._tags = itertools.count(1)
        first = self.process.stdout.readline()
        match = re.search(r"listening on (\S+)", first)
        if not match:
            self.process.kill()
            raise RuntimeError("the test server did not start: " + first.strip())
        self.address = match.group(1)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def requests(self):
        """The requests a silent server reported, as "request N: 0xCC" lines."""
        return [line for line in self.lines if line.startswith("request ")]

    def state(self, seconds=10):
        """The repository as the server holds it now: changes, files, workspaces and locks."""
        return self.ask("state", seconds=seconds)

    def ask(self, word, *args, seconds=10):
        """The JSON answer to one command line on the server's input: "state",
        "requests <code>" (how many requests of a command came and are over),
        "fail-next <code> <text>" (the next one is refused with that text) or
        "stall-next <code>" (the next one is never answered)."""
        tag = "%s %d" % (word, next(self._tags))
        self.process.stdin.write(" ".join([tag, *args]) + "\n")
        self.process.stdin.flush()
        line = wait_for("the server's " + tag, lambda: next(
            (line for line in self.lines if line.startswith(tag + " ")), None), seconds, poll=0.05)
        self.lines.remove(line)
        return json.loads(line[len(tag) + 1:])

    def answered(self, what, code, at_least, seconds=60):
        """Waits until at least `at_least` requests of a command have come and
        every one of them is over (its answer sent and the connection closed),
        and returns how many came. A fault armed after this cannot be taken by
        one of those requests; `at_least` counts the ones the step before
        made (a refresh's listings, say), which may still be on their way."""
        def over():
            counts = self.ask("requests", code)
            return counts if counts["count"] >= at_least and counts["finished"] == counts["count"] else None
        return wait_for(what, over, seconds)["count"]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def wait_program(tree, program_name, pid, seconds=30, poll=0.2):
    """Waits until the program of that name and process is on the accessibility bus, and
    returns its application there. Another program of that name is not it."""
    def ours(app):
        try:
            return app.name == program_name and app.get_process_id() == pid
        except Exception:
            # NOTE: an application that leaves the bus while it is read fails as far as its
            # leaving has got (no such object, no reply, no such name on the bus): whatever
            # it fails with, it is not the program looked for.
            return False
    return wait_for(program_name + " on the accessibility bus", lambda: next(
        (app for app in read(tree.root, lambda root: root.applications(), gone=[]) if ours(app)), None), seconds, poll)


class Program:
    """The hvui program in a home of its own, as seen on the accessibility bus.

    Its output is read as it comes (a long walk writes more than a pipe
    holds), kept in `lines`, and returned whole by stop()."""

    def __init__(self, program, home, tree, extra_env=None):
        env = dict(os.environ)
        env.update({
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "G_DEBUG": "fatal-criticals",
        })
        env.update(extra_env or {})
        self.name = os.path.basename(program)
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.app = wait_program(tree, self.name, self.process.pid)
        self.output = ""

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        """Ends the program (unless it ended) and returns what it wrote."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._reader.join(timeout=10)
        self.output = "\n".join(self.lines) + ("\n" if self.lines else "")
        return self.output


def toolkit_complaints(output):
    """The critical and warning messages of GTK and GLib in a program's output."""
    return [line for line in output.splitlines() if re.search(r"-(CRITICAL|WARNING) \*\*", line)]


def from_command_line(usage, main):
    """Exits with main(program, server_program), the two paths the command line
    names; with the usage and status 2 when it names other than two."""
    if len(sys.argv) != 3:
        print(usage)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))


def run(main):
    """Runs main(predicate, tree, home) with the exit status the test runner reads."""
    try:
        predicate, tree = load_dogtail()
    except Skip as why:
        print(why)
        return SKIP
    home = tempfile.mkdtemp(prefix="hv-e2e-")
    try:
        return main(predicate, tree, home)
    except Exception as failure:  # a failed step, or the accessibility bus giving up on the program
        print("FAILED:", failure)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
