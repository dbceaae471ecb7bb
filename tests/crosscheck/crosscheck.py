"""Checks the codec against an independent BMP reader, Pillow.

  crosscheck.py store TOOL         files written by the codec's store read
                                   back by Pillow as the rows that were stored
  crosscheck.py suite TOOL FOLDER  the codec's decode of the good files in
                                   FOLDER/g agrees with Pillow's
  crosscheck.py tools TOOL         files that ImageMagick, Pillow and netpbm
                                   write, made here, decode to RGBA as Pillow
                                   decodes them
  crosscheck.py variants TOOL FOLDER
                                   every-variant RGBA decoding of FOLDER/g and
                                   FOLDER/q: each good file shows its picture
                                   (Pillow's decode, or the same picture stored
                                   another way), each questionable one decodes
                                   as listed or is refused with its sentence

TOOL is the cross-check tool built beside this script. Exit status 0 when
everything agrees, 1 when something does not, 77 when there is nothing to
check (no Pillow, or no sample folder).
"""

import os
import random
import shutil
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


# Files as people get them from the tools they use: (what, maker, source
# picture, the maker's options, the bit count and compression the file must
# have so that the row covers what it says; None: the maker's choice). The
# width is odd and no multiple of 4 or 8, so that every depth pads its rows
# and 1- and 4-bit rows end inside a byte.
TOOL_FILES = [
    ("ImageMagick, default", "imagemagick", "colour.png", [], 24, 0),
    ("ImageMagick, -type Palette", "imagemagick", "colour.png", ["-type", "Palette"], 8, None),
    ("ImageMagick, -type Palette -compress None", "imagemagick", "colour.png",
     ["-type", "Palette", "-compress", "None"], 8, 0),
    ("ImageMagick, -type Palette -compress RLE", "imagemagick", "colour.png",
     ["-type", "Palette", "-compress", "RLE"], 8, 1),
    ("ImageMagick, -type Bilevel", "imagemagick", "colour.png", ["-type", "Bilevel"], 1, 0),
    ("ImageMagick, -colors 16", "imagemagick", "colour.png", ["-colors", "16", "-compress", "None"], 4, 0),
    ("ImageMagick, with alpha", "imagemagick", "alpha.png", [], 32, 3),
    ("ImageMagick, bmp:subtype=RGB565", "imagemagick", "colour.png", ["-define", "bmp:subtype=RGB565"], 16, 3),
    ("ImageMagick, bmp:subtype=RGB555", "imagemagick", "colour.png", ["-define", "bmp:subtype=RGB555"], 16, 3),
    ("ImageMagick, bmp:subtype=ARGB8888", "imagemagick", "alpha.png", ["-define", "bmp:subtype=ARGB8888"], 32, 3),
    ("Pillow, mode 1", "pillow", "colour.png", ["1"], 1, 0),
    ("Pillow, mode L", "pillow", "colour.png", ["L"], 8, 0),
    ("Pillow, mode P", "pillow", "colour.png", ["P"], 8, 0),
    ("Pillow, mode RGB", "pillow", "colour.png", ["RGB"], 24, 0),
    # 32 bits with a 40-byte header and no masks: the fourth byte is no
    # alpha, so Pillow and the codec both give an opaque picture.
    ("Pillow, mode RGBA", "pillow", "alpha.png", ["RGBA"], 32, 0),
    ("ppmtobmp, 2 colours", "netpbm", "2.ppm", [], 1, 0),
    ("ppmtobmp, 16 colours", "netpbm", "16.ppm", [], 4, 0),
    ("ppmtobmp, 256 colours", "netpbm", "256.ppm", [], 8, 0),
    ("ppmtobmp, more colours", "netpbm", "colour.ppm", [], 24, 0),
    # The palette lists the greys in the order they first occur, not by level.
    ("ppmtobmp, greyscale PGM", "netpbm", "grey.pgm", [], 8, 0),
    ("ppmtobmp -os2, 256 colours", "netpbm", "256.ppm", ["-os2"], 8, 0),
]
TOOL_WIDTH, TOOL_HEIGHT = 61, 37


def imagemagick():
    """ImageMagick's command, or None. "convert" must say it is ImageMagick:
    another program of that name is no use here."""
    for command in ("magick", "convert"):
        path = shutil.which(command)
        if path:
            result = subprocess.run([path, "-version"], capture_output=True, text=True, check=False)
            if "ImageMagick" in result.stdout:
                return path
    return None


# What a maker needs beyond Pillow, and what to say when it is missing.
MISSING_MAKER = {
    "imagemagick": "ImageMagick is not installed (Debian package imagemagick)",
    "netpbm": "ppmtobmp is not installed (Debian package netpbm)",
}


def makers():
    """The program each maker runs; None where it is missing."""
    return {"pillow": "Pillow", "imagemagick": imagemagick(), "netpbm": shutil.which("ppmtobmp")}


def write_sources(folder):
    """The pictures the makers start from: smooth ramps in all three channels
    with a pattern over them, an alpha ramp from 0 to 255, 2, 16 and 256
    colours, and greys."""
    width, height = TOOL_WIDTH, TOOL_HEIGHT
    colour = Image.new("RGB", (width, height))
    colour.putdata([(x * 255 // (width - 1), y * 255 // (height - 1), (x * 7 + y * 13) % 256)
                    for y in range(height) for x in range(width)])
    colour.save(os.path.join(folder, "colour.png"))
    colour.save(os.path.join(folder, "colour.ppm"))
    alpha = colour.copy()
    alpha.putalpha(Image.frombytes("L", (width, height), bytes(
        (x + y) * 255 // (width + height - 2) for y in range(height) for x in range(width))))
    alpha.save(os.path.join(folder, "alpha.png"))
    for colours in (2, 16, 256):
        colour.quantize(colours).convert("RGB").save(os.path.join(folder, f"{colours}.ppm"))
    Image.frombytes("L", (width, height), bytes(
        (x * 4 + y * 3) % 256 for y in range(height) for x in range(width))).save(os.path.join(folder, "grey.pgm"))


def make_file(maker, means, source, options, target):
    if maker == "imagemagick":
        subprocess.run([means, source, *options, target], check=True, capture_output=True)
    elif maker == "netpbm":
        with open(target, "wb") as out:
            subprocess.run([means, *options, source], check=True, stdout=out, stderr=subprocess.DEVNULL)
    else:
        with Image.open(source) as image:
            mode = options[0]
            made = image.convert("RGB").quantize(100) if mode == "P" else image.convert(mode)
            made.save(target)


def stored_format(data):
    """Bit count, compression and, for 16 bits, the widths of the red, green
    and blue masks, read from the file's header."""
    info_size = int.from_bytes(data[14:18], "little")
    if info_size == 12:
        return int.from_bytes(data[24:26], "little"), 0, None
    bit_count = int.from_bytes(data[28:30], "little")
    compression = int.from_bytes(data[30:34], "little")
    widths = None
    if bit_count == 16:
        masks = [0x7C00, 0x03E0, 0x001F]
        if compression == 3:
            masks = [int.from_bytes(data[k:k + 4], "little") for k in (54, 58, 62)]
        widths = [bin(mask).count("1") for mask in masks]
    return bit_count, compression, widths


def rounded_from_pillow(value, bits):
    """The codec scales a channel of fewer than 8 bits to v * 255 / max,
    rounded; Pillow 9 truncates instead. The stored v is the one nearest to
    value * max / 255 however Pillow scaled (truncated, rounded or by
    repeating the bits), since each is within half a step of the exact scale."""
    top = (1 << bits) - 1
    stored = (value * top * 2 + 255) // 510
    return (stored * 255 + top // 2) // top


def pillow_rgba(path, widths):
    with Image.open(path) as image:
        image.load()
        size, mode = image.size, image.mode
        pixels = bytearray(image.convert("RGBA").tobytes())
    if widths:
        for channel, bits in enumerate(widths):
            if bits < 8:
                table = [rounded_from_pillow(value, bits) for value in range(256)]
                pixels[channel::4] = bytes(table[value] for value in pixels[channel::4])
    return size, mode, bytes(pixels)


def first_pixel_difference(ours, theirs, width):
    count = sum(1 for k in range(0, min(len(ours), len(theirs)), 4) if ours[k:k + 4] != theirs[k:k + 4])
    for k in range(0, min(len(ours), len(theirs)), 4):
        if ours[k:k + 4] != theirs[k:k + 4]:
            return (f"{count} pixel(s) differ, the first at ({k // 4 % width}, {k // 4 // width}): "
                    f"RGBA {tuple(ours[k:k + 4])} against Pillow's {tuple(theirs[k:k + 4])}")
    return f"{len(ours)} bytes against Pillow's {len(theirs)}"


def check_tools(tool):
    found = makers()
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        write_sources(folder)
        pixels_path = os.path.join(folder, "pixels.raw")
        for number, (what, maker, source, options, bit_count, compression) in enumerate(TOOL_FILES):
            means = found[maker]
            if means is None:
                print(f"--   {what}: skipped, {MISSING_MAKER[maker]}")
                continue
            path = os.path.join(folder, f"made-{number}.bmp")
            make_file(maker, means, os.path.join(folder, source), options, path)
            with open(path, "rb") as data:
                stored_bits, stored_compression, widths = stored_format(data.read())
            problems = []
            if stored_bits != bit_count or compression is not None and stored_compression != compression:
                problems.append(f"the tool made {stored_bits} bits, compression {stored_compression}, "
                                f"not the {bit_count} bits, compression {compression} this row is for")
            size, mode, theirs = pillow_rgba(path, widths)
            decoded, text = run_tool(tool, "rgba", path, pixels_path)
            if not decoded:
                problems.append(f"refused: {text}")
            else:
                width, height = (int(field) for field in text.split())
                with open(pixels_path, "rb") as data:
                    ours = data.read()
                if (width, height) != size:
                    problems.append(f"size {width}x{height}, Pillow {size}")
                elif ours != theirs:
                    problems.append(first_pixel_difference(ours, theirs, width))
            if problems:
                print(f"FAIL {what}: " + "; ".join(problems))
                failures += 1
            else:
                print(f"ok   {what}: {stored_bits}-bit, compression {stored_compression}, Pillow mode {mode}")
    return failures


# Where Pillow's decode is not the picture a file shows: Pillow cannot read
# the file, or reads it wrongly (its RLE4 and delta codes). These are held to
# a file of the suite that shows the same picture, alpha included, stored
# another way. Files with channels of 1 to 5 bits show a coarser picture and
# are only decoded.
SAME_PICTURE = {
    "g/pal4rle.bmp": "g/pal4.bmp",
    "g/rgb32bf.bmp": "g/rgb24.bmp",
    "q/pal8os2v2-16.bmp": "g/pal8.bmp",
    "q/pal8oversizepal.bmp": "g/pal8.bmp",
    "q/rgb24rle24.bmp": "g/pal8.bmp",
    "q/rgba32-2.bmp": "q/rgba32-1.bmp",
    "q/rgba32abf.bmp": "q/rgba32-1.bmp",
    "q/rgba32h56.bmp": "q/rgba32-1.bmp",
    "q/rgb32h52.bmp": "g/rgb24.bmp",
    "q/rgb32-7187.bmp": "g/rgb24.bmp",
    "q/rgb32-111110.bmp": "g/rgb24.bmp",
}
# Pictures with alpha or skipped pixels: the colours where they are opaque
# are those of the same picture without them.
SAME_OPAQUE_COLOURS = {
    "q/pal4rletrns.bmp": "g/pal4.bmp",
    "q/pal8rletrns.bmp": "g/pal8.bmp",
    "q/pal4rlecut.bmp": "g/pal4.bmp",
    "q/pal8rlecut.bmp": "g/pal8.bmp",
}
# Files refused, with the sentence each gets.
REFUSED = {
    "q/pal1huffmsb.bmp": "Huffman-compressed images are not supported.",
    "q/rgb24jpeg.bmp": "Image is embedded JPEG data, for a JPEG decoder.",
    "q/rgb24png.bmp": "Image is embedded PNG data, for a PNG decoder.",
    "q/rgba64.bmp": "Unsupported format.",
}
# Pillow's own faults on files it opens: checked against the suite instead.
PILLOW_MISREADS = {"g/pal4rle.bmp", "q/pal4rletrns.bmp", "q/pal8rletrns.bmp", "q/pal4rlecut.bmp",
                   "q/pal8rlecut.bmp"}


def decode_rgba(tool, path, rows_path):
    decoded, text = run_tool(tool, "rgba", path, rows_path)
    if not decoded:
        return None, text
    width, height = (int(field) for field in text.split())
    with open(rows_path, "rb") as data:
        return (width, height, data.read()), text


def pillow_rgba_kept(path):
    """Pillow's decode as RGBA and whether it keeps alpha, or None."""
    try:
        with Image.open(path) as image:
            image.load()
            keeps_alpha = image.mode in ("RGBA", "LA", "PA") or "transparency" in image.info
            return image.size, image.convert("RGBA").tobytes(), keeps_alpha
    except Exception:  # noqa: BLE001 - any failure to read means "Pillow cannot read it"
        return None


def colour_difference(ours, theirs, tolerance, alpha, opaque_only=False):
    """The first pixel whose channels differ by more than tolerance, or None."""
    for k in range(0, min(len(ours), len(theirs)), 4):
        if opaque_only and ours[k + 3] == 0:
            continue
        channels = 4 if alpha else 3
        for c in range(channels):
            if abs(ours[k + c] - theirs[k + c]) > (0 if c == 3 else tolerance):
                return f"pixel {k // 4}: {tuple(ours[k:k + 4])} against {tuple(theirs[k:k + 4])}"
    if len(ours) != len(theirs):
        return f"lengths {len(ours)} and {len(theirs)}"
    return None


def check_variants(tool, samples):
    if not samples or not os.path.isdir(os.path.join(samples, "g")):
        print("no sample folder with a g/ folder; nothing checked")
        return None
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        rows_path = os.path.join(folder, "rows.raw")
        for kind in ("g", "q"):
            for name in sorted(os.listdir(os.path.join(samples, kind))):
                key = f"{kind}/{name}"
                path = os.path.join(samples, kind, name)
                ours, text = decode_rgba(tool, path, rows_path)
                problem = None
                verdict = ""
                if key in REFUSED:
                    if ours is not None or text != REFUSED[key]:
                        problem = f"decoded or refused otherwise ({text}), not: {REFUSED[key]}"
                    verdict = f"refused: {text}"
                elif ours is None:
                    problem = f"refused: {text}"
                else:
                    width, height, pixels = ours
                    # Channels of fewer than 8 bits: Pillow truncates where
                    # this codec rounds, so they may differ by one.
                    tolerance = 1 if name.startswith(("rgb16", "rgba16", "rgb32-", "rgba32-")) else 0
                    twin = SAME_PICTURE.get(key) or SAME_OPAQUE_COLOURS.get(key)
                    pillow = pillow_rgba_kept(path)
                    if twin:
                        other, _ = decode_rgba(tool, os.path.join(samples, twin), rows_path)
                        problem = colour_difference(pixels, other[2], tolerance, key in SAME_PICTURE,
                                                    opaque_only=key in SAME_OPAQUE_COLOURS)
                        verdict = f"the picture of {twin}"
                    elif pillow is not None and key not in PILLOW_MISREADS:
                        size, theirs, alpha = pillow
                        if size != (width, height):
                            problem = f"size {width}x{height}, Pillow {size}"
                        else:
                            problem = colour_difference(pixels, theirs, tolerance, alpha)
                        verdict = "as Pillow" + (" with alpha" if alpha else "")
                    elif kind == "g":
                        problem = "neither Pillow nor another file of the suite to compare with"
                    else:
                        verdict = "decodes"
                if problem:
                    print(f"FAIL {key}: {problem}")
                    failures += 1
                else:
                    print(f"ok   {key}: {verdict}")
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "store":
        failures = check_store(argv[2])
    elif len(argv) == 4 and argv[1] == "suite":
        failures = check_suite(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "tools":
        failures = check_tools(argv[2])
    elif len(argv) == 4 and argv[1] == "variants":
        failures = check_variants(argv[2], argv[3])
    else:
        print(__doc__)
        return 2
    if failures is None:
        return SKIPPED
    print(f"{failures} disagreement(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
