#!/usr/bin/python3
"""The page's screen font in a real browser, pixel by pixel: Debian's chromium, headless, driven
by selenium through Debian's chromedriver, draws the 256 characters of code page 437 (as the
program draws them, src/console/cp437.cpp) with the built velmora-pc.woff2, in rows of 16 at a
line height of one em, and a box of single and double lines, at 16, 32 and 48 px per em. Each
9 x 16 cell of the screenshot is compared with the cell the PCF's bitmap makes, read as
cmake/pc_font.py reads it (with the two glyphs Terminus lacks as the script draws them, byte
00 blank; the ninth column blank, or the eighth again for line graphics), every pixel of the
bitmap a square of 1, 2 or 3 screen pixels. Each row's box must be one em high and 9/16 em a
cell wide, the rows one em apart. The characters whose cells
differ are named, with their cells drawn as found and as wanted.

A pixel is taken as lit when each of its channels is at least 3/4 of white, and dark when each
is at most 1/4: the text is white on black, so anything in between (a pixel half covered,
because a glyph stands a fraction of a pixel off, or a colour fringe) is wrong both ways, and a
glyph a whole pixel column off turns whole pixels.

Usage: font_cells_test.py WEB_DIR TERMINUS_PCF CP437_CPP [SCREENSHOT]

Exits 77 (skipped) when chromium, chromedriver or selenium is missing.
"""

import base64
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from web_browser import SKIP, chromium, missing, serve  # noqa: E402
import pc_font  # noqa: E402  the font's own reading of the PCF and of the program's table


# Integer scales only: at these every pixel of the bitmap is whole screen pixels.
SCALES = (16, 32, 48)
LIT = 192    # at least this in every channel (of 255): lit
DARK = 63    # at most this in every channel: dark
MARGIN = 8   # CSS pixels around and between the samples

# Lines and corners of both kinds, a cross, tees and blocks side by side and over each other, to
# see them join across cells and rows.
BOX = [
    bytes([0xC9]) + bytes([0xCD]) * 4 + bytes([0xCB]) + bytes([0xCD]) * 4 + bytes([0xBB]),
    bytes([0xBA]) + b" Ab " + bytes([0xBA]) + bytes([0xDA, 0xC4, 0xC2, 0xBF]) + bytes([0xBA]),
    bytes([0xCC]) + bytes([0xCD]) * 4 + bytes([0xCE]) + bytes([0xC3, 0xC4, 0xC5, 0xB4]) + bytes([0xB9]),
    bytes([0xBA]) + bytes([0xDB, 0xDC, 0xDF, 0xB0]) + bytes([0xBA]) + bytes([0xC0, 0xC4, 0xC1, 0xD9]) + bytes([0xBA]),
    bytes([0xC8]) + bytes([0xCD]) * 4 + bytes([0xCA]) + bytes([0xCD]) * 4 + bytes([0xBC]),
]
TABLE = [bytes(range(16 * row, 16 * row + 16)) for row in range(16)]

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
@font-face { font-family: "Velmora PC"; src: url("velmora-pc.woff2") format("woff2"); font-display: block; }
html, body { margin: 0; background: #000; }
.sample { position: absolute; margin: 0; color: #fff; font-family: "Velmora PC"; line-height: 1;
          white-space: pre; font-kerning: none; font-variant-ligatures: none; }
.sample div { width: max-content; }
</style></head><body></body></html>
"""

# Lays out the samples (text rows of code points, font size, left, top), waits for the font, and
# gives each row's box and whether the font is the one in use.
LAYOUT_SCRIPT = """
const [samples, done] = [arguments[0], arguments[arguments.length - 1]];
for (const sample of samples) {
  const block = document.createElement('div');
  block.className = 'sample';
  block.style.fontSize = sample.size + 'px';
  block.style.left = sample.left + 'px';
  block.style.top = sample.top + 'px';
  for (const row of sample.rows) {
    const line = document.createElement('div');
    line.textContent = String.fromCodePoint(...row);
    block.appendChild(line);
  }
  document.body.appendChild(block);
}
document.fonts.load('16px "Velmora PC"').then(() => document.fonts.ready).then(() => {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const boxes = Array.from(document.querySelectorAll('.sample')).map((block) =>
      Array.from(block.children).map((line) => {
        const box = line.getBoundingClientRect();
        return [box.left, box.top, box.width, box.height];
      }));
    done({loaded: document.fonts.check('16px "Velmora PC"'), boxes});
  }));
}, (error) => done({loaded: false, boxes: [], error: String(error)}));
"""


def png_pixels(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG, as chromium writes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("a PNG of depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(step, stride):
                line[i] = (line[i] + line[i - step]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - step] if i >= step else 0
                b = previous[i]
                c = previous[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        elif kind != 0:
            raise ValueError("PNG filter %d" % kind)
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def wanted_cell(bitmaps, byte):
    """The 9 x 16 cell the font is to draw for a byte, 1 for a lit pixel."""
    return pc_font.cell(bitmaps[byte], byte)


def found_cell(pixels, left, top, scale):
    """The cell at (left, top) of the screenshot at `scale` screen pixels a bitmap pixel: 1 lit,
    0 dark, None for a pixel neither (or a square of the bitmap's pixel not all alike)."""
    cell = []
    for y in range(pc_font.CELL_HEIGHT):
        row = []
        for x in range(pc_font.CELL_WIDTH):
            values = set()
            for dy in range(scale):
                for dx in range(scale):
                    rgb = pixels[top + y * scale + dy][left + x * scale + dx]
                    values.add(1 if min(rgb) >= LIT else 0 if max(rgb) <= DARK else None)
            row.append(values.pop() if len(values) == 1 else None)
        cell.append(row)
    return cell


def drawing(cell):
    return ["".join("#" if p == 1 else "." if p == 0 else "?" for p in row) for row in cell]


def check_sample(name, rows, size, origin, boxes, pixels, bitmaps):
    """Failures of one sample: rows not where one em apart puts them, cells not their bitmap's."""
    scale = size // 16
    width = pc_font.CELL_WIDTH * scale
    failures = []
    for r, (row, box) in enumerate(zip(rows, boxes)):
        expected = [origin[0], origin[1] + r * size, len(row) * width, size]
        if [round(v, 3) for v in box] != expected:
            failures.append("%s at %d px, row %d: its box is %r (left, top, width, height), not %r"
                            % (name, size, r, box, expected))
    differing = {}
    for r, row in enumerate(rows):
        for c, byte in enumerate(row):
            found = found_cell(pixels, origin[0] + c * width, origin[1] + r * size, scale)
            wanted = wanted_cell(bitmaps, byte)
            wrong = sum(f != w for found_row, wanted_row in zip(found, wanted)
                        for f, w in zip(found_row, wanted_row))
            if wrong:
                differing.setdefault(byte, (wrong, found, wanted))
    if differing:
        failures.append("%s at %d px: %d character(s) differ from their bitmaps: %s" % (
            name, size, len(differing),
            " ".join("%02X(%d)" % (byte, wrong) for byte, (wrong, _, _) in sorted(differing.items()))))
        for byte, (wrong, found, wanted) in sorted(differing.items())[:3]:
            failures.append("  %02X as drawn | as wanted (? neither lit nor dark):" % byte)
            failures.extend("    %s | %s" % pair for pair in zip(drawing(found), drawing(wanted)))
    return failures, len(differing)


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__)
        return 2
    web_dir, pcf, table = argv[1:4]
    screenshot = argv[4] if len(argv) > 4 else None
    why = missing()
    if why is not None:
        print(why)
        return SKIP

    bitmaps = pc_font.screen_bitmaps(pcf)
    code_points = pc_font.read_code_points(table)

    # The samples side by side, each scale's table with its box below it.
    samples, left, bottom = [], MARGIN, 0
    for size in SCALES:
        scale = size // 16
        samples.append(("the 256 characters", TABLE, size, (left, MARGIN)))
        box_top = MARGIN + len(TABLE) * size + MARGIN
        samples.append(("the box", BOX, size, (left, box_top)))
        bottom = max(bottom, box_top + len(BOX) * size + MARGIN)
        left += max(len(row) for row in TABLE + BOX) * pc_font.CELL_WIDTH * scale + MARGIN
    width, height = left, bottom

    work = tempfile.mkdtemp(prefix="velmora-font-")
    shutil.copy(os.path.join(web_dir, "velmora-pc.woff2"), work)
    with open(os.path.join(work, "index.html"), "w", encoding="utf-8") as page:
        page.write(PAGE)
    server = serve(work)
    driver = None
    try:
        driver = chromium(os.path.join(work, "profile"), width, height)
        driver.set_script_timeout(30)
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        laid = driver.execute_async_script(LAYOUT_SCRIPT, [
            {"rows": [[code_points[b] for b in row] for row in rows], "size": size,
             "left": origin[0], "top": origin[1]}
            for _, rows, size, origin in samples])
        if not laid["loaded"]:
            print("FAILED: the font velmora-pc.woff2 was not loaded: %s" % laid.get("error", ""))
            return 1
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        data = base64.b64decode(shot["data"])
        if screenshot:
            with open(screenshot, "wb") as out:
                out.write(data)
        shot_width, shot_height, pixels = png_pixels(data)
        if (shot_width, shot_height) != (width, height):
            print("FAILED: a screenshot of %d x %d pixels, not %d x %d"
                  % (shot_width, shot_height, width, height))
            return 1
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    failures = []
    for (name, rows, size, origin), boxes in zip(samples, laid["boxes"]):
        found, count = check_sample(name, rows, size, origin, boxes, pixels, bitmaps)
        failures.extend(found)
        cells = sum(len(row) for row in rows)
        print("%s at %d px: %d of %d distinct characters differ (%d cells compared)"
              % (name, size, count, len(set(b"".join(rows))), cells))
    if failures:
        print("FAILED:")
        print("\n".join(failures))
        return 1
    print("every cell as its bitmap at %s px per em" % ", ".join(str(s) for s in SCALES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
