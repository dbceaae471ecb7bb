"""Checks the codec against an independent BMP reader, Pillow.

  crosscheck.py store TOOL         files written by the codec's store read
                                   back by Pillow as the rows that were stored
  crosscheck.py suite TOOL FOLDER  the codec's decode of the good files in
                                   FOLDER/g agrees with Pillow's

TOOL is the cross-check tool built beside this script. Exit status 0 when
everything agrees, 1 when something does not, 77 when there is nothing to
check (no Pillow, or no sample folder).
"""

import os
import random
import subprocess
import sys
import tempfile

SKIPPED = 77

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed (Debian package python3-pil); nothing checked")
    sys.exit(SKIPPED)

# Files of the suite's good folder that the loader must read; any other file
# it accepts is compared as well.
IN_SCOPE = {
    "pal8.bmp", "pal8-0.bmp", "pal8gs.bmp", "pal8nonsquare.bmp", "pal8os2.bmp", "pal8rle.bmp",
    "pal8topdown.bmp", "pal8v4.bmp", "pal8v5.bmp", "pal8w124.bmp", "pal8w125.bmp", "pal8w126.bmp",
    "rgb24.bmp", "rgb24pal.bmp", "rgb32.bmp",
}


def run_tool(tool, *args):
    result = subprocess.run([tool, *args], capture_output=True, text=True, check=False)
    if result.returncode == 2:
        raise RuntimeError(f"{tool} {' '.join(args)}: {result.stderr.strip()}")
    return result.returncode == 0, result.stdout.strip()


def expand_555(rows):
    """16-bit pixels (x, 5 red, 5 green, 5 blue bits) as Pillow expands them."""
    out = bytearray()
    for k in range(0, len(rows) - 1, 2):
        value = rows[k] | rows[k + 1] << 8
        for shift in (10, 5, 0):
            out.append((value >> shift & 31) * 255 // 31)
    return bytes(out)


def as_pillow_sees(rows, bytes_per_pixel):
    """What Pillow should decode from red-first rows of the given depth."""
    if bytes_per_pixel == 4:
        return b"".join(rows[k:k + 3] for k in range(0, len(rows), 4))
    if bytes_per_pixel == 2:
        return expand_555(rows)
    return rows


def first_difference(ours, theirs):
    for k, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return f"first difference at byte {k}: {a} against Pillow's {b}"
    return f"lengths {len(ours)} and {len(theirs)}"


def check_store(tool):
    # One byte per pixel must come out as mode "L": Pillow chooses it only when
    # every palette entry i is the grey (i, i, i).
    expected_mode = {1: "L", 2: "RGB", 3: "RGB", 4: "RGB"}
    sizes = [(1, 1), (3, 2), (5, 3), (7, 5), (33, 17), (101, 7)]
    generator = random.Random(1)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for bytes_per_pixel in (1, 2, 3, 4):
            for width, height in sizes:
                name = f"{bytes_per_pixel} bytes per pixel, {width}x{height}"
                rows = bytes(generator.randrange(256) for _ in range(width * height * bytes_per_pixel))
                rows_path = os.path.join(folder, "rows.raw")
                bmp_path = os.path.join(folder, "image.bmp")
                with open(rows_path, "wb") as out:
                    out.write(rows)
                stored, text = run_tool(tool, "store", rows_path, bmp_path, str(width), str(height),
                                        str(bytes_per_pixel))
                if not stored:
                    print(f"FAIL {name}: store refused: {text}")
                    failures += 1
                    continue
                with Image.open(bmp_path) as image:
                    image.load()
                    problems = []
                    if image.size != (width, height):
                        problems.append(f"size {image.size}")
                    if image.mode != expected_mode[bytes_per_pixel]:
                        problems.append(f"mode {image.mode}, not {expected_mode[bytes_per_pixel]}")
                    theirs = image.tobytes()
                ours = as_pillow_sees(rows, bytes_per_pixel)
                if ours != theirs:
                    problems.append(first_difference(ours, theirs))
                if problems:
                    print(f"FAIL {name}: " + "; ".join(problems))
                    failures += 1
                else:
                    print(f"ok   {name}")
    return failures


def pillow_pixels(image, bit_count):
    """Pillow's decode in the form the loader delivers rgbPixels."""
    if bit_count == 8:
        # Palette indices: mode "P", or "L" when the palette is the grey ramp.
        return image.tobytes() if image.mode in ("P", "L") else None
    return image.convert("RGB").tobytes()


def check_suite(tool, samples):
    good = os.path.join(samples, "g") if samples else ""
    if not good or not os.path.isdir(good):
        print("no sample folder with a g/ folder; nothing checked")
        return None
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        rows_path = os.path.join(folder, "rows.raw")
        for name in sorted(os.listdir(good)):
            if not name.endswith(".bmp"):
                continue
            path = os.path.join(good, name)
            loaded, text = run_tool(tool, "load", path, rows_path)
            if not loaded:
                if name in IN_SCOPE:
                    print(f"FAIL {name}: the loader refused it: {text}")
                    failures += 1
                else:
                    print(f"--   {name}: refused by the loader ({text})")
                continue
            width, height, bit_count = (int(field) for field in text.split())
            with open(rows_path, "rb") as data:
                rows = data.read()
            bytes_per_pixel = bit_count // 8
            ours = as_pillow_sees(rows, bytes_per_pixel)
            with Image.open(path) as image:
                image.load()
                theirs = pillow_pixels(image, bit_count)
                size, mode = image.size, image.mode
            problems = []
            if size != (width, height):
                problems.append(f"size {width}x{height}, Pillow {size}")
            if theirs is None:
                problems.append(f"Pillow gives mode {mode}, not palette indices")
            elif ours != theirs:
                problems.append(first_difference(ours, theirs))
            if problems:
                print(f"FAIL {name}: " + "; ".join(problems))
                failures += 1
            else:
                print(f"ok   {name}: {width}x{height}, {bit_count} bits")
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "store":
        failures = check_store(argv[2])
    elif len(argv) == 4 and argv[1] == "suite":
        failures = check_suite(argv[2], argv[3])
    else:
        print(__doc__)
        return 2
    if failures is None:
        return SKIPPED
    print(f"{failures} disagreement(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
