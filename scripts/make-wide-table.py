#!/usr/bin/env python3
"""Writes app/util/Utf8WideTable.inc: the ranges of code points that take two
cells of the text grid (East Asian wide and fullwidth), from the Unicode
database of the Python that runs it. Unassigned code points in the CJK
ideograph blocks and in planes 2 and 3 count as wide, as the Unicode data
gives them by default."""
import sys
import unicodedata

WIDE_BY_DEFAULT = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
                   (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]


def wide(cp):
    if any(a <= cp <= b for a, b in WIDE_BY_DEFAULT):
        return True
    c = chr(cp)
    if unicodedata.category(c) == "Cn":
        return False
    return unicodedata.east_asian_width(c) in ("W", "F")


def main(path):
    ranges, start = [], None
    for cp in range(0x110001):
        w = cp < 0x110000 and wide(cp)
        if w and start is None:
            start = cp
        if not w and start is not None:
            ranges.append((start, cp - 1))
            start = None
    items = ["{0x%X, 0x%X}" % r for r in ranges]
    lines = ["    " + ", ".join(items[i:i + 5]) + "," for i in range(0, len(items), 5)]
    with open(path, "w") as f:
        f.write("// Unicode %s; made by scripts/make-wide-table.py.\n" % unicodedata.unidata_version)
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/util/Utf8WideTable.inc")
