#!/usr/bin/python3
"""The web page on a phone: Debian's chromium, headless, driven by selenium through Debian's
chromedriver, as a phone of 390 x 844 CSS pixels (touch, device scale 3) through Chromium's
mobile emulation, the page served from 127.0.0.1.

- The form and the choice stand where they stand before the page's scripts run: nothing shifts
  as they arrive.
- The phone's form asks each of the six classes its questionnaire's questions (read from
  src/dialogue/questionnaires.cpp), with a decimal keyboard and their units; its line is the
  dialogue's on the PC screen for the same answers, byte for byte, and the program's own
  (`--class` under node, PROGRAM), and its fit's picture is what `--plot` draws. What the program
  refuses is said in its words beside the form.
- The choice between the form and the screen is kept across reloads; the phone turned shows the
  screen at its full width; the page zooms with a pinch; the screen's hint covers none of its
  cells.
- The fleet's results read without scrolling sideways and in the page's own scroll, the name
  and the results first; a fleet that fails says why in words.
- A fit's text is at least 11 CSS pixels, and its picture's text holds its table of four speeds
  (the program's --curve at those speeds).
- The result lines survive a reload and are cleared by their button.
- Every button's accessible name holds the words it shows, at 390 and at 1280 pixels.
- From a server that names the wasm application/octet-stream, the page runs all the same.
- Opened as a file, the fleet panel says to serve the page, and nothing invites typing, nor is
  the form offered.

Screenshots: SCREENSHOT at 1280 px, and beside it (before its extension) "-390" (the form and
the screen), "-390-fit", "-390-fleet" and "-844" (the phone turned).

Usage: phone_test.py WEB_DIR SCREENSHOT [PROGRAM]

Exits 77 (skipped) when chromium, chromedriver or selenium is missing.
"""

import base64
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from web_browser import SKIP, Failure, QuietHandler, check, chromium, missing, serve, wait_for

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}
TURNED = {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True}
DESKTOP = {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False}
# The least size of a fit's text on a phone, in CSS pixels.
LEAST_TEXT_PX = 11

# The answers for each class (the command line's key, the keys of the dialogue's menus), given
# to the form and typed on the screen alike; F's weight is typed in the form with a decimal comma,
# as a phone's keyboard in many languages gives it.
VEHICLES = [
    ("L", "l", {"axles": "6", "area": "10.5", "drag": "1.2", "weight": "120"}),
    ("P", "p", {"axles": "4", "weight": "48.5"}),
    ("F", "f", {"axles": "4", "weight": "52.5"}),
    ("T", "t", {"axles": "4", "weight": "35"}),
    ("HL", "hl", {"axles": "4", "area": "9.8", "drag": "0.9", "weight": "68"}),
    ("HP", "hp", {"axles": "4", "weight": "45", "length": "26.4"}),
]
FORM_TYPED = {("F", "weight"): "52,5"}
OPTIONS = {"axles": "--axles", "area": "--area", "drag": "--drag", "weight": "--weight", "length": "--length"}
UNITS = {"axles": "", "area": "m²", "drag": "", "weight": "t", "length": "m"}

# Answers the program refuses, and the words it refuses them with (beside the form).
REFUSED = [
    ({"axles": "4", "weight": "5O"}, '--weight: "5O" is not a number'),
    ({"axles": "4", "weight": ""}, "--class freight needs --weight"),
    ({"axles": "4", "weight": "2e4932"}, "Floating point error: Overflow."),
]

# Installed before the page's scripts: every blob the page makes a URL of, so that a picture's
# SVG can be read back (the page's own policy lets no script fetch one).
BLOBS_SCRIPT = """
window.velmoraBlobs = {};
const madeUrl = URL.createObjectURL;
URL.createObjectURL = (blob) => {
  const url = madeUrl.call(URL, blob);
  window.velmoraBlobs[url] = blob;
  return url;
};
"""

NOTE_COMMAND = "python3 -m http.server 8000 --bind 127.0.0.1"


# A static server that knows no wasm and names it as any other file (WebAssembly.compileStreaming
# refuses a response of that type).
class OtherTypesHandler(QuietHandler):
    extensions_map = dict(QuietHandler.extensions_map, **{".wasm": "application/octet-stream"})


def browser(profile):
    # (Its metrics are set by emulate, a phone's or the desktop's.)
    return chromium(profile, logs={"browser": "ALL"}, script=BLOBS_SCRIPT, metrics=False)


def emulate(driver, metrics):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": metrics["mobile"], "maxTouchPoints": 5 if metrics["mobile"] else 1})
    time.sleep(0.2)


# The page's layout shifts since it began to load, as the browser scores them (Lighthouse's
# cumulative layout shift, all in one window here): those right after an input do not count.
LAYOUT_SHIFTS_SCRIPT = """
const done = arguments[arguments.length - 1];
const shifts = [];
const observer = new PerformanceObserver((list) => shifts.push(...list.getEntries()));
observer.observe({type: 'layout-shift', buffered: true});
setTimeout(() => {
  shifts.push(...observer.takeRecords());
  observer.disconnect();
  done(shifts.filter((shift) => !shift.hadRecentInput).map((shift) => [shift.value,
    shift.sources.map((source) => source.node ? (source.node.id || source.node.className || source.node.nodeName) : '')]));
}, 200);
"""


# Where the choice, the form and the screen stand: their tops and the form's and choice's heights.
PLACES_SCRIPT = """
return ['way-in', 'vehicle-form', 'screen'].map((id) => {
  const box = document.getElementById(id).getBoundingClientRect();
  return [id, Math.round(box.top * 10) / 10, id === 'screen' ? null : Math.round(box.height * 10) / 10];
});
"""

# The form as a user meets it: the classes offered (value, words, chosen) and each question's
# words, field, value, unit and hint, in order.
FORM_SCRIPT = """
const text = (node) => (node === null ? null : node.textContent);
return {
  classes: Array.from(document.querySelectorAll('#vehicle-class option'),
                      (option) => [option.value, option.textContent, option.selected]),
  questions: Array.from(document.querySelectorAll('#vehicle-questions .question'), (question) => {
    const input = question.querySelector('input');
    return [text(question.querySelector('label')), input.id, input.value, input.inputMode,
            text(question.querySelector('.unit')), text(question.querySelector('.question-hint'))];
  }),
};
"""


def check_no_shift(driver, origin):
    """The form and the choice take their place from the first layout: nothing moves as the page's
    scripts arrive (a phone's first screen once moved the PC screen down by the form's height, on
    a slow network, when the form's module came after the first paint). The places of the page
    before any script of it runs are those after its scripts ran; and no shift was scored."""
    shifts = driver.execute_async_script(LAYOUT_SHIFTS_SCRIPT)
    total = sum(value for value, _ in shifts)
    print("the phone's layout shift while loading: %.4f" % total)
    check(total < 0.01, "the page's layout shifted %.4f while it loaded: %r" % (total, shifts))
    scripted = driver.execute_script(PLACES_SCRIPT)
    # The form's own module has made the form anew from the program's questions (it marks the
    # way in when it has run): the page's copy of its first state is to be the same form.
    wait_for("the form's module", lambda: driver.execute_script(
        "return document.getElementById('calculator').dataset.wayIn === 'both'"))
    scripted_form = driver.execute_script(FORM_SCRIPT)
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
    try:
        driver.get(origin + "/index.html")
        first = driver.execute_script(PLACES_SCRIPT)
        first_form = driver.execute_script(FORM_SCRIPT)
    finally:
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
    check(first == scripted, "before the page's scripts the choice, the form and the screen stand at %r, "
          "after them at %r" % (first, scripted))
    check(first_form == scripted_form, "the page's form before its scripts is %r, the form its module makes %r"
          % (first_form, scripted_form))
    reload(driver)
    wait_for("the phone's form", lambda: shown(driver, "vehicle-form"))


def screen_text(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#screen .row')).map((row) => row.textContent.trimEnd())")


def on_screen(driver, text):
    return any(text in line for line in screen_text(driver))


def reload(driver):
    driver.refresh()
    wait_for("the class menu", lambda: on_screen(driver, "F = freight car"))


def result_lines(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#result-lines .result-line')).map((line) => line.textContent)")


def shown(driver, element_id):
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]); return e !== null && e.getClientRects().length > 0",
        element_id)


def screenshot(driver, path, element_id=None):
    """The window, or the whole of an element however far below the window it reaches."""
    if element_id is None:
        driver.execute_script("window.scrollTo(0, 0)")
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
    else:
        box = driver.execute_script("""
          const box = document.getElementById(arguments[0]).getBoundingClientRect();
          return {x: box.left + window.scrollX, y: box.top + window.scrollY, width: box.width,
                  height: Math.min(box.height, 4000)};""", element_id)
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True, "clip": dict(box, scale=1)})
    with open(path, "wb") as out:
        out.write(base64.b64decode(shot["data"]))
    print("screenshot: " + path)


def program(*args):
    """The program under node (the same build's), its standard output and status."""
    done = subprocess.run(["node", PROGRAM] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return done.stdout.decode("utf-8"), done.returncode


def questionnaires():
    """Each class's questions as the program asks them (text, hint, field), by the command line's
    class keys, from the program's own source."""
    with open(os.path.join(SOURCE, "src", "dialogue", "questionnaires.cpp"), encoding="utf-8") as f:
        text = f.read()
    hints = dict(re.findall(r'constexpr char (k\w+Hint)\[\] = "([^"]*)";', text))
    fields = {"axles": "axles", "frontalArea": "area", "dragCoefficient": "drag", "weight": "weight",
              "length": "length"}

    def clean(written):
        return written.replace("\\n", "").replace("\\r", "").strip()
    arrays = {}
    for name, body in re.findall(r"constexpr std::array (k\w+) = \{(.*?)\n\};", text, re.S):
        arrays[name] = [(clean(question), "" if hint == "nullptr" else clean(hints[hint]), fields[field])
                        for question, hint, field in
                        re.findall(r'Question\{"((?:[^"\\]|\\.)*)",\s*(nullptr|k\w+),\s*&VehicleInputs::(\w+)\}', body)]
    order = [name.strip() for name in re.search(r"kQuestionnaires = \{([^}]*)\}", text).group(1).split(",")
             if name.strip()]
    return dict(zip(["L", "P", "F", "T", "HL", "HP"], [arrays[name] for name in order]))


def choose_class(driver, key):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    Select(driver.find_element(By.ID, "vehicle-class")).select_by_value(key)


FORM_QUESTIONS_SCRIPT = """
return Array.from(document.querySelectorAll('#vehicle-questions .question')).map((row) => {
  const input = row.querySelector('input');
  const hint = row.querySelector('.question-hint');
  const unit = row.querySelector('.unit');
  return {label: row.querySelector('label').textContent, for: row.querySelector('label').htmlFor, id: input.id,
          inputmode: input.inputMode, type: input.type, unit: unit === null ? '' : unit.textContent,
          hint: hint === null ? '' : hint.textContent, value: input.value,
          font: parseFloat(getComputedStyle(input).fontSize)};
});
"""


def form_line(driver, key, answers):
    """The form's line for the answers: chosen, typed, computed; the list's new line."""
    from selenium.webdriver.common.by import By

    choose_class(driver, key)
    for field, value in answers.items():
        element = driver.find_element(By.ID, "vehicle-" + field)
        element.clear()
        element.send_keys(FORM_TYPED.get((key, field), value))
    before = len(result_lines(driver))
    driver.find_element(By.ID, "vehicle-compute").click()
    wait_for("the form's line for " + key, lambda: len(result_lines(driver)) == before + 1)
    return result_lines(driver)[-1]


def type_on_screen(driver, text):
    driver.execute_script("document.getElementById('screen-keys').focus()")
    for character in text:
        driver.execute_cdp_cmd("Input.insertText", {"text": character})
        time.sleep(0.03)


def dialogue_line(driver, keys, answers, order):
    """The dialogue's line for the same answers, typed on the PC screen as a phone's keyboard types
    them; then Y, for the next vehicle's class menu."""
    before = len(result_lines(driver))
    type_on_screen(driver, keys + "".join(answers[field] + "\n" for field in order))
    wait_for("the dialogue's line after %r" % keys, lambda: len(result_lines(driver)) == before + 1)
    line = result_lines(driver)[-1]
    check(screen_text(driver)[0] == line.rstrip(), "the screen's first row %r is not the list's line %r"
          % (screen_text(driver)[0], line))
    type_on_screen(driver, "y")
    wait_for("the class menu after Y", lambda: on_screen(driver, "F = freight car"))
    return line


PICTURE_SCRIPT = """
const done = arguments[arguments.length - 1];
const image = arguments[0].querySelector('figure.fit img');
if (image === null || !image.complete || image.naturalWidth === 0) {
  done(null);
  return;
}
window.velmoraBlobs[image.src].text().then((svg) => done({svg, alt: image.alt}), () => done(null));
"""


def open_fit(driver, item):
    from selenium.webdriver.common.by import By

    toggle = item.find_element(By.CSS_SELECTOR, ".fit-toggle")
    toggle.click()
    wait_for("the fit's toggle open", lambda: toggle.get_attribute("aria-expanded") == "true")
    return wait_for("the fit's picture", lambda: driver.execute_async_script(PICTURE_SCRIPT, item))


def check_form(driver, work):
    """Each class: the form's questions are the questionnaire's, and its line is the dialogue's
    and the program's for the same answers; its picture is --plot's."""
    from selenium.webdriver.common.by import By

    program_questions = questionnaires()
    options = [(option.get_attribute("value"), option.text)
               for option in driver.find_elements(By.CSS_SELECTOR, "#vehicle-class option")]
    check([value for value, _ in options] == [key for key, _, _ in VEHICLES], "the form's classes are %r" % options)
    check(shown(driver, "vehicle-form") and shown(driver, "screen"), "the form and the screen are not both shown")
    for key, keys, answers in VEHICLES:
        choose_class(driver, key)
        asked = driver.execute_script(FORM_QUESTIONS_SCRIPT)
        want = program_questions[key]
        check([(q["label"], q["hint"], q["id"]) for q in asked] ==
              [(text, hint, "vehicle-" + field) for text, hint, field in want],
              "%s: the form asks %r, the questionnaire %r" % (key, asked, want))
        for question, (_, _, field) in zip(asked, want):
            check(question["for"] == question["id"] and question["inputmode"] == "decimal" and
                  question["type"] == "text" and question["unit"] == UNITS[field] and question["font"] >= 16,
                  "%s: the field of %s is %r" % (key, field, question))
        order = [field for _, _, field in want]
        check(sorted(order) == sorted(answers), "%s: the answers %r are not the questions %r" % (key, answers, order))
        line = form_line(driver, key, answers)
        item = driver.find_elements(By.CSS_SELECTOR, "#result-lines li")[-1]
        said = driver.find_element(By.ID, "vehicle-said").text
        check(" ".join(line.split()) in said, "%s: beside the form: %r" % (key, said))
        typed = dialogue_line(driver, keys, answers, order)
        args = ["--class", key] + [part for field in order for part in (OPTIONS[field], answers[field])]
        picture = os.path.join(work, key + ".svg")
        out, status = program(*(args + ["--plot", picture]))
        check(status == 0, "%s: the program's status is %d" % (key, status))
        check(line == typed == out.rstrip("\n"), "%s: the form's line %r, the dialogue's %r, the program's %r"
              % (key, line, typed, out))
        fit = open_fit(driver, item)
        with open(picture, encoding="utf-8") as f:
            check(fit["svg"] == f.read(), "%s: the form's picture is not what --plot draws" % key)
        print("%s: %s" % (key, line))


def check_refusals(driver):
    """What the program refuses is said beside the form in its words; no line joins the list."""
    from selenium.webdriver.common.by import By

    for answers, words in REFUSED:
        before = result_lines(driver)
        choose_class(driver, "F")
        for field, value in answers.items():
            element = driver.find_element(By.ID, "vehicle-" + field)
            element.clear()
            element.send_keys(value)
        driver.find_element(By.ID, "vehicle-compute").click()
        said = wait_for("the refusal of %r" % answers, lambda: (lambda text: "No line" in text and text)(
            driver.find_element(By.ID, "vehicle-said").text))
        check(words in said and "velmora-friction:" not in said and "--help" not in said,
              "%r: beside the form %r" % (answers, said))
        check(result_lines(driver) == before, "%r: a line joined the list" % answers)
        check(driver.find_element(By.ID, "vehicle-said").get_attribute("role") == "status",
              "what the form says is not a status")


TEXT_SIZES_SCRIPT = """
const sizes = [];
const walker = document.createTreeWalker(arguments[0], NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
  if (node.textContent.trim() === '' || node.parentElement.getClientRects().length === 0) {
    continue;
  }
  sizes.push([node.textContent.trim().slice(0, 30), parseFloat(getComputedStyle(node.parentElement).fontSize)]);
}
return sizes;
"""


def check_fit_text(driver, shot):
    """A fit on the phone: its text at LEAST_TEXT_PX or more, the table of four speeds among it and
    in the picture's text, as the program's --curve has them at those speeds."""
    from selenium.webdriver.common.by import By

    # The form's freight car, the third class's first line.
    item = driver.find_elements(By.CSS_SELECTOR, "#result-lines li")[2 * [key for key, _, _ in VEHICLES].index("F")]
    toggle = item.find_element(By.CSS_SELECTOR, ".fit-toggle")
    if toggle.get_attribute("aria-expanded") != "true":
        toggle.click()
    figure = wait_for("the freight car's figure", lambda: item.find_elements(By.CSS_SELECTOR, "figure.fit"))[0]
    sizes = driver.execute_script(TEXT_SIZES_SCRIPT, figure)
    check(sizes and all(size >= LEAST_TEXT_PX for _, size in sizes), "a fit's text on the phone: %r" % sizes)
    table = [[cell.text for cell in row.find_elements(By.CSS_SELECTOR, "th, td")]
             for row in figure.find_elements(By.CSS_SELECTOR, ".fit-text tr")]
    out, _ = program("--class", "F", "--axles", "4", "--weight", "52.5", "--curve")
    curve = {row[0]: row for row in csv.reader(io.StringIO(out))}
    check(len(table) == 5 and table[0] == ["mph", "R1 kN", "R2 kN", "R2\u2212R1"],
          "the fit's table on the phone: %r" % table)
    alt = figure.find_element(By.TAG_NAME, "img").get_attribute("alt")
    for mph, model, line, difference in table[1:]:
        want = curve[mph]
        check([model, line, difference] == [want[1], want[2], want[3] + "%"],
              "the table's %s mph %r, the program's --curve %r" % (mph, [model, line, difference], want))
        check("%s mph: R1 %s kN, R2 %s kN, R2\u2212R1 %s" % (mph, model, line, difference) in alt,
              "the picture's text lacks %s mph: %r" % (mph, alt))
    check(alt.startswith("Freight car: 4 axles, 52.5 t") and "Both at four speeds: " in alt,
          "the picture's text: %r" % alt)
    page = driver.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
    check(page[0] <= page[1], "the page scrolls sideways with a fit open: %r" % page)
    screenshot(driver, shot, "results")


# The scroll boxes in an element: each descendant (and the element) whose content overflows it
# where its style lets it scroll.
SCROLL_BOXES_SCRIPT = """
const found = [];
for (const element of [arguments[0], ...arguments[0].querySelectorAll('*')]) {
  const style = getComputedStyle(element);
  const scrolls = (overflow) => overflow === 'auto' || overflow === 'scroll';
  if ((scrolls(style.overflowX) && element.scrollWidth > element.clientWidth + 1) ||
      (scrolls(style.overflowY) && element.scrollHeight > element.clientHeight + 1)) {
    found.push(element.id || element.tagName);
  }
}
return found;
"""

CARDS_SCRIPT = """
return Array.from(document.querySelectorAll('#fleet-table tr:not(.header)')).map((row) =>
  Array.from(row.children).filter((cell) => cell.getClientRects().length > 0).map((cell) => {
    const box = cell.getBoundingClientRect();
    return {label: cell.dataset.label || '', text: cell.textContent, top: box.top, left: box.left, right: box.right};
  }).sort((a, b) => a.top - b.top));
"""

FLEET_CSV = ("name,class,axles,weight,area,notes\r\nA locomotive of a long name for a phone,L,6,120,10.5,kept\r\n"
             "Boxcar,F,4,52.5,,\r\nNo such car,x,4,50,,\r\n")


def batch_columns():
    """The batch's own columns, as the page's table of them (made from the program's headers)."""
    with open(os.path.join(SOURCE, "web", "velmora-tables.js"), encoding="utf-8") as f:
        return re.findall(r"'(\w+)'", re.search(r"RESULT_COLUMNS = Object\.freeze\(\[([^\]]*)\]", f.read()).group(1))


def choose_fleet(driver, path):
    from selenium.webdriver.common.by import By

    driver.find_element(By.ID, "fleet-file").send_keys(path)
    name = os.path.basename(path)
    return wait_for("the end of " + name, lambda: (lambda status: status.startswith(name + ":") and status)(
        driver.find_element(By.ID, "fleet-status").text), limit=60.0)


def check_fleet(driver, work, shot):
    """The fleet on the phone: one card a vehicle, its name and results first, every value within
    the width, in the page's one scroll; a failing fleet says why in words."""
    path = os.path.join(work, "phone fleet.csv")
    with open(path, "w", newline="") as out:
        out.write(FLEET_CSV)
    status = choose_fleet(driver, path)
    check(status == "phone fleet.csv: 3 vehicles (status 2: a row is malformed).", "the fleet's status is %r" % status)
    rows = list(csv.reader(io.StringIO(FLEET_CSV)))
    cards = wait_for("the fleet's cards", lambda: (lambda cards: len(cards) == len(rows) - 1 and cards)(
        driver.execute_script(CARDS_SCRIPT)))
    width = driver.execute_script("return window.innerWidth")
    batch = batch_columns()
    check(len(batch) == 8 and batch[-2:] == ["status", "message"], "the batch's columns are %r" % batch)
    for number, (card, row) in enumerate(zip(cards, rows[1:]), 1):
        labels = [cell["label"] for cell in card if cell["label"]]
        # The name first, then the batch's results, then the file's other columns it has.
        kept = [name for name, value in zip(rows[0][1:], row[1:]) if value]
        results = [label for label in labels if label in batch]
        check(labels == ["name"] + results + kept and "status" in results and card[0]["text"] == row[0],
              "card %d is laid out %r" % (number, labels))
        outside = [cell for cell in card if cell["left"] < 0 or cell["right"] > width]
        check(not outside, "card %d reaches past the width: %r" % (number, outside))
        if row[1] != "x":
            check(any(cell["label"] == "friction_t" and cell["text"] for cell in card) and
                  [cell["text"] for cell in card if cell["label"] == "status"] == ["ok"],
                  "card %d has no friction values: %r" % (number, card))
    page = driver.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
    check(page[0] <= page[1], "the page scrolls sideways with the fleet: %r" % page)
    from selenium.webdriver.common.by import By
    boxes = driver.execute_script(SCROLL_BOXES_SCRIPT, driver.find_element(By.ID, "fleet"))
    check(not boxes, "scroll boxes in the fleet panel on the phone: %r" % boxes)
    screenshot(driver, shot, "fleet")

    bad = os.path.join(work, "no class.csv")
    with open(bad, "w", newline="") as out:
        out.write("name,axles,weight\r\nBoxcar,4,50\r\n")
    status = choose_fleet(driver, bad)
    check("the header has no class column" in status and not re.search(r"\(status \d+\)", status),
          "a failing fleet says %r" % status)


def pinch(driver, apart, to):
    """Two fingers on the screen's middle, apart by 2 * apart px, moved to 2 * to px apart."""
    def touch(kind, points):
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def fingers(half):
        return [{"x": 195 - half, "y": 400, "id": 1}, {"x": 195 + half, "y": 400, "id": 2}]
    touch("touchStart", fingers(apart))
    for step in range(1, 21):
        touch("touchMove", fingers(apart + (to - apart) * step / 20))
        time.sleep(0.02)
    touch("touchEnd", [])


def check_choice(driver, shots):
    """The form, the screen or both, kept across reloads; the phone turned shows the screen at the
    width it has, the page zooms with a pinch, and the hint covers none of the screen's cells."""
    from selenium.webdriver.common.by import By

    meta = driver.execute_script("return document.querySelector('meta[name=viewport]').content")
    check("user-scalable=no" not in meta.replace(" ", "") and "maximum-scale" not in meta,
          "the viewport %r keeps a pinch from zooming" % meta)
    pinch(driver, 40, 100)
    scale = wait_for("the pinch's zoom", lambda: (lambda scale: scale > 1.5 and scale)(
        driver.execute_script("return visualViewport.scale")), limit=5.0)
    print("a pinch zooms the page %.2f times" % scale)
    pinch(driver, 150, 10)
    wait_for("the pinch back", lambda: driver.execute_script("return visualViewport.scale") < 1.01, limit=5.0)

    driver.execute_script("document.activeElement.blur()")
    hint = driver.find_element(By.ID, "screen-hint")
    check(hint.is_displayed() and hint.text == "Tap here to type", "the phone's hint is %r" % hint.text)
    overlap = driver.execute_script("""
      const hint = document.getElementById('screen-hint').getBoundingClientRect();
      const grid = document.getElementById('screen-grid').getBoundingClientRect();
      return hint.bottom > grid.top && hint.top < grid.bottom && hint.right > grid.left && hint.left < grid.right;""")
    check(not overlap, "the hint stands over the screen's cells")
    screenshot(driver, shots["390"])

    for way, form, screen in (("form", True, False), ("screen", False, True), ("both", True, True)):
        driver.find_element(By.CSS_SELECTOR, "#way-in input[value=%s]" % way).click()
        for when in ("chosen", "after a reload"):
            check(shown(driver, "vehicle-form") == form and shown(driver, "screen") == screen and
                  driver.find_element(By.CSS_SELECTOR, "#way-in input[value=%s]" % way).is_selected(),
                  "%s %s: the form %s, the screen %s" % (way, when, shown(driver, "vehicle-form"), shown(driver, "screen")))
            if when == "chosen":
                reload(driver)
        if way == "form":
            # Turned, the phone is wide: the screen, at the width it has; no form.
            emulate(driver, TURNED)
            sizes = driver.execute_script("""
              const section = document.getElementById('calculator').getBoundingClientRect();
              const screen = document.getElementById('screen').getBoundingClientRect();
              const grid = document.getElementById('screen-grid').getBoundingClientRect();
              const padding = parseFloat(getComputedStyle(document.body).paddingLeft);
              return {view: innerWidth, page: document.documentElement.scrollWidth, section: section.width,
                      screen: screen.width, left: screen.left, cell: grid.height / 25, padding};""")
            full = min(16, (sizes["view"] - 2 * sizes["padding"] - 6) / 46)
            check(shown(driver, "screen") and not shown(driver, "vehicle-form") and
                  abs(sizes["cell"] - full) < 0.05 and sizes["page"] <= sizes["view"] and
                  sizes["screen"] <= sizes["section"] + 0.5, "the phone turned: %r" % sizes)
            screenshot(driver, shots["844"])
            emulate(driver, PHONE)
            check(shown(driver, "vehicle-form") and not shown(driver, "screen"), "upright again, the form is not kept")


NAMES_SCRIPT = """
return Array.from(document.querySelectorAll('button, summary, [role=button], input[type=submit], input[type=button]'))
  .filter((control) => control.getClientRects().length > 0);
"""


def check_names(driver, what):
    """Every button shown is named with the words it shows (what axe's label-content-name-mismatch
    asks), as the browser's accessibility tree computes the name."""
    found = []
    for control in driver.execute_script(NAMES_SCRIPT):
        words = " ".join(control.text.split()).casefold()
        name = " ".join((control.accessible_name or "").split()).casefold()
        if not words or words not in name:
            found.append((control.text, control.accessible_name))
    check(not found, "%s: buttons whose names lack their words: %r" % (what, found))
    return len(driver.execute_script(NAMES_SCRIPT))


def check_naming(driver):
    """The names of the buttons on the phone, with fits open and closed and a line just copied."""
    from selenium.webdriver.common.by import By

    items = driver.find_elements(By.CSS_SELECTOR, "#result-lines li")
    toggle = items[0].find_element(By.CSS_SELECTOR, ".fit-toggle")
    check(toggle.text == "Hide the fit" and toggle.accessible_name == "Hide the fit of result line 1",
          "an open fit's toggle shows %r, named %r" % (toggle.text, toggle.accessible_name))
    count = check_names(driver, "390 px, fits open and closed")
    toggle.click()
    wait_for("the fit hidden again", lambda: toggle.text == "Show the fit")
    check(toggle.accessible_name == "Show the fit of result line 1", "a closed fit's toggle is named %r"
          % toggle.accessible_name)
    copy = items[0].find_element(By.TAG_NAME, "button")
    copy.click()
    # (Read at once: the button shows Copy again after a second.)
    said = wait_for("the copy's Copied", lambda: (lambda said: said[0] == "Copied" and said)(
        driver.execute_script("return [arguments[0].textContent, arguments[0].getAttribute('aria-label')]", copy)),
        limit=3.0)
    check(said[1].startswith("Copied result line 1: "), "a copied line's button is named %r" % said[1])
    return count


def check_kept(driver):
    """The list and its pictures come back after a reload, in their order; the button clears them,
    for good."""
    from selenium.webdriver.common.by import By

    lines = result_lines(driver)
    check(len(lines) >= 12, "the list before the reload: %r" % lines)
    # The pictures of the first two of the form's lines, opened before.
    pictures = [driver.execute_async_script(PICTURE_SCRIPT, item)
                for item in driver.find_elements(By.CSS_SELECTOR, "#result-lines li")[0:4:2]]
    reload(driver)
    check(result_lines(driver) == lines, "after the reload the list is %r, not %r" % (result_lines(driver), lines))
    items = driver.find_elements(By.CSS_SELECTOR, "#result-lines li")
    check(all(item.find_elements(By.CSS_SELECTOR, ".fit-toggle") for item in items), "lines lost their fits")
    for item, before in zip(items[0:4:2], pictures):
        after = open_fit(driver, item)
        check(before is not None and after["svg"] == before["svg"], "a kept picture is not the one drawn")
    clear = driver.find_element(By.ID, "results-clear")
    check(clear.is_displayed() and clear.text == "Clear the result lines", "the clear button: %r" % clear.text)
    clear.click()
    check(result_lines(driver) == [] and not clear.is_displayed(), "the list after its clearing: %r"
          % result_lines(driver))
    reload(driver)
    check(result_lines(driver) == [] and not driver.find_element(By.ID, "results-clear").is_displayed(),
          "the cleared list came back: %r" % result_lines(driver))


def check_desktop(driver, shot):
    """At 1280 px: no form and no choice, the names of every button hold their words."""
    emulate(driver, DESKTOP)
    reload(driver)
    check(not shown(driver, "vehicle-form") and not shown(driver, "way-in") and shown(driver, "screen"),
          "the desktop shows the phone's form")
    type_on_screen(driver, "f4\n50\n")
    wait_for("a line at 1280 px", lambda: len(result_lines(driver)) == 1)
    from selenium.webdriver.common.by import By
    open_fit(driver, driver.find_element(By.CSS_SELECTOR, "#result-lines li"))
    check(not driver.execute_script("return document.querySelector('.fit-text').getClientRects().length"),
          "the desktop shows a fit's text beside its picture")
    check_names(driver, "1280 px")
    driver.execute_script("document.activeElement.blur()")
    screenshot(driver, shot)


def check_any_server(driver, web_dir):
    """From a server that names the wasm application/octet-stream, the module is compiled from its
    bytes: the dialogue runs and the form computes its line."""
    server = serve(web_dir, OtherTypesHandler)
    try:
        emulate(driver, PHONE)
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        wait_for("the class menu from a server that names the wasm otherwise",
                 lambda: on_screen(driver, "F = freight car"))
        named = driver.execute_script("""
          const wasm = performance.getEntriesByType('resource').find((entry) => entry.name.endsWith('.wasm'));
          return wasm === undefined ? null : fetch(wasm.name).then((response) => response.headers.get('Content-Type'));""")
        check(named == "application/octet-stream", "the other server named the wasm %r" % named)
        key, _, answers = VEHICLES[1]
        line = form_line(driver, key, answers)
        out, status = program("--class", key, *[part for field, value in answers.items()
                                                 for part in (OPTIONS[field], value)])
        check(status == 0 and line == out.rstrip("\n"), "from the other server the form's line is %r, the "
              "program's %r" % (line, out))
    finally:
        server.shutdown()


def check_file_page(driver, web_dir):
    """Opened as a file: the fleet panel says at once to serve the page, its chooser off; no hint
    or help invites typing."""
    from selenium.webdriver.common.by import By

    emulate(driver, PHONE)
    driver.get("file://" + os.path.abspath(web_dir) + "/index.html")
    status = wait_for("the fleet's note", lambda: (lambda text: NOTE_COMMAND in text and text)(
        driver.find_element(By.ID, "fleet-status").text), limit=3.0)
    check("web server" in status, "the fleet panel says %r" % status)
    check(not driver.find_element(By.ID, "fleet-file").is_enabled(), "the fleet's chooser takes a file")
    driver.execute_script("document.activeElement.blur()")
    check(not shown(driver, "screen-hint") and not shown(driver, "screen-help"), "a file's page invites typing")
    check(not shown(driver, "vehicle-form") and not shown(driver, "way-in"),
          "a file's page offers the form, which computes nothing there")
    check(on_screen(driver, NOTE_COMMAND), "the screen does not say to serve the page")


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    global PROGRAM
    web_dir, shot = argv[1], argv[2]
    PROGRAM = argv[3] if len(argv) > 3 else os.path.join(os.path.dirname(os.path.abspath(web_dir)),
                                                         "velmora-friction.js")
    why = missing()
    if why is not None:
        print(why)
        return SKIP
    if shutil.which("node") is None or not os.path.exists(PROGRAM):
        print("FAILED: the program under node (%s) is wanted for the lines and pictures to match" % PROGRAM)
        return 1
    stem, extension = os.path.splitext(shot)
    shots = {"390": stem + "-390" + extension, "fit": stem + "-390-fit" + extension,
             "fleet": stem + "-390-fleet" + extension, "844": stem + "-844" + extension}

    server = serve(web_dir)
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    work = tempfile.mkdtemp(prefix="velmora-phone-")
    driver = None
    try:
        driver = browser(os.path.join(work, "profile"))
        emulate(driver, PHONE)
        driver.get(origin + "/index.html")
        driver.execute_cdp_cmd("Browser.grantPermissions",
                               {"origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        wait_for("the class menu", lambda: on_screen(driver, "F = freight car"))
        wait_for("the phone's form", lambda: shown(driver, "vehicle-form"))
        check_no_shift(driver, origin)
        check_choice(driver, shots)
        check_form(driver, work)
        check_refusals(driver)
        check_fit_text(driver, shots["fit"])
        count = check_naming(driver)
        check_fleet(driver, work, shots["fleet"])
        check_kept(driver)
        check_desktop(driver, shot)
        check_any_server(driver, web_dir)
        check_file_page(driver, web_dir)
        severe = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE" and
                  not entry["message"].startswith("file://")]
        check(not severe, "errors in the browser's console: %r" % severe)
    except Failure as failure:
        print("FAILED: %s" % failure)
        if driver is not None:
            try:
                driver.save_screenshot(shot)
            except Exception as error:  # (a tab that was ended shows nothing)
                print("no screenshot: %s" % str(error).split("\n")[0])
        return 1
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("the page on a phone: the form's six classes, the choice kept, the fleet and the fits readable, "
          "%d buttons named by their words, the results kept" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
