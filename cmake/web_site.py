#!/usr/bin/python3
"""The page's static site, made at build time from web/ and the built parts (the module's
velmora.js and velmora.wasm, the screen's font), ready to serve as it is:

- The page's scripts bundled and minified by esbuild, one bundle for each entry point: each
  script index.html loads (its modules with their imports, `--bundle --format=esm --splitting`,
  so that what a dynamic import() loads comes when it is asked for, and what two entry points
  share is one chunk of its own; its classic scripts minified as they are), and each script the
  bundles name by URL (the fleet's module worker). The style minified too.
- The app's icons at 192 and 512 pixels, and a maskable one at 512 (the icon smaller on its own
  blue, within the circle a mask may cut it to), made from velmora-icon.svg by rsvg-convert.
- Every file named after its content, STEM.HASH.EXT (HASH the first 8 hex digits of the
  SHA-256 of its bytes), so that a server may let browsers keep it for a year: what refers to it
  (index.html, the style, the manifest, the bundles: import specifiers and the string literals
  that name a file, as the worker's and the module's) is rewritten to the new name first, so the
  hash of a file covers the names it refers to, and a file changes name when anything it loads
  does. Files that refer to each other in a cycle are hashed together. Files keep their own
  names where a name is how they are reached: index.html (the site's address), the service
  worker (its registration), and the files a user saves or reads (the example fleet, the font's
  licence).
- In index.html's head, a modulepreload link for each module entry point and each chunk it
  imports, and a preload of the module's wasm, so that all of them load at once with the page,
  not each after the one that names it (a module script at the end of the body is asked for only
  once the classic script before it has come). They come after the head's own links, the
  style and the screen's font among them, which the first screen needs first.
- With --first-screen, the dialogue's first screen in index.html's screen, where the comment
  <!-- first screen --> stands: the 25 rows as the module's console drew them before its first
  key (cmake/first_screen.mjs ran the module to get them), in the markup web/velmora-screen.js
  makes of them, and the cursor at its cell (a rule added to the style places it, the page's
  policy allowing no style in the page). The screen is so drawn before the module has come,
  and the module's own drawing of it changes nothing; velmora-screen.js takes these rows over.
- The service worker, with the list of the site's files and the SHA-256 of each (its version is
  a digest of that list, so that the worker changes with any file of the site and the browser
  installs the new version).
- Beside each text file and the wasm, the same compressed for servers that send it so:
  NAME.br (brotli -q 11) and NAME.gz (gzip -9 -n: no name nor time, the same bytes each build).

Files of SITE that the build no longer makes are removed; a file whose bytes are the same is
left as it was, so that its compressed copies are not made again.

Usage: web_site.py --source WEB --parts PARTS --site SITE --list LIST [--notices FILE]
                   [--first-screen JSON] [--esbuild PATH] [--rsvg-convert PATH] [--brotli PATH]
                   [--gzip PATH]

FILE, the notices of the libraries compiled into the module, goes into the site as
THIRD-PARTY-NOTICES.txt.

JSON is what cmake/first_screen.mjs writes: the cells of the first screen ([code point, PC
attribute] each, by rows) and the cursor's [column, row].

LIST is written last: a line for each file of the site, its name, the name it has in web/ (or
among the parts, or the bundle it is) and its SHA-256, separated by tabs.
"""

import argparse
import hashlib
import html as markup
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HASH_DIGITS = 8
SERVICE_WORKER = "velmora-service-worker.js"
# Reached by their own names: the page is the site's address, the service worker is registered
# by its name, and the example fleet and the licence are files a user saves or reads.
NOTICES = "THIRD-PARTY-NOTICES.txt"
OWN_NAMES = {"index.html", SERVICE_WORKER, "example-fleet.csv", "velmora-pc-font-licence.txt", NOTICES}
# Sent compressed by a server that can: text, and the module's wasm (the woff2 font and the PNG
# icons are compressed already).
COMPRESSED = {".html", ".js", ".css", ".svg", ".webmanifest", ".json", ".csv", ".txt", ".wasm"}
# The icon as the app's: its sizes in pixels, and the maskable one's.
ICON = "velmora-icon.svg"
ICON_SIZES = (192, 512)
MASKABLE_SIZE = 512
# The maskable icon: the icon scaled about its centre to fit the mask's safe zone (a circle of
# 40 % of the size in radius: the icon's farthest corner, 37 of 64 from the centre, at 24),
# on the icon's own blue to the edges.
MASKABLE_SCALE = 0.65
MASKABLE_BACKGROUND = "#0000aa"
# The chunks esbuild splits off are named NAME-ESBUILDHASH.js, NAME the module a dynamic import()
# loads or "chunk" for what entry points share; the site names them by its own hash alone, the
# shared ones velmora-chunk.HASH.js.
ESBUILD_CHUNK = re.compile(r"^(?P<stem>.+)-[A-Z0-9]{8}$")
SHARED_CHUNK = ("chunk", "velmora-chunk")
# Where the first screen goes in index.html's screen, and the screen's size in cells.
FIRST_SCREEN_MARKER = "<!-- first screen -->"
SCREEN_COLUMNS = 80
SCREEN_ROWS = 25


class Failure(Exception):
    pass


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("%s failed (status %d):\n%s%s" % (command[0], result.returncode, result.stdout, result.stderr))
    return result.stdout


def digest(data):
    return hashlib.sha256(data).hexdigest()


def split_name(name):
    """velmora-page.js -> ("velmora-page", ".js")."""
    stem, extension = os.path.splitext(name)
    return stem, extension


def reference_pattern(names, kind):
    """A regular expression of a reference to one of `names` in a file of `kind`; group "name"
    is the name, group "lead" what stands before it (kept), group "tail" what after."""
    alternatives = "|".join(re.escape(name) for name in sorted(names, key=len, reverse=True))
    if not alternatives:
        return None
    if kind == "html":
        # An element's src or href, as index.html writes them (double quotes).
        return re.compile(r'(?P<lead>\b(?:src|href)="(?:\./)?)(?P<name>%s)(?P<tail>")' % alternatives)
    if kind == "css":
        return re.compile(r'(?P<lead>url\(\s*(?P<quote>["\']?)(?:\./)?)(?P<name>%s)(?P<tail>(?P=quote)\s*\))'
                          % alternatives)
    # Scripts and JSON: a string literal that is the name, as import specifiers, new Worker(),
    # fetch() and new URL() take it.
    return re.compile(r'(?P<lead>(?P<quote>["\'`])(?:\./)?)(?P<name>%s)(?P<tail>(?P=quote))' % alternatives)


def kind_of(name):
    extension = split_name(name)[1]
    if extension == ".html":
        return "html"
    if extension == ".css":
        return "css"
    if extension in (".js", ".json", ".webmanifest"):
        return "script"
    return None


def referenced(text, names, kind):
    pattern = reference_pattern(names, kind)
    return set() if pattern is None else {match.group("name") for match in pattern.finditer(text)}


def rewritten(text, mapping, kind):
    pattern = reference_pattern(mapping, kind)
    if pattern is None:
        return text
    return pattern.sub(lambda match: match.group("lead") + mapping[match.group("name")] + match.group("tail"), text)


def strongly_connected(nodes, edges):
    """Tarjan's components of the graph, each before any that refers to it (the ones a file
    refers to come first)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    order = []
    counter = [0]

    def visit(node):
        # (Iterative: a chain of imports is no deeper than the site has files, but Python's
        # recursion limit is no place to find that out.)
        work = [(node, iter(sorted(edges[node])))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[current] = min(low[current], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                order.append(sorted(component))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return order


def hashed_name(logical, content_hash):
    stem, extension = split_name(logical)
    chunk = ESBUILD_CHUNK.match(stem)
    if chunk and extension == ".js":
        stem = chunk.group("stem")
        if stem == SHARED_CHUNK[0]:
            stem = SHARED_CHUNK[1]
    return "%s.%s%s" % (stem, content_hash, extension)


def name_by_content(files):
    """files: logical name -> bytes. Gives final name -> bytes and logical -> final name, with
    every reference rewritten to the final names."""
    names = set(files)
    texts = {name: files[name].decode("utf-8") for name in names if kind_of(name)}
    edges = {name: (referenced(texts[name], names, kind_of(name)) - {name}) if name in texts else set()
             for name in names}
    final = {}
    out = {}
    for component in strongly_connected(names, edges):
        members = set(component)
        # What a member refers to outside the component is named already; inside it, a name
        # stands for itself while the component's hash is taken.
        outside = {name: final[name] for name in names if name in final}
        drafts = {}
        for name in component:
            if name in texts:
                drafts[name] = rewritten(texts[name], outside, kind_of(name)).encode("utf-8")
            else:
                drafts[name] = files[name]
        joint = digest(b"".join(name.encode("utf-8") + b"\0" + drafts[name] + b"\0" for name in component))
        for name in component:
            if name in OWN_NAMES:
                final[name] = name
            elif len(component) == 1:
                final[name] = hashed_name(name, digest(drafts[name])[:HASH_DIGITS])
            else:
                final[name] = hashed_name(name, digest((joint + name).encode("utf-8"))[:HASH_DIGITS])
        inside = {name: final[name] for name in members}
        for name in component:
            data = drafts[name]
            if name in texts:
                data = rewritten(data.decode("utf-8"), inside, kind_of(name)).encode("utf-8")
            out[final[name]] = data
    if len(set(final.values())) != len(final):
        raise Failure("two files of the site would have one name: %r" % final)
    return out, final


def page_scripts(html):
    """The scripts index.html loads: (source name, is a module), in its order."""
    scripts = []
    for match in re.finditer(r"<script\b([^>]*)>", html):
        attributes = match.group(1)
        source = re.search(r'\bsrc="(?:\./)?([^"/]+)"', attributes)
        if source:
            scripts.append((source.group(1), re.search(r'\btype="module"', attributes) is not None))
    return scripts


def bundle_group(esbuild, staging, entries, outdir):
    """One esbuild run of `entries`: the bundles (name -> bytes) and the chunks each output
    imports statically."""
    meta = outdir + ".json"
    run([esbuild, "--bundle", "--format=esm", "--splitting", "--minify", "--charset=utf8", "--log-level=warning",
         "--outdir=" + outdir, "--entry-names=[name]", "--chunk-names=[name]-[hash]", "--metafile=" + meta] + entries,
        cwd=staging)
    outputs = {}
    for name in os.listdir(outdir):
        with open(os.path.join(outdir, name), "rb") as source:
            outputs[name] = source.read()
    with open(meta, encoding="utf-8") as source:
        metafile = json.load(source)
    static = {}
    for path, output in metafile["outputs"].items():
        static[os.path.basename(path)] = [os.path.basename(item["path"]) for item in output.get("imports", [])
                                          if item.get("kind") == "import-statement" and not item.get("external")]
    return outputs, static


def bundle(esbuild, staging, modules, classics, work):
    """The page's scripts bundled: its module entry points in one run, so that what they (and
    what they import() later) share is a chunk of its own; then each script the bundles name by
    URL (a worker's entry point) in a run of its own, so that the page's first modules are not
    split further by what only a worker shares with them (each chunk is a request more before
    the first screen, where a browser has 6 connections to a server without HTTP/2); each of
    `classics` minified alone. Gives the bundles (name -> bytes) and, for each module entry
    point, the chunks it imports statically (its imports' imports too)."""
    sources = {name for name in os.listdir(staging) if name.endswith(".js")} - {SERVICE_WORKER}
    outputs, static = bundle_group(esbuild, staging, list(modules), os.path.join(work, "bundles-page"))
    bundled = set(modules) | set(classics)
    while True:
        named = set()
        for data in outputs.values():
            named |= referenced(data.decode("utf-8"), sources, "script")
        more = sorted(named - bundled - set(outputs))
        if not more:
            break
        for entry in more:
            made, imports = bundle_group(esbuild, staging, [entry], os.path.join(work, "bundles-" + entry))
            for name, data in made.items():
                if name in outputs and outputs[name] != data:
                    raise Failure("two bundles named %s" % name)
            outputs.update(made)
            static.update(imports)
            bundled.add(entry)
    preloads = {}
    for entry in modules:
        seen = []
        pending = list(static.get(entry, []))
        while pending:
            chunk = pending.pop(0)
            if chunk not in seen:
                seen.append(chunk)
                pending += static.get(chunk, [])
        preloads[entry] = seen
    for name in classics:
        outputs[name] = run([esbuild, "--minify", "--charset=utf8", "--log-level=warning", name], cwd=staging
                            ).encode("utf-8")
    return outputs, preloads


def maskable_svg(icon):
    """The icon scaled into the safe zone of a maskable icon, on its blue to the edges."""
    match = re.search(r"<svg\b([^>]*)>(.*)</svg>", icon, re.S)
    if not match:
        raise Failure(ICON + " is no <svg> element")
    box = re.search(r'viewBox="0 0 ([0-9.]+) ([0-9.]+)"', match.group(1))
    if not box:
        raise Failure(ICON + " has no viewBox from 0 0")
    width, height = float(box.group(1)), float(box.group(2))
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %g %g">'
            '<rect width="%g" height="%g" fill="%s"/>'
            '<g transform="translate(%g %g) scale(%g) translate(%g %g)">%s</g></svg>'
            % (width, height, width, height, MASKABLE_BACKGROUND, width / 2, height / 2, MASKABLE_SCALE,
               -width / 2, -height / 2, match.group(2)))


def make_icons(rsvg, staging, work):
    icons = {}
    for size in ICON_SIZES:
        name = "velmora-icon-%d.png" % size
        run([rsvg, "--width=%d" % size, "--height=%d" % size, "--output=" + os.path.join(staging, name),
             os.path.join(staging, ICON)])
        icons[name] = size
    masked = os.path.join(work, "velmora-icon-maskable.svg")
    with open(os.path.join(staging, ICON), encoding="utf-8") as source, open(masked, "w", encoding="utf-8") as out:
        out.write(maskable_svg(source.read()))
    name = "velmora-icon-maskable-%d.png" % MASKABLE_SIZE
    run([rsvg, "--width=%d" % MASKABLE_SIZE, "--height=%d" % MASKABLE_SIZE, "--output=" + os.path.join(staging, name),
         masked])
    icons[name] = MASKABLE_SIZE
    return icons


def head_links(html, links):
    """index.html with `links` (lines of <link> elements) after the last <link> of its head (its
    style and the screen's font, which the first screen needs, are asked for before them), and
    so after its content security policy (which holds for what is fetched after it)."""
    head = re.search(r"<head>.*?</head>", html, re.S)
    last = None
    for last in re.finditer(r"^<link\b[^>]*>[^\n]*\n", head.group(0) if head else "", re.M):
        pass
    if last is None:
        raise Failure("index.html has no <link> in its head")
    at = head.start() + last.end()
    return html[:at] + "".join(link + "\n" for link in links) + html[at:]


def attribute_class(attribute):
    """The classes of a cell of a PC attribute, as web/velmora-screen.js names them."""
    name = "f%d b%d" % (attribute & 0x0F, (attribute >> 4) & 0x07)
    if attribute & 0x80:
        name += " blink"
    return name


def screen_text(code_point):
    """A cell's character as the text of an element: what an HTML parser reads back as that
    character. A control character has no such text (U+0000 and CR are changed by the parser,
    a reference to 0x80-0x9F is read as Windows-1252), and no glyph of the screen is one."""
    if code_point < 0x20 or 0x7F <= code_point <= 0x9F or 0xD800 <= code_point <= 0xDFFF or code_point > 0x10FFFF:
        raise Failure("the first screen has a cell U+%04X, which a page's text cannot hold" % code_point)
    return markup.escape(chr(code_point), quote=False)


def first_screen_markup(screen):
    """The rows of the first screen and its cursor, as web/velmora-screen.js draws them: each
    row a <div class="row"> of one <span> for each run of cells of one attribute; the cursor a
    <div class="cursor"> after them, its cell in data-column and data-row. Gives the markup and
    the style rule that places the cursor (the script places it by its own style later)."""
    cells = screen.get("cells")
    if (screen.get("columns") != SCREEN_COLUMNS or screen.get("rows") != SCREEN_ROWS or not isinstance(cells, list)
            or len(cells) != SCREEN_ROWS or any(len(row) != SCREEN_COLUMNS for row in cells)):
        raise Failure("the first screen is not %d rows of %d cells" % (SCREEN_ROWS, SCREEN_COLUMNS))
    column, row = screen["cursor"]
    if not (0 <= column < SCREEN_COLUMNS and 0 <= row < SCREEN_ROWS):
        raise Failure("the first screen's cursor is off the screen: %r" % screen["cursor"])
    rows = []
    for line in cells:
        spans = []
        at = 0
        while at < SCREEN_COLUMNS:
            attribute = line[at][1]
            text = []
            while at < SCREEN_COLUMNS and line[at][1] == attribute:
                text.append(screen_text(line[at][0]))
                at += 1
            spans.append('<span class="%s">%s</span>' % (attribute_class(attribute), "".join(text)))
        rows.append('<div class="row">%s</div>' % "".join(spans))
    cursor = '<div class="cursor" aria-hidden="true" data-column="%d" data-row="%d"></div>' % (column, row)
    # The cursor's place as velmora-screen.js's placeCursor gives it (a cell 9/16 em wide, the
    # underline on scan lines 14 and 15 of 16), in the colour of the character under it; only
    # until the script gives it a style of its own.
    rule = ("#screen-grid>.cursor:not([style]){left:%gem;top:%gem;background:var(--pc%d)}"
            % (column * 9 / 16, row + 14 / 16, cells[row][column][1] & 0x0F))
    return "".join(rows) + cursor, rule


def with_first_screen(html, screen):
    """index.html with the first screen where its marker stands."""
    if html.count(FIRST_SCREEN_MARKER) != 1:
        raise Failure("index.html has not one %s in its screen" % FIRST_SCREEN_MARKER)
    grid = re.search(r'<div id="screen-grid"[^>]*>(?:(?!</div>).)*?' + re.escape(FIRST_SCREEN_MARKER), html, re.S)
    if not grid:
        raise Failure("index.html's %s is not inside #screen-grid" % FIRST_SCREEN_MARKER)
    rows, rule = first_screen_markup(screen)
    return html.replace(FIRST_SCREEN_MARKER, rows), rule


def write_if_changed(path, data):
    try:
        with open(path, "rb") as existing:
            if existing.read() == data:
                return False
    except FileNotFoundError:
        pass
    temporary = path + ".new"
    with open(temporary, "wb") as out:
        out.write(data)
    os.chmod(temporary, 0o644)
    os.replace(temporary, path)
    return True


def compress(tools, path, changed):
    """NAME.br and NAME.gz beside NAME, made again only when NAME changed or they are missing."""
    made = []
    for suffix, command in ((".br", [tools.brotli, "--quality=11", "--force", "--output=" + path + ".br", path]),
                            (".gz", None)):
        target = path + suffix
        made.append(os.path.basename(target))
        if not changed and os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(path):
            continue
        if command is not None:
            run(command)
        else:
            with open(path, "rb") as source:
                data = subprocess.run([tools.gzip, "-9", "-n", "-c"], stdin=source, capture_output=True, check=True).stdout
            with open(target + ".new", "wb") as out:
                out.write(data)
            os.replace(target + ".new", target)
        os.chmod(target, 0o644)
    return made


def build(arguments):
    with tempfile.TemporaryDirectory(prefix="velmora-site-") as work:
        staging = os.path.join(work, "web")
        shutil.copytree(arguments.source, staging)
        for part in os.listdir(arguments.parts):
            if os.path.isfile(os.path.join(arguments.parts, part)):
                shutil.copy(os.path.join(arguments.parts, part), staging)
        icons = make_icons(arguments.rsvg_convert, staging, work)

        with open(os.path.join(staging, "index.html"), encoding="utf-8") as source:
            html = source.read()
        cursor_rule = None
        if arguments.first_screen:
            with open(arguments.first_screen, encoding="utf-8") as source:
                html, cursor_rule = with_first_screen(html, json.load(source))
        elif FIRST_SCREEN_MARKER in html:
            html = html.replace(FIRST_SCREEN_MARKER, "")
        scripts = page_scripts(html)
        modules = [name for name, module in scripts if module]
        classics = [name for name, module in scripts if not module]
        bundles, preloads = bundle(arguments.esbuild, staging, modules, classics, work)

        # The site before its names: every file of web/ and the parts but the scripts (which
        # are bundled), and the bundles.
        files = {}
        for name in sorted(os.listdir(staging)):
            path = os.path.join(staging, name)
            if not os.path.isfile(path) or name.endswith(".js") or name == "index.html":
                continue
            with open(path, "rb") as source:
                files[name] = source.read()
        for name, data in bundles.items():
            files[name] = data
        if arguments.notices:
            with open(arguments.notices, "rb") as source:
                files[NOTICES] = source.read()
        for name in [name for name in files if name.endswith(".css")]:
            files[name] = run([arguments.esbuild, "--minify", "--charset=utf8", "--log-level=warning", name],
                              cwd=staging).encode("utf-8")
        if cursor_rule is not None:
            style = re.search(r'<link rel="stylesheet" href="(?:\./)?([^"/]+\.css)"', html)
            if not style or style.group(1) not in files:
                raise Failure("index.html has no style of the site for the first screen's cursor")
            files[style.group(1)] += (cursor_rule + "\n").encode("utf-8")
        manifest = json.loads(files["velmora.webmanifest"])
        for icon in manifest.get("icons", []):
            if icon["src"] in icons and icon.get("sizes") != "%dx%d" % (icons[icon["src"]], icons[icon["src"]]):
                raise Failure("velmora.webmanifest: %s is %d px, not %s" % (icon["src"], icons[icon["src"]], icon.get("sizes")))
        files["velmora.webmanifest"] = json.dumps(manifest, ensure_ascii=False, separators=(",", ":")).encode("utf-8")

        # The page: what it loads beside its entry points, then all of it named.
        # (The wasm first: the largest file the first screen waits for.)
        links = []
        wasm = sorted({name for entry in modules for script in [entry] + preloads[entry]
                       for name in referenced(bundles[script].decode("utf-8"), files, "script") if name.endswith(".wasm")})
        for name in wasm:
            links.append('<link rel="preload" href="%s" as="fetch" type="application/wasm" crossorigin>' % name)
        for entry in modules:
            for script in [entry] + preloads[entry]:
                links.append('<link rel="modulepreload" href="%s">' % script)
        files["index.html"] = head_links(html, links).encode("utf-8")
        site, final = name_by_content(files)
        # Every file the page and its files name is one the site has.
        for name, data in site.items():
            if kind_of(name) is None:
                continue
            text = data.decode("utf-8")
            for logical in referenced(text, {other for other in files if final[other] != other}, kind_of(name)):
                raise Failure("%s still names %s, not %s" % (name, logical, final[logical]))

        # The service worker, with the site's list.
        listed = [{"url": name, "sha256": digest(data), "revalidate": name in OWN_NAMES}
                  for name, data in sorted(site.items())]
        version = digest("".join("%s %s\n" % (item["url"], item["sha256"]) for item in listed).encode("utf-8"))[:16]
        description = json.dumps({"version": version, "files": listed}, separators=(",", ":"))
        site[SERVICE_WORKER] = run([arguments.esbuild, "--minify", "--charset=utf8", "--log-level=warning",
                                    "--define:VELMORA_SITE=" + description, SERVICE_WORKER], cwd=staging).encode("utf-8")
        if version.encode("utf-8") not in site[SERVICE_WORKER]:
            raise Failure(SERVICE_WORKER + " does not take the site's list (VELMORA_SITE)")
        final[SERVICE_WORKER] = SERVICE_WORKER

    os.makedirs(arguments.site, exist_ok=True)
    keep = set()
    for name, data in sorted(site.items()):
        path = os.path.join(arguments.site, name)
        changed = write_if_changed(path, data)
        keep.add(name)
        if split_name(name)[1] in COMPRESSED:
            keep.update(compress(arguments, path, changed))
    for name in os.listdir(arguments.site):
        if name not in keep:
            path = os.path.join(arguments.site, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
    logical = {name: source for source, name in final.items()}
    lines = ["%s\t%s\t%s\n" % (name, logical.get(name, name), digest(site[name])) for name in sorted(site)]
    write_if_changed(arguments.list, "".join(lines).encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--parts", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--notices")
    parser.add_argument("--first-screen")
    parser.add_argument("--esbuild", default="esbuild")
    parser.add_argument("--rsvg-convert", default="rsvg-convert")
    parser.add_argument("--brotli", default="brotli")
    parser.add_argument("--gzip", default="gzip")
    arguments = parser.parse_args()
    try:
        build(arguments)
    except Failure as failure:
        print("web_site.py: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
