#!/usr/bin/python3
"""The page's first screen, which the site's build writes into index.html (cmake/web_site.py,
from what cmake/first_screen.mjs saw the module draw), in Debian's headless chromium driven by
selenium, the site served from 127.0.0.1 by a server that holds the module's wasm back until
the test lets it go:

- Before the module: the screen shows the rows the server sent, 25 of them, as they are once
  the page's scripts have run (velmora-screen.js takes them over, nothing blanks them), in the
  screen's own font (loaded), the cursor at its cell.
- Once the module has drawn its first screen and waits for its first key: every row's markup is
  what was sent, and was so at every change of the page in between (the module's own drawing
  of the same screen changes nothing), the cursor where it was. A first screen that is not the
  module's (stale, or drawn wrong) fails here.
- Keys typed on the first screen before the module has come (text, and Enter as a key of its
  own) reach the dialogue in the order they were typed: the bytes it reads are those keys, and
  its result line is the one the program under node (PROGRAM, velmora-friction.js beside
  WEB_DIR by default) writes for them.

Screenshots of the page before the module and after its first screen are written where
SCREENSHOT says, with "-before" and "-after" before its extension.

Usage: first_screen_test.py WEB_DIR SCREENSHOT [PROGRAM]

Exits 77 (skipped) when chromium, chromedriver or selenium is missing.
"""

import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from web_browser import SKIP, Failure, QuietHandler, check, chromium, missing, wait_for

ROWS = 25
# The keys typed before the module has come: the class menu's freight car, 4 axles and 50 t,
# as a keyboard types them ("\n" is the Enter key), and the bytes the dialogue reads for them.
TYPED = ["F", "4", "\n", "5", "0", "\n"]
TYPED_BYTES = [ord("F"), ord("4"), 13, ord("5"), ord("0"), 13]

# Before the page's scripts: the module's instances counted and the keys each reads; and at
# each change of the page's screen, its rows' markup kept when it differs from the last kept
# (whole screens only: the parser adds rows one by one).
INSTRUMENT_SCRIPT = """
window.velmoraTest = {created: 0, reads: 0, keys: [], screens: []};
window.velmoraObserveInstance = (options, make) => {
  window.velmoraTest.created += 1;
  const next = options.velmoraPage.nextKey;
  options.velmoraPage.nextKey = () => {
    window.velmoraTest.reads += 1;
    return next().then((key) => { window.velmoraTest.keys.push(key); return key; });
  };
  return make(options);
};
const keep = () => {
  const rows = document.querySelectorAll('#screen-grid > .row');
  if (rows.length !== 25) {
    return;
  }
  const markup = Array.from(rows, (row) => row.outerHTML).join('');
  const screens = window.velmoraTest.screens;
  if (screens.length === 0 || screens[screens.length - 1] !== markup) {
    screens.push(markup);
  }
};
new MutationObserver(keep).observe(document, {childList: true, subtree: true, characterData: true,
                                                attributes: true});
"""

# The screen now: its rows' markup, the cursor's box and cell, the font's state, whether the
# keys' element has the focus. Taken after two frames, so that a pending draw has been done.
SCREEN_SCRIPT = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => {
  const grid = document.getElementById('screen-grid');
  const cursor = grid.querySelector(':scope > .cursor');
  const gridBox = grid.getBoundingClientRect();
  const box = cursor ? cursor.getBoundingClientRect() : null;
  const em = parseFloat(getComputedStyle(grid).fontSize);
  const faces = Array.from(document.fonts).filter((face) => face.family.replace(/["']/g, '') === 'Velmora PC');
  done({
    rows: Array.from(grid.querySelectorAll(':scope > .row'), (row) => row.outerHTML),
    cursors: grid.querySelectorAll('.cursor').length,
    cursor: box && {column: Math.round((box.left - gridBox.left) / em / (9 / 16)),
                    row: Math.round((box.top - gridBox.top) / em - 14 / 16),
                    colour: getComputedStyle(cursor).backgroundColor},
    rowFont: getComputedStyle(grid.querySelector('.row') || grid).fontFamily,
    fontLoaded: faces.length > 0 && faces.every((face) => face.status === 'loaded'),
    focused: document.activeElement && document.activeElement.id === 'screen-keys',
  });
}));
"""


class HeldServer:
    """The site on 127.0.0.1, each .wasm answered only once `release` is set."""

    def __init__(self, root):
        self.release = threading.Event()
        self.wasm_asked = threading.Event()
        held = self

        class Handler(QuietHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def do_GET(self):
                if self.path.split("?")[0].endswith(".wasm"):
                    held.wasm_asked.set()
                    held.release.wait(120)
                super().do_GET()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def browser(profile):
    return chromium(profile, logs={"browser": "ALL"}, script=INSTRUMENT_SCRIPT)


def sent_screen(web_dir):
    """The rows and the cursor's cell of the first screen in the site's index.html."""
    with open(os.path.join(web_dir, "index.html"), encoding="utf-8") as source:
        page = source.read()
    grid = re.search(r'<div id="screen-grid"[^>]*>(.*?)<div class="cursor"[^>]*data-column="(\d+)" data-row="(\d+)"',
                     page, re.S)
    check(grid, "the site's index.html has no first screen in #screen-grid")
    rows = re.findall(r'<div class="row">.*?</div>', grid.group(1), re.S)
    check(len(rows) == ROWS, "the site's first screen has %d rows, not %d" % (len(rows), ROWS))
    return rows, (int(grid.group(2)), int(grid.group(3)))


def row_texts(rows):
    return [re.sub(r"<[^>]*>", "", row).rstrip() for row in rows]


def screen(driver):
    return driver.execute_async_script(SCREEN_SCRIPT)


def page_ready(driver):
    """The page's scripts have run: the dialogue's run has asked for its instance."""
    return driver.execute_script("return window.velmoraTest.created") >= 1


def check_first_screen(driver, server, rows, cursor, screenshot):
    stem, extension = os.path.splitext(screenshot)
    driver.get(server.origin + "/")
    wait_for("the page's scripts", lambda: page_ready(driver))
    check(server.wasm_asked.wait(20), "the page never asked for the module's wasm")
    driver.execute_async_script("document.fonts.ready.then(arguments[arguments.length - 1])")
    before = screen(driver)
    check(driver.execute_script("return window.velmoraTest.reads") == 0, "the dialogue read a key without its module")
    check(before["rows"] == rows, "the screen before the module is not the first screen sent: %r"
          % row_texts(before["rows"]))
    check("Velmora PC" in before["rowFont"] and before["fontLoaded"],
          "the first screen is not in the screen's font, loaded: %r" % before)
    check(before["cursors"] == 1 and before["cursor"] is not None and
          (before["cursor"]["column"], before["cursor"]["row"]) == cursor,
          "the cursor before the module is at %r, not at %r" % (before["cursor"], cursor))
    driver.save_screenshot(stem + "-before" + extension)
    print("screenshot: " + stem + "-before" + extension)

    server.release.set()
    wait_for("the dialogue's first wait for a key", lambda: driver.execute_script("return window.velmoraTest.reads") >= 1)
    after = screen(driver)
    if after["rows"] != rows:
        for row, (sent, drawn) in enumerate(zip(rows, after["rows"])):
            if sent != drawn:
                print("row %d sent:  %s\nrow %d drawn: %s" % (row + 1, sent, row + 1, drawn))
        raise Failure("the module's first screen is not the one the page was sent (the site's first screen is "
                      "stale or drawn wrong)")
    check(after["cursors"] == 1 and after["cursor"] == before["cursor"],
          "the module's cursor is %r, the first screen's %r" % (after["cursor"], before["cursor"]))
    screens = driver.execute_script("return window.velmoraTest.screens")
    check(screens == ["".join(rows)], "the screen changed on its way to the module's first screen: %d states, %r"
          % (len(screens), [row_texts(re.findall(r'<div class="row">.*?</div>', state))[1] for state in screens]))
    driver.save_screenshot(stem + "-after" + extension)
    print("screenshot: " + stem + "-after" + extension)


def check_typed_before(driver, server, program):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    driver.get(server.origin + "/")
    wait_for("the page's scripts", lambda: page_ready(driver))
    check(server.wasm_asked.wait(20), "the page never asked for the module's wasm")
    wait_for("the screen's focus", lambda: screen(driver)["focused"])
    for key in TYPED:
        ActionChains(driver).send_keys(Keys.ENTER if key == "\n" else key).perform()
        time.sleep(0.05)
    check(driver.execute_script("return window.velmoraTest.reads") == 0, "the dialogue read keys without its module")
    server.release.set()
    wait_for("the keys typed before the module read",
             lambda: len(driver.execute_script("return window.velmoraTest.keys")) >= len(TYPED_BYTES))
    keys = driver.execute_script("return window.velmoraTest.keys")
    check(keys == TYPED_BYTES, "the dialogue read %r for the keys typed before its module, not %r" % (keys, TYPED_BYTES))
    expected = subprocess.run(["node", program], input=bytes(TYPED_BYTES) + b"N", capture_output=True,
                              timeout=60).stdout.decode("utf-8").rstrip("\r\n")
    check(expected.strip(), "the program under node wrote no result line for %r" % TYPED_BYTES)
    lines = wait_for("the result line", lambda: driver.execute_script(
        "return Array.from(document.querySelectorAll('#result-lines .result-line'), (line) => line.textContent)"))
    check(lines == [expected], "the result lines are %r, not the program's %r" % (lines, [expected]))


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    web_dir, screenshot = argv[1], argv[2]
    program = argv[3] if len(argv) > 3 else os.path.join(os.path.dirname(os.path.abspath(web_dir)),
                                                         "velmora-friction.js")
    why = missing()
    if why is not None:
        print(why)
        return SKIP
    if shutil.which("node") is None or not os.path.exists(program):
        print("FAILED: the program under node (%s) is wanted for the keys' result line" % program)
        return 1

    rows, cursor = sent_screen(web_dir)
    work = tempfile.mkdtemp(prefix="velmora-first-screen-")
    try:
        # Each case in a browser of its own: a new profile has no service worker that would
        # answer for the held server.
        for case in ("screen", "keys"):
            server = HeldServer(web_dir)
            driver = browser(os.path.join(work, "profile-" + case))
            try:
                if case == "screen":
                    check_first_screen(driver, server, rows, cursor, screenshot)
                else:
                    check_typed_before(driver, server, program)
                severe = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
                check(not severe, "errors in the browser's console: %r" % severe)
            finally:
                driver.quit()
                server.close()
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the first screen is the module's, and keys typed on it before the module reach the dialogue in order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
