#!/usr/bin/env python3
"""End-to-end test of velmora-friction in a real terminal (tmux, 80 x 25).

Usage: terminal_test.py PATH/TO/velmora-friction [LAUNCHER]

LAUNCHER, when given and not empty, is the command line that runs a program built for
another machine (an emulator and its options): the program then runs under it.

Every scenario starts its own tmux server (tmux -L <unique> -f /dev/null), runs
the program inside the pane through a small sh command line that records
`stty -g` before and after the run and the exit status, drives it key by key
with `tmux send-keys` and checks the screen with `tmux capture-pane -p -e`,
whose SGR sequences are parsed into per-cell colours.

Exit status: 0 all checks passed, 1 a check failed, 77 skipped (no tmux).
Python standard library only.
"""

import os
import re
import shlex
import signal
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH = 80
HEIGHT = 25
POLL_SECONDS = 0.05
WAIT_SECONDS = 10.0
SKIP = 77

# Cell attributes as (foreground SGR code, background SGR code, blink).
# None stands for the terminal's default colour (SGR 39 / 49).
WHITE = (97, 40, False)            # PC colour 15
LIGHT_GREEN = (92, 40, False)      # PC colour 10
LIGHT_CYAN = (96, 40, False)       # PC colour 11
LIGHT_RED = (91, 40, False)        # PC colour 12
YELLOW = (93, 40, False)           # PC colour 14
BLINK_YELLOW = (93, 40, True)      # PC colour 142
DEFAULT = (None, None, False)

WELCOME = "      Welcome to the Velmora Friction Calculator"
MENU_QUESTION = " What type of rail unit is this?"
MENU_LINES = [
    "       L = locomotive",
    "       P = passenger car",
    "       F = freight car",
    "       T = trailer on flat car(TOFC)",
    "       H = high-speed train",
]
FREIGHT_AXLES = " How many axles does this freight car have? "
FREIGHT_WEIGHT = " What is the weight of this freight car in metric tons? "
LOCO_AXLES = " How many axles does this locomotive have? "
LOCO_AREA = " What is the frontal area of this locomotive in square meters?"
LOCO_AREA_HINT = "   [1 square meter=10.73 square feet]    "
LOCO_DRAG = " What is the drag coefficient of this locomotive(enter 1 if unsure)? "
LOCO_WEIGHT = " What is the weight of this locomotive in metric tons? "
RESULT_LINE = " 695N/m/s          0            1mph          3.07N/m/s     1.8"
CONTINUE = " Do you wish to calculate parameters for another car(Y or N)?"
THANKS = " " * 31 + "Thank you for using"
TITLE = " " * 16 + "The Velmora Friction Calculator"
VERSION = " " * 25 + "Version 1.0      July 26, 2001"
MARKER = "DONE"
FPE_LINE_1 = "Floating point error: Overflow."
FPE_LINE_2 = "Abnormal program termination"
# The second line is written as text too, so its own "\r\n" reaches the file as "\r\r\n".
FPE_BYTES = (FPE_LINE_1 + "\r\n" + FPE_LINE_2 + "\r\r\n").encode()
RESULT_BYTES = (RESULT_LINE + "\r\n").encode()


class ScenarioAbort(Exception):
    """A scenario cannot go on (timeout, tmux failure)."""


# --------------------------------------------------------------------------
# Parsing of capture-pane -e output


class Screen:
    """The pane's rows as lists of (character, (fg, bg, blink)) cells."""

    def __init__(self, raw):
        self.raw = raw
        self.rows = parse_capture(raw)
        while len(self.rows) < HEIGHT:
            self.rows.append([])

    def cells(self, row):
        """Cells of a 1-based row (trailing blanks trimmed by tmux)."""
        return self.rows[row - 1] if 1 <= row <= len(self.rows) else []

    def text(self, row):
        """Text of a 1-based row without trailing blanks."""
        return "".join(ch for ch, _ in self.cells(row)).rstrip(" ")

    def find_row(self, text, start=1):
        for row in range(start, len(self.rows) + 1):
            if self.text(row) == text:
                return row
        return None

    def dump(self):
        """Readable picture of the screen, with colour runs of each row."""
        lines = ["    +" + "-" * WIDTH + "+"]
        for row in range(1, len(self.rows) + 1):
            lines.append("%3d |%-*s|" % (row, WIDTH, self.text(row)))
        lines.append("    +" + "-" * WIDTH + "+")
        lines.append("    colour runs (col-col fg/bg/blink) of non-blank rows:")
        for row in range(1, len(self.rows) + 1):
            text = self.text(row)
            if not text:
                continue
            runs = []
            cells = self.cells(row)[: len(text)]
            start = 0
            for col in range(1, len(cells) + 1):
                if col == len(cells) or cells[col][1] != cells[start][1]:
                    fg, bg, blink = cells[start][1]
                    runs.append("%d-%d %s/%s%s" % (start + 1, col, fg, bg, "/blink" if blink else ""))
                    start = col
            lines.append("%3d: %s" % (row, "  ".join(runs)))
        return "\n".join(lines)


class SgrState:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.blink = False

    def attr(self):
        return (self.fg, self.bg, self.blink)

    def apply(self, params):
        """Apply the parameter string of one CSI ... m sequence."""
        if params == "":
            self.reset()
            return
        # Sub-parameters (colon form, e.g. 4:3 or 38:5:n) belong to their
        # parameter; semicolon form of 38/48 is consumed below.
        items = params.split(";")
        i = 0
        while i < len(items):
            item = items[i]
            main = item.split(":")[0]
            code = int(main) if main.isdigit() else 0
            i += 1
            if code == 0:
                self.reset()
            elif code in (5, 6):
                self.blink = True
            elif code == 25:
                self.blink = False
            elif 30 <= code <= 37 or 90 <= code <= 97:
                self.fg = code
            elif code == 39:
                self.fg = None
            elif 40 <= code <= 47 or 100 <= code <= 107:
                self.bg = code
            elif code == 49:
                self.bg = None
            elif code in (38, 48, 58):
                colour = None
                if ":" in item:
                    colour = "ext:" + item
                elif i < len(items) and items[i] == "5":
                    colour = "256:" + (items[i + 1] if i + 1 < len(items) else "")
                    i += 2
                elif i < len(items) and items[i] == "2":
                    colour = "rgb:" + ";".join(items[i + 1 : i + 4])
                    i += 4
                if code == 38:
                    self.fg = colour
                elif code == 48:
                    self.bg = colour
            # Other attributes (bold, underline, reverse, ...) are not tracked.


def parse_capture(raw):
    """Turn capture-pane -p -e output into rows of cells.

    The SGR state runs on across line ends, as tmux emits only the changes
    from the previous cell (also from the end of the previous row)."""
    state = SgrState()
    rows = []
    row = []
    i = 0
    n = len(raw)
    while i < n:
        ch = raw[i]
        if ch == "\x1b":
            if i + 1 < n and raw[i + 1] == "[":
                m = re.compile(r"\x1b\[([0-9;:<=>?]*)([ -/]*)([@-~])").match(raw, i)
                if m is None:
                    i += 1
                    continue
                if m.group(3) == "m" and m.group(2) == "" and not re.match(r"[<=>?]", m.group(1)):
                    state.apply(m.group(1))
                i = m.end()
                continue
            if i + 1 < n and raw[i + 1] == "]":
                # OSC (e.g. hyperlinks): skip to BEL or ST.
                j = i + 2
                while j < n and raw[j] != "\x07" and raw.startswith("\x1b\\", j) is False:
                    j += 1
                i = j + (1 if j < n and raw[j] == "\x07" else 2)
                continue
            i += 2  # any other two-byte escape
            continue
        if ch == "\n":
            rows.append(row)
            row = []
            i += 1
            continue
        if ch == "\r":
            i += 1
            continue
        row.append((ch, state.attr()))
        i += 1
    if row:
        rows.append(row)
    return rows


# --------------------------------------------------------------------------
# Screen checks (each returns a list of failure strings)


def attr_name(attr):
    fg, bg, blink = attr
    names = {
        WHITE: "white(97/40)", LIGHT_GREEN: "light green(92/40)", LIGHT_CYAN: "light cyan(96/40)",
        LIGHT_RED: "light red(91/40)", YELLOW: "yellow(93/40)", BLINK_YELLOW: "blinking yellow(93/40/5)",
        DEFAULT: "default(39/49)",
    }
    return names.get(attr, "fg=%s bg=%s blink=%s" % (fg, bg, blink))


def check_row(screen, row, segments, what):
    """Row `row` must read exactly the concatenation of the segments (up to
    trailing blanks), each segment in its attribute, from column 1. Of a
    blank cell only the background can be seen, so only it must match: the
    program may leave a blank as the erase of the screen made it."""
    failures = []
    expected = "".join(text for text, _ in segments).rstrip(" ")
    actual = screen.text(row)
    if actual != expected:
        failures.append("%s: row %d reads %r, expected %r" % (what, row, actual, expected))
        return failures
    cells = screen.cells(row)
    col = 0
    for text, attr in segments:
        for k, ch in enumerate(text):
            if col >= len(expected):
                break
            got = cells[col][1]
            if got != attr and (ch != " " or got[1] != attr[1]):
                failures.append(
                    "%s: row %d col %d (%r of %r) is %s, expected %s"
                    % (what, row, col + 1, ch, text, attr_name(got), attr_name(attr)))
                return failures  # one report per row is enough
            col += 1
    return failures


def check_blank(screen, rows, what):
    failures = []
    for row in rows:
        if screen.text(row) != "":
            failures.append("%s: row %d should be empty but reads %r" % (what, row, screen.text(row)))
    return failures


def check_only_rows(screen, used, what):
    return check_blank(screen, [r for r in range(1, HEIGHT + 1) if r not in used], what)


# --------------------------------------------------------------------------
# tmux driving


class Pane:
    """One fresh tmux server with one 80 x 25 pane running a command."""

    def __init__(self, tag, workdir):
        self.socket = "velmora-%d-%s" % (os.getpid(), tag)
        self.env = dict(os.environ)
        for var in ("TMUX", "TMUX_PANE"):
            self.env.pop(var, None)
        # Keep the server's socket in our temporary directory.
        self.env["TMUX_TMPDIR"] = workdir
        self.target = "velmora"
        self.started = False

    def tmux(self, *args, check=True):
        cmd = ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args)
        proc = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=10)
        if check and proc.returncode != 0:
            raise ScenarioAbort("tmux %s failed (%d): %s"
                                % (" ".join(args), proc.returncode, proc.stderr.decode(errors="replace").strip()))
        return proc.stdout.decode("utf-8", errors="replace")

    def start(self, shell_line):
        self.tmux("new-session", "-d", "-s", self.target, "-x", str(WIDTH), "-y", str(HEIGHT),
                  "exec /bin/sh -c " + shlex.quote(shell_line))
        self.started = True
        size = self.tmux("display-message", "-p", "-t", self.target, "#{pane_width}x#{pane_height}").strip()
        if size != "%dx%d" % (WIDTH, HEIGHT):
            raise ScenarioAbort("pane is %s, expected %dx%d" % (size, WIDTH, HEIGHT))

    def capture(self):
        return Screen(self.tmux("capture-pane", "-p", "-e", "-t", self.target))

    def send(self, key):
        """Send one key: a tmux key name (Enter, C-c) or one literal char."""
        if len(key) == 1:
            self.tmux("send-keys", "-t", self.target, "-l", key)
        else:
            self.tmux("send-keys", "-t", self.target, key)

    def record(self, path):
        """Start recording every byte the pane's program writes, into path."""
        self.tmux("pipe-pane", "-o", "-t", self.target, "cat >>" + shlex.quote(path))

    # Written on the pane's terminal after the bytes being recorded: an operating system
    # command of no meaning, which tmux ignores and pipe-pane passes on in order. Once it is in
    # the file, so is everything before it, however slowly the machine goes.
    RECORD_MARK = b"\x1b]7770;velmora-test recorded\x07"

    def recorded(self, path):
        """Stop recording and give the bytes recorded."""
        tty = self.tmux("display-message", "-p", "-t", self.target, "#{pane_tty}").strip()
        with open(tty, "wb", buffering=0) as terminal:
            terminal.write(self.RECORD_MARK)
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                data = b""
            if self.RECORD_MARK in data:
                break
            if time.monotonic() >= deadline:
                raise ScenarioAbort("timed out after %.0f s waiting for the recording's mark" % WAIT_SECONDS)
            time.sleep(POLL_SECONDS)
        self.tmux("pipe-pane", "-t", self.target)
        return data[:data.index(self.RECORD_MARK)]

    def kill(self):
        if self.started:
            self.tmux("kill-server", check=False)
            self.started = False


def wait_screen(pane, predicate, description, timeout=WAIT_SECONDS):
    """Poll the pane until predicate(screen) holds; abort on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        screen = pane.capture()
        if predicate(screen):
            return screen
        if time.monotonic() >= deadline:
            raise ScenarioAbort("timed out after %.0f s waiting for: %s\nscreen was:\n%s"
                                % (timeout, description, screen.dump()))
        time.sleep(POLL_SECONDS)


def wait_file(pane, path, description, timeout=WAIT_SECONDS):
    """Wait until the file exists and ends with a line feed."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, "rb") as f:
                data = f.read()
            if data.endswith(b"\n"):
                return data
        except FileNotFoundError:
            pass
        if time.monotonic() >= deadline:
            raise ScenarioAbort("timed out after %.0f s waiting for %s (%s)\nscreen was:\n%s"
                                % (timeout, description, path, pane.capture().dump()))
        time.sleep(POLL_SECONDS)


def type_keys(pane, steps):
    """steps: list of (key, predicate, description): send the key, then wait
    until the screen shows its effect."""
    for key, predicate, description in steps:
        pane.send(key)
        wait_screen(pane, predicate, "after key %r: %s" % (key, description))


def row_is(row, text):
    return lambda s: s.text(row) == text.rstrip(" ")


def rows_are(pairs):
    return lambda s: all(s.text(row) == text.rstrip(" ") for row, text in pairs)


class Run:
    """The program run inside the pane by a small sh command line."""

    def __init__(self, program, workdir, redirect=""):
        self.dir = workdir
        d = shlex.quote(workdir)
        # trap : INT keeps the recording shell alive when Ctrl-C sends SIGINT
        # to the whole foreground process group (the program still gets the
        # default disposition, since traps are reset on exec).
        self.shell_line = (
            "trap : INT; stty -g >{d}/before; {prog} {redir}; echo $? >{d}/status; "
            "stty -g >{d}/after; printf 'DONE\\n'; exec sleep 600"
        ).format(d=d, prog=program, redir=redirect)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def check_end(self, pane, expected_status, what):
        """Wait for the end of the run, then check status and stty."""
        failures = []
        status = wait_file(pane, self.path("status"), "the exit status").decode().strip()
        wait_file(pane, self.path("after"), "stty -g after the run")
        wait_screen(pane, lambda s: s.find_row(MARKER) is not None, "the DONE marker after the run")
        if status != str(expected_status):
            failures.append("%s: exit status %s, expected %d" % (what, status, expected_status))
        before = self.read("before").strip()
        after = self.read("after").strip()
        if not before:
            failures.append("%s: stty -g before the run is empty" % what)
        if before != after:
            failures.append("%s: terminal settings not restored:\n  before %s\n  after  %s"
                            % (what, before.decode(errors="replace"), after.decode(errors="replace")))
        return failures


# --------------------------------------------------------------------------
# Screens shared by the scenarios


def wait_class_menu(pane):
    return wait_screen(pane, rows_are([(2, WELCOME), (7, MENU_QUESTION), (13, MENU_LINES[-1])]),
                       "welcome banner and class menu")


def check_class_menu(screen, what):
    failures = []
    failures += check_row(screen, 2, [(WELCOME, LIGHT_CYAN)], what)
    failures += check_row(screen, 7, [(MENU_QUESTION, WHITE)], what)
    for i, line in enumerate(MENU_LINES):
        failures += check_row(screen, 9 + i, [(line, WHITE)], what)
    return failures


def drive_freight(pane):
    """From the class menu: f, 4 Enter, 50 (the final Enter is not sent).
    Returns the failures of the questionnaire screen."""
    failures = []
    what = "questionnaire"
    # The bytes the terminal is sent for the new screen (an erase and the question) and for
    # an echoed key (the key alone), recorded as they leave for the pane.
    recording = os.path.join(tempfile.mkdtemp(prefix="velmora-bytes-"), "bytes")
    pane.record(recording + ".screen")
    type_keys(pane, [
        ("f", row_is(7, FREIGHT_AXLES), "the axles question on row 7"),
    ])
    screen_bytes = pane.recorded(recording + ".screen")
    screen = pane.capture()
    failures += check_row(screen, 7, [(FREIGHT_AXLES, WHITE)], what)
    failures += check_only_rows(screen, {7}, what + " (after f, the window is cleared)")
    pane.record(recording + ".echo")
    type_keys(pane, [
        ("4", row_is(7, FREIGHT_AXLES + "4"), "the echoed 4 on row 7"),
    ])
    echo_bytes = pane.recorded(recording + ".echo")
    print("    bytes sent: %d for the questionnaire's new screen, %d for an echoed key"
          % (len(screen_bytes), len(echo_bytes)))
    if echo_bytes != b"4":
        failures.append("an echoed key cost %r instead of the key alone" % echo_bytes)
    if screen_bytes.count(b"\x1b[2J") != 1 or len(screen_bytes) > 150:
        failures.append("the new screen was not one erase and its text: %r" % screen_bytes)
    type_keys(pane, [
        ("Enter", row_is(8, FREIGHT_WEIGHT), "the weight question on row 8"),
        ("5", row_is(8, FREIGHT_WEIGHT + "5"), "the echoed 5 on row 8"),
        ("0", row_is(8, FREIGHT_WEIGHT + "50"), "the echoed 50 on row 8"),
    ])
    screen = pane.capture()
    failures += check_row(screen, 7, [(FREIGHT_AXLES, WHITE), ("4", BLINK_YELLOW)], what)
    failures += check_row(screen, 8, [(FREIGHT_WEIGHT, WHITE), ("50", BLINK_YELLOW)], what)
    failures += check_only_rows(screen, {7, 8}, what)
    return failures


def check_closing_banner(screen, what, marker_expected=True):
    failures = []
    failures += check_blank(screen, [1, 5], what)
    failures += check_row(screen, 2, [(THANKS, WHITE)], what)
    failures += check_row(screen, 3, [(TITLE, LIGHT_CYAN)], what)
    failures += check_row(screen, 4, [(VERSION, YELLOW)], what)
    fourth = screen.text(6)
    if not fourth.strip():
        failures.append("%s: row 6 (fourth banner line) is empty" % what)
    else:
        for col, (ch, attr) in enumerate(screen.cells(6)[: len(fourth)], start=1):
            if ch != " " and attr != LIGHT_RED:
                failures.append("%s: row 6 col %d (%r) is %s, expected light red(91/40)"
                                % (what, col, ch, attr_name(attr)))
                break
    if marker_expected:
        marker = screen.find_row(MARKER)
        if marker is None:
            failures.append("%s: the shell's DONE marker is not on the screen" % what)
        else:
            if marker <= 6:
                failures.append("%s: the DONE marker is on row %d, not below row 6" % (what, marker))
            failures += check_blank(screen, [r for r in range(7, HEIGHT + 1) if r != marker],
                                    what + " (below the banner, besides the marker)")
    return failures


def wait_closing_banner(pane):
    return wait_screen(pane, rows_are([(2, THANKS), (3, TITLE), (4, VERSION)]), "the closing banner")


# --------------------------------------------------------------------------
# Scenarios: each returns a list of failure strings


def scenario_freight(program, workdir):
    """(1) The whole freight-car run, key by key, in the terminal."""
    failures = []
    run = Run(program, workdir)
    pane = Pane("freight", workdir)
    try:
        pane.start(run.shell_line)
        screen = wait_class_menu(pane)
        failures += check_class_menu(screen, "class menu")
        failures += check_only_rows(screen, {2, 7, 9, 10, 11, 12, 13}, "class menu")

        failures += drive_freight(pane)

        pane.send("Enter")
        screen = wait_screen(pane, rows_are([(1, RESULT_LINE), (5, CONTINUE)]),
                             "after key 'Enter': the result line on row 1 and the continuation question on row 5")
        what = "result and continuation"
        failures += check_row(screen, 1, [(RESULT_LINE, BLINK_YELLOW)], what)
        failures += check_row(screen, 5, [(CONTINUE, LIGHT_GREEN)], what)
        failures += check_only_rows(screen, {1, 5}, what)

        pane.send("n")
        wait_closing_banner(pane)
        failures += run.check_end(pane, 0, "freight run")
        screen = pane.capture()
        failures += check_closing_banner(screen, "closing banner after the program ended")
    finally:
        pane.kill()
    return failures


def scenario_redirected(program, workdir):
    """(2) The same run with standard output redirected to a file."""
    failures = []
    run = Run(program, workdir, redirect=">" + shlex.quote(os.path.join(workdir, "out.txt")))
    pane = Pane("redirect", workdir)
    try:
        pane.start(run.shell_line)
        screen = wait_class_menu(pane)
        failures += check_class_menu(screen, "class menu (stdout redirected)")
        failures += drive_freight(pane)

        pane.send("Enter")
        screen = wait_screen(pane, row_is(4, CONTINUE),
                             "after key 'Enter': the continuation question on row 4 (stdout redirected)")
        what = "continuation (stdout redirected)"
        if RESULT_LINE.strip() in screen.raw:
            failures.append("%s: the result line shows on the screen" % what)
        failures += check_blank(screen, [1], what + " (row 1 must not show the result line)")
        failures += check_row(screen, 4, [(CONTINUE, LIGHT_GREEN)], what)
        failures += check_only_rows(screen, {4}, what)

        pane.send("n")
        wait_closing_banner(pane)
        failures += run.check_end(pane, 0, "redirected run")
        failures += check_closing_banner(pane.capture(), "closing banner (stdout redirected)")
        data = run.read("out.txt")
        if data != RESULT_BYTES:
            failures.append("redirected run: out.txt holds %r, expected %r" % (data, RESULT_BYTES))
    finally:
        pane.kill()
    return failures


def drive_locomotive_fault(pane):
    """From the class menu: l, 4 Enter 10 Enter 1 Enter 6e37 Enter."""
    type_keys(pane, [
        ("l", row_is(7, LOCO_AXLES), "the locomotive axles question on row 7"),
        ("4", row_is(7, LOCO_AXLES + "4"), "the echoed 4"),
        ("Enter", rows_are([(8, LOCO_AREA), (9, LOCO_AREA_HINT)]), "the frontal area question and hint"),
        ("1", row_is(9, LOCO_AREA_HINT + "1"), "the echoed 1"),
        ("0", row_is(9, LOCO_AREA_HINT + "10"), "the echoed 10"),
        ("Enter", row_is(10, LOCO_DRAG), "the drag coefficient question on row 10"),
        ("1", row_is(10, LOCO_DRAG + "1"), "the echoed 1"),
        ("Enter", row_is(11, LOCO_WEIGHT), "the weight question on row 11"),
        ("6", row_is(11, LOCO_WEIGHT + "6"), "the echoed 6"),
        ("e", row_is(11, LOCO_WEIGHT + "6e"), "the echoed 6e"),
        ("3", row_is(11, LOCO_WEIGHT + "6e3"), "the echoed 6e3"),
        ("7", row_is(11, LOCO_WEIGHT + "6e37"), "the echoed 6e37"),
    ])
    screen = pane.capture()
    what = "locomotive questionnaire"
    failures = []
    failures += check_row(screen, 7, [(LOCO_AXLES, WHITE), ("4", BLINK_YELLOW)], what)
    failures += check_row(screen, 8, [(LOCO_AREA, WHITE)], what)
    failures += check_row(screen, 9, [(LOCO_AREA_HINT, LIGHT_GREEN), ("10", BLINK_YELLOW)], what)
    failures += check_row(screen, 10, [(LOCO_DRAG, WHITE), ("1", BLINK_YELLOW)], what)
    failures += check_row(screen, 11, [(LOCO_WEIGHT, WHITE), ("6e37", BLINK_YELLOW)], what)
    failures += check_only_rows(screen, {7, 8, 9, 10, 11}, what)
    pane.send("Enter")
    return failures


def scenario_fault_terminal(program, workdir):
    """(3a) The overflow fault, standard error on the terminal."""
    failures = []
    run = Run(program, workdir)
    pane = Pane("fault-tty", workdir)
    try:
        pane.start(run.shell_line)
        wait_class_menu(pane)
        failures += drive_locomotive_fault(pane)
        failures += run.check_end(pane, 3, "fault run (stderr on the terminal)")
        screen = pane.capture()
        what = "fault stop screen"
        # The screen keeps what it showed; the messages come below it.
        failures += check_row(screen, 11, [(LOCO_WEIGHT, WHITE), ("6e37", BLINK_YELLOW)], what)
        failures += check_blank(screen, [1], what + " (no result line)")
        first = screen.find_row(FPE_LINE_1)
        marker = screen.find_row(MARKER)
        if first is None or screen.text(first + 1) != FPE_LINE_2:
            failures.append("%s: the lines %r and %r are not on the screen one under the other"
                            % (what, FPE_LINE_1, FPE_LINE_2))
        else:
            if first <= 11:
                failures.append("%s: the fault message is on row %d, not below the questionnaire" % (what, first))
            if marker is None or marker <= first + 1:
                failures.append("%s: the DONE marker (row %s) is not below the fault message" % (what, marker))
        if failures:
            failures.append("fault stop screen was:\n" + screen.dump())
    finally:
        pane.kill()
    return failures


def scenario_fault_file(program, workdir):
    """(3b) The overflow fault, standard error redirected to a file."""
    failures = []
    run = Run(program, workdir, redirect="2>" + shlex.quote(os.path.join(workdir, "err.txt")))
    pane = Pane("fault-file", workdir)
    try:
        pane.start(run.shell_line)
        wait_class_menu(pane)
        failures += drive_locomotive_fault(pane)
        failures += run.check_end(pane, 3, "fault run (stderr to a file)")
        data = run.read("err.txt")
        if data != FPE_BYTES:
            failures.append("fault run: standard error holds %r, expected %r" % (data, FPE_BYTES))
        screen = pane.capture()
        if RESULT_LINE.strip() in screen.raw:
            failures.append("fault run: a result line shows on the screen")
    finally:
        pane.kill()
    return failures


def scenario_ctrl_c(program, workdir):
    """(4) Ctrl-C at the class menu."""
    failures = []
    run = Run(program, workdir)
    pane = Pane("ctrl-c", workdir)
    try:
        pane.start(run.shell_line)
        wait_class_menu(pane)
        pane.send("C-c")
        failures += run.check_end(pane, 130, "Ctrl-C at the class menu")
    finally:
        pane.kill()
    return failures


def scenario_no_class(program, workdir):
    """(5) A key that selects no class: its echo on row 15 in blinking
    yellow, the first continuation key in light green, the question on row 18."""
    failures = []
    run = Run(program, workdir)
    pane = Pane("no-class", workdir)
    try:
        pane.start(run.shell_line)
        wait_class_menu(pane)
        type_keys(pane, [("x", row_is(15, "x"), "the echoed x on row 15")])
        screen = pane.capture()
        what = "class menu with the echoed key"
        failures += check_class_menu(screen, what)
        failures += check_row(screen, 15, [("x", BLINK_YELLOW)], what)
        failures += check_only_rows(screen, {2, 7, 9, 10, 11, 12, 13, 15}, what)
        type_keys(pane, [("q", rows_are([(15, "xq"), (18, CONTINUE)]),
                          "the first continuation key on row 15 and the question on row 18")])
        screen = pane.capture()
        what = "continuation after no class"
        failures += check_row(screen, 15, [("x", BLINK_YELLOW), ("q", LIGHT_GREEN)], what)
        failures += check_row(screen, 18, [(CONTINUE, LIGHT_GREEN)], what)
        failures += check_only_rows(screen, {2, 7, 9, 10, 11, 12, 13, 15, 18}, what)
        pane.send("n")
        wait_closing_banner(pane)
        failures += run.check_end(pane, 0, "no-class run")
        failures += check_closing_banner(pane.capture(), "closing banner after no class")
    finally:
        pane.kill()
    return failures


def shows(text):
    """The screen has text somewhere on one of its rows."""
    return lambda s: any(text in s.text(row) for row in range(1, HEIGHT + 1))


def process_state(pid):
    """The one-letter state of a process from /proc (R, S, T, ...), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def wait_state(pid, wanted, description, timeout=WAIT_SECONDS):
    deadline = time.monotonic() + timeout
    while process_state(pid) != wanted:
        if time.monotonic() >= deadline:
            raise ScenarioAbort("timed out waiting for %s: state %s" % (description, process_state(pid)))
        time.sleep(POLL_SECONDS)


def start_shell(pane):
    """An interactive bash in the pane, at its prompt."""
    pane.start("PS1='$ ' exec bash --norc --noprofile -i")
    wait_screen(pane, shows("$"), "the shell prompt")


def type_line(pane, line):
    """A command line typed at the shell, then Enter."""
    pane.tmux("send-keys", "-t", pane.target, "-l", line)
    pane.send("Enter")


def scenario_job_control(program, workdir):
    """(6) A suspend sent from outside gives the terminal back; bg leaves it to the shell (the
    program stops on the terminal); fg takes it back and repaints; the run then ends normally."""
    failures = []
    d = shlex.quote(workdir)
    pane = Pane("jobs", workdir)
    try:
        start_shell(pane)
        type_line(pane, "stty -g >%s/before; sh -c 'echo $$ >%s/pid; exec %s'" % (d, d, program))
        wait_class_menu(pane)
        pid = int(wait_file(pane, os.path.join(workdir, "pid"), "the program's pid").strip())
        os.kill(pid, signal.SIGTSTP)
        wait_state(pid, "T", "the suspended program")
        wait_screen(pane, shows("Stopped"), "the shell's Stopped line")
        type_line(pane, "bg; stty -g >%s/background" % d)
        wait_file(pane, os.path.join(workdir, "background"), "stty -g with the program in the background")
        wait_state(pid, "T", "the background program stopped by its terminal")
        before = open(os.path.join(workdir, "before"), "rb").read()
        if open(os.path.join(workdir, "background"), "rb").read() != before:
            failures.append("the program in the background changed the shell's terminal settings")
        type_line(pane, "fg")
        screen = wait_class_menu(pane)
        failures += check_class_menu(screen, "class menu repainted after fg")
        type_keys(pane, [("z", row_is(15, "z"), "the key echoed"),
                         ("k", shows("Do you wish to calculate"), "the continuation question"),
                         ("n", shows("Thank you for using"), "the closing banner")])
        wait_state(pid, None, "the end of the program")
        type_line(pane, "stty -g >%s/after" % d)
        if wait_file(pane, os.path.join(workdir, "after"), "stty -g after the run") != before:
            failures.append("terminal settings not restored after suspend, bg and fg")
    finally:
        pane.kill()
    return failures


def scenario_pipeline(program, workdir):
    """(7) Two instances in one pipeline on one terminal: whatever the order they end in, the
    terminal is left as the shell had it (the second must not take the first one's raw mode
    for the terminal's own)."""
    failures = []
    d = shlex.quote(workdir)
    pane = Pane("pipeline", workdir)
    try:
        start_shell(pane)
        for attempt in range(3):
            done = os.path.join(workdir, "after%d" % attempt)
            type_line(pane, "stty -g >%s/before; %s | %s >%s/o2; stty -g >%s" % (d, program, program, d, shlex.quote(done)))
            wait_screen(pane, shows("What type of rail unit"), "a class menu")
            time.sleep(0.3)
            # The first instance reads the terminal; the second takes the first one's line as
            # its keys and ends on them.
            for key in "f4\r50\rn":
                pane.tmux("send-keys", "-t", pane.target, "-l", key) if key != "\r" else pane.send("Enter")
                time.sleep(0.05)
            after = wait_file(pane, done, "stty -g after the pipeline")
            before = open(os.path.join(workdir, "before"), "rb").read()
            if after != before:
                failures.append("attempt %d: the terminal was left changed:\n  before %s  after  %s"
                                % (attempt + 1, before.decode().strip(), after.decode().strip()))
            type_line(pane, "clear")
            time.sleep(0.2)
    finally:
        pane.kill()
    return failures


def scenario_setsid(program, workdir):
    """(8) Keys from a terminal that is not the controlling one (setsid -w typed at a shell):
    the dialogue is shown on that terminal, and Ctrl-C ends the program there, with its lines
    written and the terminal restored."""
    failures = []
    d = shlex.quote(workdir)
    pane = Pane("setsid", workdir)
    try:
        start_shell(pane)
        type_line(pane, "stty -g >%s/before; setsid -w %s >%s/out; echo status $? >%s/status; stty -g >%s/after"
                  % (d, program, d, d, d))
        wait_class_menu(pane)
        drive_keys = [("f", row_is(7, FREIGHT_AXLES), "the axles question"),
                      ("4", row_is(7, FREIGHT_AXLES + "4"), "the echoed 4"),
                      ("Enter", row_is(8, FREIGHT_WEIGHT), "the weight question"),
                      ("5", row_is(8, FREIGHT_WEIGHT + "5"), "the echoed 5"),
                      ("0", row_is(8, FREIGHT_WEIGHT + "50"), "the echoed 50"),
                      ("Enter", shows(CONTINUE.strip()), "the continuation question"),
                      ("y", shows(MENU_QUESTION.strip()), "the next class menu")]
        type_keys(pane, drive_keys)
        pane.send("C-c")
        status = wait_file(pane, os.path.join(workdir, "status"), "the exit status").decode().strip()
        if status != "status 130":
            failures.append("setsid run: %s, expected status 130" % status)
        after = wait_file(pane, os.path.join(workdir, "after"), "stty -g after the run")
        if after != open(os.path.join(workdir, "before"), "rb").read():
            failures.append("setsid run: terminal settings not restored")
        out = open(os.path.join(workdir, "out"), "rb").read()
        if out != (RESULT_LINE + "\r\n").encode():
            failures.append("setsid run: standard output holds %r" % out)
    finally:
        pane.kill()
    return failures


SCENARIOS = [
    ("1 freight-car run in the terminal", scenario_freight),
    ("2 freight-car run, standard output to a file", scenario_redirected),
    ("3a overflow fault, standard error on the terminal", scenario_fault_terminal),
    ("3b overflow fault, standard error to a file", scenario_fault_file),
    ("4 Ctrl-C at the class menu", scenario_ctrl_c),
    ("5 key selecting no class", scenario_no_class),
    ("6 suspend from outside, bg, fg", scenario_job_control),
    ("7 two instances in one pipeline", scenario_pipeline),
    ("8 keys from a terminal that is not the controlling one", scenario_setsid),
]


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: %s PATH/TO/velmora-friction [LAUNCHER]" % argv[0])
        return 1
    program = os.path.abspath(argv[1])
    launcher = argv[2].split() if len(argv) == 3 else []
    if shutil.which("tmux") is None:
        print("SKIP: tmux not found on PATH; the real-terminal test cannot run")
        return SKIP
    if not (os.path.isfile(program) and os.access(program, os.X_OK)):
        print("FAIL: program %s not found or not executable" % program)
        return 1

    # The command line the scenarios run, already quoted for sh.
    command = " ".join(shlex.quote(word) for word in launcher + [program])

    return run_scenarios(SCENARIOS, command)


def run_scenarios(scenarios, command):
    """Runs each (name, scenario) on the command line, each in a directory of its own, prints
    what each found, and gives the exit status: 0 when nothing failed, 1 otherwise."""
    started = time.monotonic()
    all_failures = []
    for name, scenario in scenarios:
        t0 = time.monotonic()
        with tempfile.TemporaryDirectory(prefix="velmora-tt-") as workdir:
            try:
                failures = scenario(command, workdir)
            except ScenarioAbort as abort:
                failures = ["aborted: %s" % abort]
            except subprocess.TimeoutExpired as exc:
                failures = ["aborted: tmux did not answer: %s" % exc]
        verdict = "ok" if not failures else "FAILED"
        print("[%s] scenario %s (%.1f s)" % (verdict, name, time.monotonic() - t0))
        for failure in failures:
            print("    " + failure.replace("\n", "\n    "))
        all_failures += ["%s: %s" % (name, f) for f in failures]

    print("%d scenario(s), %d failure(s), %.1f s"
          % (len(scenarios), len(all_failures), time.monotonic() - started))
    if all_failures:
        print("FAIL")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
