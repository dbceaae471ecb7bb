#!/usr/bin/env python3
"""Medians of bench/viewer-startup.sh's launches: Markdown tables on standard
output, the goals as ratios, and a data file for bench/viewer-chart.gp.
Usage: viewer-report.py RAW DATAFILE"""
import statistics
import sys

LABELS = {
    "24bit-8190x8192.bmp": "24-bit 8190x8192",
    "24bit-1024x512.bmp": "24-bit 1024x512",
    "24bit-64x64.bmp": "24-bit 64x64",
    "16bit-1024x512.bmp": "16-bit 1024x512",
    "8bit-1024x512.bmp": "8-bit 1024x512",
    "rle8-1024x512.bmp": "RLE8 1024x512",
}
LARGE = "24bit-8190x8192.bmp"
MIB = 1024


def main(raw_path, data_path):
    samples = {}
    images, programs = [], []
    with open(raw_path) as raw:
        for line in raw:
            image, program, result = line.rstrip("\n").split("|")
            if image not in images:
                images.append(image)
            if program not in programs:
                programs.append(program)
            fields = [int(v) for v in result.split()] if result.strip() else [-1, -1, -1, -1]
            samples.setdefault((image, program), []).append(fields)

    def median(image, program, index):
        values = [s[index] for s in samples.get((image, program), []) if s[index] >= 0]
        # A picture that came in fewer than half the launches did not come.
        if len(values) * 2 <= len(samples.get((image, program), [])):
            return None
        return statistics.median(values)

    def ms(value):
        return "—" if value is None else f"{value:.0f}"

    def mib(value):
        return "—" if value is None else f"{value / MIB:.0f}"

    print("First picture, ms (median; — where it never came within 4 s):")
    print()
    print("| image | " + " | ".join(programs) + " |")
    print("|---" * (len(programs) + 1) + "|")
    for image in images:
        print(f"| {LABELS[image]} | " + " | ".join(ms(median(image, p, 0)) for p in programs) + " |")
    print()
    print("bmpview's full-resolution texture in place (last change of the window), ms, beside the first picture of the earlier build:")
    print()
    print("| image | bmpview first picture | bmpview full texture | bmpview before, first picture |")
    print("|---|---|---|---|")
    for image in images:
        print(f"| {LABELS[image]} | {ms(median(image, 'bmpview', 0))} | {ms(median(image, 'bmpview', 1))} | "
              f"{ms(median(image, 'bmpview before', 0))} |")
    print()
    print("Resident memory 4 s after launch, MiB, with the peak (VmHWM) in brackets:")
    print()
    print("| image | " + " | ".join(programs) + " |")
    print("|---" * (len(programs) + 1) + "|")
    for image in images:
        cells = [f"{mib(median(image, p, 2))} ({mib(median(image, p, 3))})" for p in programs]
        print(f"| {LABELS[image]} | " + " | ".join(cells) + " |")
    print()

    def ratio(a, b):
        return "—" if a is None or b is None or b == 0 else f"{a / b:.2f}"

    print("Goals, as ratios from the same run:")
    print()
    first_large = median(LARGE, "bmpview", 0)
    print(f"- 192 MiB image, first picture / feh's: {ratio(first_large, median(LARGE, 'feh', 0))} (goal at most 0.80)")
    print(f"- 192 MiB image, full texture / earlier bmpview's first picture: "
          f"{ratio(median(LARGE, 'bmpview', 1), median(LARGE, 'bmpview before', 0))} (goal below 1)")
    for image in images:
        if image != LARGE:
            print(f"- {LABELS[image]}, first picture / GL floor's: "
                  f"{ratio(median(image, 'bmpview', 0), median(image, 'GL floor', 0))} (goal at most 1.15)")
    for image in images:
        floor = median(image, "GL floor", 2)
        resident, peak = median(image, "bmpview", 2), median(image, "bmpview", 3)
        if None in (floor, resident, peak):
            continue
        print(f"- {LABELS[image]}, resident − floor's resident: {(resident - floor) / MIB:+.1f} MiB (goal at most +4); "
              f"peak − floor's resident: {(peak - floor) / MIB:+.1f} MiB (goal at most +8: 4 MiB and one band)")

    with open(data_path, "w") as data:
        # First picture times in ms, then resident memory in MiB, one column
        # per program each, then bmpview's full texture in ms.
        data.write('"image" ' + " ".join(f'"{p}"' for p in programs * 2) + ' "bmpview full texture"\n')
        for image in images:
            firsts = [median(image, p, 0) for p in programs]
            residents = [median(image, p, 2) for p in programs]
            data.write(f'"{LABELS[image]}" ' + " ".join("NaN" if v is None else f"{v:.0f}" for v in firsts) + " "
                       + " ".join("NaN" if v is None else f"{v / MIB:.0f}" for v in residents) + " "
                       + ms(median(image, "bmpview", 1)).replace("—", "NaN") + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
