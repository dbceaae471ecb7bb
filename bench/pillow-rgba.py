"""Pillow's side of the RGBA benchmark: decodes the BMP file named on each
line of standard input to RGBA and answers "ok", or "no" and the reason, a
line each. The first line out says whether Pillow is there at all. Run by
imagecodec_rgba_bench, which times each request from its side."""

import sys

try:
    from PIL import Image
except ImportError:
    print("no Pillow (Debian package python3-pil)", flush=True)
    sys.exit(0)

# The images are large on purpose; they are no decompression bombs.
Image.MAX_IMAGE_PIXELS = None
print("ok", flush=True)
for line in sys.stdin:
    path = line.rstrip("\n")
    try:
        with Image.open(path) as image:
            if image.mode == "RGBA":
                image.load()
            else:
                image.convert("RGBA")
        print("ok", flush=True)
    except Exception as error:  # any failure is an answer, not the helper's end
        print(f"no {type(error).__name__}: {error}".replace("\n", " "), flush=True)
