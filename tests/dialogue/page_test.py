#!/usr/bin/python3
"""The web page in a real browser: Debian's chromium, headless, driven by selenium through
Debian's chromedriver. The page is served from 127.0.0.1; the dialogue is typed key by key
(F 4 Enter 50 Enter, then N), a fleet's CSV file is chosen in the fleet panel and the results
file it offers is downloaded and checked. Every request the page makes must be for the page's
own files on that server. A screenshot of the page at the end is written where the second
argument says.

Usage: page_test.py WEB_DIR SCREENSHOT

Exits 77 (skipped) when chromium, chromedriver or selenium is missing.
"""

import csv
import functools
import http.server
import io
import json
import os
import shutil
import sys
import tempfile
import threading
import time
import urllib.parse

SKIP = 77

FREIGHT_LINE = " 695N/m/s          0            1mph          3.07N/m/s     1.8"
PASSENGER_LINE = " 836N/m/s          0            1mph          2.80N/m/s     1.8"
HIGH_SPEED_PASSENGER_LINE = " 510N/m/s          0            1mph          1.33N/m/s     1.86"
QUESTION = "Do you wish to calculate parameters for another car(Y or N)?"
BANNER = [
    "Thank you for using",
    "The Velmora Friction Calculator",
    "Version 1.0      July 26, 2001",
    "Good luck with your railway simulation!",
]
# Blinking yellow (attribute 142) in the PC palette, as the browser computes it.
YELLOW = "rgb(255, 255, 85)"
# Two vehicles with their lines and one the batch rejects (line 4), which gets a message.
FLEET_CSV = "class,axles,weight\r\nF,4,50\r\np,4,50\r\nx,4,50\r\n"
FLEET_MESSAGE = 'velmora-friction: /fleet.csv:4: class: unknown class "x"'
FLEET_STATUS = "fleet.csv: 3 vehicles (status 2)."
# The results: the fleet's own columns, then the friction values, the line, status and message;
# the rejected row keeps its place.
FLEET_HEADER = ["class", "axles", "weight", "friction_a", "friction_0", "friction_mph", "friction_t",
                "friction_exponent", "friction_line", "status", "message"]
FLEET_ROWS = [["F", "4", "50", "695", "0", "1", "3.07", "1.8", FREIGHT_LINE, "ok", ""],
              ["p", "4", "50", "836", "0", "1", "2.80", "1.8", PASSENGER_LINE, "ok", ""]]

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(profile, downloads):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=1400,1000"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
    })
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, probe, limit=20.0):
    """Polls probe() until it gives something true; fails naming `what` after the limit."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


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
    return [row_text(driver, row) for row in range(1, 26)]


def type_keys(driver, *keys):
    from selenium.webdriver.common.by import By

    screen = driver.find_element(By.ID, "screen")
    for key in keys:
        screen.send_keys(key)
        time.sleep(0.05)


def check_dialogue(driver):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    wait_for("the welcome banner", lambda: "Welcome to the Velmora Friction Calculator" in row_text(driver, 2))
    wait_for("the class menu", lambda: any("F = freight car" in line for line in screen_text(driver)))
    rows = driver.find_elements(By.CSS_SELECTOR, "#screen .row")
    check(len(rows) == 25, "the screen has %d rows, not 25" % len(rows))

    type_keys(driver, "F", "4", Keys.ENTER, "5", "0", Keys.ENTER)
    wait_for("the freight line on row 1", lambda: row_text(driver, 1) == FREIGHT_LINE)
    spans = [span for span in row_spans(driver, 1) if span["text"].strip()]
    check(spans, "row 1 has no text")
    for span in spans:
        check("blink" in span["classes"].split(), "the freight line is no blinking text: %r" % span)
    # Blinking, the text comes and goes: yellow while it is shown.
    for colour in (YELLOW, "rgba(0, 0, 0, 0)"):
        wait_for("the freight line in %s" % colour,
                 lambda: all(span["colour"] == colour for span in row_spans(driver, 1) if span["text"].strip()),
                 limit=3.0)
    wait_for("the continuation question on row 5", lambda: row_text(driver, 5) == " " + QUESTION)

    results = driver.find_elements(By.CSS_SELECTOR, "#result-lines li code")
    check([r.text for r in results] == [FREIGHT_LINE.strip()] or
          [driver.execute_script("return arguments[0].textContent", r) for r in results] == [FREIGHT_LINE],
          "the list of result lines is %r" % [r.text for r in results])
    check(driver.find_elements(By.CSS_SELECTOR, "#result-lines li button"), "the result line has no copy button")

    type_keys(driver, "N")
    wait_for("the closing banner", lambda: all(any(part in line for line in screen_text(driver)) for part in BANNER))
    restart = driver.find_element(By.ID, "restart")
    wait_for("the offer to start again", restart.is_displayed)
    check(driver.find_element(By.ID, "status").text == "", "a status after a normal end: %r"
          % driver.find_element(By.ID, "status").text)


def check_restart(driver):
    """Starting again gives a fresh dialogue whose lines join the list."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver.find_element(By.ID, "restart").click()
    wait_for("the class menu again", lambda: any("P = passenger car" in line for line in screen_text(driver)))
    # An arrow is two keys, 0 and its scan code, as on the PC: the 0 chooses no class and the
    # scan code is the continuation's first read, so the question comes at once.
    type_keys(driver, Keys.ARROW_UP)
    wait_for("the continuation question after an arrow", lambda: any(QUESTION in line for line in screen_text(driver)))
    type_keys(driver, "y")
    wait_for("the class menu after Y", lambda: any("P = passenger car" in line for line in screen_text(driver)))
    # The high-speed menu, and a questionnaire of three answers.
    type_keys(driver, "h")
    wait_for("the high-speed menu", lambda: any("What type of high-speed rail unit is this?" in line
                                                for line in screen_text(driver)))
    type_keys(driver, "P", "4", Keys.ENTER, "5", "0", Keys.ENTER, "2", "5", Keys.ENTER)
    wait_for("the high-speed passenger line on row 1", lambda: row_text(driver, 1) == HIGH_SPEED_PASSENGER_LINE)
    lines = [driver.execute_script("return arguments[0].textContent", code)
             for code in driver.find_elements(By.CSS_SELECTOR, "#result-lines li code")]
    check(lines == [FREIGHT_LINE, HIGH_SPEED_PASSENGER_LINE], "the list of result lines is %r" % lines)


def check_fault(driver):
    """A floating-point fault stops the run at once with its message and status 3, and the page
    offers to start again."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    type_keys(driver, "n")
    restart = driver.find_element(By.ID, "restart")
    wait_for("the offer to start again after the second run", restart.is_displayed)
    restart.click()
    wait_for("the class menu a third time", lambda: any("L = locomotive" in line for line in screen_text(driver)))
    # A character beyond ASCII is its code page 437 byte (130 for e acute), which the screen
    # shows as that byte's glyph: the echo of the key.
    type_keys(driver, "\u00e9")
    wait_for("the echo of e acute", lambda: any("\u00e9" in line for line in screen_text(driver)))
    type_keys(driver, "x")
    wait_for("the question after a key of no class", lambda: any(QUESTION in line for line in screen_text(driver)))
    type_keys(driver, "y")
    wait_for("the class menu after the question", lambda: any("L = locomotive" in line for line in screen_text(driver)))
    type_keys(driver, "l", "4", Keys.ENTER, "1", "0", Keys.ENTER, "1", Keys.ENTER, "6", "e", "3", "7", Keys.ENTER)
    status = driver.find_element(By.ID, "status")
    wait_for("the fault's status", lambda: status.text != "")
    # The echoes stand on rows drawn at different times, and blink in step all the same: at any
    # moment they are all shown or all hidden.
    for _ in range(12):
        colours = set(driver.execute_script(BLINK_COLOURS_SCRIPT))
        check(len(colours) == 1, "the blinking cells are out of step: %r" % colours)
        time.sleep(0.1)
    text = driver.execute_script("return arguments[0].textContent", status)
    want = ("The calculator ended with status 3: Floating point error: Overflow.\n"
            "Abnormal program termination")
    check(text == want, "the status after the fault is %r, not %r" % (text, want))
    wait_for("the offer to start again after the fault", restart.is_displayed)
    lines = driver.find_elements(By.CSS_SELECTOR, "#result-lines li")
    check(len(lines) == 2, "the fault added a result line: %d lines" % len(lines))


def check_fleet(driver, work, downloads):
    from selenium.webdriver.common.by import By

    table = os.path.join(work, "fleet.csv")
    with open(table, "w", newline="") as out:
        out.write(FLEET_CSV)
    driver.find_element(By.ID, "fleet-file").send_keys(table)
    wait_for("the fleet's table", lambda: driver.find_element(By.ID, "fleet-table").is_displayed())
    cells = [[driver.execute_script("return arguments[0].textContent", cell)
              for cell in row.find_elements(By.CSS_SELECTOR, "th, td")]
             for row in driver.find_elements(By.CSS_SELECTOR, "#fleet-table tr")]
    check(len(cells) == 4 and cells[0] == FLEET_HEADER and cells[1:3] == FLEET_ROWS and
          cells[3][:3] == ["x", "4", "50"] and cells[3][3:9] == [""] * 6 and cells[3][9] == "malformed" and
          cells[3][10].startswith('class: unknown class "x"'), "the fleet's table is %r" % cells)
    messages = driver.find_element(By.ID, "fleet-messages")
    check(messages.is_displayed() and messages.text.startswith(FLEET_MESSAGE) and "\n" not in messages.text,
          "the fleet's messages are %r" % messages.text)
    status = driver.find_element(By.ID, "fleet-status").text
    check(status == FLEET_STATUS, "the fleet's status is %r, not %r" % (status, FLEET_STATUS))

    driver.find_element(By.ID, "fleet-download").click()
    expected = os.path.join(downloads, "fleet-results.csv")
    wait_for("the downloaded results", lambda: os.path.exists(expected) and os.path.getsize(expected) > 0)
    with open(expected, "rb") as downloaded:
        content = downloaded.read()
    # The batch's own file, read back by Python's csv module: the table the page shows.
    rows = list(csv.reader(io.StringIO(content.decode("utf-8"), newline="")))
    check(rows == cells, "the downloaded file holds %r, not the table %r" % (content, cells))


# A fleet as a spreadsheet with German settings saves it: its results come back in its dialect,
# semicolons and decimal commas, and the page's table reads them so.
GERMAN_FLEET = "\ufeffsep=;\r\nName;Klasse;Anzahl Achsen;Gewicht (kg)\r\nG\u00fcterwagen;Freight car;4;52500\r\n"
GERMAN_ROW = ["G\u00fcterwagen", "Freight car", "4", "52500", "714", "0", "1", "3,09", "1,8",
              " 714N/m/s          0            1mph          3.09N/m/s     1.8", "ok", ""]


def check_german_fleet(driver, work):
    from selenium.webdriver.common.by import By

    table = os.path.join(work, "flotte.csv")
    with open(table, "w", encoding="utf-8", newline="") as out:
        out.write(GERMAN_FLEET)
    driver.find_element(By.ID, "fleet-file").send_keys(table)
    wait_for("the German fleet's status", lambda: driver.find_element(By.ID, "fleet-status").text.startswith("flotte.csv"))
    cells = [[driver.execute_script("return arguments[0].textContent", cell)
              for cell in row.find_elements(By.CSS_SELECTOR, "th, td")]
             for row in driver.find_elements(By.CSS_SELECTOR, "#fleet-table tr")]
    check(len(cells) == 2 and cells[0][:4] == ["Name", "Klasse", "Anzahl Achsen", "Gewicht (kg)"] and
          cells[1] == GERMAN_ROW, "the German fleet's table is %r" % cells)


def check_requests(driver, origin):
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
    check(set(files) <= {"/", "/index.html", "/velmora.js", "/velmora.wasm", "/velmora-page.js",
                         "/velmora-page.css", "/favicon.ico"}, "unexpected files requested: %r" % files)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    web_dir, screenshot = argv[1], argv[2]
    if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        print("chromium or chromedriver is missing (tools/setup wasm installs them): skipped")
        return SKIP
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("python3-selenium is missing (tools/setup wasm installs it): skipped")
        return SKIP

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
        check_dialogue(driver)
        check_restart(driver)
        check_fault(driver)
        check_fleet(driver, work, downloads)
        check_german_fleet(driver, work)
        check_requests(driver, origin)
        severe = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        check(not severe, "errors in the browser's console: %r" % severe)
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(screenshot)
        print("screenshot: " + screenshot)
    except Failure as failure:
        print("FAILED: %s" % failure)
        if driver is not None:
            driver.save_screenshot(screenshot)
            print("screen:\n" + "\n".join(screen_text(driver)))
        return 1
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("the page ran the dialogue and a fleet")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
