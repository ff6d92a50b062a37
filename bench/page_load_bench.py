#!/usr/bin/python3
"""The page's first visit on a phone over a slow line: what it takes, in bytes and seconds, until
the dialogue's first screen is drawn.

    bench/page_load_bench.py SITE [--network NAME] [--runs N] [--port PORT] [--lighthouse CLI]

SITE is the built site (build/wasm/web). It is served on 127.0.0.1 as a real server serves it
(SiteServer below): each file's .br or .gz sent as it is, with Content-Encoding, when the
browser takes that encoding, the files named by their content with a year's Cache-Control
(immutable), index.html and the service worker with no-cache. Debian's chromium, headless and
driven by selenium, then loads the page N times (3 by default), each time with a new profile
(nothing cached, no service worker), as a phone: 390 x 844 CSS pixels at a device scale of 3,
a mobile viewport with touch, the CPU slowed 4 times (Emulation.setCPUThrottlingRate) and the
network throttled (Network.emulateNetworkConditions) as NAME says:

  slow-4g   Chromium's own "Slow 4G" preset (DevTools' NetworkManager, the one formerly named
            "Fast 3G"): 562.5 ms latency, 180,000 bytes/s down, 84,375 bytes/s up. The default.
  3g        Chromium's "3G" preset (formerly "Slow 3G"): 2,000 ms latency, 50,000 bytes/s both ways.
  400k      400 ms latency, 400 kbit/s (51,200 bytes/s) both ways.

The first screen is drawn when the screen's second row holds "Welcome" (as
tests/dialogue/page_test.py waits for it) in the screen's own font: the row's style names the
font (the page's style has come) and that font, the FontFace "Velmora PC" of document.fonts, has
loaded (its font-display is block: until then the text is not shown at all); it is taken at the
next animation frame after a script of the bench sees all of that. The moment the text alone is
in the document is printed too ("text at"). The bytes are those the Resource Timing of the page gives (transferSize: headers
and the body as sent) for the page and every response done by then; the whole load's are those
of every response of the page until it has been quiet for a second. The server's own count of
what it wrote is printed too (the service worker's downloads after the page's load among them).

Targets: the first screen within 1.5 s, and at most 200 KB (200,000 bytes) sent for it. It
prints each run and the medians, and exits 1 when a median misses a target. A benchmark, not a
test: it measures this machine, whatever else runs on it.

With --lighthouse CLI (lighthouse's cli/index.js, from npm, e.g. installed in /tmp/lh), it also
runs Lighthouse in its mobile mode (its own simulated throttling) on the served site, with
chromium, and prints its four scores and the audits that did not pass.
"""

import argparse
import email.utils
import hashlib
import http.server
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
NETWORKS = {
    "slow-4g": {"latency": 150 * 3.75, "downloadThroughput": 1.6 * 1000 * 1000 / 8 * 0.9,
                "uploadThroughput": 750 * 1000 / 8 * 0.9},
    "3g": {"latency": 400 * 5, "downloadThroughput": 500 * 1000 / 8 * 0.8, "uploadThroughput": 500 * 1000 / 8 * 0.8},
    "400k": {"latency": 400, "downloadThroughput": 400 * 1024 / 8, "uploadThroughput": 400 * 1024 / 8},
}
CPU_SLOWDOWN = 4
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}
TARGET_SECONDS = 1.5
TARGET_BYTES = 200_000
QUIET_SECONDS = 1.0

# The types a server gives the site's files (Python's own table lacks the manifest's and may
# lack the wasm's).
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".woff2": "font/woff2",
         ".png": "image/png", ".svg": "image/svg+xml", ".webmanifest": "application/manifest+json",
         ".csv": "text/csv; charset=utf-8", ".txt": "text/plain; charset=utf-8", ".json": "application/json"}
# A file named by its content: STEM.8 HEX DIGITS.EXT.
CONTENT_NAMED = re.compile(r"^[^/]+\.[0-9a-f]{8}\.[a-z0-9]+$")
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


class SiteServer:
    """A static server of a site's folder on 127.0.0.1, as nginx with gzip_static and
    brotli_static serves it: the file's .br (or .gz) as it is, when the request takes that
    encoding, with Content-Encoding and Vary; the cache headers of doc/browser.md; an ETag that
    If-None-Match answers with 304. The folder may be changed while it runs (`root`), and with
    `refuse` set it answers nothing at all (the connection is closed), as if the machine were
    offline; `requests` counts the requests it was sent, `sent` the bytes it wrote."""

    def __init__(self, root, port=0):
        self.root = root
        self.refuse = False
        self.requests = []
        self.sent = 0
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                self.wfile = Counted(self.wfile)

            def do_GET(self):
                self.answer(body=True)

            def do_HEAD(self):
                self.answer(body=False)

            def answer(self, body):
                with server.lock:
                    server.requests.append(self.path)
                    refuse = server.refuse
                    root = server.root
                if refuse:
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                name = self.path.split("?", 1)[0].split("#", 1)[0].lstrip("/") or "index.html"
                path = os.path.join(root, name)
                if "/" in name or name.startswith(".") or not os.path.isfile(path):
                    self.reply(404, {"Content-Type": "text/plain; charset=utf-8"}, b"not found\n", body)
                    return
                with open(path, "rb") as source:
                    data = source.read()
                headers = {"Content-Type": TYPES.get(os.path.splitext(name)[1], "application/octet-stream"),
                           "Cache-Control": ("public, max-age=31536000, immutable" if CONTENT_NAMED.match(name)
                                             else "no-cache"),
                           "Last-Modified": email.utils.formatdate(os.path.getmtime(path), usegmt=True)}
                accepted = {part.split(";")[0].strip() for part in self.headers.get("Accept-Encoding", "").split(",")}
                tag = hashlib.sha256(data).hexdigest()[:16]
                for encoding, suffix in ENCODINGS:
                    if os.path.isfile(path + suffix):
                        headers["Vary"] = "Accept-Encoding"
                        if encoding in accepted:
                            with open(path + suffix, "rb") as source:
                                data = source.read()
                            headers["Content-Encoding"] = encoding
                            tag += "-" + encoding
                            break
                headers["ETag"] = '"%s"' % tag
                if self.headers.get("If-None-Match") == headers["ETag"]:
                    self.reply(304, {key: value for key, value in headers.items() if key != "Content-Type"}, b"", False)
                    return
                self.reply(200, headers, data, body)

            def reply(self, status, headers, data, body):
                self.send_response(status)
                for key, value in headers.items():
                    self.send_header(key, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if body:
                    self.wfile.write(data)

        class Counted:
            """A connection's writer that counts what it writes."""

            def __init__(self, writer):
                self.writer = writer

            def write(self, data):
                with server.lock:
                    server.sent += len(data)
                return self.writer.write(data)

            def __getattr__(self, name):
                return getattr(self.writer, name)

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

        self.httpd = Server(("127.0.0.1", port), Handler)
        self.port = self.httpd.server_address[1]
        self.origin = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def chromium_options(profile, headless=True):
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                     "--window-size=390,844"):
        options.add_argument(argument)
    if headless:
        options.add_argument("--headless")
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    return options


# Watches the screen from the page's start, on the page's own clock (performance.now(), from
# the navigation): the moment its second row holds "Welcome" (text), the moment it does so in
# the screen's font, loaded (inDocument), and the animation frame after that (drawn). Looked at
# on each change of the document, each font loaded and each frame.
WATCH_SCRIPT = """
window.velmoraFirstScreen = null;
window.velmoraFirstText = null;
const FONT = 'Velmora PC';
const welcomeRow = () => {
  const rows = document.querySelectorAll('#screen .row');
  return rows.length > 1 && rows[1].textContent.includes('Welcome') ? rows[1] : null;
};
const inFont = (row) => {
  if (!getComputedStyle(row).fontFamily.replace(/["']/g, '').split(',').map((name) => name.trim()).includes(FONT)) {
    return false;
  }
  for (const face of document.fonts) {
    if (face.family.replace(/["']/g, '') === FONT && face.status === 'loaded') {
      return true;
    }
  }
  return false;
};
const look = () => {
  if (window.velmoraFirstScreen !== null) {
    return;
  }
  const row = welcomeRow();
  if (row === null) {
    return;
  }
  if (window.velmoraFirstText === null) {
    window.velmoraFirstText = performance.now();
  }
  if (inFont(row)) {
    window.velmoraFirstScreen = {text: window.velmoraFirstText, inDocument: performance.now(), drawn: null};
    watcher.disconnect();
    requestAnimationFrame(() => { window.velmoraFirstScreen.drawn = performance.now(); });
  }
};
const watcher = new MutationObserver(look);
watcher.observe(document, {childList: true, subtree: true, characterData: true});
document.fonts.addEventListener('loadingdone', look);
const frame = () => { look(); if (window.velmoraFirstScreen === null) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
"""

# The page's responses from Resource Timing: each one's end on the page's clock and its bytes.
RESPONSES_SCRIPT = """
const entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
return entries.map((entry) => ({name: entry.name, start: entry.startTime, end: entry.responseEnd, bytes: entry.transferSize,
                                body: entry.encodedBodySize, type: entry.initiatorType}));
"""


def load_once(site_server, network, work, run):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = os.path.join(work, "profile-%d" % run)
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=chromium_options(profile))
    try:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", dict(NETWORKS[network], offline=False))
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": CPU_SLOWDOWN})
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_SCRIPT})
        sent_before = site_server.sent
        driver.get(site_server.origin + "/")
        deadline = time.monotonic() + 120
        first = None
        while time.monotonic() < deadline:
            first = driver.execute_script("return window.velmoraFirstScreen")
            if first and first["drawn"] is not None:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("no first screen within 120 s")
        # The rest of the load: until no response has ended for a second.
        last_count, quiet_since = -1, time.monotonic()
        while time.monotonic() - quiet_since < QUIET_SECONDS * CPU_SLOWDOWN and time.monotonic() < deadline:
            responses = driver.execute_script(RESPONSES_SCRIPT)
            if len(responses) != last_count:
                last_count, quiet_since = len(responses), time.monotonic()
            time.sleep(0.2)
        responses = driver.execute_script(RESPONSES_SCRIPT)
        drawn = first["drawn"]
        by_then = [response for response in responses if response["end"] <= drawn]
        return {
            "seconds": drawn / 1000,
            "in_document": first["inDocument"] / 1000,
            "text": first["text"] / 1000,
            "bytes": sum(response["bytes"] for response in by_then),
            "requests": len(by_then),
            "all_bytes": sum(response["bytes"] for response in responses),
            "all_requests": len(responses),
            "server_bytes": site_server.sent - sent_before,
            "responses": responses,
            "drawn": drawn,
        }
    finally:
        driver.quit()


def lighthouse(cli, url, work):
    """Lighthouse's mobile run of the page: its four scores and the audits that did not pass."""
    report = os.path.join(work, "lighthouse.json")
    flags = "--headless=new --disable-gpu --no-first-run --disable-background-networking --disable-component-update"
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags += " --no-sandbox"
    environment = dict(os.environ, CHROME_PATH=CHROMIUM)
    subprocess.run(["node", cli, url, "--quiet", "--output=json", "--output-path=" + report,
                    "--form-factor=mobile", "--chrome-flags=" + flags,
                    "--only-categories=performance,accessibility,best-practices,seo"],
                   env=environment, check=True, timeout=300)
    with open(report, encoding="utf-8") as source:
        result = json.load(source)
    scores = {key: round(category["score"] * 100) for key, category in result["categories"].items()}
    failing = []
    for key, category in result["categories"].items():
        for reference in category["auditRefs"]:
            audit = result["audits"][reference["id"]]
            if audit.get("score") is not None and audit["score"] < 0.9 and audit.get("scoreDisplayMode") not in (
                    "notApplicable", "informative", "manual"):
                failing.append("%s: %s (%s)%s" % (key, audit["id"], audit.get("displayValue", audit["score"]),
                                                 "" if reference.get("weight") else " [no weight]"))
    metrics = {name: result["audits"][name].get("displayValue") for name in
               ("first-contentful-paint", "largest-contentful-paint", "total-blocking-time", "speed-index")
               if name in result["audits"]}
    return scores, failing, metrics


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("site")
    parser.add_argument("--network", choices=sorted(NETWORKS), default="slow-4g")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lighthouse", metavar="CLI")
    parser.add_argument("--verbose", action="store_true", help="every response of each run")
    arguments = parser.parse_args()
    if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        print("chromium and chromedriver are wanted (tools/setup wasm installs them)", file=sys.stderr)
        return 2
    if not os.path.isfile(os.path.join(arguments.site, "index.html")):
        print("%s: no index.html (build the wasm preset first)" % arguments.site, file=sys.stderr)
        return 2

    site_server = SiteServer(arguments.site, arguments.port)
    work = tempfile.mkdtemp(prefix="velmora-page-bench-")
    network = NETWORKS[arguments.network]
    print("network %s: %.1f ms latency, %d bytes/s down, %d bytes/s up; CPU slowed %dx; %dx%d at %dx"
          % (arguments.network, network["latency"], network["downloadThroughput"], network["uploadThroughput"],
             CPU_SLOWDOWN, PHONE["width"], PHONE["height"], PHONE["deviceScaleFactor"]))
    try:
        runs = []
        for run in range(arguments.runs):
            result = load_once(site_server, arguments.network, work, run)
            runs.append(result)
            print("run %d: first screen at %.2f s (text at %.2f s, in its font at %.2f s), %d bytes in %d responses "
                  "by then; the whole load %d bytes in %d responses; the server wrote %d bytes"
                  % (run + 1, result["seconds"], result["text"], result["in_document"], result["bytes"], result["requests"],
                     result["all_bytes"], result["all_requests"], result["server_bytes"]))
            if arguments.verbose:
                for response in sorted(result["responses"], key=lambda response: response["end"]):
                    print("    %6.0f to %6.0f ms %7d bytes %s%s" % (response["start"], response["end"], response["bytes"],
                                                         response["name"].replace(site_server.origin, ""),
                                                         "" if response["end"] <= result["drawn"] else " (after)"))
        seconds = statistics.median(result["seconds"] for result in runs)
        sent = statistics.median(result["bytes"] for result in runs)
        print("median: first screen at %.2f s (target %.1f s), %d bytes sent for it (target %d)"
              % (seconds, TARGET_SECONDS, sent, TARGET_BYTES))
        if arguments.lighthouse:
            scores, failing, metrics = lighthouse(arguments.lighthouse, site_server.origin + "/", work)
            print("lighthouse (mobile): " + ", ".join("%s %d" % item for item in scores.items()))
            print("lighthouse metrics: " + ", ".join("%s %s" % item for item in metrics.items()))
            for line in failing:
                print("  not passed: " + line)
    finally:
        site_server.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0 if seconds <= TARGET_SECONDS and sent <= TARGET_BYTES else 1


if __name__ == "__main__":
    sys.exit(main())
