#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Prints the table of characters that messages escape besides the controls
# (model/obj_reader/escape.cpp): every code point that is
# Default_Ignorable_Code_Point or of the general category Cf, Zl or Zp, as
# ranges, from the Unicode data files (Debian's unicode-data package).
#   scripts/escape_table.py [UNICODE-DATA-FOLDER]
import sys

folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
points = set()
with open(folder + "/DerivedCoreProperties.txt", encoding="utf-8") as f:
    for line in f:
        fields = [x.strip() for x in line.split("#")[0].split(";")]
        if len(fields) == 2 and fields[1] == "Default_Ignorable_Code_Point":
            first, _, last = fields[0].partition("..")
            points.update(range(int(first, 16), int(last or first, 16) + 1))
with open(folder + "/UnicodeData.txt", encoding="utf-8") as f:
    lines = [line.split(";") for line in f]
for i, fields in enumerate(lines):
    if fields[2] in ("Cf", "Zl", "Zp"):
        first = int(fields[0], 16)
        # A range is given as its first and last entries.
        last = int(lines[i + 1][0], 16) if fields[1].endswith("First>") else first
        points.update(range(first, last + 1))

ranges = []
for c in sorted(points):
    if ranges and ranges[-1][1] == c - 1:
        ranges[-1][1] = c
    else:
        ranges.append([c, c])
for first, last in ranges:
    print(f"    {{0x{first:04X}, 0x{last:04X}}},")
