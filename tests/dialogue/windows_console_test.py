#!/usr/bin/env python3
"""End-to-end test of velmora-friction.exe in a real Windows console: wine's console, which
shows the console's screen buffer on the terminal it runs in, inside tmux (80 x 25).

Usage: windows_console_test.py PATH/TO/velmora-friction.exe WINE-RUNNER

The program writes its cells to the console's screen buffer and reads key events from the
console's input; wine's console turns the cells into the pane's characters and colours and the
keys tmux types into key events with their scan codes. One whole freight-car run is typed key by
key; the rows and colours of each screen are checked, and the closing banner after the end,
with the terminal's settings as they were.

Blinking has no console attribute, and wine's console takes no terminal sequences of the
program's: the typed keys show in yellow without blinking.

Exit status: 0 all checks passed, 1 a check failed, 77 skipped (no tmux or no wine).
Python standard library only; the screens are parsed as the Linux real-terminal test does.
"""

import os
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_test as tt  # noqa: E402

# The PC colours as wine's console shows them: the foreground's SGR code; the background is black
# (shown as the terminal's own background or as 40); no blinking.
WHITE = 97
LIGHT_GREEN = 92
LIGHT_CYAN = 96
LIGHT_RED = 91
YELLOW = 93
TYPED = YELLOW  # 142, blinking yellow: the colour without the blinking


def check_row(screen, row, segments, what):
    """Row `row` reads the segments, each non-blank cell in its foreground, on black."""
    failures = []
    expected = "".join(text for text, _ in segments).rstrip(" ")
    actual = screen.text(row)
    if actual != expected:
        return ["%s: row %d reads %r, expected %r" % (what, row, actual, expected)]
    cells = screen.cells(row)
    col = 0
    for text, fg in segments:
        for ch in text:
            if col >= len(expected):
                break
            got_fg, got_bg, blink = cells[col][1]
            if got_bg not in (None, 40) or (ch != " " and (got_fg != fg or blink)):
                failures.append("%s: row %d col %d (%r of %r) is %s, expected fg %d on black"
                                % (what, row, col + 1, ch, text, tt.attr_name(cells[col][1]), fg))
                return failures
            col += 1
    return failures


def scenario_freight(command, workdir):
    """The whole freight-car run, key by key, in the console."""
    failures = []
    run = tt.Run(command, workdir)
    pane = tt.Pane("windows", workdir)
    try:
        pane.start(run.shell_line)
        screen = tt.wait_screen(pane, tt.rows_are([(2, tt.WELCOME), (7, tt.MENU_QUESTION), (13, tt.MENU_LINES[-1])]),
                                "welcome banner and class menu", timeout=30)
        what = "class menu"
        failures += check_row(screen, 2, [(tt.WELCOME, LIGHT_CYAN)], what)
        failures += check_row(screen, 7, [(tt.MENU_QUESTION, WHITE)], what)
        for i, line in enumerate(tt.MENU_LINES):
            failures += check_row(screen, 9 + i, [(line, WHITE)], what)
        failures += tt.check_only_rows(screen, {2, 7, 9, 10, 11, 12, 13}, what)

        tt.type_keys(pane, [("f", tt.row_is(7, tt.FREIGHT_AXLES), "the axles question on row 7")])
        screen = pane.capture()
        what = "questionnaire"
        failures += check_row(screen, 7, [(tt.FREIGHT_AXLES, WHITE)], what)
        failures += tt.check_only_rows(screen, {7}, what + " (after f, the window is cleared)")
        tt.type_keys(pane, [
            ("4", tt.row_is(7, tt.FREIGHT_AXLES + "4"), "the echoed 4 on row 7"),
            ("Enter", tt.row_is(8, tt.FREIGHT_WEIGHT), "the weight question on row 8"),
            ("5", tt.row_is(8, tt.FREIGHT_WEIGHT + "5"), "the echoed 5 on row 8"),
            ("0", tt.row_is(8, tt.FREIGHT_WEIGHT + "50"), "the echoed 50 on row 8"),
        ])
        screen = pane.capture()
        failures += check_row(screen, 7, [(tt.FREIGHT_AXLES, WHITE), ("4", TYPED)], what)
        failures += check_row(screen, 8, [(tt.FREIGHT_WEIGHT, WHITE), ("50", TYPED)], what)
        failures += tt.check_only_rows(screen, {7, 8}, what)

        pane.send("Enter")
        screen = tt.wait_screen(pane, tt.rows_are([(1, tt.RESULT_LINE), (5, tt.CONTINUE)]),
                                "the result line on row 1 and the continuation question on row 5")
        what = "result and continuation"
        failures += check_row(screen, 1, [(tt.RESULT_LINE, TYPED)], what)
        failures += check_row(screen, 5, [(tt.CONTINUE, LIGHT_GREEN)], what)
        failures += tt.check_only_rows(screen, {1, 5}, what)

        pane.send("n")
        tt.wait_closing_banner(pane)
        failures += run.check_end(pane, 0, "freight run")
        screen = pane.capture()
        what = "closing banner after the program ended"
        failures += check_row(screen, 2, [(tt.THANKS, WHITE)], what)
        failures += check_row(screen, 3, [(tt.TITLE, LIGHT_CYAN)], what)
        failures += check_row(screen, 4, [(tt.VERSION, YELLOW)], what)
        failures += check_row(screen, 6, [(screen.text(6), LIGHT_RED)], what)
        if not screen.text(6).strip():
            failures.append("%s: row 6 (the fourth banner line) is empty" % what)
        marker = screen.find_row(tt.MARKER)
        if marker is None or marker <= 6:
            failures.append("%s: the shell's DONE marker is not below the banner (row %s)" % (what, marker))
    finally:
        pane.kill()
    return failures


def scenario_cursor_key(command, workdir):
    """Up at the class menu: a key without a character, 0 and its scan code 72, as on the PC.
    The 0 selects no class (echoed as its blank glyph); the continuation's first read takes the
    72, an H in light green."""
    failures = []
    run = tt.Run(command, workdir)
    pane = tt.Pane("windows-up", workdir)
    try:
        pane.start(run.shell_line)
        tt.wait_screen(pane, tt.rows_are([(7, tt.MENU_QUESTION), (13, tt.MENU_LINES[-1])]), "the class menu",
                       timeout=30)
        pane.send("Up")
        screen = tt.wait_screen(pane, tt.row_is(18, tt.CONTINUE), "the continuation question on row 18")
        what = "after Up at the class menu"
        failures += check_row(screen, 15, [(" ", TYPED), ("H", LIGHT_GREEN)], what)
        failures += check_row(screen, 18, [(tt.CONTINUE, LIGHT_GREEN)], what)
        pane.send("n")
        tt.wait_closing_banner(pane)
        failures += run.check_end(pane, 0, "run with a cursor key")
    finally:
        pane.kill()
    return failures


def scenario_ctrl_c(command, workdir):
    """Ctrl-C at the next class menu: the console's interrupt ends the program with status 130,
    the line already computed written out and the terminal's settings as they were."""
    failures = []
    out = os.path.join(workdir, "out.txt")
    run = tt.Run(command, workdir, redirect=">" + shlex.quote(out))
    pane = tt.Pane("windows-ctrl-c", workdir)
    try:
        pane.start(run.shell_line)
        tt.wait_screen(pane, tt.row_is(7, tt.MENU_QUESTION), "the class menu", timeout=30)
        tt.type_keys(pane, [("f", tt.row_is(7, tt.FREIGHT_AXLES), "the axles question"),
                            ("4", tt.row_is(7, tt.FREIGHT_AXLES + "4"), "the echoed 4"),
                            ("Enter", tt.row_is(8, tt.FREIGHT_WEIGHT), "the weight question"),
                            ("5", tt.row_is(8, tt.FREIGHT_WEIGHT + "5"), "the echoed 5"),
                            ("0", tt.row_is(8, tt.FREIGHT_WEIGHT + "50"), "the echoed 50"),
                            ("Enter", tt.shows(tt.CONTINUE.strip()), "the continuation question"),
                            ("y", tt.row_is(7, tt.MENU_QUESTION), "the next class menu")])
        pane.send("C-c")
        failures += run.check_end(pane, 130, "Ctrl-C at the class menu")
        with open(out, "rb") as lines:
            written = lines.read()
        if written != (tt.RESULT_LINE + "\r\n").encode():
            failures.append("Ctrl-C: standard output holds %r" % written)
    finally:
        pane.kill()
    return failures


SCENARIOS = [
    ("freight-car run in wine's console", scenario_freight),
    ("a cursor key at the class menu", scenario_cursor_key),
    ("Ctrl-C at the class menu", scenario_ctrl_c),
]


def main(argv):
    if len(argv) < 3:
        print("usage: %s PATH/TO/velmora-friction.exe WINE-RUNNER" % argv[0])
        return 1
    program = os.path.abspath(argv[1])
    runner = argv[2:]
    if shutil.which("tmux") is None or not os.path.exists("/usr/lib/wine/wine64"):
        print("SKIP: tmux or wine not found; the real-console test cannot run")
        return tt.SKIP
    command = " ".join(shlex.quote(word) for word in runner + [program])
    # wine's prefix and server are made ready first, so the pane's run does not wait for them.
    subprocess.run(runner + ["cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    return tt.run_scenarios(SCENARIOS, command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
