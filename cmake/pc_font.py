#!/usr/bin/python3
"""The page's screen font: the code page 437 Terminus Font of Debian's xfonts-terminus-dos
(8 x 16 pixels, PCF) made a web font of the PC's 9 x 16 cells.

Each glyph becomes squares of its pixels, 64 font units each, in an em of 16 pixels, so that a
16 px font draws every pixel on the screen's own; the cell is 9 pixels wide, the ninth column
blank but for the line-drawing characters 0xC0-0xDF, which repeat their eighth into it, as the
PC's display does, so that their lines join from cell to cell. The ascent and descent are the
whole cell: rows at a line height of one em meet, and block and line characters join across
them. Each byte's glyph is mapped from the character the program draws for it, as its table in
src/console/cp437.cpp has it.

A glyph's outline stands in its cell where its bitmap puts it, and its left side bearing is that
outline's leftmost edge: a renderer places the outline by the bearing (the glyph's origin is its
xMin less its bearing), so a bearing of 0 for every glyph would draw each against the cell's
left edge. The font is checked for that once written.

Terminus has no glyph for two of the bytes, 07 (the bullet) and 0E (the beamed notes): they are
drawn here in its manner (the bullet the filled ring of 09, the notes two of 0D's), so that no
cell of the screen falls to another font of another width. Byte 00 is blank, as the PC's display
shows it (Terminus draws a dotted box there).

The result is a derivative of Terminus Font under the SIL Open Font License 1.1, which keeps
its Reserved Font Name for Terminus Font itself: the web font is named "Velmora PC".

Usage: pc_font.py TERMINUS_PCF CP437_CPP OUTPUT.woff2
"""

import gzip
import re
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen

PIXEL = 64          # font units per pixel
CELL_WIDTH = 9      # pixels
CELL_HEIGHT = 16
ASCENT = 12         # pixel rows above the baseline; the font's own
LINE_GRAPHICS = range(0xC0, 0xE0)

# The bytes Terminus has no glyph for, 8 x 16 as its own.
DRAWN = {
    0x07: ["........"] * 6 + ["...##...", "..####..", "..####..", "...##..."] + ["........"] * 6,
    0x0E: ["........", "........", "..######", "..#....#", "..######"] + ["..#....#"] * 6
          + ["##...##."] + ["........"] * 4,
}

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5


def read_pcf(path):
    """{byte: rows of pixels (lists of 0 and 1), top row first} of a PCF font of one cell size."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:4] != b"\x01fcp":
        raise SystemExit("%s: no PCF font" % path)
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, _, _, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = offset

    def table(kind):
        offset = tables[kind]
        (form,) = struct.unpack_from("<I", data, offset)
        return form, ">" if form & 4 else "<", offset + 4

    form, order, at = table(PCF_METRICS)
    if form & 0x100:  # compressed metrics: bytes biased by 0x80
        (n,) = struct.unpack_from(order + "H", data, at)
        metrics = [tuple(b - 0x80 for b in data[at + 2 + 5 * i:at + 7 + 5 * i]) for i in range(n)]
    else:
        (n,) = struct.unpack_from(order + "I", data, at)
        metrics = [struct.unpack_from(order + "5h", data, at + 4 + 12 * i) for i in range(n)]

    form, order, at = table(PCF_BITMAPS)
    (n,) = struct.unpack_from(order + "I", data, at)
    offsets = struct.unpack_from(order + "%dI" % n, data, at + 4)
    bitmaps = at + 4 + 4 * n + 16
    pad = 1 << (form & 3)  # each row of 8 pixels is one byte, padded to this many
    most_significant_first = bool(form & 8)
    if (form >> 4) & 3 and not form & 4:
        raise SystemExit("%s: bitmaps in units of several bytes, least significant first" % path)

    form, order, at = table(PCF_BDF_ENCODINGS)
    first_col, last_col, first_row, last_row, _ = struct.unpack_from(order + "5H", data, at)
    if first_row != 0 or last_row != 0:
        raise SystemExit("%s: a font of more than one byte's codes" % path)
    indices = struct.unpack_from(order + "%dH" % (last_col - first_col + 1), data, at + 10)

    glyphs = {}
    for code, index in enumerate(indices, first_col):
        if index == 0xFFFF:
            continue
        left, right, _, ascent, descent = metrics[index]
        if (left, right, ascent + descent) != (0, 8, CELL_HEIGHT) or ascent != ASCENT:
            raise SystemExit("%s: glyph %d is not an 8 x 16 cell" % (path, code))
        rows = []
        for y in range(CELL_HEIGHT):
            byte = data[bitmaps + offsets[index] + y * pad]
            rows.append([(byte >> (7 - x if most_significant_first else x)) & 1 for x in range(8)])
        glyphs[code] = rows
    return glyphs


def screen_bitmaps(path):
    """{byte: 8 x 16 rows} of all 256 bytes as the screen draws them: the PCF's glyphs, those it
    lacks drawn here, byte 00 blank."""
    glyphs = read_pcf(path)
    for byte, rows in DRAWN.items():
        glyphs.setdefault(byte, [[1 if p == "#" else 0 for p in row] for row in rows])
    glyphs[0] = [[0] * 8 for _ in range(CELL_HEIGHT)]
    missing = [byte for byte in range(256) if byte not in glyphs]
    if missing:
        raise SystemExit("%s: no glyph for bytes %s" % (path, " ".join("%02X" % b for b in missing)))
    return glyphs


def read_code_points(path):
    """The 256 characters the program draws for the bytes (its kGlyphs table)."""
    text = open(path, encoding="utf-8").read()
    body = re.search(r"kGlyphs = \{(.*?)\};", text, re.S)
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{4})", body.group(1))] if body else []
    if len(values) != 256:
        raise SystemExit("%s: no table of 256 glyphs" % path)
    return values


def cell(rows, byte):
    """The 9 x 16 cell: the ninth column blank, or the eighth again for line graphics."""
    return [row + [row[7] if byte in LINE_GRAPHICS else 0] for row in rows]


def left_edge(pixels):
    """The outline's xMin, in font units: its first lit column's (0 for a blank glyph)."""
    columns = [x for row in pixels for x, p in enumerate(row) if p]
    return min(columns) * PIXEL if columns else 0


def check_font(path, cells):
    """The font as written, against the cells it was made of: every glyph 9 pixels wide with
    its bearing its xMin, and its bounds those of its lit pixels; the vertical metrics the whole
    cell, so that rows one em apart meet."""
    from fontTools.ttLib import TTFont

    font = TTFont(path)
    glyf, hmtx = font["glyf"], font["hmtx"]
    faults = []
    for name, pixels in cells.items():
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        advance, bearing = hmtx[name]
        lit = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if p]
        if lit:
            bounds = (min(x for x, _ in lit) * PIXEL, (ASCENT - 1 - max(y for _, y in lit)) * PIXEL,
                      (max(x for x, _ in lit) + 1) * PIXEL, (ASCENT - min(y for _, y in lit)) * PIXEL)
            found = (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)
        else:
            bounds = None
            found = None if glyph.numberOfContours == 0 else "contours"
        if advance != CELL_WIDTH * PIXEL or bearing != (bounds[0] if bounds else 0) or found != bounds:
            faults.append("%s: advance %d, bearing %d, bounds %r (its pixels': %r)"
                          % (name, advance, bearing, found, bounds))
    head, hhea, os2 = font["head"], font["hhea"], font["OS/2"]
    ascent, descent = ASCENT * PIXEL, (CELL_HEIGHT - ASCENT) * PIXEL
    vertical = {"unitsPerEm": (head.unitsPerEm, CELL_HEIGHT * PIXEL),
                "head yMax, yMin": ((head.yMax, head.yMin), (ascent, -descent)),
                "hhea ascent, descent, lineGap": ((hhea.ascent, hhea.descent, hhea.lineGap), (ascent, -descent, 0)),
                "OS/2 typo": ((os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap), (ascent, -descent, 0)),
                "OS/2 win": ((os2.usWinAscent, os2.usWinDescent), (ascent, descent)),
                "hhea minLeftSideBearing": (hhea.minLeftSideBearing,
                                            min(hmtx[name][1] for name in cells if glyf[name].numberOfContours))}
    faults.extend("%s: %r, not %r" % (what, found, wanted)
                  for what, (found, wanted) in vertical.items() if found != wanted)
    if faults:
        raise SystemExit("%s: the font is not its cells:\n  %s" % (path, "\n  ".join(faults)))


def outline(pixels):
    """The glyph's pixels as rectangles: each row's runs, merged down over equal runs below."""
    pen = TTGlyphPen(None)
    runs = []
    for y, row in enumerate(pixels):
        x = 0
        while x < CELL_WIDTH:
            if row[x]:
                start = x
                while x < CELL_WIDTH and row[x]:
                    x += 1
                runs.append((y, start, x))
            else:
                x += 1
    used = set()
    for run in runs:
        if run in used:
            continue
        y, start, end = run
        bottom = y + 1
        while (bottom, start, end) in runs and (bottom, start, end) not in used:
            used.add((bottom, start, end))
            bottom += 1
        top_units = (ASCENT - y) * PIXEL
        bottom_units = (ASCENT - bottom) * PIXEL
        # Clockwise, as TrueType's filled contours go.
        pen.moveTo((start * PIXEL, bottom_units))
        pen.lineTo((start * PIXEL, top_units))
        pen.lineTo((end * PIXEL, top_units))
        pen.lineTo((end * PIXEL, bottom_units))
        pen.closePath()
    return pen.glyph()


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    bitmaps = screen_bitmaps(argv[1])
    code_points = read_code_points(argv[2])
    names = [".notdef", "space"]
    blank = [[0] * CELL_WIDTH for _ in range(CELL_HEIGHT)]
    cells = {".notdef": blank, "space": blank}
    cmap = {0x20: "space", 0xA0: "space"}
    for byte in range(1, 255):
        code_point = code_points[byte]
        if code_point == 0x20:
            continue
        name = "uni%04X" % code_point
        names.append(name)
        cells[name] = cell(bitmaps[byte], byte)
        cmap[code_point] = name
    glyphs = {name: outline(pixels) for name, pixels in cells.items()}

    units = CELL_HEIGHT * PIXEL
    ascent = ASCENT * PIXEL
    descent = (CELL_HEIGHT - ASCENT) * PIXEL
    builder = FontBuilder(units, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (CELL_WIDTH * PIXEL, left_edge(cells[name])) for name in names})
    builder.setupHorizontalHeader(ascent=ascent, descent=-descent, lineGap=0)
    builder.setupNameTable({
        "familyName": "Velmora PC",
        "styleName": "Regular",
        "copyright": "Copyright (c) 2010-2014 Dimitar Toshkov Zhekov (Terminus Font); "
                     "9 x 16 cells by the Velmora Friction Calculator",
        "licenseDescription": "SIL Open Font License, Version 1.1",
    })
    builder.setupOS2(version=4, sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
                     usWinAscent=ascent, usWinDescent=descent, fsSelection=0x40 | 0x80,
                     xAvgCharWidth=CELL_WIDTH * PIXEL)
    builder.setupPost(isFixedPitch=1)
    # A fixed date (the program's own, 26 July 2001) for the font's: the same sources make the
    # same bytes at every build.
    builder.font["head"].created = builder.font["head"].modified = timestampFromString("Thu Jul 26 00:00:00 2001")
    builder.font.recalcTimestamp = False
    builder.font.flavor = "woff2"
    builder.save(argv[3])
    check_font(argv[3], cells)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
