#!/usr/bin/env python3
"""Lists the tests that a CTest run skipped, each with what its output says
of why, from the JUnit file that ctest --output-junit wrote. Exits with 1
when any test skipped, else 0. CTest itself counts a skip as a pass."""
import re
import sys
import xml.etree.ElementTree as ET


def why(output):
    """The lines of a test's output that give the reason of its skip: after
    GoogleTest's "Skipped" line, or unittest's "skipped" lines."""
    lines = output.splitlines()
    reasons = []
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            for reason in lines[i + 1:]:
                if reason.startswith("[  SKIPPED ]"):
                    break
                reasons.append(reason)
        elif re.match(r"skipped ", line):
            reasons.append(line)
    return reasons or ["(the output gives no reason)"]


def main(path):
    skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("skipped") is None:
            continue
        skipped += 1
        print("skipped: " + case.get("name"))
        for reason in why(case.findtext("system-out") or ""):
            print("    " + reason)
    return 1 if skipped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
