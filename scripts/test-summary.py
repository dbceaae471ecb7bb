#!/usr/bin/env python3
"""Reads the JUnit files CTest writes (ctest --output-junit).

test-summary.py skipped FILE   prints each skipped test of one build with its reason
test-summary.py total FILE...  prints one line counting passed, failed and skipped tests
"""
import sys
import xml.etree.ElementTree as ElementTree


def cases(path):
    try:
        return list(ElementTree.parse(path).getroot().iter("testcase"))
    except (OSError, ElementTree.ParseError):
        return []


def outcome(case):
    status = case.get("status", "")
    if status == "fail" or case.find("failure") is not None:
        return "failed"
    if status in ("notrun", "disabled") or case.find("skipped") is not None:
        return "skipped"
    return "passed"


def reason(case):
    """The test's own words: GoogleTest's skip message, a "SKIP:" line, else CTest's."""
    out = case.findtext("system-out") or ""
    lines = [line.rstrip() for line in out.splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            words = []
            for following in lines[i + 1:]:
                if following.startswith("[  SKIPPED ]") or following.startswith("[       OK ]"):
                    break
                if following.strip():
                    words.append(following.strip())
            if words:
                return " ".join(words)
    for line in lines:
        if line.startswith("SKIP:"):
            return line[len("SKIP:"):].strip()
    # No reason of its own: say so, with its last line for a clue.
    nonblank = [line.strip() for line in lines if line.strip()]
    return "it printed no reason" + (f"; its last line: {nonblank[-1]}" if nonblank else "")


def main(argv):
    if len(argv) >= 2 and argv[0] == "skipped":
        for case in cases(argv[1]):
            if outcome(case) == "skipped":
                print(f"skipped: {case.get('name')}: {reason(case)}")
        return 0
    if len(argv) >= 1 and argv[0] == "total":
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for path in argv[1:]:
            for case in cases(path):
                counts[outcome(case)] += 1
        builds = len([path for path in argv[1:] if cases(path)])
        print(f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped "
              f"over {builds} build{'s' if builds != 1 else ''}")
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
