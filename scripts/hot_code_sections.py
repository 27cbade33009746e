#!/usr/bin/env python3
"""Writes the linker script that puts the functions a program ran first in its code.

    hot_code_sections.py PROGRAM_NAME CALLGRIND_OUT... > hot_code.ld

Reads callgrind's outputs (made with --demangle=no) of runs of the program, takes every function
of PROGRAM_NAME that ran, and writes a GNU ld script placing their sections (each function has its
own in a build with -ffunction-sections) in one output section before the rest of the code. A start
then faults in a few stretches of code instead of pages all over the program.
"""
import re
import sys

OBJECT_LINE = re.compile(r"^(ob|cob)=\((\d+)\)(?: (.*))?$")
FUNCTION_LINE = re.compile(r"^(fn|cfn)=\((\d+)\)(?: (.*))?$")
SECTION_NAME = re.compile(r"[A-Za-z0-9_.$]+")
# A constructor or destructor has several names; the compiler emits the body under one of them.
NAME_VARIANTS = (("C1E", "C2E"), ("C2E", "C1E"), ("D1E", "D2E"), ("D2E", "D1E"), ("D0E", "D2E"))


def functions_run(path, program):
    """The names of the functions of `program` that ran in one callgrind output."""
    objects, names, ran = {}, {}, set()
    current = None
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = OBJECT_LINE.match(line)
            if match:
                kind, number, name = match.groups()
                if name:
                    objects[number] = name
                if kind == "ob":
                    current = objects.get(number, "")
                continue
            match = FUNCTION_LINE.match(line)
            if match:
                kind, number, name = match.groups()
                if name:
                    names[number] = name
                if kind == "fn" and current and current.endswith("/" + program):
                    ran.add(number)
    # "'2" marks a recursive call of the same function.
    return {names[number].split("'")[0] for number in ran if number in names}


def sections_of(name):
    """The input sections that can hold the function's code."""
    # callgrind names a stretch of code without a symbol by its address.
    if not SECTION_NAME.fullmatch(name) or name.startswith("0x"):
        return set()
    if name.endswith(".cold"):
        return {".text.unlikely." + name[: -len(".cold")]}
    sections = {".text." + name}
    for written, other in NAME_VARIANTS:
        if written in name:
            sections.add(".text." + name.replace(written, other, 1))
    return sections


def print_linker_script(what, maker, patterns):
    """Prints the linker script that places `patterns` (input section patterns) first in .text."""
    print("/* " + what + " ran in its typical runs, placed before the rest of its code:")
    print("   made by " + maker + "; a name that no longer exists is simply not found. */")
    print("SECTIONS\n{\n  .text.hot_run :\n  {")
    # What the compiler found to run only at the start (the static initializers and what only they
    # call) runs in every start.
    print("    *(.text.startup .text.startup.*)")
    for written in patterns:
        print("    " + written)
    print("  }\n}\nINSERT BEFORE .text;")


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: hot_code_sections.py PROGRAM_NAME CALLGRIND_OUT...")
    program = sys.argv[1]
    # Functions that more of the runs executed come first: what every start runs lies together at
    # the front, what only an install runs further on. Functions run by the very same runs lie
    # together, so that a run finds its code in a few stretches rather than spread among the code
    # of runs of as many others.
    runs_of = {}
    for run, path in enumerate(sys.argv[2:]):
        for name in functions_run(path, program):
            runs_of.setdefault(name, []).append(run)
    sections, placed = [], set()
    for name in sorted(runs_of, key=lambda name: (-len(runs_of[name]), runs_of[name], name)):
        for section in sorted(sections_of(name) - placed):
            placed.add(section)
            sections.append(section)
    print_linker_script("The functions " + program, "scripts/order-hot-code.sh",
                        ["*(" + section + ")" for section in sections])


if __name__ == "__main__":
    main()
