#!/usr/bin/python3
"""The web page in a real browser: Debian's chromium, headless, driven by selenium through
Debian's chromedriver. The page is served from 127.0.0.1; the dialogue is typed key by key
(F 4 Enter 50 Enter, then N), pasted, typed as a phone's keyboard types, and left by its way
out; the blinking and the cursor are sampled over time; the fleet panel is given files (good,
bad, large, wide, in other dialects) and the results file it offers is downloaded and checked,
and what it says of how each file was read is the program's own --explain, as node runs the
program of the same build (PROGRAM, by default velmora-friction.js beside WEB_DIR, where the
wasm build puts it); the wide fleet's download is what the native build writes
(VELMORA_NATIVE_PROGRAM, by default build/default/velmora-friction beside the wasm build's
folder; node's program where there is none). Every request the page makes must be for the
page's own files on that server. Screenshots of the page at 1280 and 390 pixels wide are written
where the second argument says (the second one with "-390" before its extension), of the fleet
panel with how its file was read open (with "-fleet" and "-fleet-390") and of the wide fleet's
table ("-wide" and "-wide-390").

Usage: page_test.py WEB_DIR SCREENSHOT [PROGRAM]

Exits 77 (skipped) when chromium, chromedriver or selenium is missing.
"""

import csv
import hashlib
import io
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from web_browser import SKIP, Failure, check, chromium, missing, serve, wait_for

FREIGHT_LINE = " 695N/m/s          0            1mph          3.07N/m/s     1.8"
PASSENGER_LINE = " 836N/m/s          0            1mph          2.80N/m/s     1.8"
HIGH_SPEED_PASSENGER_LINE = " 510N/m/s          0            1mph          1.33N/m/s     1.86"
QUESTION = "Do you wish to calculate parameters for another car(Y or N)?"
AXLES_QUESTION = "How many axles does this freight car have?"
BANNER = [
    "Thank you for using",
    "The Velmora Friction Calculator",
    "Version 1.0      July 26, 2001",
    "Good luck with your railway simulation!",
]
# Blinking yellow (attribute 142) in the PC palette, as the browser computes it.
YELLOW = "rgb(255, 255, 85)"
HIDDEN = "rgba(0, 0, 0, 0)"
# Two vehicles with their lines and one the batch rejects (line 4), which gets a message that
# names the file as the user named it.
FLEET_NAME = "my fleet.csv"
FLEET_CSV = "class,axles,weight\r\nF,4,50\r\np,4,50\r\nx,4,50\r\n"
FLEET_MESSAGE = 'my fleet.csv:4: class: unknown class "x"'
FLEET_STATUS = "my fleet.csv: 3 vehicles (status 2: a row is malformed)."
FLEET_DOWNLOAD = "my fleet-friction.csv"
# The results: the fleet's own columns, then the friction values, the line, status and message;
# the rejected row keeps its place.
FLEET_HEADER = ["class", "axles", "weight", "friction_a", "friction_0", "friction_mph", "friction_t",
                "friction_exponent", "friction_line", "status", "message"]
FLEET_ROWS = [["F", "4", "50", "695", "0", "1", "3.07", "1.8", FREIGHT_LINE, "ok", ""],
              ["p", "4", "50", "836", "0", "1", "2.80", "1.8", PASSENGER_LINE, "ok", ""]]

# The PC's rates at 60 frames a second: blinking text 16 frames shown and 16 hidden, the cursor
# 8 and 8; a timer of the page may fire a little late, so each is held to a tenth.
BLINK_HALF_PERIOD_MS = 16 * 1000 / 60
CURSOR_HALF_PERIOD_MS = 8 * 1000 / 60
# The page answers within this while the dialogue reads a long paste or a fleet runs.
LONGEST_PAUSE_MS = 250

# Installed before the page's own scripts: counts the module's instances and how many of them
# have been freed, logs every key byte that a dialogue reads, and keeps each blob the page makes
# a URL of (the page's own policy lets no script fetch one back).
INSTRUMENT_SCRIPT = """
window.velmoraTest = {created: 0, freed: 0, keys: [], reads: 0, blobs: {}};
const madeUrl = URL.createObjectURL;
URL.createObjectURL = (blob) => {
  const url = madeUrl.call(URL, blob);
  window.velmoraTest.blobs[url] = blob;
  return url;
};
const freed = new FinalizationRegistry(() => { window.velmoraTest.freed += 1; });
window.velmoraObserveInstance = (options, make) => {
  window.velmoraTest.created += 1;
  if (options && options.velmoraPage) {
    const next = options.velmoraPage.nextKey;
    options.velmoraPage.nextKey = () => {
      window.velmoraTest.reads += 1;
      return next().then((key) => { window.velmoraTest.keys.push(key); return key; });
    };
  }
  return make(options).then((module) => { freed.register(module, 0); return module; });
};
"""


def browser(profile, downloads):
    # gc() for the check that instances are freed; downloads go to their folder unasked.
    driver = chromium(profile, arguments=("--js-flags=--expose-gc",),
                      prefs={"download.default_directory": downloads, "download.prompt_for_download": False},
                      logs={"performance": "ALL", "browser": "ALL"}, script=INSTRUMENT_SCRIPT)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


ROW_SCRIPT = """
const row = document.querySelectorAll('#screen .row')[arguments[0]];
return Array.from(row.children).map((span) => {
  const style = getComputedStyle(span);
  return {text: span.textContent, classes: span.className, colour: style.color};
});
"""


# The colour of every blinking text on the screen, taken at one moment.
BLINK_COLOURS_SCRIPT = """
return Array.from(document.querySelectorAll('#screen .row .blink'))
  .filter((span) => span.textContent.trim() !== '')
  .map((span) => getComputedStyle(span).color);
"""


def row_spans(driver, row):
    return driver.execute_script(ROW_SCRIPT, row - 1)


def row_text(driver, row):
    return "".join(span["text"] for span in row_spans(driver, row)).rstrip()


def screen_text(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#screen .row')).map((row) => row.textContent.trimEnd())")


def on_screen(driver, text):
    return any(text in line for line in screen_text(driver))


def text_of(driver, element_id):
    return driver.execute_script("return document.getElementById(arguments[0]).textContent", element_id)


def focus_screen(driver):
    driver.execute_script("document.getElementById('screen-keys').focus()")


def type_keys(driver, *keys):
    """Each key (a character, a selenium key or a tuple of a chord) typed on the screen."""
    from selenium.webdriver.common.action_chains import ActionChains

    focus_screen(driver)
    for key in keys:
        actions = ActionChains(driver)
        if isinstance(key, tuple):
            for modifier in key[:-1]:
                actions.key_down(modifier)
            actions.send_keys(key[-1])
            for modifier in reversed(key[:-1]):
                actions.key_up(modifier)
        else:
            actions.send_keys(key)
        actions.perform()
        time.sleep(0.05)


def instances(driver):
    return driver.execute_script("return [window.velmoraTest.created, window.velmoraTest.freed]")


def end_run(driver):
    """Ends the dialogue now running, if one is: N answers the question whether to go on, and a
    class menu's N leads to it."""
    for _ in range(4):
        if ended(driver):
            return
        type_keys(driver, "n")
        time.sleep(0.1)
    wait_for("the end of the run", lambda: ended(driver), limit=3.0)


def restart(driver):
    from selenium.webdriver.common.by import By

    button = driver.find_element(By.ID, "restart")
    wait_for("the offer to start again", button.is_displayed)
    button.click()
    wait_for("the class menu", lambda: on_screen(driver, "F = freight car"))


def ended(driver):
    return driver.execute_script("return !document.getElementById('restart').hidden")


# The cursor's cell (0-based column and row) from its place in ems, and its colour beside the
# colour of the character under it.
CURSOR_SCRIPT = """
const cursor = document.querySelector('#screen .cursor');
const em = parseFloat(getComputedStyle(cursor).fontSize);
const column = Math.round(parseFloat(cursor.style.left) / (9 / 16));
const row = Math.round(parseFloat(cursor.style.top) - 14 / 16);
let cellColour = null;
let at = 0;
for (const span of document.querySelectorAll('#screen .row')[row].children) {
  if (column < at + span.textContent.length) {
    const probe = document.createElement('span');
    probe.className = span.className.replace(/ ?blink/, '');
    document.body.appendChild(probe);
    cellColour = getComputedStyle(probe).color;
    probe.remove();
    break;
  }
  at += span.textContent.length;
}
return {column, row, colour: getComputedStyle(cursor).backgroundColor, cellColour};
"""


def check_dialogue(driver):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    wait_for("the welcome banner", lambda: "Welcome to the Velmora Friction Calculator" in row_text(driver, 2))
    wait_for("the class menu", lambda: on_screen(driver, "F = freight car"))
    rows = driver.find_elements(By.CSS_SELECTOR, "#screen .row")
    check(len(rows) == 25, "the screen has %d rows, not 25" % len(rows))
    # The live region has the class menu, a question of its own, as text.
    wait_for("the class menu in the live region", lambda: "F = freight car" in text_of(driver, "announcer"))
    check(driver.find_element(By.ID, "announcer").get_attribute("aria-live") == "polite",
          "the live region is not polite")

    type_keys(driver, "F")
    wait_for("the axles question in the live region", lambda: text_of(driver, "announcer") == AXLES_QUESTION)
    type_keys(driver, "4", Keys.ENTER, "5", "0", Keys.ENTER)
    wait_for("the freight line on row 1", lambda: row_text(driver, 1) == FREIGHT_LINE)
    spans = [span for span in row_spans(driver, 1) if span["text"].strip()]
    check(spans, "row 1 has no text")
    for span in spans:
        check("blink" in span["classes"].split(), "the freight line is no blinking text: %r" % span)
    # Blinking, the text comes and goes: yellow while it is shown.
    for colour in (YELLOW, HIDDEN):
        wait_for("the freight line in %s" % colour,
                 lambda: all(span["colour"] == colour for span in row_spans(driver, 1) if span["text"].strip()),
                 limit=3.0)
    wait_for("the continuation question on row 5", lambda: row_text(driver, 5) == " " + QUESTION)
    wait_for("the line and the question in the live region",
             lambda: text_of(driver, "announcer").split("\n") == [" ".join(FREIGHT_LINE.split()), QUESTION])

    lines = [driver.execute_script("return arguments[0].textContent", code)
             for code in driver.find_elements(By.CSS_SELECTOR, "#result-lines li .result-line")]
    check(lines == [FREIGHT_LINE], "the list of result lines is %r" % lines)
    # The copy button says which line it copies.
    label = driver.find_element(By.CSS_SELECTOR, "#result-lines li button").get_attribute("aria-label")
    check(label == "Copy result line 1: " + " ".join(FREIGHT_LINE.split()), "the copy button is labelled %r" % label)

    type_keys(driver, "N")
    wait_for("the closing banner", lambda: all(on_screen(driver, part) for part in BANNER))
    wait_for("the offer to start again", lambda: ended(driver))
    check(text_of(driver, "status") == "", "a status after a normal end: %r" % text_of(driver, "status"))
    spoken = text_of(driver, "announcer").split("\n")
    check(all(" ".join(part.split()) in spoken for part in BANNER) and
          spoken[-1] == "The calculator has ended: the Start again button runs it anew.",
          "the live region at the end says %r" % spoken)
    # The cursor goes where the terminal's goes on the way out: column 1 of the row below the
    # banner, row 7.
    cursor = driver.execute_script(CURSOR_SCRIPT)
    check((cursor["column"], cursor["row"]) == (0, 6), "the cursor after the banner is at %r" % cursor)


def check_typed_ahead(driver):
    """Keys typed after the end (a thousand and more, Enter and blanks among them, which would
    press a focused button) start nothing: only the button starts again."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    created = instances(driver)[0]
    focus_screen(driver)
    ActionChains(driver).send_keys(("y" + Keys.ENTER + " " + "5") * 350).perform()
    time.sleep(0.3)
    check(instances(driver)[0] == created, "keys after the end made %d instances" % (instances(driver)[0] - created))
    check(all(on_screen(driver, part) for part in BANNER), "keys after the end changed the screen: %r"
          % screen_text(driver))
    check(driver.execute_script("return document.activeElement.id") == "screen-keys",
          "the focus left the screen at the end")


def check_restart(driver):
    """Starting again gives a fresh dialogue whose lines join the list."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    restart(driver)
    # An arrow is two keys, 0 and its scan code, as on the PC: the 0 chooses no class and the
    # scan code is the continuation's first read, so the question comes at once.
    type_keys(driver, Keys.ARROW_UP)
    wait_for("the continuation question after an arrow", lambda: on_screen(driver, QUESTION))
    type_keys(driver, "y")
    wait_for("the class menu after Y", lambda: on_screen(driver, "P = passenger car"))
    # The high-speed menu, and a questionnaire of three answers.
    type_keys(driver, "h")
    wait_for("the high-speed menu", lambda: on_screen(driver, "What type of high-speed rail unit is this?"))
    type_keys(driver, "P", "4", Keys.ENTER, "5", "0", Keys.ENTER, "2", "5", Keys.ENTER)
    wait_for("the high-speed passenger line on row 1", lambda: row_text(driver, 1) == HIGH_SPEED_PASSENGER_LINE)
    lines = [driver.execute_script("return arguments[0].textContent", code)
             for code in driver.find_elements(By.CSS_SELECTOR, "#result-lines li .result-line")]
    check(lines == [FREIGHT_LINE, HIGH_SPEED_PASSENGER_LINE], "the list of result lines is %r" % lines)
    # At 1280 px each line stands whole on one row with its button, none wrapped under it.
    rows = driver.execute_script("""
      return Array.from(document.querySelectorAll('#result-lines li')).map((item) => {
        const line = item.querySelector('.result-line');
        const button = item.querySelector('button').getBoundingClientRect();
        return {top: line.getBoundingClientRect().top, button: button.top, height: button.height,
                whole: line.scrollWidth <= line.clientWidth};
      });""")
    check(all(abs(row["top"] - row["button"]) < row["height"] and row["whole"] for row in rows),
          "result lines wrap or are cut: %r" % rows)
    type_keys(driver, "n")
    wait_for("the end of the second run", lambda: ended(driver))


# The times (in ms) at which the screen's blink-off and cursor-off classes changed, over a
# window of arguments[0] ms.
TOGGLES_SCRIPT = """
const done = arguments[arguments.length - 1];
const screen = document.getElementById('screen');
const changes = {blink: [], cursor: []};
let last = {blink: screen.classList.contains('blink-off'), cursor: screen.classList.contains('cursor-off')};
const observer = new MutationObserver(() => {
  const now = performance.now();
  const state = {blink: screen.classList.contains('blink-off'), cursor: screen.classList.contains('cursor-off')};
  for (const kind of ['blink', 'cursor']) {
    if (state[kind] !== last[kind]) {
      changes[kind].push(now);
    }
  }
  last = state;
});
observer.observe(screen, {attributes: true, attributeFilter: ['class']});
setTimeout(() => { observer.disconnect(); done(changes); }, arguments[0]);
"""


def check_blinking(driver):
    """Blinking text and the cursor at the PC's rates, sampled over two seconds; the cursor in the
    colour of the character it stands on."""
    restart(driver)
    changes = driver.execute_async_script(TOGGLES_SCRIPT, 2200)
    for kind, half_period in (("blink", BLINK_HALF_PERIOD_MS), ("cursor", CURSOR_HALF_PERIOD_MS)):
        times = changes[kind]
        check(len(times) >= 4, "the %s changed only %d times in 2.2 s" % (kind, len(times)))
        half = statistics.median(b - a for a, b in zip(times, times[1:]))
        check(abs(half - half_period) <= half_period / 10,
              "the %s is shown and hidden for %.0f ms each, not %.0f" % (kind, half, half_period))
    # At the class menu the cursor stands after the prompt; after the freight car's first
    # question, after that question.
    for keys in ((), ("f",)):
        type_keys(driver, *keys)
        time.sleep(0.2)
        cursor = driver.execute_script(CURSOR_SCRIPT)
        check(cursor["cellColour"] is not None and cursor["colour"] == cursor["cellColour"],
              "the cursor is %r" % cursor)
    wait_for("the axles question", lambda: on_screen(driver, AXLES_QUESTION))


def check_keys(driver):
    """Keys as the PC gives them, read by the dialogue byte by byte: each chord at a fresh class
    menu, whose read takes the first byte (and the continuation question the second)."""
    from selenium.webdriver.common.keys import Keys

    table = [
        ("Tab", Keys.TAB, [9]),
        ("Shift+Tab", (Keys.SHIFT, Keys.TAB), [0, 15]),
        ("Ctrl+Z", (Keys.CONTROL, "z"), [26]),
        ("Ctrl+J", (Keys.CONTROL, "j"), [10]),
        ("Ctrl+A", (Keys.CONTROL, "a"), [1]),
        ("Escape", Keys.ESCAPE, [27]),
        ("Backspace", Keys.BACKSPACE, [8]),
        ("Enter", Keys.ENTER, [13]),
        ("F1", Keys.F1, [0, 59]),
        ("Delete", Keys.DELETE, [0, 83]),
        ("e acute", "\u00e9", [130]),
        ("a capital", "A", [65]),
    ]
    for name, chord, want in table:
        end_run(driver)
        restart(driver)
        driver.execute_script("window.velmoraTest.keys = []")
        type_keys(driver, chord)
        wait_for("the bytes of " + name,
                 lambda: len(driver.execute_script("return window.velmoraTest.keys")) >= len(want), limit=3.0)
        time.sleep(0.1)
        got = driver.execute_script("return window.velmoraTest.keys")
        check(got == want, "%s gives %r, not %r" % (name, got, want))
        check(driver.execute_script("return document.activeElement.id") == "screen-keys",
              "%s took the focus off the screen" % name)


# A paste through the clipboard event, as the context menu's Paste gives it; whether the page let
# it go on (a page that cancels pastes fails Lighthouse's paste-preventing-inputs).
PASTE_EVENT_SCRIPT = """
const data = new DataTransfer();
data.setData('text/plain', arguments[0]);
return document.getElementById('screen-keys').dispatchEvent(
  new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));
"""

# The longest time between the ticks of a 10 ms timer until the list has arguments[0] lines.
PAUSES_UNTIL_LINES_SCRIPT = """
const done = arguments[arguments.length - 1];
const want = arguments[0];
const started = performance.now();
let last = started;
let longest = 0;
const timer = setInterval(() => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
  if (document.querySelectorAll('#result-lines li').length >= want || now - started > 30000) {
    clearInterval(timer);
    done({longest, took: now - started, lines: document.querySelectorAll('#result-lines li').length});
  }
}, 10);
"""


def check_paste(driver):
    """Pasted text is typed, each character a key and each line end Enter: by Ctrl+V, by
    Shift+Insert and by the clipboard event of the context menu's Paste (the menu itself, the
    browser's, is not drawn headless: the right click is checked to open it on the keys'
    element); 10^5 characters of it leave the page answering."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    origin = driver.execute_script("return location.origin")
    driver.execute_cdp_cmd("Browser.grantPermissions",
                           {"origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    for name, chord in (("Ctrl+V", (Keys.CONTROL, "v")), ("Shift+Insert", (Keys.SHIFT, Keys.INSERT))):
        end_run(driver)
        restart(driver)
        lines = len(driver.execute_script("return document.querySelectorAll('#result-lines li')"))
        focus_screen(driver)
        written = driver.execute_async_script(
            "navigator.clipboard.writeText(arguments[0]).then(() => arguments[1](true), (e) => arguments[1](String(e)))",
            "f4\r\n5\u20ac0\n")  # (the euro sign has no code page 437 byte: left out)
        check(written is True, "the clipboard could not be written: %r" % written)
        type_keys(driver, chord)
        wait_for("the line of the text pasted by " + name,
                 lambda: len(driver.execute_script("return document.querySelectorAll('#result-lines li')")) == lines + 1)
        check(row_text(driver, 1) == FREIGHT_LINE, "%s: row 1 is %r" % (name, row_text(driver, 1)))

    type_keys(driver, "y")
    wait_for("the class menu after Y", lambda: on_screen(driver, "F = freight car"))
    # A right click opens the context menu on the keys' element (whose menu offers Paste), which
    # has the focus, and goes back to the cursor after.
    driver.execute_script("""document.activeElement.blur(); window.menuTargets = [];
      document.addEventListener('contextmenu', (event) => window.menuTargets.push(event.target.id), true);""")
    ActionChains(driver).move_to_element_with_offset(driver.find_element(By.ID, "screen-grid"), 100, 50) \
        .context_click().perform()
    menu = driver.execute_script("return [window.menuTargets, document.activeElement.id]")
    check(menu == [["screen-keys"], "screen-keys"], "a right click's menu is for %r" % menu)
    wait_for("the keys' element back at the cursor", lambda: driver.execute_script(
        "return !document.getElementById('screen-keys').classList.contains('under-pointer')"), limit=2.0)
    lines = len(driver.execute_script("return document.querySelectorAll('#result-lines li')"))
    # Blanks before a number are skipped (each echoed), so the answer comes after them all.
    text = "f4\r" + " " * 99990 + "50\r"
    check(driver.execute_script(PASTE_EVENT_SCRIPT, text) is True, "the page cancelled the paste")
    pauses = driver.execute_async_script(PAUSES_UNTIL_LINES_SCRIPT, lines + 1)
    print("a paste of %d characters: its line after %.0f ms, the page's longest pause %.0f ms"
          % (len(text), pauses["took"], pauses["longest"]))
    check(pauses["lines"] == lines + 1, "no line after the long paste: %r" % pauses)
    check(pauses["longest"] < LONGEST_PAUSE_MS, "the page paused %.0f ms in the long paste" % pauses["longest"])


def check_way_out(driver):
    """Alt+Shift+Q leaves the screen, as its aria-keyshortcuts and its help say; the screen then
    says where to click to type again, and a click there types again."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    keys = driver.find_element(By.ID, "screen-keys")
    check(keys.get_attribute("aria-keyshortcuts") == "Alt+Shift+Q",
          "the screen's aria-keyshortcuts is %r" % keys.get_attribute("aria-keyshortcuts"))
    help_text = " ".join(text_of(driver, "screen-help").split())
    check("Alt+Shift+Q leaves the screen" in help_text, "the screen's help is %r" % help_text)
    hint = driver.find_element(By.ID, "screen-hint")
    check(not hint.is_displayed(), "the screen says to click it while it has the focus")
    type_keys(driver, (Keys.ALT, Keys.SHIFT, "q"))
    active = driver.execute_script("return document.activeElement.id || document.activeElement.tagName")
    check(active != "screen-keys", "Alt+Shift+Q left the focus on the screen")
    check(hint.is_displayed() and hint.text == "Click here to type", "the screen's hint is %r" % hint.text)
    hint.click()
    check(driver.execute_script("return document.activeElement.id") == "screen-keys",
          "a click on the hint did not give the screen the focus")
    check(not hint.is_displayed(), "the hint stayed after the click")


def check_fault(driver):
    """A floating-point fault stops the run at once: its message stands on the screen's rows below
    the dialogue's, as a terminal shows it, and stays there whatever is typed after it, until
    "Start again"."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    end_run(driver)
    restart(driver)
    created = instances(driver)[0]
    lines = len(driver.execute_script("return document.querySelectorAll('#result-lines li')"))
    type_keys(driver, "l", "4", Keys.ENTER, "1", "0", Keys.ENTER, "1", Keys.ENTER, "6", "e", "3", "7", Keys.ENTER)
    wait_for("the fault's status", lambda: text_of(driver, "status") != "")
    check(text_of(driver, "status") == "The calculator ended with status 3.", "the status is %r"
          % text_of(driver, "status"))
    screen = screen_text(driver)
    at = [i for i, line in enumerate(screen) if line == "Floating point error: Overflow."]
    check(len(at) == 1 and screen[at[0] + 1] == "Abnormal program termination" and
          any(line.strip() for line in screen[:at[0]]), "the fault's message is not below the dialogue: %r" % screen)
    cursor = driver.execute_script(CURSOR_SCRIPT)
    check((cursor["column"], cursor["row"]) == (0, at[0] + 2), "the cursor after the fault is at %r" % cursor)
    # The echoes stand on rows drawn at different times, and blink in step all the same: at any
    # moment they are all shown or all hidden.
    for _ in range(12):
        colours = set(driver.execute_script(BLINK_COLOURS_SCRIPT))
        check(len(colours) == 1, "the blinking cells are out of step: %r" % colours)
        time.sleep(0.1)
    type_keys(driver, Keys.ENTER, " ", "y", Keys.ENTER)
    time.sleep(0.3)
    check(screen_text(driver) == screen, "keys after the fault changed the screen: %r" % screen_text(driver))
    check(instances(driver)[0] == created, "keys after the fault started a run")
    check(driver.find_element(By.ID, "restart").is_displayed(), "no offer to start again after the fault")
    check(len(driver.execute_script("return document.querySelectorAll('#result-lines li')")) == lines,
          "the fault added a result line")
    # From the keyboard: the way out leads to "Start again", and Enter there starts again.
    type_keys(driver, (Keys.ALT, Keys.SHIFT, "q"))
    check(driver.execute_script("return document.activeElement.id") == "restart",
          "the way out after the fault leads to %r" % driver.execute_script("return document.activeElement.id"))
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for("the class menu started from the keyboard", lambda: on_screen(driver, "F = freight car"))
    check(instances(driver)[0] == created + 1 and
          driver.execute_script("return document.activeElement.id") == "screen-keys",
          "Start again from the keyboard: %r instances, the focus on %r"
          % (instances(driver)[0] - created, driver.execute_script("return document.activeElement.id")))


def check_freed(driver):
    """A thousand runs cost what one does: each run's instance is freed once it has ended."""
    script = """
    const done = arguments[arguments.length - 1];
    const runs = arguments[0];
    const button = document.getElementById('restart');
    const keys = document.getElementById('screen-keys');
    const type = (text) => { keys.value = text; keys.dispatchEvent(new InputEvent('input', {data: text})); };
    let left = runs;
    const step = () => {
      if (left === 0) { done(true); return; }
      if (button.hidden) { setTimeout(step, 1); return; }
      const reads = window.velmoraTest.reads;
      button.click();
      // Typed once the class menu reads its key.
      const typed = () => {
        if (window.velmoraTest.reads === reads) { setTimeout(typed, 1); return; }
        type('x'); type('n'); type('n'); --left; setTimeout(step, 1);
      };
      typed();
    };
    step();
    """
    end_run(driver)
    created = instances(driver)[0]
    started = time.monotonic()
    driver.set_script_timeout(120)
    driver.execute_async_script(script, 1000)
    print("1000 runs in %.1f s" % (time.monotonic() - started))
    check(instances(driver)[0] - created == 1000, "1000 runs made %d instances" % (instances(driver)[0] - created))

    def live():
        driver.execute_script("gc()")
        time.sleep(0.2)
        created_now, freed = instances(driver)
        return created_now - freed <= 2 and (created_now, freed)
    counts = wait_for("the ended runs' instances freed", live, limit=20.0)
    print("instances: %d made, %d freed" % counts)


def check_reduced_motion(driver):
    """With reduced motion asked for, nothing blinks: the blinking text and the cursor stay shown."""
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
    try:
        end_run(driver)
        restart(driver)
        type_keys(driver, "f", "4", "\n", "5", "0", "\n")
        wait_for("the freight line", lambda: row_text(driver, 1) == FREIGHT_LINE)
        changes = driver.execute_async_script(TOGGLES_SCRIPT, 1200)
        hidden = driver.execute_script(
            "return ['blink-off', 'cursor-off'].filter((name) => document.getElementById('screen').classList.contains(name))")
        check(changes == {"blink": [], "cursor": []} and hidden == [],
              "with reduced motion the screen still blinks: %r, %r" % (changes, hidden))
        colours = set(span["colour"] for span in row_spans(driver, 1) if span["text"].strip())
        check(colours == {YELLOW}, "with reduced motion the line is %r" % colours)
    finally:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})


# Pixels that a glyph of the screen's font covers, drawn at its 16 px in a canvas: the cells
# (9 x 16) of the text, row by row, each pixel 1 when it is set.
GLYPH_PIXELS_SCRIPT = """
const lines = arguments[0];
const canvas = document.createElement('canvas');
canvas.width = 9 * Math.max(...lines.map((line) => line.length));
canvas.height = 16 * lines.length;
const context = canvas.getContext('2d');
context.font = '16px "Velmora PC"';
context.fillStyle = '#fff';
context.textBaseline = 'alphabetic';
lines.forEach((line, index) => context.fillText(line, 0, 16 * index + 12));
const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
const rows = [];
for (let y = 0; y < canvas.height; ++y) {
  let row = '';
  for (let x = 0; x < canvas.width; ++x) {
    row += data[4 * (y * canvas.width + x) + 3] > 127 ? '1' : '0';
  }
  rows.push(row);
}
return rows;
"""


def check_cells(driver):
    """Cells of 9 x 16 pixels in the PC font; block and line characters join across cells and rows."""
    wait_for("the screen's font", lambda: driver.execute_script(
        "return document.fonts.check('16px \"Velmora PC\"') && document.fonts.status === 'loaded'"))
    size = driver.execute_script(
        "const box = document.getElementById('screen-grid').getBoundingClientRect(); return [box.width, box.height]")
    width, height = size[0] / 80, size[1] / 25
    check(abs(width / height - 9 / 16) <= 0.02 * 9 / 16 and abs(height - 16) < 0.5,
          "cells are %.2f x %.2f px" % (width, height))
    family = driver.execute_script("return getComputedStyle(document.querySelector('#screen .row')).fontFamily")
    check(family.startswith('"Velmora PC"'), "the screen's font is %r" % family)
    # A full block fills its cell; two horizontal lines make one line 18 pixels long; a vertical
    # line over two rows is one line 32 pixels high.
    block = driver.execute_script(GLYPH_PIXELS_SCRIPT, ["\u2588"])
    check(block == ["1" * 9] * 16, "the full block is %r" % block)
    across = driver.execute_script(GLYPH_PIXELS_SCRIPT, ["\u2500\u2500"])
    check(any(row == "1" * 18 for row in across), "two horizontal lines do not join: %r" % across)
    down = driver.execute_script(GLYPH_PIXELS_SCRIPT, ["\u2502", "\u2502"])
    columns = ["".join(row[x] for row in down) for x in range(9)]
    check("1" * 32 in columns, "two vertical lines do not join: %r" % down)


def check_phone(driver, screenshot):
    """On a phone's 390 px: the whole screen fits the width and nothing scrolls sideways; a tap
    gives the keys' element the focus (opening the phone's keyboard), and text typed as a phone's
    keyboard types it (no key events, only the text) answers the dialogue."""
    from selenium.webdriver.common.by import By

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    try:
        driver.refresh()
        wait_for("the class menu on the phone", lambda: on_screen(driver, "F = freight car"))
        driver.execute_script("document.activeElement.blur()")
        sizes = driver.execute_script("""
          const box = document.getElementById('screen').getBoundingClientRect();
          const grid = document.getElementById('screen-grid');
          return {page: document.documentElement.scrollWidth, view: window.innerWidth, left: box.left,
                  right: box.right, grid: grid.getBoundingClientRect().width, rows: grid.scrollWidth};""")
        check(sizes["page"] <= sizes["view"] and sizes["left"] >= 0 and sizes["right"] <= sizes["view"] and
              sizes["rows"] <= sizes["grid"] + 1, "the screen does not fit the phone's width: %r" % sizes)
        check(driver.find_element(By.ID, "screen-hint").text == "Tap here to type", "the phone's hint is %r"
              % driver.find_element(By.ID, "screen-hint").text)
        box = driver.execute_script(
            "const box = document.getElementById('screen-grid').getBoundingClientRect(); return [box.x, box.y, box.width, box.height]")
        point = {"x": box[0] + box[2] / 2, "y": box[1] + box[3] / 2}
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        wait_for("the keys' element focused by the tap",
                 lambda: driver.execute_script("return document.activeElement.id") == "screen-keys", limit=3.0)
        check(driver.execute_script("return document.activeElement.tagName") in ("TEXTAREA", "INPUT"),
              "the tap focused no input element")
        lines = len(driver.find_elements(By.CSS_SELECTOR, "#result-lines li"))
        for text in ("f", "4", "\n", "5", "0", "\n"):
            driver.execute_cdp_cmd("Input.insertText", {"text": text})
            time.sleep(0.05)
        wait_for("the freight line typed on the phone",
                 lambda: len(driver.find_elements(By.CSS_SELECTOR, "#result-lines li")) == lines + 1)
        check(row_text(driver, 1) == FREIGHT_LINE, "the phone's row 1 is %r" % row_text(driver, 1))
        time.sleep(0.3)
        wide = driver.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth, window.scrollX, visualViewport.offsetLeft]")
        check(wide[0] <= wide[1] == 390 and wide[2] == 0 and wide[3] == 0,
              "the page scrolls sideways on the phone with a result line: %r" % wide)
        # Its fit's picture scales to the phone's width.
        item = driver.find_elements(By.CSS_SELECTOR, "#result-lines li")[-1]
        picture = shown_fit(driver, item.find_element(By.CSS_SELECTOR, ".fit-toggle"), lambda: item, "the phone's line")
        wide = driver.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
        check(0 < picture["width"] < 390 and wide[0] <= wide[1], "the fit on the phone: %r, %r" % (picture["width"], wide))
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(screenshot)
        print("screenshot: " + screenshot)
    finally:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        driver.refresh()
        wait_for("the class menu again", lambda: on_screen(driver, "F = freight car"))


def fleet_cells(driver):
    # (Without the first column, which holds each row's fit: the batch's own cells.)
    return driver.execute_script("""
      return Array.from(document.querySelectorAll('#fleet-table tr')).map(
        (row) => Array.from(row.children).slice(1).map((cell) => cell.textContent));""")


def choose_fleet(driver, path, done="Computing"):
    """Chooses the file in the fleet panel and waits for the batch's end."""
    from selenium.webdriver.common.by import By

    driver.find_element(By.ID, "fleet-file").send_keys(path)
    name = os.path.basename(path)
    wait_for("the end of " + name, lambda: (lambda status: status.startswith(name + ":"))(text_of(driver, "fleet-status")),
             limit=60.0)


def set_fleet_options(driver, separator="", decimal_mark="", encoding=""):
    """The panel's choices, set as they are shown ("" for the found ones): no file is read again."""
    driver.execute_script("""
      document.getElementById('fleet-separator').value = arguments[0];
      document.getElementById('fleet-decimal-mark').value = arguments[1];
      document.getElementById('fleet-encoding').value = arguments[2];""", separator, decimal_mark, encoding)


def fleet_options(separator="", decimal_mark="", encoding=""):
    """The program's options for the panel's choices."""
    return (["--delimiter", separator] if separator else []) + (["--decimal-" + decimal_mark] if decimal_mark else []) + \
        (["--encoding", encoding] if encoding else [])


# The program as node runs it, for what it says of a file itself, and the native build's, for
# what it writes (set by main).
PROGRAM = None
NATIVE = None

EXPLANATION_SCRIPT = """
const section = document.getElementById('fleet-explanation');
const text = document.getElementById('fleet-explanation-text');
const summary = section.querySelector('summary');
return {shown: !section.hidden && section.getClientRects().length > 0, open: section.open,
        summary: summary === null ? null : summary.textContent, text: text.textContent,
        inSection: section.contains(text) && text.tagName === 'PRE',
        textShown: text.getClientRects().length > 0};
"""


def page_explanation(driver):
    """What the fleet panel says of how its file was read."""
    return driver.execute_script(EXPLANATION_SCRIPT)


def program_explanation(path, options=()):
    """The program's own --explain for the file, named as the page names it (by its own name, in
    its folder): its standard output's lines and its status."""
    folder, name = os.path.split(path)
    done = subprocess.run(["node", PROGRAM, "--batch=" + name, "--explain"] + list(options), cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    text = done.stdout.decode("utf-8")
    check(text.startswith("How " + name + " is read:\n"), "the program's --explain of %s gives %r, %r"
          % (name, text[:200], done.stderr[:200]))
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"), done.returncode


def check_explanation(driver, path, options=(), failed=False):
    """The section "How the file was read" under the fleet's results holds the program's own
    --explain of the file with the same options, its separator's line and its columns' among
    them; open by itself when the table cannot be used. Gives the program's lines."""
    name = os.path.basename(path)
    lines, status = program_explanation(path, options)
    check((status != 0) == failed, "%s: the program's --explain ends with status %d" % (name, status))
    shown = wait_for("how %s was read" % name,
                     lambda: (lambda shown: shown["text"].startswith("How " + name + " ") and shown)(
                         page_explanation(driver)), limit=10.0)
    check(shown["shown"] and shown["summary"] == "How the file was read" and shown["inSection"],
          "%s: the section is %r" % (name, shown))
    check(shown["text"] == "".join(line + "\n" for line in lines),
          "%s: the page says %r, the program %r" % (name, shown["text"], lines))
    separator = [line for line in lines if line.startswith("  separator: ")]
    check(len(separator) == 1 and separator[0] + "\n" in shown["text"],
          "%s: no separator's line: %r" % (name, lines))
    if failed:
        check(lines[-1].startswith("  the table cannot be used: " + name + ":") and shown["open"] and
              shown["textShown"], "%s: the reason is not shown: %r, %r" % (name, lines[-1], shown))
    else:
        columns = [line for line in lines if line.startswith("    1 ")]
        check(len(columns) == 1 and "\n" + columns[0] + "\n" in shown["text"],
              "%s: no column's line: %r" % (name, lines))
    return lines


def check_fleet(driver, work, downloads):
    from selenium.webdriver.common.by import By

    accept = driver.find_element(By.ID, "fleet-file").get_attribute("accept").split(",")
    check({".csv", ".txt", ".tsv"} <= set(accept), "the chooser accepts %r" % accept)
    table = os.path.join(work, FLEET_NAME)
    with open(table, "w", newline="") as out:
        out.write(FLEET_CSV)
    choose_fleet(driver, table)
    cells = fleet_cells(driver)
    check(len(cells) == 4 and cells[0] == FLEET_HEADER and cells[1:3] == FLEET_ROWS and
          cells[3][:3] == ["x", "4", "50"] and cells[3][3:9] == [""] * 6 and cells[3][9] == "malformed" and
          cells[3][10].startswith('class: unknown class "x"'), "the fleet's table is %r" % cells)
    messages = driver.find_element(By.ID, "fleet-messages")
    check(messages.is_displayed() and messages.text.startswith(FLEET_MESSAGE) and "\n" not in messages.text,
          "the fleet's messages are %r" % messages.text)
    status = text_of(driver, "fleet-status")
    check(status == FLEET_STATUS, "the fleet's status is %r, not %r" % (status, FLEET_STATUS))
    check(not driver.find_element(By.ID, "fleet-more").is_displayed(), "a note of more rows for a small fleet")
    check(not driver.find_element(By.ID, "fleet-columns").is_displayed(), "a note of more columns for a small fleet")
    check_explanation(driver, table)
    check_explanation_keys(driver)

    driver.find_element(By.ID, "fleet-download").click()
    expected = os.path.join(downloads, FLEET_DOWNLOAD)
    wait_for("the downloaded results", lambda: os.path.exists(expected) and os.path.getsize(expected) > 0)
    with open(expected, "rb") as downloaded:
        content = downloaded.read()
    # The batch's own file, read back by Python's csv module: the table the page shows.
    rows = list(csv.reader(io.StringIO(content.decode("utf-8"), newline="")))
    check(rows == cells, "the downloaded file holds %r, not the table %r" % (content, cells))


def check_explanation_keys(driver):
    """How the file was read is reached by the keyboard: Tab from the download to its summary,
    Enter opens it, Tab again to its text (which scrolls in its own box), which is in the
    page's own font for text."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    driver.execute_script("document.getElementById('fleet-download').focus()")
    ActionChains(driver).send_keys(Keys.TAB).perform()
    focused = driver.execute_script("return document.activeElement.tagName + ' ' + document.activeElement.textContent")
    check(focused == "SUMMARY How the file was read", "Tab from the download goes to %r" % focused)
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for("the section opened by Enter", lambda: page_explanation(driver)["open"], limit=3.0)
    ActionChains(driver).send_keys(Keys.TAB).perform()
    check(driver.execute_script("return document.activeElement.id") == "fleet-explanation-text",
          "Tab from the summary goes to %r" % driver.execute_script("return document.activeElement.id"))
    fonts = driver.execute_script("""
      const font = (e) => { const style = getComputedStyle(e); return [style.fontFamily, style.fontSize]; };
      return [font(document.getElementById('fleet-explanation-text')),
              font(document.querySelector('#fleet-table td'))];""")
    check(fonts[0] == fonts[1], "the explanation's font %r is not the table's %r" % tuple(fonts))
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
    focused = driver.execute_script("return document.activeElement.tagName")
    check(focused == "SUMMARY", "Shift+Tab from the text goes to %r" % focused)
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for("the section closed by Enter", lambda: not page_explanation(driver)["open"], limit=3.0)


# A fleet as a spreadsheet with German settings saves it: its results come back in its dialect,
# semicolons and decimal commas, and the page's table reads them so.
GERMAN_FLEET = "\ufeffsep=;\r\nName;Klasse;Anzahl Achsen;Gewicht (kg)\r\nG\u00fcterwagen;Freight car;4;52500\r\n"
GERMAN_ROW = ["G\u00fcterwagen", "Freight car", "4", "52500", "714", "0", "1", "3,09", "1,8",
              " 714N/m/s          0            1mph          3.09N/m/s     1.8", "ok", ""]


def check_german_fleet(driver, work):
    table = os.path.join(work, "flotte.csv")
    with open(table, "w", encoding="utf-8", newline="") as out:
        out.write(GERMAN_FLEET)
    choose_fleet(driver, table)
    cells = fleet_cells(driver)
    check(len(cells) == 2 and cells[0][:4] == ["Name", "Klasse", "Anzahl Achsen", "Gewicht (kg)"] and
          cells[1] == GERMAN_ROW, "the German fleet's table is %r" % cells)
    check_explanation(driver, table)


# The program's own picture of the freight car of 4 axles and 50 t (its --plot), which the
# README shows: the page's module draws the same bytes.
FREIGHT_PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "freight-fit.svg")

PICTURE_SCRIPT = """
const image = arguments[0].querySelector('figure.fit img');
const done = arguments[arguments.length - 1];
if (image === null || !image.complete || image.naturalWidth === 0) {
  done(null);
  return;
}
window.velmoraTest.blobs[image.src].text().then((text) => done({
  svg: text, alt: image.alt, width: image.getBoundingClientRect().width, natural: image.naturalWidth,
  saved: image.parentNode.querySelector('a').download}), () => done(null));
"""


def shown_fit(driver, toggle, holder, what):
    """Presses the fit's toggle and waits for its picture in holder: the picture's SVG text and
    how it is shown."""
    toggle.click()
    wait_for(what + "'s toggle open", lambda: toggle.get_attribute("aria-expanded") == "true")
    return wait_for(what + "'s picture", lambda: driver.execute_async_script(PICTURE_SCRIPT, holder()))


def check_fits(driver, work):
    """Each result line, and each row of a fleet's table that got as far as the search, shows its
    fit: the picture the program's --plot draws, made by the module."""
    from selenium.webdriver.common.by import By

    with open(FREIGHT_PICTURE, encoding="utf-8") as f:
        freight = f.read()
    # The dialogue's first result line, the freight car of 4 axles and 50 t.
    item = driver.find_element(By.CSS_SELECTOR, "#result-lines li")
    toggle = item.find_element(By.CSS_SELECTOR, ".fit-toggle")
    check(toggle.get_attribute("aria-label") == "Show the fit of result line 1",
          "the fit's toggle is labelled %r" % toggle.get_attribute("aria-label"))
    picture = shown_fit(driver, toggle, lambda: item, "the first result line")
    check(picture["svg"] == freight, "the first result line's picture is not the program's --plot picture")
    check(picture["natural"] == 640 and 0 < picture["width"] <= 640,
          "the picture is shown %r px wide of %r" % (picture["width"], picture["natural"]))
    check(picture["alt"].startswith("Freight car: 4 axles, 50 t") and "meet at the reference speed" in picture["alt"],
          "the picture's text is %r" % picture["alt"])
    check(picture["saved"] == "result-1-fit.svg", "the picture is saved as %r" % picture["saved"])
    toggle.click()
    wait_for("the picture hidden again",
             lambda: not item.find_element(By.CSS_SELECTOR, "figure.fit").is_displayed() and toggle.text == "Show the fit")

    # A fleet's rows: the freight row the same picture; a malformed row none.
    choose_fleet(driver, os.path.join(work, FLEET_NAME))
    rows = driver.find_elements(By.CSS_SELECTOR, "#fleet-table tr")
    check(rows[0].find_elements(By.TAG_NAME, "th")[0].text == "fit", "the table's first column is no fit's")
    check(not rows[3].find_elements(By.CSS_SELECTOR, ".fit-toggle"), "the malformed row has a fit")
    fits = driver.find_element(By.ID, "fleet-fits")
    toggle = rows[1].find_element(By.CSS_SELECTOR, ".fit-toggle")
    check(toggle.get_attribute("aria-label") == "Show the fit of row 1 of " + FLEET_NAME,
          "the row's toggle is labelled %r" % toggle.get_attribute("aria-label"))
    picture = shown_fit(driver, toggle, lambda: fits, "the fleet's first row")
    check(picture["svg"] == freight, "the fleet's freight row's picture is not the program's --plot picture")
    check(picture["saved"] == "my fleet-row-1-fit.svg", "the row's picture is saved as %r" % picture["saved"])
    # A German export's row: read again in its own dialect (sep= line, byte-order mark,
    # kilograms in the header).
    choose_fleet(driver, os.path.join(work, "flotte.csv"))
    row = driver.find_elements(By.CSS_SELECTOR, "#fleet-table tr")[1]
    fits = driver.find_element(By.ID, "fleet-fits")
    picture = shown_fit(driver, row.find_element(By.CSS_SELECTOR, ".fit-toggle"), lambda: fits, "the German row")
    check(picture["alt"].startswith("Freight car: 4 axles, 52.5 t") and GERMAN_ROW[9] in picture["svg"],
          "the German row's picture is %r" % picture["alt"])


def check_bad_fleets(driver, work):
    """A file that fails as a whole shows its message only: no table, no download."""
    from selenium.webdriver.common.by import By

    table = [
        ("no class.csv", b"name,axles,weight\r\nBoxcar,4,50\r\n", "no class.csv:1: the header has no class column"),
        ("workbook.csv", b"PK\x03\x04" + bytes(60), "workbook.csv:1: this is a zip file"),
        ("empty.txt", b"", "empty.txt:1: no header row"),
    ]
    for name, content, message in table:
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(content)
        choose_fleet(driver, path)
        status = text_of(driver, "fleet-status")
        shown = [element for element in ("fleet-table-box", "fleet-download", "fleet-more")
                 if driver.find_element(By.ID, element).is_displayed()]
        messages = driver.find_element(By.ID, "fleet-messages").text
        check(status.startswith(name + ": no results (status 2") and not shown and messages.startswith(message),
              "%s: status %r, shown %r, messages %r" % (name, status, shown, messages))
        lines = check_explanation(driver, path, failed=True)
        check(lines[-1].startswith("  the table cannot be used: " + message), "%s: the program's reason is %r"
              % (name, lines[-1]))


def check_fleet_options(driver, work):
    """The separator, decimal mark and encoding chosen are the batch's options; a choice made
    after the file reads it again."""
    table = [
        # name, content, separator, decimal mark, encoding, the first row's friction_a and t
        ("semicolons.txt", "class;weight\r\nF;52.5\r\n".encode(), "semicolon", "", "", ["714", "3.09"]),
        ("tabs.tsv", "class\tweight\r\nF\t52,5\r\n".encode(), "tab", "", "", ["714", "3,09"]),
        ("commas.csv", 'class,weight\r\nF,"52,5"\r\n'.encode(), "", "comma", "", ["714", "3,09"]),
        ("pipes.csv", "class|weight\r\nF|50\r\n".encode(), "comma", "", "", None),
        ("latin.csv", "name,class,weight\r\nG\u00fcter,F,50\r\n".encode("latin-1"), "", "", "latin-1",
         ["695", "3.07"]),
    ]
    for name, content, separator, decimal_mark, encoding, want in table:
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(content)
        set_fleet_options(driver, separator, decimal_mark, encoding)
        choose_fleet(driver, path)
        cells = fleet_cells(driver)
        check_explanation(driver, path, fleet_options(separator, decimal_mark, encoding), failed=want is None)
        if want is None:
            check(cells == [] and "no results" in text_of(driver, "fleet-status"),
                  "%s read with a wrong separator gives %r" % (name, cells))
            continue
        header = cells[0] if cells else []
        row = dict(zip(header, cells[1])) if len(cells) > 1 else {}
        check([row.get("friction_a"), row.get("friction_t")] == want, "%s gives %r" % (name, cells))
        if encoding:
            check(cells[1][0] == "G\u00fcter", "%s: the name is %r" % (name, cells[1][0]))
    # The decimal comma chosen after the file: the same file read again with it (its point is
    # then no decimal mark of the table's: the row is refused).
    path = os.path.join(work, "later.csv")
    with open(path, "wb") as out:
        out.write(b'class,weight\r\nF,52.5\r\n')
    set_fleet_options(driver)
    choose_fleet(driver, path)
    check(fleet_cells(driver)[1][5] == "3.09", "later.csv without the decimal comma: %r" % fleet_cells(driver))
    before = check_explanation(driver, path)
    choose_decimal_mark(driver, "comma")
    wait_for("later.csv read again", lambda: (lambda cells: len(cells) == 2 and cells[1][-2] == "malformed" and
                                              '"52.5"' in cells[1][-1])(fleet_cells(driver)))
    after = check_explanation(driver, path, ["--decimal-comma"])
    check(before != after, "later.csv's explanation is the same with the decimal comma: %r" % after)
    set_fleet_options(driver)
    check_decimal_mark(driver, work)


def choose_decimal_mark(driver, value):
    """The decimal mark chosen as a person chooses it: the select's value changed, and its change
    event."""
    driver.execute_script("""
      const select = document.getElementById('fleet-decimal-mark');
      select.value = arguments[0];
      select.dispatchEvent(new Event('change'));""", value)


def vehicle_line(weight):
    """The program's own result line for a freight car of 4 axles and the weight."""
    done = subprocess.run(["node", PROGRAM, "--class", "F", "--axles", "4", "--weight", weight],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check(done.returncode == 0, "the program gives no line for %s t: %r" % (weight, done.stderr))
    return done.stdout.decode("utf-8").rstrip("\r\n")


def check_decimal_mark(driver, work):
    """The decimal mark's select on a semicolon table whose weights, 47.125, may be either
    reading: a point gives the lines of 47.125 t, a comma that of 47125 (the point between
    thousands), and found from the file's numbers (none of which settles it) the refusal naming
    both readings. Each choice reads the file again, and its explanation is the program's with
    the same option."""
    from selenium.webdriver.common.by import By

    name = "either mark.csv"
    path = os.path.join(work, name)
    with open(path, "w", newline="") as out:
        out.write("class;axles;weight\r\nF;4;47.125\r\nF;4;47.125\r\n")
    labels = driver.execute_script("""
      const select = document.getElementById('fleet-decimal-mark');
      return Array.from(select.options).map((option) => [option.value, option.textContent]);""")
    check(labels == [["", "found from the file's numbers"], ["comma", "comma"], ["point", "point"]],
          "the decimal mark's choices are %r" % labels)
    check(not driver.find_elements(By.ID, "fleet-decimal-comma"), "the old checkbox is still there")
    set_fleet_options(driver, decimal_mark="point")
    choose_fleet(driver, path)
    point = vehicle_line("47.125")
    comma = vehicle_line("47125")
    check(point != comma, "the two readings give one line: %r" % point)

    def row(cells):
        return [dict(zip(cells[0], record)) for record in cells[1:]] if cells else []

    rows = row(fleet_cells(driver))
    check(len(rows) == 2 and all(r["friction_line"] == point and r["status"] == "ok" for r in rows),
          "%s with the decimal point gives %r, not %r" % (name, rows, point))
    check_explanation(driver, path, ["--decimal-point"])
    choose_decimal_mark(driver, "comma")
    wait_for("%s read with the decimal comma" % name,
             lambda: (lambda rows: len(rows) == 2 and all(r["friction_line"] == comma for r in rows))(
                 row(fleet_cells(driver))), limit=60.0)
    check_explanation(driver, path, ["--decimal-comma"])
    choose_decimal_mark(driver, "")
    wait_for("%s read with the decimal mark found" % name,
             lambda: (lambda rows: len(rows) == 2 and all(r["status"] == "malformed" for r in rows))(
                 row(fleet_cells(driver))), limit=60.0)
    rows = row(fleet_cells(driver))
    messages = driver.find_element(By.ID, "fleet-messages").text
    for where, text in (("the table's message", rows[0]["message"]), ("the messages", messages)):
        check('"47.125" may be 47125' in text and "or 47.125, with a decimal point" in text,
              "%s of %s with the mark found: %r" % (where, name, text))
    check(messages.startswith(name + ":2: weight: "), "the messages of %s are %r" % (name, messages))
    lines = check_explanation(driver, path)
    check(any(line.startswith("  decimal mark: not settled") for line in lines),
          "%s's explanation with the mark found: %r" % (name, lines))
    set_fleet_options(driver)


def check_long_explanation(driver, work):
    """A header of 10^5 columns: the section shows the first lines of the program's explanation
    (a couple of hundred at most), a line of how many more there are, and its last line."""
    columns = 100000
    name = "wide fleet.csv"
    path = os.path.join(work, name)
    with open(path, "w", newline="") as out:
        out.write(",".join(["class", "axles", "weight"] + ["n%d" % i for i in range(columns)]) + "\r\n")
        out.write("F,4,50" + "," * columns + "\r\n")
    lines, status = program_explanation(path)
    check(status == 0 and len(lines) > columns, "the program explains %s in %d lines" % (name, len(lines)))
    started = time.monotonic()
    choose_fleet(driver, path)
    shown = wait_for("how %s was read" % name, lambda: (lambda shown: shown["text"].startswith("How " + name + " ")
                                                            and shown)(page_explanation(driver)))
    print("a header of %d columns: its results and explanation after %.1f s" % (columns, time.monotonic() - started))
    page = shown["text"].split("\n")
    check(page[-1] == "", "the explanation does not end with its line end: %r" % page[-3:])
    page = page[:-1]
    first = len(page) - 2
    check(10 <= first <= 200 and page[:first] == lines[:first] and page[-1] == lines[-1] and
          page[-2] == "    (%s more lines)" % format(len(lines) - first - 1, ","),
          "the long explanation is %d lines: %r ... %r" % (len(page), page[:12], page[-3:]))
    sizes = driver.execute_script("""
      const text = document.getElementById('fleet-explanation-text');
      return {box: text.clientHeight, view: window.innerHeight};""")
    check(sizes["box"] <= sizes["view"], "the long explanation's box is %r" % sizes)


# The longest time between the ticks of a 10 ms timer, and what the progress said, until the
# fleet's status names the file.
PAUSES_UNTIL_FLEET_SCRIPT = """
const done = arguments[arguments.length - 1];
const name = arguments[0];
const started = performance.now();
let last = started;
let longest = 0;
const progress = new Set();
const timer = setInterval(() => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
  const text = document.getElementById('fleet-progress-text').textContent;
  if (!document.getElementById('fleet-progress').hidden && text) {
    progress.add(text);
  }
  if (document.getElementById('fleet-status').textContent.startsWith(name + ':') || now - started > 60000) {
    clearInterval(timer);
    done({longest, took: now - started, progress: Array.from(progress)});
  }
}, 10);
"""


def check_large_fleet(driver, work, downloads):
    """10^5 rows: the page answers while the batch runs (the dialogue echoes a key), the progress
    tells rows done, the table shows the first thousand with a note of the rest, and the download
    holds them all."""
    from selenium.webdriver.common.by import By

    rows = 100000
    name = "large fleet.csv"
    path = os.path.join(work, name)
    with open(path, "w", newline="") as out:
        out.write("name,class,axles,weight\r\n")
        for i in range(rows):
            out.write("car %d,%s,4,%d.%d\r\n" % (i, "FPT"[i % 3], 30 + i % 70, i % 10))
    end_run(driver)
    restart(driver)
    driver.find_element(By.ID, "fleet-file").send_keys(path)
    # A key typed while the batch runs is echoed at once.
    type_keys(driver, "f")
    wait_for("the axles question while the fleet runs", lambda: on_screen(driver, AXLES_QUESTION), limit=2.0)
    pauses = driver.execute_async_script(PAUSES_UNTIL_FLEET_SCRIPT, name)
    print("a fleet of %d rows: done after %.0f ms, the page's longest pause %.0f ms, progress %r"
          % (rows, pauses["took"], pauses["longest"], pauses["progress"][:3]))
    check(pauses["longest"] < LONGEST_PAUSE_MS, "the page paused %.0f ms while the fleet ran" % pauses["longest"])
    check(any(text.endswith(" rows done") for text in pauses["progress"]), "no progress shown: %r" % pauses)
    check(not driver.find_element(By.ID, "fleet-progress").is_displayed(), "the progress stays after the end")
    # The table fills a few rows a frame.
    cells = wait_for("the large fleet's table", lambda: (lambda cells: len(cells) >= 1001 and cells)(fleet_cells(driver)))
    check(len(cells) == 1001 and cells[1][0] == "car 0" and cells[1000][0] == "car 999",
          "the large fleet's table has %d rows" % len(cells))
    check(text_of(driver, "fleet-status") == name + ": 100,000 vehicles.", "the status is %r"
          % text_of(driver, "fleet-status"))
    more = text_of(driver, "fleet-more")
    check(more == "The table shows the first 1,000 rows of 100,000: 99,000 more are in the download.",
          "the note is %r" % more)
    box = driver.execute_script("""
      const box = document.getElementById('fleet-table-box');
      return {scrolls: box.scrollHeight > box.clientHeight, page: document.documentElement.scrollWidth,
              view: window.innerWidth};""")
    check(box["scrolls"] and box["page"] <= box["view"], "the table is not in its own scroll box: %r" % box)
    driver.find_element(By.ID, "fleet-download").click()
    expected = os.path.join(downloads, "large fleet-friction.csv")
    wait_for("the large download", lambda: os.path.exists(expected) and
             not os.path.exists(expected + ".crdownload") and os.path.getsize(expected) > 0, limit=30.0)
    with open(expected, newline="") as downloaded:
        records = list(csv.reader(downloaded))
    check(len(records) == rows + 1 and records[-1][0] == "car %d" % (rows - 1) and
          all(record[-2] == "ok" for record in records[1:]), "the large download holds %d records" % len(records))


# The page's main thread: its longest task ('longtask' entries, of 50 ms and more) from the moment
# this is run on; false where the browser tells no long tasks.
LONG_TASKS_SCRIPT = """
if (!PerformanceObserver.supportedEntryTypes.includes('longtask')) {
  return false;
}
window.velmoraTasks = {longest: 0, count: 0};
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    window.velmoraTasks.longest = Math.max(window.velmoraTasks.longest, entry.duration);
    window.velmoraTasks.count += 1;
  }
}).observe({type: 'longtask'});
return true;
"""
# The page's JS heap at most while a wide fleet runs (the worker's own memory is apart), and its
# tab's, the renderer process with the worker in it (about 170 MB before, 350 MB at most here): a
# tab past this is ended at once, so that a page that keeps the whole table does not take the
# machine's memory with it (it reached 6 GB in three minutes, and went on).
WIDE_FLEET_HEAP_MB = 500
WIDE_FLEET_TAB_MB = 1000


class TabWatch(threading.Thread):
    """The resident memory of each of the browser's renderer processes, from /proc once a second
    while it runs: the most any reached (`peak`, MB), and the one past `limit` MB, which is ended
    (`ended`: its size then). Where /proc tells nothing, nothing is watched."""

    def __init__(self, driver, limit):
        super().__init__(daemon=True)
        self.browser = driver.service.process.pid
        self.limit = limit
        self.peak = 0
        self.ended = None
        self.done = threading.Event()

    def renderers(self):
        children = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(pid))
            except OSError:
                pass
        found, todo = [], [self.browser]
        while todo:
            for child in children.get(todo.pop(), []):
                todo.append(child)
                try:
                    with open("/proc/%d/cmdline" % child, "rb") as f:
                        if b"--type=renderer" in f.read():
                            found.append(child)
                except OSError:
                    pass
        return found

    def run(self):
        while not self.done.wait(1.0):
            for pid in self.renderers():
                try:
                    with open("/proc/%d/status" % pid) as f:
                        size = [int(line.split()[1]) for line in f if line.startswith("VmRSS:")][0] // 1024
                except (OSError, IndexError):
                    continue
                self.peak = max(self.peak, size)
                if size > self.limit and self.ended is None:
                    self.ended = size
                    os.kill(pid, 9)

    def __enter__(self):
        if os.path.isdir("/proc/self"):
            self.start()
        return self

    def __exit__(self, *exception):
        self.done.set()


def js_heap_mb(driver):
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return max(metric["value"] for metric in metrics if metric["name"] == "JSHeapUsedSize") / 2 ** 20


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def program_csv_digest(path):
    """What the program writes for the file with --batch FILE --format csv (the native build's,
    NATIVE, else the same build's under node), by its size and digest, named as the page names
    it."""
    folder, name = os.path.split(path)
    command = [NATIVE] if os.path.exists(NATIVE) else ["node", PROGRAM]
    process = subprocess.Popen(command + ["--batch", name, "--format", "csv"], cwd=folder,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    digest = hashlib.sha256()
    size = 0
    for block in iter(lambda: process.stdout.read(1 << 20), b""):
        digest.update(block)
        size += len(block)
    check(process.wait(timeout=120) == 0, "%s of %s: status %d" % (command[0], name, process.returncode))
    return size, digest.hexdigest(), command[0]


def check_wide_fleet(driver, work, downloads, screenshot):
    """A header of 10^5 columns and 10^4 rows (0.8 MB; 1 GB of results): the table shows the
    file's first columns and the batch's own, with a note of how many are left out, and its first
    thousand rows; the page's main thread is never held long, its JS heap and its tab stay small,
    the fit of a row is drawn from the wide header; the download is byte for byte what the program
    writes. Screenshots of the wide table at 1280 and 390 px beside the page's ("-wide")."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.by import By

    columns = 100000
    rows = 10000
    name = "wide fleet of %d.csv" % rows
    path = os.path.join(work, name)
    names = ["class", "axles", "weight"] + ["n%d" % i for i in range(columns - 3)]
    weights = [str(30 + i % 70) for i in range(rows)]
    with open(path, "w", newline="") as out:
        out.write(",".join(names) + "\r\n")
        for weight in weights:
            out.write("F,4," + weight + "\r\n")  # (the batch writes every row as wide as its header)

    driver.execute_cdp_cmd("Performance.enable", {})
    check(driver.execute_script(LONG_TASKS_SCRIPT), "the browser tells no long tasks")
    with TabWatch(driver, WIDE_FLEET_TAB_MB) as tab:
        try:
            started = time.monotonic()
            driver.find_element(By.ID, "fleet-file").send_keys(path)
            heap = js_heap_mb(driver)
            deadline = started + 240
            while not text_of(driver, "fleet-status").startswith(name + ":"):
                check(time.monotonic() < deadline, "%s not done after %.0f s" % (name, time.monotonic() - started))
                heap = max(heap, js_heap_mb(driver))
                time.sleep(0.5)
            took = time.monotonic() - started
            cells = wait_for("the wide fleet's table", lambda: (lambda cells: len(cells) >= rows // 10 + 1 and cells)(
                fleet_cells(driver)), limit=30.0)
            time.sleep(0.5)  # (the table's last rows laid out)
            heap = max(heap, js_heap_mb(driver))
            tasks = driver.execute_script("return window.velmoraTasks")
        except WebDriverException:
            check(tab.ended is None, "the tab took %d MB with %s: ended" % (tab.ended or 0, name))
            raise
    print("a header of %d columns and %d rows: done after %.1f s, the page's longest task %s (%d of 50 ms or "
          "more), its JS heap at most %.0f MB, its renderer at most %d MB"
          % (columns, rows, took, "%.0f ms" % tasks["longest"] if tasks["count"] else "under 50 ms", tasks["count"],
             heap, tab.peak))
    # The goal is 100 ms: none of 50 ms or more to 78 ms measured here (15 cores, with other
    # suites running); the bound leaves room for a slow machine and still fails for the whole
    # table sent to the page and laid out at once (tasks of 7 to 9 s, or never done).
    check(tasks["longest"] < LONGEST_PAUSE_MS, "the page's main thread was held %.0f ms by the wide fleet"
          % tasks["longest"])
    check(heap < WIDE_FLEET_HEAP_MB, "the page's JS heap reached %.0f MB with the wide fleet" % heap)
    check(tab.peak < WIDE_FLEET_TAB_MB, "the tab reached %d MB with the wide fleet" % tab.peak)

    header = cells[0]
    shown = len(header) - len(FLEET_HEADER[3:])
    check(3 <= shown <= 12 and header == names[:shown] + FLEET_HEADER[3:],
          "the wide table's header is %r" % header[:40])
    check(len(cells) == rows // 10 + 1 and all(len(row) == len(header) for row in cells), "the wide table is %d rows "
          "of %r cells" % (len(cells), sorted({len(row) for row in cells})))
    for number, row in enumerate(cells[1:]):
        check(row[:3] == ["F", "4", weights[number]] and row[3:shown] == [""] * (shown - 3) and
              row[-2] == "ok" and row[-1] == "", "row %d of the wide table is %r" % (number + 1, row))
    note = text_of(driver, "fleet-columns")
    check(note == "%s columns of the file are not shown here; the download has them all." % format(columns - shown, ",")
          and driver.find_element(By.ID, "fleet-columns").is_displayed(), "the columns' note is %r" % note)
    more = text_of(driver, "fleet-more")
    check(more == "The table shows the first %s rows of %s: %s more are in the download."
          % (format(rows // 10, ","), format(rows, ","), format(rows - rows // 10, ",")), "the rows' note is %r" % more)
    check(text_of(driver, "fleet-status") == "%s: %s vehicles." % (name, format(rows, ",")),
          "the status is %r" % text_of(driver, "fleet-status"))
    sizes = driver.execute_script("""
      const box = document.getElementById('fleet-table-box');
      return {page: document.documentElement.scrollWidth, view: window.innerWidth,
              wide: box.scrollWidth > box.clientWidth};""")
    check(sizes["page"] <= sizes["view"] and sizes["wide"], "the wide table is not in its own scroll box: %r" % sizes)

    # The fit of a row: the header and the row as the batch wrote them, taken from the download.
    row = driver.find_elements(By.CSS_SELECTOR, "#fleet-table tr")[2]
    fits = driver.find_element(By.ID, "fleet-fits")
    picture = shown_fit(driver, row.find_element(By.CSS_SELECTOR, ".fit-toggle"), lambda: fits, "the wide row 2")
    check(picture["alt"].startswith("Freight car: 4 axles, %s t" % weights[1]), "the wide row's picture is %r"
          % picture["alt"])

    stem, extension = os.path.splitext(screenshot)
    driver.execute_script("document.getElementById('fleet-fits').hidden = true")  # (the table itself)
    try:
        for width, height, mobile, shot in ((1280, 1000, False, stem + "-wide" + extension),
                                            (390, 844, True, phone_screenshot(screenshot, "-wide"))):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
            time.sleep(0.3)
            sizes = driver.execute_script("""
              return {page: document.documentElement.scrollWidth, view: window.innerWidth,
                      note: document.getElementById('fleet-columns').getBoundingClientRect().right};""")
            check(sizes["page"] <= sizes["view"] and sizes["note"] <= sizes["view"],
                  "the wide table at %d px: %r" % (width, sizes))
            fleet_screenshot(driver, shot)
    finally:
        driver.execute_script("document.getElementById('fleet-fits').hidden = false")
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False})

    size, digest, program = program_csv_digest(path)
    driver.find_element(By.ID, "fleet-download").click()
    expected = os.path.join(downloads, os.path.splitext(name)[0] + "-friction.csv")
    wait_for("the wide download", lambda: os.path.exists(expected) and not os.path.exists(expected + ".crdownload")
             and os.path.getsize(expected) == size, limit=120.0)
    check(file_digest(expected) == digest, "the wide download (%d bytes) is not what %s writes" % (size, program))
    print("the wide download: %d bytes, as %s writes them" % (size, program))
    os.remove(expected)
    os.remove(path)


def check_help(driver, work, downloads, origin):
    """The page says what the five values are and what a fleet file holds; its example fleet
    downloads and runs; its icon is a real one."""
    from selenium.webdriver.common.by import By

    about = " ".join(driver.execute_script(
        "return Array.from(document.querySelectorAll('.about')).map((e) => e.textContent).join(' ')").split())
    for words in ("N/m/s", "mph", "1.86", "friction coefficient", "vehicle's definition", "class", "axles",
                  "metric tons", "m²", "drag coefficient", "length", "Freight car".lower()):
        check(words in about, "the help does not say %r" % words)
    driver.find_element(By.ID, "fleet-example").click()
    example = os.path.join(downloads, "example-fleet.csv")
    wait_for("the example fleet", lambda: os.path.exists(example) and os.path.getsize(example) > 0)
    choose_fleet(driver, example)
    status = text_of(driver, "fleet-status")
    cells = fleet_cells(driver)
    check(status == "example-fleet.csv: 6 vehicles." and all(row[-2] == "ok" for row in cells[1:]),
          "the example fleet gives %r, %r" % (status, cells))
    icon = driver.execute_script("return document.querySelector('link[rel=icon]').href")
    with urllib.request.urlopen(icon) as response:
        body = response.read()
    check(icon.startswith(origin + "/") and body.startswith(b"<svg") and b"<circle" in body,
          "the icon %s is %r" % (icon, body[:40]))


def check_file_url(driver, web_dir):
    """Opened as a file, the page says to serve it, on its screen and under it."""
    driver.get("file://" + os.path.abspath(web_dir) + "/index.html")
    wait_for("the note to serve the page", lambda: "python3 -m http.server" in text_of(driver, "status"), limit=5.0)
    # (The screen's rows are drawn at the next frame, which a browser still busy with what came
    # before may be slow to give.)
    wait_for("the note on the screen",
             lambda: on_screen(driver, "python3 -m http.server 8000 --bind 127.0.0.1"), limit=5.0)


def check_requests(driver, origin, web_dir):
    """Every request the page made was for its own files on the local server, and nothing at all
    went out on the network to anywhere else (chrome:// pages are the browser's own, as the
    downloads page it opens for a download)."""
    page = []
    network = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        params = message["params"]
        url = params["request"]["url"]
        if params.get("documentURL", "").startswith(origin + "/"):
            page.append(url)
        if urllib.parse.urlparse(url).scheme in ("http", "https", "ws", "wss", "ftp"):
            network.append(url)
    check(page, "no request of the page was seen at all")
    outside = [url for url in page if not (url.startswith(origin + "/") or url.startswith("blob:" + origin + "/")
                                           or url.startswith("data:"))]
    check(not outside, "the page requested what is not its own: %r" % outside)
    elsewhere = [url for url in network if not url.startswith(origin + "/")]
    check(not elsewhere, "requests went out beyond the local server: %r" % elsewhere)
    files = sorted({urllib.parse.urlparse(url).path for url in page if url.startswith(origin + "/")})
    # (The site's own files, as cmake/web_site.py names them: most by their content.)
    check(set(files) <= {"/", "/favicon.ico"} | {"/" + name for name in os.listdir(web_dir)},
          "unexpected files requested: %r" % files)


def phone_screenshot(screenshot, what=""):
    stem, extension = os.path.splitext(screenshot)
    return stem + what + "-390" + extension


def fleet_screenshot(driver, path):
    """The whole fleet panel, however far below the window it reaches."""
    import base64

    box = driver.execute_script("""
      const box = document.getElementById('fleet').getBoundingClientRect();
      return {x: box.left + window.scrollX, y: box.top + window.scrollY, width: box.width, height: box.height};""")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True, "clip": dict(box, scale=1)})
    with open(path, "wb") as out:
        out.write(base64.b64decode(shot["data"]))
    print("screenshot: " + path)


def check_explanation_layout(driver, web_dir, screenshot):
    """The example fleet with how it was read open, at 1280 px and on a phone's 390: the section
    stays within the page's width (its long lines wrap), and the fleet panel's screenshots are
    written beside the page's."""
    from selenium.webdriver.common.by import By

    example = os.path.join(os.path.abspath(web_dir), "example-fleet.csv")
    stem, extension = os.path.splitext(screenshot)
    for width, height, mobile, path in ((1280, 1000, False, stem + "-fleet" + extension),
                                        (390, 844, True, phone_screenshot(screenshot, "-fleet"))):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        try:
            driver.refresh()
            wait_for("the class menu at %d px" % width, lambda: on_screen(driver, "F = freight car"))
            choose_fleet(driver, example)
            check_explanation(driver, example)
            driver.find_element(By.CSS_SELECTOR, "#fleet-explanation summary").click()
            wait_for("the section open at %d px" % width, lambda: page_explanation(driver)["open"], limit=3.0)
            sizes = driver.execute_script("""
              const box = document.getElementById('fleet-explanation-text');
              return {page: document.documentElement.scrollWidth, view: window.innerWidth,
                      right: box.getBoundingClientRect().right, wide: box.scrollWidth - box.clientWidth};""")
            check(sizes["page"] <= sizes["view"] and sizes["right"] <= sizes["view"] and sizes["wide"] <= 0,
                  "the explanation does not fit %d px: %r" % (width, sizes))
            fleet_screenshot(driver, path)
        finally:
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False})


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    global PROGRAM, NATIVE
    web_dir, screenshot = argv[1], argv[2]
    PROGRAM = argv[3] if len(argv) > 3 else os.path.join(os.path.dirname(os.path.abspath(web_dir)),
                                                         "velmora-friction.js")
    # The default preset's build beside the wasm one.
    NATIVE = os.environ.get("VELMORA_NATIVE_PROGRAM", os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(web_dir))), "default", "velmora-friction"))
    why = missing()
    if why is not None:
        print(why)
        return SKIP

    if shutil.which("node") is None or not os.path.exists(PROGRAM):
        print("FAILED: the program under node (%s) is wanted for what it says of a file" % PROGRAM)
        return 1

    server = serve(web_dir)
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    work = tempfile.mkdtemp(prefix="velmora-page-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    driver = None
    try:
        driver = browser(os.path.join(work, "profile"), downloads)
        started = time.monotonic()
        driver.get(origin + "/index.html")
        wait_for("the first screen", lambda: "Welcome" in row_text(driver, 2))
        print("first screen after %.2f s" % (time.monotonic() - started))
        check_cells(driver)
        check_dialogue(driver)
        check_typed_ahead(driver)
        check_restart(driver)
        check_blinking(driver)
        check_keys(driver)
        check_paste(driver)
        check_way_out(driver)
        check_fault(driver)
        check_freed(driver)
        check_reduced_motion(driver)
        check_fleet(driver, work, downloads)
        check_german_fleet(driver, work)
        check_fits(driver, work)
        check_bad_fleets(driver, work)
        check_fleet_options(driver, work)
        check_long_explanation(driver, work)
        check_large_fleet(driver, work, downloads)
        check_wide_fleet(driver, work, downloads, screenshot)
        check_help(driver, work, downloads, origin)
        check_requests(driver, origin, web_dir)
        severe = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        check(not severe, "errors in the browser's console: %r" % severe)
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(screenshot)
        print("screenshot: " + screenshot)
        check_phone(driver, phone_screenshot(screenshot))
        check_explanation_layout(driver, web_dir, screenshot)
        check_file_url(driver, web_dir)
    except Failure as failure:
        print("FAILED: %s" % failure)
        if driver is not None:
            try:
                driver.save_screenshot(screenshot)
                print("screen:\n" + "\n".join(screen_text(driver)))
            except Exception as error:  # (a tab that was ended shows nothing)
                print("no screen: %s" % str(error).split("\n")[0])
        return 1
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("the page ran the dialogue and its fleets")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
