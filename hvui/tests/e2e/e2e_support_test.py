#!/usr/bin/python3
"""The waits of the end-to-end tests, against stand-ins for the accessibility bus.

A window that closes, or a row that a refresh replaces, while a wait reads it
fails the read as the accessibility library fails it (the same error types,
domains and texts). Such a wait must go on, and find the window gone or the
row not there yet; any other error still ends it at once.

    /usr/bin/python3 e2e_support_test.py

Exit status 0 on success, 1 on failure, 77 when the GObject bindings are
missing (the test is then skipped).
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    from gi.repository import Gio, GLib
except ImportError:
    print("needs the GObject bindings (python3-gi)")
    sys.exit(77)

import e2e_support  # noqa: E402
import tab_walk  # noqa: E402
from e2e_support import wait_for  # noqa: E402
from trees_e2e import TreeSession  # noqa: E402

ATSPI_ERROR = GLib.quark_from_string("atspi_error")


def atspi_error(code, text):
    return GLib.Error.new_literal(ATSPI_ERROR, text, code)


# The errors of a read of an object that went away, as the library raises them.
GONE = [
    ("the toolkit's bridge: no such object", lambda: atspi_error(
        1, 'Method "Get" with signature "ss" on interface "org.freedesktop.DBus.Properties" could not be '
           'processed as object /org/a11y/atspi/accessible/2 does not exist\n')),
    ("a bus: unknown object", lambda: atspi_error(1, "Unknown object '/org/a11y/atspi/accessible/7'")),
    ("the program left the bus", lambda: atspi_error(0, "The application no longer exists")),
    ("the bus's own error: unknown object", lambda: GLib.Error.new_literal(
        Gio.DBusError.quark(), "No such object path '/org/a11y/atspi/accessible/7'",
        int(Gio.DBusError.UNKNOWN_OBJECT))),
    ("a child index past the children left", lambda: IndexError()),
    ("dogtail's lookup of a child", lambda: LookupError("no such child")),
]

# Errors that say nothing of an object gone: the wait stops at once.
NOT_GONE = [
    ("the program does not answer", lambda: atspi_error(
        1, "Did not receive a reply. Possible causes include: the remote application did not send a reply")),
    ("a fault of the test", lambda: TypeError("'NoneType' object is not subscriptable")),
    ("a failed step", lambda: AssertionError("the refusal was not shown")),
]


class Node:
    """A window or widget as the accessibility bus shows it while it is there. A window made
    to close after some reads (closes_after()) closes with its widgets: a read of any of
    them after that fails as the library fails it, and so does a deed (an action, a text
    typed, a selection, the keyboard given), which otherwise is kept in `done`."""

    _READ = ("name", "roleName", "position", "size", "text")

    def __init__(self, name, role="frame", showing=True, children=(), position=(0, 0), size=(10, 10), text=None,
                 states=()):
        self.__dict__.update(_values=dict(name=name, roleName=role, showing=showing, position=position, size=size,
                                          text=text, states=set(states)),
                             _children=list(children), _parent=None, _closing=None, _refusal=None, done=[])
        for child in self._children:
            child.__dict__["_parent"] = self

    def closes_after(self, reads, error):
        closing = {"reads": reads, "error": error}
        for node in self._all():
            node.__dict__["_closing"] = closing
        return self

    def refuses(self, error):
        """Deeds fail with that error while the node stays."""
        self.__dict__["_refusal"] = error
        return self

    @property
    def dead(self):
        """What dogtail's look at a node says: whether it is gone (not a read of its own here)."""
        return self._closing is not None and self._closing["reads"] <= 0

    def _all(self):
        yield self
        for child in self._children:
            yield from child._all()

    def _read(self):
        if self._closing is not None:
            if self._closing["reads"] <= 0:
                raise self._closing["error"]
            self._closing["reads"] -= 1

    def _deed(self, deed):
        self._read()
        if self._refusal is not None:
            raise self._refusal
        self.done.append(deed)

    def _states(self):
        return self._values["states"] | ({"showing"} if self._values["showing"] else set())

    def __getattr__(self, attribute):
        if attribute in Node._READ:
            self._read()
            return self._values[attribute]
        if attribute == "showing":
            self._read()
            return "showing" in self._states()
        if attribute == "children":
            self._read()
            return list(self._children)
        if attribute == "parent":
            self._read()
            return self._parent
        raise AttributeError(attribute)

    def __setattr__(self, attribute, value):
        if attribute != "text":
            raise AttributeError(attribute)
        self._deed(("text", value))
        self._values["text"] = value

    def getState(self):
        """The node's states, read at once as the library reads them."""
        import pyatspi
        self._read()
        held = {getattr(pyatspi, "STATE_" + state.upper()) for state in self._states()}

        class States:
            def contains(self, state):
                return state in held
        return States()

    def doActionNamed(self, action):
        self._deed(action)

    def select(self):
        self._deed("select")
        self._values["states"].add("selected")

    def grabFocus(self):
        self._deed("focus")
        self._values["states"].add("focused")

    def findChildren(self, wanted):
        """What the library's search gives: every node below that wanted(node) accepts."""
        found = []
        for child in self.children:
            if wanted(child):
                found.append(child)
            found.extend(child.findChildren(wanted))
        return found

    def findChild(self, wanted, retry=True, requireResult=True):
        return next(iter(self.findChildren(wanted)), None)

    def __repr__(self):
        return "[%s | %s]" % (self._values["roleName"], self._values["name"])


class Closed:
    """A window or widget that has gone: every read of it fails as the library fails it."""

    dead = True

    def __init__(self, error):
        self._error = error

    def __getattr__(self, attribute):
        raise self._error

    def __setattr__(self, attribute, value):
        if attribute != "_error":
            raise self._error
        self.__dict__[attribute] = value

    def __repr__(self):
        return "[DEAD]"


class Program:
    """The program's accessible: each read of its windows gives the next of a series of
    window lists (the last one stays), as they are while the program opens and closes
    windows between two reads."""

    def __init__(self, *window_lists):
        self._lists = list(window_lists)
        self.reads = 0

    @property
    def children(self):
        self.reads += 1
        return self._lists.pop(0) if len(self._lists) > 1 else self._lists[0]


def failing_then(error, result, failures=2):
    """A reader that fails with the error a few times, then gives the result."""
    calls = []

    def find():
        calls.append(None)
        if len(calls) <= failures:
            raise error
        return result
    return find, calls


class WaitTest(unittest.TestCase):
    def test_a_read_of_something_gone_is_not_there_yet(self):
        for name, error in GONE:
            with self.subTest(name):
                find, calls = failing_then(error(), "the window")
                self.assertEqual(wait_for("the window", find, seconds=10, poll=0.001), "the window")
                self.assertEqual(len(calls), 3)

    def test_the_tab_walks_wait_the_same(self):
        for name, error in GONE:
            with self.subTest(name):
                find, calls = failing_then(error(), "the row")
                self.assertEqual(tab_walk.poll("the row", find, seconds=10, interval=0.001), "the row")

    def test_any_other_error_ends_the_wait_at_once(self):
        for name, error in NOT_GONE:
            with self.subTest(name):
                raised = error()
                find, calls = failing_then(raised, "the window")
                with self.assertRaises(type(raised)) as caught:
                    wait_for("the window", find, seconds=10, poll=0.001)
                self.assertIs(caught.exception, raised)
                self.assertEqual(len(calls), 1)

    def test_the_deadline_names_the_last_error(self):
        def find():
            raise atspi_error(1, "object /org/a11y/atspi/accessible/9 does not exist")
        with self.assertRaises(AssertionError) as caught:
            wait_for("the Edit Files... window", find, seconds=0, poll=0.001)
        self.assertEqual(str(caught.exception), "no the Edit Files... window after 0 s "
                                                "(last: atspi_error: object /org/a11y/atspi/accessible/9 "
                                                "does not exist (1))")


class WindowsTest(unittest.TestCase):
    def test_a_window_that_closes_while_it_is_read_is_not_listed(self):
        for name, error in GONE:
            with self.subTest(name):
                halvern = Node("Halvern")
                program = Program([halvern, Closed(error()), Node("Menu", role="window")])
                self.assertEqual(e2e_support.windows(program), [halvern, program._lists[0][2]])
                self.assertEqual(e2e_support.windows(program, role="window", name="Menu"), [program._lists[0][2]])
                self.assertEqual(e2e_support.windows(program, name="Edit Files..."), [])

    def test_windows_that_do_not_show_are_not_listed(self):
        program = Program([Node("Halvern"), Node("Edit Files...", showing=False)])
        self.assertEqual([window.name for window in e2e_support.windows(program)], ["Halvern"])

    def test_a_window_closed_while_the_wait_reads_it_is_gone(self):
        """The tree walk waits for "Edit Files..." to close; it closes during a read."""
        for name, error in GONE:
            with self.subTest(name):
                session = TreeSession.__new__(TreeSession)
                session.app = Program([Node("Halvern"), Node("Edit Files...")],
                                      [Node("Halvern"), Closed(error())],
                                      [Node("Halvern")])
                session.frames_gone("Edit Files...")
                self.assertGreaterEqual(session.app.reads, 2)

    def test_a_window_that_stays_is_not_gone(self):
        program = Program([Node("Halvern"), Node("Edit Files...")])
        with self.assertRaises(AssertionError):
            wait_for("no Edit Files...", lambda: not e2e_support.windows(program, name="Edit Files..."),
                     seconds=0, poll=0.001)


def error_dialog(*texts):
    return Node("Error", role="alert", children=[Node(text, role="label") for text in texts]
                + [Node("OK", role="push button")])


# Enough reads for any of the reads below to end before the window closes.
READS_OF_A_WHOLE_WINDOW = 40


class FindTest(unittest.TestCase):
    def window(self):
        return Node("Login", children=[
            Node("Server", role="text", position=(20, 10), size=(200, 20)),
            Node("Waiting for the server...", role="animation", showing=False),
            Node("Login", role="push button", position=(100, 60), size=(60, 30))])

    def test_what_a_window_holds_is_found(self):
        window = self.window()
        button = window.findChildren(e2e_support.of_role("push button"))[0]
        self.assertIs(e2e_support.find(window, e2e_support.of_role("push button", "Login")), button)
        self.assertEqual(e2e_support.find_all(window, e2e_support.of_role("push button")), [button])
        self.assertIsNone(e2e_support.find(window, e2e_support.of_role("push button", "Cancel")))
        self.assertEqual(e2e_support.centre(button), (130, 75))
        self.assertIsNone(e2e_support.centre(None))

    def test_a_widget_that_does_not_show_is_found_unless_showing_is_asked(self):
        window = self.window()
        self.assertIsNotNone(e2e_support.find(window, e2e_support.of_role("animation")))
        self.assertIsNone(e2e_support.find(window, e2e_support.of_role("animation", showing=True)))

    def test_a_window_that_closes_while_it_is_read_holds_nothing(self):
        """Whenever the window closes during a read, the read gives what it holds or nothing."""
        for name, error in GONE:
            for reads in range(READS_OF_A_WHOLE_WINDOW):
                with self.subTest(name, reads=reads):
                    window = self.window().closes_after(reads, error())
                    self.assertIn(e2e_support.find(window, e2e_support.of_role("push button", "Login")),
                                  (None, self.window_button(window)))
                    window = self.window().closes_after(reads, error())
                    self.assertIn([node._values["name"] for node in e2e_support.find_all(
                        window, e2e_support.of_role("push button"))], ([], ["Login"]))
                    window = self.window().closes_after(reads, error())
                    self.assertIn(e2e_support.centre(self.window_button(window)), (None, (130, 75)))

    def window_button(self, window):
        return window._children[2]

    def test_any_other_error_of_a_read_is_raised(self):
        for name, error in NOT_GONE:
            with self.subTest(name):
                raised = error()
                for read in (lambda window: e2e_support.find(window, e2e_support.of_role("push button")),
                             lambda window: e2e_support.find_all(window, e2e_support.of_role("push button")),
                             lambda window: e2e_support.centre(window)):
                    with self.assertRaises(type(raised)) as caught:
                        read(self.window().closes_after(0, raised))
                    self.assertIs(caught.exception, raised)


class AlertsTest(unittest.TestCase):
    TIMED_OUT = ("Error", "timed out waiting for the server")

    def test_the_dialogs_that_show_are_read_with_their_texts(self):
        dialog = error_dialog(*self.TIMED_OUT)
        program = Program([Node("Halvern"), dialog, error_dialog("Hidden").closes_after(0, atspi_error(0, "gone"))])
        program._lists[0][2]._values["showing"] = False
        self.assertEqual(e2e_support.alerts(program), [(dialog, list(self.TIMED_OUT))])
        self.assertEqual(e2e_support.alerts(Program([Node("Halvern")])), [])

    def test_a_dialog_that_closes_while_it_is_read_is_read_whole_or_gone(self):
        """Whenever the dialog closes during the read, it is left out or read with all its texts."""
        for name, error in GONE:
            for reads in range(READS_OF_A_WHOLE_WINDOW):
                with self.subTest(name, reads=reads):
                    dialog = error_dialog(*self.TIMED_OUT).closes_after(reads, error())
                    self.assertIn(e2e_support.alerts(Program([Node("Halvern"), dialog])),
                                  ([], [(dialog, list(self.TIMED_OUT))]))
        dialog = error_dialog(*self.TIMED_OUT).closes_after(READS_OF_A_WHOLE_WINDOW, atspi_error(0, "gone"))
        self.assertEqual(e2e_support.alerts(Program([dialog])), [(dialog, list(self.TIMED_OUT))])

    def test_another_dialog_is_read_beside_one_that_closes(self):
        for name, error in GONE:
            with self.subTest(name):
                staying = error_dialog("the second")
                program = Program([error_dialog(*self.TIMED_OUT).closes_after(3, error()), staying])
                self.assertEqual(e2e_support.alerts(program), [(staying, ["the second"])])

    def test_any_other_error_of_a_read_is_raised(self):
        for name, error in NOT_GONE:
            for reads in (0, 2, 5):
                with self.subTest(name, reads=reads):
                    raised = error()
                    with self.assertRaises(type(raised)) as caught:
                        e2e_support.alerts(Program([error_dialog(*self.TIMED_OUT).closes_after(reads, raised)]))
                    self.assertIs(caught.exception, raised)

    def test_the_waits_for_a_dialog_and_for_it_to_close(self):
        """The silent server walk waits for the error dialog, then for it to close; the dialog
        that comes, and the one that goes, close while they are read."""
        for name, error in GONE:
            with self.subTest(name):
                coming = error_dialog(*self.TIMED_OUT).closes_after(4, error())
                shown = error_dialog(*self.TIMED_OUT)
                program = Program([Node("Halvern")], [Node("Halvern"), coming], [Node("Halvern"), shown])
                self.assertEqual(wait_for("the error dialog", lambda: next(iter(e2e_support.alerts(program)), None),
                                          seconds=10, poll=0.001), (shown, list(self.TIMED_OUT)))

                going = error_dialog(*self.TIMED_OUT).closes_after(15, error())  # read whole once
                program = Program([Node("Halvern"), going], [Node("Halvern")])
                wait_for("the error dialog closed", lambda: not e2e_support.alerts(program), seconds=10, poll=0.001)
                self.assertEqual(program.reads, 2)


def shown(result):
    """A result of a read with the nodes in it by name, taken without a read of the bus."""
    if isinstance(result, Node):
        return result._values["name"]
    if isinstance(result, (list, tuple)):
        return type(result)(shown(part) for part in result)
    return result


def submit_window():
    return Node("Submit Files", children=[
        Node("Description", role="text", text="The guide: four steps", position=(20, 40), size=(300, 60),
             states=("sensitive", "focused")),
        Node("Files", role="text", text="//depot/docs/guide.txt", position=(20, 10), size=(300, 20)),
        Node("Submit", role="push button", position=(200, 120), size=(80, 30)),
        Node("Cancel", role="push button", position=(100, 120), size=(80, 30), states=("sensitive",))])


def widget(window, name):
    return next(node for node in window._all() if node._values["name"] == name)


def reads_of(make_window, reader):
    """How many reads of the bus reader(window) makes of a window that stays."""
    window = make_window().closes_after(10 ** 6, atspi_error(0, "gone"))
    reader(window)
    return 10 ** 6 - window._closing["reads"]


# Each read of a window's widgets: (what, read(window), what it gives read whole, what it gives
# when the window is gone).
READS = [
    ("a name", lambda window: e2e_support.name(widget(window, "Submit")), "Submit", None),
    ("the names of several", lambda window: e2e_support.names(window._children),
     ["Description", "Files", "Submit", "Cancel"], None),
    ("an entry's text", lambda window: e2e_support.text(widget(window, "Files")), "//depot/docs/guide.txt", None),
    ("a state held", lambda window: e2e_support.holds(widget(window, "Cancel"), "sensitive"), True, False),
    ("a state not held", lambda window: e2e_support.holds(widget(window, "Submit"), "sensitive"), False, False),
    ("a state, told apart from gone", lambda window: e2e_support.holds(widget(window, "Description"), "focused",
                                                                       gone=None), True, None),
    ("the showing state", lambda window: e2e_support.holds(widget(window, "Submit"), "showing"), True, False),
    ("a place", lambda window: e2e_support.place(widget(window, "Description")), (20, 40, 300, 60), None),
    ("a middle", lambda window: e2e_support.centre(widget(window, "Submit")), (240, 135), None),
    ("several placed, top to bottom, left to right", lambda window: e2e_support.placed(window._children),
     [("Files", (20, 10, 300, 20)), ("Description", (20, 40, 300, 60)), ("Cancel", (100, 120, 80, 30)),
      ("Submit", (200, 120, 80, 30))], None),
    ("the children of a role", lambda window: e2e_support.children(window, e2e_support.of_role("push button")),
     ["Submit", "Cancel"], None),
    ("all the children", lambda window: e2e_support.children(window), ["Description", "Files", "Submit", "Cancel"],
     None),
    ("a read of one's own", lambda window: e2e_support.read(widget(window, "Submit"), lambda node: node.parent),
     "Submit Files", None),
]


class ReadsTest(unittest.TestCase):
    def test_a_window_is_read(self):
        for what, reads, whole, _ in READS:
            with self.subTest(what):
                self.assertEqual(shown(reads(submit_window())), whole)

    def test_no_node_found_reads_as_one_gone(self):
        """A look-up that found nothing gives None; its reads give what they give of a node gone."""
        for what, gives in [("a name", e2e_support.name(None)), ("names", e2e_support.names(None)),
                            ("a text", e2e_support.text(None)), ("a place", e2e_support.place(None)),
                            ("a middle", e2e_support.centre(None)), ("several placed", e2e_support.placed(None)),
                            ("children", e2e_support.children(None)),
                            ("a state told apart from gone", e2e_support.holds(None, "showing", gone=None))]:
            with self.subTest(what):
                self.assertIsNone(gives)
        self.assertIs(e2e_support.holds(None, "showing"), False)
        self.assertEqual(e2e_support.read(None, lambda node: node.name, gone="gone"), "gone")

    def test_a_window_that_closes_while_it_is_read_is_read_whole_or_gone(self):
        """Whenever the window closes during a read, the read gives all it would give, or what
        it gives of a node gone: never a part, nor an error."""
        for name, error in GONE:
            for what, reads, whole, gone in READS:
                for count in range(reads_of(submit_window, reads) + 1):
                    with self.subTest(name, read=what, reads=count):
                        self.assertIn(shown(reads(submit_window().closes_after(count, error()))), (gone, whole))

    def test_any_other_error_of_a_read_is_raised(self):
        for name, error in NOT_GONE:
            for what, reads, _, _ in READS:
                with self.subTest(name, read=what):
                    raised = error()
                    with self.assertRaises(type(raised)) as caught:
                        reads(submit_window().closes_after(0, raised))
                    self.assertIs(caught.exception, raised)


# Each deed on a widget: (what, deed(node), what the widget was asked for).
DEEDS = [
    ("an action", lambda node: e2e_support.act(node, "click"), "click"),
    ("a text typed", lambda node: e2e_support.fill(node, "walk_ws"), ("text", "walk_ws")),
    ("a selection", lambda node: e2e_support.select(node), "select"),
    ("the keyboard given", lambda node: e2e_support.focus(node), "focus"),
]


class DeedsTest(unittest.TestCase):
    def test_a_deed_is_done_once(self):
        for what, deed, asked in DEEDS:
            with self.subTest(what):
                files = widget(submit_window(), "Files")
                deed(files)
                self.assertEqual(files.done, [asked])
        files = widget(submit_window(), "Files")
        e2e_support.fill(files, "//depot/src/main.cpp")
        self.assertEqual(e2e_support.text(files), "//depot/src/main.cpp")

    def test_a_deed_on_a_widget_gone_fails_as_gone(self):
        """Whether the library says the widget is gone, or dogtail says it in its own words (no
        such action, no text to set), a wait around the deed takes the widget as not there yet."""
        own_words = [("dogtail: no such action", lambda: RuntimeError("ActionNotSupported: click")),
                     ("dogtail: no text to set", lambda: AttributeError("can't set attribute"))]
        for name, error in GONE + own_words:
            for what, deed, _ in DEEDS:
                with self.subTest(name, deed=what):
                    files = widget(submit_window().closes_after(0, error()), "Files")
                    with self.assertRaises(Exception) as caught:
                        deed(files)
                    self.assertTrue(e2e_support.vanished(caught.exception), caught.exception)

    def test_a_deed_refused_by_a_widget_that_stays_fails_as_it_failed(self):
        for name, error in NOT_GONE + [("dogtail: no such action", lambda: RuntimeError("ActionNotSupported"))]:
            for what, deed, _ in DEEDS:
                with self.subTest(name, deed=what):
                    raised = error()
                    with self.assertRaises(type(raised)) as caught:
                        deed(widget(submit_window(), "Files").refuses(raised))
                    self.assertIs(caught.exception, raised)

    def test_a_wait_does_the_deed_on_the_widget_found_again(self):
        """A window filled again between a look-up and its deed: the next look-up finds the new one."""
        def look_up(window):
            return e2e_support.find(window, e2e_support.of_role("text", "Files"))
        for name, error in GONE:
            with self.subTest(name):
                old = submit_window().closes_after(reads_of(submit_window, look_up), error())
                new = submit_window()
                windows = [old, new]

                def select_files():
                    files = look_up(windows[0] if len(windows) == 1 else windows.pop(0))
                    self.assertIsNotNone(files)
                    e2e_support.select(files)
                    return True
                wait_for("the files selected", select_files, seconds=10, poll=0.001)
                self.assertEqual(widget(old, "Files").done, [])
                self.assertEqual(widget(new, "Files").done, ["select"])


class Application:
    """A program on the accessibility bus; one that left it fails each read with `gone`."""

    def __init__(self, name, pid, gone=None):
        self._name, self._pid, self._gone = name, pid, gone

    @property
    def name(self):
        if self._gone is not None:
            raise self._gone
        return self._name

    def get_process_id(self):
        if self._gone is not None:
            raise self._gone
        return self._pid


class Desktop:
    """The bus's root: each look at its applications gives the next list (the last one stays)."""

    def __init__(self, *lists):
        self.root = self
        self._lists = list(lists)

    def applications(self):
        found = self._lists.pop(0) if len(self._lists) > 1 else self._lists[0]
        if isinstance(found, Exception):
            raise found
        return found


class WaitProgramTest(unittest.TestCase):
    def test_the_program_of_that_process_is_found_beside_others_that_come_and_go(self):
        """The bus's list changes while it is read, and a program leaving it fails however far
        its leaving has got: no such object, or no reply at all."""
        leaving = GONE + NOT_GONE[:1]
        for (root_name, root_error), (name, error) in zip(GONE * 2, leaving + leaving[::-1]):
            with self.subTest(name, root=root_name):
                ours = Application("hvui", 42)
                desktop = Desktop(root_error(), [Application("hvui", 7), Application("hvui", 42, gone=error())],
                                  [Application("hvui", 9, gone=error()), Application("hvui", 7), ours])
                self.assertIs(e2e_support.wait_program(desktop, "hvui", 42, seconds=10, poll=0.001), ours)

    def test_a_program_that_does_not_come_is_waited_for_and_named(self):
        with self.assertRaisesRegex(AssertionError, "no hvui on the accessibility bus after 0 s"):
            e2e_support.wait_program(Desktop([Application("hvui", 7)]), "hvui", 42, seconds=0)


def walk_over(*windows):
    """A tab walk over the program's windows, without a program behind them."""
    walk = tab_walk.Walk.__new__(tab_walk.Walk)
    walk.app = Node("hvui", role="application", children=windows)
    return walk


def workspace_window():
    return Node("Workspace", children=[
        Node("Description", role="text", text="made by the walk", position=(20, 130), size=(300, 60)),
        Node("Root", role="text", text="/home/demo/ws", position=(20, 40), size=(300, 20)),
        Node("Hidden", role="text", text="not shown", position=(20, 0), size=(300, 20), showing=False),
        Node("Name", role="text", text="walk_ws", position=(20, 10), size=(300, 20)),
        Node("Password", role="password text", text="", position=(20, 70), size=(140, 20)),
        Node("Mapping", role="text", text="//    -->     ./", position=(170, 70), size=(150, 20)),
        Node("Apply And Close", role="push button", position=(200, 200), size=(100, 30), states=("sensitive",)),
        Node("Cancel", role="push button", position=(100, 200), size=(80, 30))])


ENTRIES = ["Name", "Root", "Password", "Mapping", "Description"]


class TabWalkTest(unittest.TestCase):
    def test_the_entries_that_show_are_read_top_to_bottom_left_to_right(self):
        window = workspace_window()
        walk = walk_over(window)
        self.assertEqual(shown(walk.entries(window, at_least=5, seconds=0)), ENTRIES)
        self.assertEqual(walk.entry_texts(window), ["walk_ws", "/home/demo/ws", "", "//    -->     ./",
                                                    "made by the walk"])
        with self.assertRaisesRegex(AssertionError, "no 6 entries after 0 s"):
            walk.entries(window, at_least=6, seconds=0)

    def test_the_entries_of_a_window_that_closes_while_they_are_read_are_read_whole_or_not_at_all(self):
        """Closed while it is searched, the window shows none; closed while they are read, they
        are not read."""
        texts = ["walk_ws", "/home/demo/ws", "", "//    -->     ./", "made by the walk"]
        for reader, whole in ((lambda window: walk_over(window).shown_entries(window), ENTRIES),
                              (lambda window: walk_over(window).entry_texts(window), texts)):
            for name, error in GONE:
                for count in range(reads_of(workspace_window, reader) + 1):
                    with self.subTest(name, reads=count):
                        self.assertIn(shown(reader(workspace_window().closes_after(count, error()))),
                                      (None, [], whole))

    def test_a_button_is_pressed_once_and_only_once_it_takes_presses(self):
        window = workspace_window()
        walk = walk_over(window)
        walk.click("Apply And Close", window, seconds=0)
        self.assertEqual(widget(window, "Apply And Close").done, ["click"])
        with self.assertRaisesRegex(AssertionError, "push button 'Cancel' to take a press"):
            walk.click("Cancel", window, seconds=0)
        self.assertEqual(widget(window, "Cancel").done, [])

    def test_a_press_that_fails_is_not_made_again(self):
        """The program may have taken a press whose answer failed (the window it opened took
        the bus): the step fails rather than pressing twice."""
        for name, error in GONE:
            with self.subTest(name):
                window = workspace_window()
                button = widget(window, "Apply And Close")

                def pressed_then_failed(action):
                    button.done.append(action)
                    raise error()
                button.__dict__["doActionNamed"] = pressed_then_failed
                with self.assertRaises(Exception) as caught:
                    walk_over(window).click("Apply And Close", window, seconds=1)
                self.assertTrue(e2e_support.vanished(caught.exception), caught.exception)
                self.assertEqual(button.done, ["click"])

    def test_a_window_that_closes_around_a_press_is_pressed_at_most_once(self):
        """Closed before the button is found, it is not found; closed between the look-up and the
        press, the press fails as gone and is not made again (a press that failed may have
        pressed)."""
        def press(window):
            walk_over(window).click("Apply And Close", window, seconds=0)
        for name, error in GONE:
            for count in range(reads_of(workspace_window, press) + 1):
                with self.subTest(name, reads=count):
                    window = workspace_window().closes_after(count, error())
                    try:
                        press(window)
                    except AssertionError as failure:
                        self.assertIn("to take a press", str(failure))
                    except Exception as failure:
                        self.assertTrue(e2e_support.vanished(failure), failure)
                    self.assertLessEqual(len(widget(window, "Apply And Close").done), 1)


class Cell:
    """A row's cell in a tree: "expand or contract" toggles it, and a refresh may replace it
    (the cell then is gone and its actions are not there)."""

    def __init__(self):
        self.expanded = False
        self.dead = False
        self.actions_done = 0

    def getState(self):
        import pyatspi
        cell = self

        class States:
            def contains(self, state):
                return state == pyatspi.STATE_EXPANDED and cell.expanded
        return States()

    def doActionNamed(self, action):
        if self.dead:
            raise RuntimeError("no action %r" % action)  # dogtail's ActionNotSupported
        self.actions_done += 1
        self.expanded = not self.expanded


class ExpandTest(unittest.TestCase):
    def test_a_row_replaced_before_its_action_is_expanded_once_found_again(self):
        old, new = Cell(), Cell()
        old.dead = True
        cells = [old, new]

        def find():
            return cells[0] if len(cells) == 1 else cells.pop(0)
        e2e_support.expand("folder docs", find, seconds=10)
        self.assertTrue(new.expanded)
        self.assertEqual(new.actions_done, 1)

    def test_an_expanded_row_is_left_alone(self):
        cell = Cell()
        cell.expanded = True
        e2e_support.expand("folder docs", lambda: cell, seconds=10)
        self.assertEqual(cell.actions_done, 0)

    def test_another_failure_of_the_action_ends_the_wait(self):
        cell = Cell()

        def refuse(action):
            raise RuntimeError("no action %r" % action)
        cell.doActionNamed = refuse
        with self.assertRaisesRegex(RuntimeError, "no action 'expand or contract'"):
            e2e_support.expand("folder docs", lambda: cell, seconds=10)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
