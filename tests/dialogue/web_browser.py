"""What the page's browser tests share: Debian's chromium, headless, driven by selenium through
Debian's chromedriver; a quiet static server of a folder on 127.0.0.1; the failure a check
raises and the wait that polls for a state. Each test (page_test.py, phone_test.py,
first_screen_test.py, font_cells_test.py, app_test.py) imports these from here."""

import functools
import http.server
import os
import threading
import time

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# The switches of every run: no GPU, no network of chromium's own beside the page's, a profile
# of the test's own.
COMMON_ARGUMENTS = ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync")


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


def missing():
    """Why the browser cannot be run here (the test is then skipped), or None."""
    if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        return "chromium or chromedriver is missing (tools/setup wasm installs them): skipped"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is missing (tools/setup wasm installs it): skipped"
    return None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory, handler_class=QuietHandler):
    handler = functools.partial(handler_class, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def chromium(profile, width=1280, height=1000, arguments=(), prefs=None, logs=None, script=None, metrics=True):
    """A driven chromium of the profile, its window width x height. arguments: switches besides
    the common ones; prefs: its preferences; logs: the logs kept ({"browser": "ALL"}); script:
    run before each document's own scripts; metrics: the page laid out at width x height CSS
    pixels, one to a screen pixel, whatever the window's frame takes."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in COMMON_ARGUMENTS + ("--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)) \
            + tuple(arguments):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    if prefs is not None:
        options.add_experimental_option("prefs", prefs)
    if logs is not None:
        options.set_capability("goog:loggingPrefs", logs)
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    if script is not None:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
    if metrics:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    return driver
