#!/usr/bin/python3
"""The fit of a vehicle's friction line, --curve and --plot, against an evaluation of its own.

For one vehicle of each class, the --curve table is read by Python's csv module and every row
compared with the two resistances worked out here, in Python's doubles, from the class's
constants (the program's singles a, b, c rounded here as it rounds them, t stepped here as the search
steps it to the value the result line prints). The --plot picture is parsed as XML: standalone, both curves with a point for
every mph, the circle at the reference speed on both curves within a pixel, the result line
under it; rendered to PNG by librsvg's rsvg-convert (skipped with a note when it is missing),
it shows both curves' colours. A vehicle beyond the model's reach has the model's curve alone
and says why. --plot's file follows --output's rules. One row of a table (--batch with --row)
gives what --class gives for its vehicle.

Usage: fit_test.py PROGRAM [LAUNCHER]
"""
import csv
import io
import math
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

MPH = 0.44704  # m/s
SVG = "{http://www.w3.org/2000/svg}"


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# Each class's constants: a per tonne, a per axle, b per tonne, c from the inputs, the
# reference speed (m/s) and the friction line's exponent.
CLASSES = {
    "locomotive": (6.4, 129.0, 0.33, lambda v: v["drag"] * 0.573 * v["area"], 44.704, 1.8),
    "passenger": (6.4, 129.0, 0.33, lambda v: single(0.91), 44.704, 1.8),
    "freight": (7.4, 81.25, 0.165, lambda v: single(1.22), 44.704, 1.8),
    "tofc": (2.9, 89.0, 0.11, lambda v: single(4.45), 44.704, 1.8),
    "high-speed-locomotive": (3.0, 90.0, 0.11, lambda v: v["drag"] * 0.573 * v["area"], 111.76, single(1.86)),
    "high-speed-passenger": (3.0, 90.0, 0.11, lambda v: v["length"] * 0.025, 111.76, single(1.86)),
}

# One vehicle of each class, as the options give it.
VEHICLES = [
    ("locomotive", {"axles": 6, "area": 10, "drag": 0.8, "weight": 120}),
    ("passenger", {"axles": 4, "weight": 45}),
    ("freight", {"axles": 4, "weight": 50}),
    ("tofc", {"axles": 4, "weight": 30}),
    ("high-speed-locomotive", {"axles": 4, "area": 10, "drag": 1, "weight": 50}),
    ("high-speed-passenger", {"axles": 4, "weight": 50, "length": 25}),
]

HEADER = ["mph", "resistance_model_kN", "friction_line_kN", "difference_percent"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(program, arguments, cwd=None):
    return subprocess.run(program + arguments, capture_output=True, cwd=cwd)


def options(name, values):
    arguments = ["--class", name]
    for field, value in values.items():
        arguments += ["--" + field, str(value)]
    return arguments


def model(name, values):
    per_tonne, per_axle, b_per_tonne, c_of, reference, exponent = CLASSES[name]
    a = single(values["weight"] * per_tonne + values["axles"] * per_axle)
    b = single(values["weight"] * b_per_tonne)
    c = single(c_of(values))
    return a, b, c, reference, exponent


def stepped(printed):
    """The t the search left, of which the line prints two decimals: t steps from 0 by the double
    0.01, stored as a single each time, so that it drifts from the hundredths it prints."""
    t = 0.0
    while "%.2f" % t != printed:
        t = single(t + 0.01)
        if t > 1e5:
            raise ValueError("no t prints as " + printed)
    return t


def resistances(a, b, c, t, exponent, speed):
    r1 = a + b * speed + c * speed * speed
    if speed < MPH:
        r2 = a + t * speed
    else:
        r2 = a + t * MPH + t * (speed - MPH) ** exponent
    return r1, r2


def four_digits(text):
    """Whether the text shows four significant digits in plain decimals ("0.6950", "12350")."""
    digits = text.lstrip("-")
    if digits == "0":
        return True
    if not re.fullmatch(r"\d+(\.\d+)?", digits):
        return False
    if "." in digits:
        return len(digits.replace(".", "").lstrip("0")) == 4
    return len(digits) >= 4 and len(digits.rstrip("0")) <= 4


def close(text, expected, what):
    """The cell holds expected to four significant digits."""
    check(four_digits(text), "%s: %r is not four significant digits" % (what, text))
    value = float(text)
    if expected == 0:
        check(value == 0, "%s: %s, expected 0" % (what, text))
        return
    unit = 10 ** (math.floor(math.log10(abs(expected))) - 3)
    check(abs(value - expected) <= 0.51 * unit,
          "%s: %s, expected %.6g" % (what, text, expected))


def check_table(program, name, values):
    result = run(program, options(name, values) + ["--curve"])
    check(result.returncode == 0, "%s --curve: status %d %r" % (name, result.returncode, result.stderr))
    line = run(program, options(name, values)).stdout.decode()
    t = stepped(line.split()[3].replace("N/m/s", ""))
    a, b, c, reference, exponent = model(name, values)
    rows = list(csv.reader(io.StringIO(result.stdout.decode(), newline="")))
    check(rows[0] == HEADER, "%s: header %r" % (name, rows[0]))
    end = round(1.2 * reference / MPH)
    check(len(rows) == end + 2, "%s: %d rows, expected one for every mph 0..%d" % (name, len(rows) - 1, end))
    for mph, row in enumerate(rows[1:]):
        what = "%s at %d mph" % (name, mph)
        check(row[0] == str(mph), "%s: mph %r" % (what, row[0]))
        r1, r2 = resistances(a, b, c, t, exponent, mph * MPH)
        close(row[1], r1 / 1000, what + " resistance model")
        close(row[2], r2 / 1000, what + " friction line")
        difference = (r2 - r1) / r1 * 100
        # Four digits of a difference of two near values: within what t's two printed decimals
        # and the rounding of each leave.
        check(abs(float(row[3]) - difference) <= max(2e-3 * abs(difference), 2e-3),
              "%s difference: %s, expected %.6g" % (what, row[3], difference))
    # Where the search made them meet, they are within the last step of t.
    at_reference = rows[1 + round(reference / MPH)]
    check(0 <= float(at_reference[3]) < 1.5, "%s: %s%% at the reference speed" % (name, at_reference[3]))


def points(polyline):
    return [tuple(float(n) for n in p.split(",")) for p in polyline.get("points").split()]


def png_pixels(path):
    """Width, height and RGBA rows of an 8-bit RGBA or RGB PNG, as rsvg-convert writes it."""
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % path)
    at, idat, width, height, channels = 8, b"", 0, 0, 4
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
            check(depth == 8 and colour in (2, 6), "PNG of depth %d, colour type %d" % (depth, colour))
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upper_left)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def near(colour, target, by=40):
    return all(abs(a - b) <= by for a, b in zip(colour, target))


def check_inside_frame(svg, what):
    """Every point of every curve stands inside the plot's frame (the one rect with a stroke)."""
    frame = [r for r in svg.iter(SVG + "rect") if r.get("stroke")][0]
    left, top = float(frame.get("x")), float(frame.get("y"))
    right, bottom = left + float(frame.get("width")), top + float(frame.get("height"))
    for curve in svg.iter(SVG + "polyline"):
        outside = [p for p in points(curve) if not (left <= p[0] <= right and top <= p[1] <= bottom)]
        check(not outside, "%s: the %s leaves the frame at %s" % (what, curve.get("class"), outside[:3]))


def check_picture(program, name, values, folder, renderer):
    path = os.path.join(folder, name + ".svg")
    result = run(program, options(name, values) + ["--plot", path])
    check(result.returncode == 0, "%s --plot: status %d %r" % (name, result.returncode, result.stderr))
    line = result.stdout.decode().rstrip("\r\n")
    text = open(path, encoding="utf-8").read()
    check("<script" not in text and "href" not in text and "url(" not in text,
          "%s: the picture refers outside itself or has a script" % name)
    svg = ET.fromstring(text)
    check(svg.get("viewBox") == "0 0 640 400", "%s: viewBox %r" % (name, svg.get("viewBox")))
    model_curve = svg.find(SVG + "polyline[@class='resistance-model']")
    line_curve = svg.find(SVG + "polyline[@class='friction-line']")
    check(model_curve is not None and line_curve is not None, "%s: both curves" % name)
    reference = CLASSES[name][4] / MPH
    end = round(1.2 * reference)
    r1, r2 = points(model_curve), points(line_curve)
    check(len(r1) == end + 1 and len(r2) == end + 1, "%s: %d and %d points" % (name, len(r1), len(r2)))
    circle = svg.find(SVG + "circle[@class='meeting-point']")
    cx, cy = float(circle.get("cx")), float(circle.get("cy"))
    at = round(reference)
    for curve, which in ((r1, "resistance model"), (r2, "friction line")):
        check(abs(curve[at][0] - cx) <= 1 and abs(curve[at][1] - cy) <= 1,
              "%s: the %s at %s is %s, the meeting point at %s" % (name, which, at, curve[at], (cx, cy)))
    check_inside_frame(svg, name)
    texts = ["".join(t.itertext()) for t in svg.iter(SVG + "text")]
    check(line in texts, "%s: the result line %r is not under the picture" % (name, line))
    check(any("%d mph" % at in t for t in texts), "%s: the reference speed is not marked" % name)
    check(any("R1 = a + b" in t for t in texts) and any("R2 = a + t" in t for t in texts),
          "%s: the legend lacks a formula" % name)
    if renderer:
        png = path[:-4] + ".png"
        rendered = subprocess.run([renderer, "-o", png, path], capture_output=True)
        check(rendered.returncode == 0, "%s: rsvg-convert: %r" % (name, rendered.stderr))
        width, height, rows = png_pixels(png)
        check((width, height) == (640, 400), "%s: rendered %dx%d" % (name, width, height))
        colours = [pixel for row in rows for pixel in row]
        blue = sum(near(p, (0x00, 0x72, 0xB2)) for p in colours)
        vermilion = sum(near(p, (0xD5, 0x5E, 0x00)) for p in colours)
        check(blue > 300 and vermilion > 200, "%s: %d blue and %d vermilion pixels" % (name, blue, vermilion))


def check_beyond_reach(program, folder):
    arguments = ["--class", "freight", "--weight", "50000000"]
    table = run(program, arguments + ["--curve"])
    check(table.returncode == 1, "beyond reach --curve: status %d" % table.returncode)
    check(b"beyond what the friction model can match" in table.stderr, "beyond reach: %r" % table.stderr)
    rows = list(csv.reader(io.StringIO(table.stdout.decode(), newline="")))
    check(len(rows) == 122 and all(row[2:] == ["", ""] for row in rows[1:]) and all(row[1] for row in rows[1:]),
          "beyond reach: the model's column alone")
    path = os.path.join(folder, "beyond.svg")
    picture = run(program, arguments + ["--plot", path])
    check(picture.returncode == 1 and picture.stdout == b"", "beyond reach --plot: status %d" % picture.returncode)
    svg = ET.parse(path).getroot()
    check(svg.find(SVG + "polyline[@class='resistance-model']") is not None, "beyond reach: no model curve")
    check(svg.find(SVG + "polyline[@class='friction-line']") is None, "beyond reach: a friction line")
    texts = " ".join("".join(t.itertext()) for t in svg.iter(SVG + "text"))
    check("beyond" in texts, "beyond reach: the picture does not say why")
    check_inside_frame(svg, "beyond reach")
    # Curves that go below 0 (a negative area, which is only warned of) get an axis that does too.
    path = os.path.join(folder, "negative.svg")
    run(program, ["--class", "locomotive", "--weight", "100", "--area", "-10", "--plot", path])
    check_inside_frame(ET.parse(path).getroot(), "a negative area")


def check_files(program, folder):
    """--plot's file by --output's rules, each case by itself."""
    freight = ["--class", "freight", "--weight", "50"]
    os.mkdir(os.path.join(folder, "files"))
    files = os.path.join(folder, "files")
    old = b"an old picture\n"

    def old_file(name, mode=0o644):
        path = os.path.join(files, name)
        with open(path, "wb") as f:
            f.write(old)
        os.chmod(path, mode)
        return path

    # A folder, a device and the --output file by another name are refused, before anything.
    os.mkdir(os.path.join(files, "folder"))
    os.symlink("both.txt", os.path.join(files, "both-link.svg"))
    old_file("both.txt")
    for arguments, status in [
        (["--plot", "folder"], 2),
        (["--plot", "/dev/null"], 2),
        (["--plot", "both-link.svg", "--output", "both.txt"], 2),
        (["--plot", "kept.svg", "--class", "freight"], 2),  # --class twice: a usage error
        (["--plot", "kept.svg", "--weight", "5O"], 2),      # not a number
        (["--plot", "kept.svg", "--output", "no-such-folder/line.txt"], 2),  # --output cannot be made
    ]:
        if "kept.svg" in arguments:
            old_file("kept.svg")
        command = (freight if "--weight" not in arguments else ["--class", "freight"]) + arguments
        result = run(program[:-1] + [os.path.abspath(program[-1])], command, cwd=files)
        check(result.returncode == status, "%s: status %d" % (arguments, result.returncode))
        check(b"velmora-friction: " in result.stderr, "%s: no message" % arguments)
        check(result.stdout == b"", "%s: wrote %r" % (arguments, result.stdout))
    check(os.path.isdir(os.path.join(files, "folder")), "the folder is gone")
    check(open(os.path.join(files, "both.txt"), "rb").read() == old, "the --output file changed")
    check(open(os.path.join(files, "kept.svg"), "rb").read() == old, "a failed run replaced the picture")
    # A link is followed: the file it names is replaced, with its mode, and the link stays.
    target = old_file("picture.svg", 0o600)
    os.symlink("picture.svg", os.path.join(files, "link.svg"))
    program = program[:-1] + [os.path.abspath(program[-1])]
    result = run(program, freight + ["--plot", "link.svg"], cwd=files)
    check(result.returncode == 0, "through a link: status %d %r" % (result.returncode, result.stderr))
    check(os.path.islink(os.path.join(files, "link.svg")), "the link is no link")
    check(open(target, "rb").read().startswith(b"<?xml"), "the link's file is not the picture")
    check(stat.S_IMODE(os.stat(target).st_mode) == 0o600, "the picture's mode is not kept")
    # --curve --output: the table in the file, nothing on standard output.
    result = run(program, freight + ["--curve", "--output", "table.csv"], cwd=files)
    check(result.returncode == 0 and result.stdout == b"", "--curve --output: %r" % result.stdout)
    check(open(os.path.join(files, "table.csv"), "rb").read().startswith(b"mph,"), "--curve --output: no table")
    # Each needs --class.
    for arguments in (["--curve"], ["--plot", "x.svg"], ["--batch", "-", "--curve"]):
        result = run(program, arguments, cwd=files)
        check(result.returncode == 2 and b"needs --class" in result.stderr,
              "%s: status %d %r" % (arguments, result.returncode, result.stderr))
    check(not os.path.exists(os.path.join(files, "x.svg")), "a refused run made its picture")


def check_rows(program, folder):
    """--batch with --row: the row's vehicle as --class gives it, read as the batch reads it (here a
    German export: semicolons, decimal commas, weights in kilograms)."""
    table = os.path.join(folder, "fleet.csv")
    with open(table, "w", encoding="utf-8", newline="") as f:
        f.write("\ufeffName;Klasse;Achsen;Gewicht (kg);L\u00e4nge (m)\r\n"
                "G\u00fcterwagen;Freight car;4;50000;\r\n"
                "Kaputt;F;4;5O;\r\n"
                "Schnell;HP;4;52500;25,5\r\n"
                "Schwer;F;4;50000000000;\r\n")
    cases = [
        # line, its status, the same vehicle by --class (or what standard error says)
        (2, 0, ["--class", "freight", "--weight", "50"]),
        (4, 0, ["--class", "hp", "--weight", "52.5", "--length", "25.5"]),
        (3, 2, b"fleet.csv:3: weight"),
        (5, 1, b"fleet.csv:5: this vehicle's resistance is beyond"),
        (6, 2, b"--row: line 6 of"),
        (1, 2, b"--row: line 1 of"),
    ]
    for line, status, same in cases:
        picture = os.path.join(folder, "row%d.svg" % line)
        result = run(program, ["--batch", table, "--row", str(line), "--plot", picture])
        check(result.returncode == status, "--row %d: status %d %r" % (line, result.returncode, result.stderr))
        if isinstance(same, bytes):
            check(same in result.stderr, "--row %d: %r" % (line, result.stderr))
            check(os.path.exists(picture) == (status == 1), "--row %d: a picture %s" % (line, os.path.exists(picture)))
            continue
        by_class = os.path.join(folder, "class%d.svg" % line)
        expected = run(program, same + ["--plot", by_class])
        check(result.stdout == expected.stdout, "--row %d: %r, --class gives %r" % (line, result.stdout, expected.stdout))
        check(os.path.exists(picture) and open(picture, "rb").read() == open(by_class, "rb").read(),
              "--row %d: not --class's picture" % line)
        curve = run(program, ["--batch", table, "--row", str(line), "--curve"])
        check(curve.stdout == run(program, same + ["--curve"]).stdout, "--row %d --curve: not --class's table" % line)


def check_readme_picture(program, folder):
    """The README's picture is the one the program draws for its command."""
    readme_picture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "freight-fit.svg")
    path = os.path.join(folder, "readme.svg")
    run(program, ["--class", "freight", "--axles", "4", "--weight", "50", "--plot", path])
    with open(readme_picture, "rb") as shown, open(path, "rb") as drawn:
        check(shown.read() == drawn.read(), "doc/freight-fit.svg is not what the program draws: make it again")


def main(argv):
    program = [argv[1]]
    if len(argv) > 2 and argv[2]:
        program = shlex.split(argv[2]) + program
    renderer = shutil.which("rsvg-convert")
    if renderer is None:
        print("note: rsvg-convert is missing (tools/setup installs librsvg2-bin): the pictures are not rendered")
    with tempfile.TemporaryDirectory() as folder:
        for name, values in VEHICLES:
            check_table(program, name, values)
            check_picture(program, name, values, folder, renderer)
        check_beyond_reach(program, folder)
        check_readme_picture(program, folder)
        check_rows(program, folder)
        check_files(program, folder)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("every table and picture fits")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
