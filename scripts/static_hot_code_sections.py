#!/usr/bin/env python3
"""Writes the linker script that puts the code a whole-static program ran first in its code.

    static_hot_code_sections.py PROGRAM LINK_MAP CALLGRIND_OUT... > hot_code.ld

As hot_code_sections.py, for a program linked whole (cmd.exe): most of what its start runs is the
C library's and the C++ library's, whose archives keep a member's functions in one section named
alike in every member (".text", ".text.evex"). Each function that ran is found by its address
(nm PROGRAM) among the input sections of the link map (ld -Map of the same link), and a library's
section is named with its archive member, so that only the members that ran move ahead.
"""
import bisect
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hot_code_sections import functions_run, print_linker_script  # noqa: E402

INPUT_SECTION = re.compile(r"^ (\.text\S*)(?:\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*))?$")
PLACE = re.compile(r"^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*)$")
ARCHIVE_MEMBER = re.compile(r"^(?:.*/)?([^/(]+)\(([^)]+)\)$")
# A C library call with variants for each processor ("strlen-avx2.o", "strlen-evex.o"): valgrind's
# processor makes the start choose another variant than the host's does.
CALL_VARIANT = re.compile(r"^(?:.*/)?libc\.a\(([a-z0-9_]+)(?:-[^)]*)?\.o\)$")
# What a start runs that valgrind hides: the setup of the system's shared object (vDSO), which it
# does not hand a program, the start files' own code, and the call that starts the program run in
# the interpreter's place, which each trace ends just before.
UNSEEN_MEMBERS = ("libc.a(dl-object.o)", "libc.a(dl-lookup.o)", "libc.a(dl-misc.o)", "libc.a(dl-setup_hash.o)",
                  "libc.a(execve.o)", "crtbegin.o", "crtbeginT.o")


def addresses(program):
    """Each function symbol of the program with its addresses."""
    found = {}
    listing = subprocess.run(["nm", program], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwWiI":
            found.setdefault(fields[2], []).append(int(fields[0], 16))
    return found


def input_sections(link_map):
    """(start, size, section, file) of every code section the link placed, by start."""
    with open(link_map, encoding="utf-8", errors="replace") as text:
        lines = text.read().split("Linker script and memory map", 1)[-1].splitlines()
    placed = []
    for at, line in enumerate(lines):
        match = INPUT_SECTION.match(line)
        if not match:
            continue
        section, start, size, file = match.groups()
        if start is None:  # a long name: its place is on the next line
            place = PLACE.match(lines[at + 1]) if at + 1 < len(lines) else None
            if not place:
                continue
            start, size, file = place.groups()
        if int(start, 16) and int(size, 16):
            placed.append((int(start, 16), int(size, 16), section, file.strip()))
    return sorted(placed)


def pattern(section, file):
    """The script's pattern for one input section: a library's by its archive member."""
    if not file.startswith("/"):
        return "*(%s)" % section
    member = ARCHIVE_MEMBER.match(file)
    if member:
        return "*%s:%s(%s)" % (member.group(1), member.group(2), section)
    return "*%s(%s)" % (os.path.basename(file), section)


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: static_hot_code_sections.py PROGRAM LINK_MAP CALLGRIND_OUT...")
    program, link_map, outputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    name = os.path.basename(program)
    runs_of = set()
    for path in outputs:
        runs_of |= functions_run(path, name)
    symbols = addresses(program)
    sections = input_sections(link_map)
    starts = [start for start, _, _, _ in sections]
    # The sections keep the order the link gave them: a library's members that run together at
    # the start (the C library's own start and the variants its calls choose) then stay together.
    ran = set()
    for function in runs_of:
        for address in symbols.get(function, []):
            at = bisect.bisect_right(starts, address) - 1
            if at >= 0 and address < starts[at] + sections[at][1]:
                ran.add(at)
    variants = set()
    for at in ran:
        variant = CALL_VARIANT.match(sections[at][3])
        if variant:
            variants.add(variant.group(1))
    for at, (_, _, section, file) in enumerate(sections):
        variant = CALL_VARIANT.match(file)
        if (variant and section != ".text" and variant.group(1) in variants) or file.endswith(UNSEEN_MEMBERS):
            ran.add(at)
    patterns = []
    for at in sorted(ran):
        _, _, section, file = sections[at]
        written = pattern(section, file)
        # A section of the program's own objects is named for its function alone.
        if (section != ".text" or file.startswith("/")) and written not in patterns:
            patterns.append(written)
    print_linker_script("The code " + name, "scripts/order-cmd-hot-code.sh", patterns)


if __name__ == "__main__":
    main()
