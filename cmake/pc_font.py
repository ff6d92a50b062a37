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

The result is a derivative of Terminus Font under the SIL Open Font License 1.1, which keeps
its Reserved Font Name for Terminus Font itself: the web font is named "Velmora PC".

Usage: pc_font.py TERMINUS_PCF CP437_CPP OUTPUT.woff2
"""

import gzip
import re
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

PIXEL = 64          # font units per pixel
CELL_WIDTH = 9      # pixels
CELL_HEIGHT = 16
ASCENT = 12         # pixel rows above the baseline; the font's own
LINE_GRAPHICS = range(0xC0, 0xE0)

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
    bitmaps = read_pcf(argv[1])
    code_points = read_code_points(argv[2])
    names = [".notdef", "space"]
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph()}
    cmap = {0x20: "space", 0xA0: "space"}
    for byte in range(1, 255):
        code_point = code_points[byte]
        if code_point == 0x20 or byte not in bitmaps:
            continue
        name = "uni%04X" % code_point
        names.append(name)
        glyphs[name] = outline(cell(bitmaps[byte], byte))
        cmap[code_point] = name

    units = CELL_HEIGHT * PIXEL
    ascent = ASCENT * PIXEL
    descent = (CELL_HEIGHT - ASCENT) * PIXEL
    builder = FontBuilder(units, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (CELL_WIDTH * PIXEL, 0) for name in names})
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
    builder.font.flavor = "woff2"
    builder.save(argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
