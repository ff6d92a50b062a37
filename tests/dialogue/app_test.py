#!/usr/bin/python3
"""The page as an installable app that works offline, in Debian's chromium, headless, driven by
selenium. The site is served from 127.0.0.1 as a real server serves it (bench/page_load_bench.py's
SiteServer: the .br and .gz files sent with Content-Encoding, a year's Cache-Control for the
files named by their content):

- The manifest that index.html links to: its name, short name, start URL and scope (relative),
  standalone display and theme colour (index.html's theme-color), and its icons, each one
  loaded: the PNGs of 192 and 512 pixels and the maskable one of 512, its corners the icon's
  blue where the plain one's are clear.
- Chromium's own check that the page can be installed (Page.getInstallabilityErrors) finds
  nothing, and the service worker takes control of the page, its cache holding every file of
  the site.
- Offline (Network.emulateNetworkConditions, and the server answering nothing at all), the page
  reloads: the dialogue's first screen, a vehicle's line, its fit, a fleet file with its results
  and the example fleet, none of which reaches the server.
- A changed site, made again by cmake/web_site.py from a copy of web/ with one module changed
  (velmora-instance.js, which the page and the fleet's worker both import), is taken up whole:
  first a server caught between two versions (the new service worker with the old index.html)
  fails the new version's install and the page stays on the old one; then with the new site
  the new version serves, the page already open still runs a fleet with its own version's
  worker (which the server no longer has), the next visit is the new version's page with only
  the new version's files, and the old version's cache is deleted.

Screenshots of the page on a phone (390 x 844) as the app opens, and of the whole page on the
offline second visit, are written to SCREENSHOT and SCREENSHOT with "-offline" before its
extension.

Usage: app_test.py WEB_DIR SCREENSHOT SOURCE PARTS [WEB_SITE_OPTION...]

SOURCE is web/ and PARTS the build's web-parts/ (the module and the font), which, with the
options given to cmake/web_site.py (its tools), make the changed site. Exits 77 (skipped) when
chromium, chromedriver or selenium is missing.
"""

import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))

import page_test as page  # noqa: E402  (the page test's browser and its helpers)
from page_load_bench import SiteServer  # noqa: E402
from web_browser import SKIP, missing  # noqa: E402

SERVICE_WORKER = "velmora-service-worker.js"
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True}
DESKTOP = {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False}
# The module the changed site changes, and what it adds: a statement of its own that the page
# can see.
CHANGED_MODULE = "velmora-instance.js"
CHANGE = "\nglobalThis.velmoraChangedSite = true;\n"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The icon's blue, the PC's colour 1.
BLUE = [0, 0, 170, 255]

check = page.check
wait_for = page.wait_for


def site_files(directory):
    """The files a version of the site keeps offline: all of it but the service worker and the
    compressed copies."""
    return sorted(name for name in os.listdir(directory)
                  if not name.endswith((".br", ".gz")) and name != SERVICE_WORKER)


def site_version(directory):
    with open(os.path.join(directory, SERVICE_WORKER), encoding="utf-8") as source:
        found = re.search(r'version:\s*"([0-9a-f]{16})"', source.read())
    check(found, "no version in %s's service worker" % directory)
    return found.group(1)


def run_async(driver, script, *arguments):
    """The script's promise (its last statement returns one), settled: its value, or fails."""
    result = driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      Promise.resolve((async () => { %s })()).then((value) => done({value}),
                                                    (error) => done({error: String(error)}));""" % script,
                                         *arguments)
    check("error" not in result, "the page's script failed: %s" % result.get("error"))
    return result["value"]


CACHES_SCRIPT = """
const all = {};
for (const name of await caches.keys()) {
  const cache = await caches.open(name);
  all[name] = (await cache.keys()).map((request) => request.url);
}
return all;
"""

VERSION_SCRIPT = """
const worker = navigator.serviceWorker.controller;
if (!worker) {
  return null;
}
const channel = new MessageChannel();
const answer = new Promise((resolve) => { channel.port1.onmessage = (event) => resolve(event.data); });
worker.postMessage('version', [channel.port2]);
return await answer;
"""


def caches_of(driver, origin):
    """Each cache of the site, with the names of the site's files it holds (without the pages'
    records)."""
    return {name: sorted(url[len(origin) + 1:] for url in urls if "/velmora-page-record/" not in url)
            for name, urls in run_async(driver, CACHES_SCRIPT).items()}


def controller_version(driver):
    return run_async(driver, VERSION_SCRIPT)


def first_screen(driver, what):
    wait_for(what, lambda: "Welcome" in page.row_text(driver, 2), limit=30.0)
    wait_for(what + ": the class menu", lambda: page.on_screen(driver, "F = freight car"), limit=30.0)


def png_size(data):
    check(data.startswith(PNG_SIGNATURE) and data[12:16] == b"IHDR", "not a PNG: %r" % data[:16])
    return struct.unpack(">II", data[16:24])


PIXEL_SCRIPT = """
const image = new Image();
image.src = arguments[0];
await image.decode();
const canvas = document.createElement('canvas');
canvas.width = image.naturalWidth;
canvas.height = image.naturalHeight;
const context = canvas.getContext('2d');
context.drawImage(image, 0, 0);
return Array.from(context.getImageData(arguments[1], arguments[2], 1, 1).data);
"""


def check_manifest(driver, origin):
    head = driver.execute_script("""
      const content = (selector) => { const element = document.querySelector(selector);
                                      return element && (element.content || element.href); };
      return {manifest: content('link[rel=manifest]'), theme: content('meta[name=theme-color]'),
              description: content('meta[name=description]')};""")
    check(head["manifest"] and head["manifest"].startswith(origin + "/"), "the manifest's link is %r" % head)
    check(head["description"] and len(head["description"]) > 50, "the page's description is %r" % head["description"])
    with urllib.request.urlopen(head["manifest"], timeout=10) as response:
        check(response.headers.get("Content-Type") == "application/manifest+json",
              "the manifest is served as %r" % response.headers.get("Content-Type"))
        manifest = json.loads(response.read().decode("utf-8"))
    for field, expected in (("name", "Velmora Friction Calculator"), ("start_url", "./"), ("scope", "./"),
                            ("display", "standalone"), ("theme_color", head["theme"])):
        check(manifest.get(field) == expected, "the manifest's %s is %r, not %r" % (field, manifest.get(field), expected))
    check(0 < len(manifest.get("short_name", "")) <= 12, "the manifest's short name is %r" % manifest.get("short_name"))
    check(re.fullmatch(r"#[0-9a-f]{6}", manifest.get("background_color", "")),
          "the manifest's background colour is %r" % manifest.get("background_color"))
    icons = {}
    for icon in manifest.get("icons", []):
        url = urllib.request.urljoin(head["manifest"], icon["src"])
        with urllib.request.urlopen(url, timeout=10) as response:
            data = response.read()
        if icon.get("type") == "image/png":
            width, height = png_size(data)
            check(icon.get("sizes") == "%dx%d" % (width, height), "%s is %dx%d, said %r" % (icon["src"], width, height,
                                                                                         icon.get("sizes")))
            icons[(icon.get("purpose", "any"), width)] = url
        else:
            check(data.startswith(b"<svg"), "%s is no SVG: %r" % (icon["src"], data[:20]))
    for wanted in (("any", 192), ("any", 512), ("maskable", 512)):
        check(wanted in icons, "the manifest has no %s icon of %d px: %r" % (wanted + (manifest.get("icons"),)))
    # The maskable icon is blue to its corners, within which a mask cuts it; the plain one's
    # corners are clear, outside its rounded square.
    corner_masked = run_async(driver, PIXEL_SCRIPT, icons[("maskable", 512)], 2, 2)
    corner_plain = run_async(driver, PIXEL_SCRIPT, icons[("any", 512)], 2, 2)
    centre_masked = run_async(driver, PIXEL_SCRIPT, icons[("maskable", 512)], 256, 160)
    check(corner_masked == BLUE, "the maskable icon's corner is %r" % corner_masked)
    check(corner_plain[3] == 0, "the icon's corner is %r, not clear" % corner_plain)
    check(centre_masked[:3] == [255, 255, 85], "the maskable icon's wheel is not at its centre: %r" % centre_masked)


def check_installable(driver):
    def errors():
        found = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
        last[0] = found
        return not found

    last = [None]
    try:
        wait_for("no installability errors", errors, limit=30.0)
    except page.Failure:
        raise page.Failure("Chromium's installability errors: %r" % last[0])


def check_controlled(driver, origin, web_dir):
    wait_for("the service worker in control", lambda: driver.execute_script(
        "return navigator.serviceWorker.controller !== null"), limit=30.0)
    url = driver.execute_script("return navigator.serviceWorker.controller.scriptURL")
    check(url == origin + "/" + SERVICE_WORKER, "the page's service worker is %r" % url)
    version = site_version(web_dir)
    check(controller_version(driver) == version, "the service worker is not the site's version %s" % version)
    kept = wait_for("the site's files in the cache", lambda: (lambda kept: kept if kept.get("velmora-" + version) ==
                                                                site_files(web_dir) else None)(caches_of(driver, origin)))
    check(list(kept) == ["velmora-" + version], "the caches are %r" % list(kept))


def screenshot_phone(driver, path, whole=False):
    """The page at a phone's width: its first screenful, or all of it."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    try:
        driver.execute_script("window.scrollTo(0, 0)")
        time.sleep(0.3)
        capture = {"format": "png"}
        if whole:
            height = driver.execute_script("return document.documentElement.scrollHeight")
            capture.update(captureBeyondViewport=True, clip={"x": 0, "y": 0, "width": PHONE["width"],
                                                             "height": height, "scale": 1})
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", capture)
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        print("screenshot: " + path)
    finally:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", DESKTOP)


def write_fleet(work):
    path = os.path.join(work, page.FLEET_NAME)
    with open(path, "w", newline="") as out:
        out.write(page.FLEET_CSV)
    return path


def check_fleet(driver, fleet):
    page.choose_fleet(driver, fleet)
    cells = page.fleet_cells(driver)
    check(len(cells) == 4 and cells[0] == page.FLEET_HEADER and cells[1:3] == page.FLEET_ROWS,
          "the fleet's table is %r" % cells)


def check_offline(driver, server, origin, web_dir, fleet, screenshot):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    before = len(server.requests)
    server.refuse = True
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                           {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    try:
        driver.refresh()
        first_screen(driver, "the first screen offline")
        page.type_keys(driver, "F", "4", Keys.ENTER, "5", "0", Keys.ENTER)
        wait_for("the freight line offline", lambda: page.row_text(driver, 1) == page.FREIGHT_LINE)
        item = driver.find_element(By.CSS_SELECTOR, "#result-lines li")
        picture = page.shown_fit(driver, item.find_element(By.CSS_SELECTOR, ".fit-toggle"), lambda: item,
                                 "the line's fit offline")
        with open(page.FREIGHT_PICTURE, encoding="utf-8") as source:
            check(picture["svg"] == source.read(), "the fit's picture offline is not the program's")
        check_fleet(driver, fleet)
        example = run_async(driver, "return await (await fetch('example-fleet.csv')).text();")
        with open(os.path.join(web_dir, "example-fleet.csv"), encoding="utf-8", newline="") as source:
            check(example == source.read(), "the example fleet offline is %r" % example[:80])
        screenshot_phone(driver, screenshot, whole=True)
        # (The browser may ask for the service worker's script again, to look for a new version:
        # that is its own request, and it fails.)
        asked = [path for path in server.requests[before:] if path != "/" + SERVICE_WORKER]
        check(not asked, "offline, the page still asked the server for %r" % asked)
    finally:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                               {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        server.refuse = False


def changed_site(work, source, parts, options):
    """The site made again from a copy of web/ with one module changed."""
    copy = os.path.join(work, "web-changed-source")
    shutil.copytree(source, copy)
    with open(os.path.join(copy, CHANGED_MODULE), "a", encoding="utf-8") as out:
        out.write(CHANGE)
    site = os.path.join(work, "web-changed")
    subprocess.run([sys.executable, os.path.join(ROOT, "cmake", "web_site.py"), "--source", copy, "--parts", parts,
                    "--site", site, "--list", os.path.join(work, "web-changed.txt")] + options, check=True)
    return site


UPDATE_SCRIPT = """
const registration = await navigator.serviceWorker.getRegistration();
try {
  await registration.update();
} catch (error) {
  // (An install that fails may fail the update too: what counts is the version after it.)
}
// Until the version installed (or not) has activated, its old caches deleted.
const sleep = () => new Promise((resolve) => setTimeout(resolve, 50));
while (registration.installing || registration.waiting ||
       (registration.active && registration.active.state !== 'activated')) {
  await sleep();
}
return true;
"""


def check_update(driver, server, origin, old_dir, new_dir, work, fleet):
    old, new = site_version(old_dir), site_version(new_dir)
    old_files, new_files = set(site_files(old_dir)), set(site_files(new_dir))
    check(old != new, "the changed site has the same version")
    gone = sorted(old_files - new_files)
    # The change reaches the page's modules and the worker's, and the page that names them.
    for stem in ("velmora-page.", "velmora-fleet-worker."):
        check(any(name.startswith(stem) for name in gone), "the change did not rename %s*: %r" % (stem, gone))
    with open(os.path.join(old_dir, "index.html"), "rb") as a, open(os.path.join(new_dir, "index.html"), "rb") as b:
        check(a.read() != b.read(), "the changed site's index.html is the old one")

    # A server caught between the two: the new service worker, the old page. The new version
    # is not installed, and the old one goes on serving.
    mixed = os.path.join(work, "web-mixed")
    shutil.copytree(new_dir, mixed)
    for suffix in ("", ".br", ".gz"):
        shutil.copy(os.path.join(old_dir, "index.html" + suffix), os.path.join(mixed, "index.html" + suffix))
    server.root = mixed
    run_async(driver, UPDATE_SCRIPT)
    check(controller_version(driver) == old, "a mixed site was installed: the version is %r"
          % controller_version(driver))
    kept = caches_of(driver, origin)
    check(kept.get("velmora-" + old) == sorted(old_files) and "index.html" not in kept.get("velmora-" + new, []),
          "after a mixed site the caches are %r" % kept)

    # The new site: the new version serves, the old page open meanwhile.
    server.root = new_dir
    run_async(driver, UPDATE_SCRIPT)
    wait_for("the new version in control", lambda: controller_version(driver) == new, limit=30.0)
    run_async(driver, UPDATE_SCRIPT)
    kept = caches_of(driver, origin)
    check(kept.get("velmora-" + new) == sorted(new_files) and kept.get("velmora-" + old) == sorted(old_files),
          "with the old page open, the caches are %r" % {name: len(files) for name, files in kept.items()})
    # The old page runs a fleet with its own worker, which the server no longer has.
    worker = [name for name in gone if name.startswith("velmora-fleet-worker.")]
    check(worker and not os.path.exists(os.path.join(new_dir, worker[0])), "the old worker %r is still served" % worker)
    check(not driver.execute_script("return globalThis.velmoraChangedSite === true"), "the old page has the new module")
    asked = len(server.requests)
    check_fleet(driver, fleet)
    check("/" + worker[0] not in server.requests[asked:], "the old page's worker was asked of the server")

    # The next visit: the new version's page, with only the new version's files.
    driver.get(origin + "/")
    first_screen(driver, "the new version's first screen")
    check(driver.execute_script("return globalThis.velmoraChangedSite === true"), "the new page lacks the change")
    loaded = driver.execute_script("""
      return performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
        .map((entry) => entry.name);""")
    names = {url[len(origin) + 1:] or "index.html" for url in loaded if url.startswith(origin + "/")}
    check(names <= new_files and not names & (old_files - new_files),
          "the new page loaded %r; of the old version only: %r" % (sorted(names), sorted(names & (old_files - new_files))))
    scripts = driver.execute_script("return Array.from(document.scripts, (script) => script.src.split('/').pop())")
    check(set(scripts) <= new_files and any(name.startswith("velmora-page.") for name in scripts),
          "the new page's scripts are %r" % scripts)
    wait_for("the old version's cache deleted",
             lambda: list(caches_of(driver, origin)) == ["velmora-" + new], limit=20.0)
    check_fleet(driver, fleet)


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    web_dir, screenshot, source, parts = (os.path.abspath(argument) for argument in argv[1:5])
    options = argv[5:]
    why = missing()
    if why is not None:
        print(why)
        return SKIP

    work = tempfile.mkdtemp(prefix="velmora-app-")
    server = SiteServer(web_dir)
    origin = server.origin
    driver = None
    try:
        changed = changed_site(work, source, parts, options)
        fleet = write_fleet(work)
        downloads = os.path.join(work, "downloads")
        os.makedirs(downloads)
        driver = page.browser(os.path.join(work, "profile"), downloads)
        driver.get(origin + "/")
        first_screen(driver, "the first screen")
        check_manifest(driver, origin)
        check_controlled(driver, origin, web_dir)
        check_installable(driver)
        screenshot_phone(driver, screenshot)
        stem, extension = os.path.splitext(screenshot)
        check_offline(driver, server, origin, web_dir, fleet, stem + "-offline" + extension)
        check_update(driver, server, origin, web_dir, changed, work, fleet)
        severe = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        check(not severe, "errors in the browser's console: %r" % severe)
    except page.Failure as failure:
        print("FAILED: %s" % failure)
        if driver is not None:
            try:
                print("screen:\n" + "\n".join(page.screen_text(driver)))
            except Exception as error:  # (a tab that was ended shows nothing)
                print("no screen: %s" % str(error).split("\n")[0])
        return 1
    finally:
        if driver is not None:
            driver.quit()
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    print("the page installs, runs offline and takes up a new version whole")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
