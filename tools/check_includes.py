#!/usr/bin/env python3
"""Checks the includes of the product's sources against the layering and for cycles.

  check_includes.py --root DIR --layers FILE

FILE (written by CMake) has one line per library folder: the folder, its library and the
libraries it uses. A file may include files of its own folder and of the folders its library
reaches through those uses; installer/, common/ and messages/ never include platform/, whose
calls they reach through system/. A header and its source file are one node; a cycle between
nodes fails unless it is one of the allowed pairs below. Prints each fault and exits with 1.
"""

import argparse
import os
import re
import sys

SOURCE_FOLDERS = ("platform", "system", "messages", "common", "installer")
THROUGH_SYSTEM_ONLY = ("installer/", "common/", "messages/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)

# Pairs whose files need each other by nature; each is named with why.
ALLOWED_CYCLES = {
    frozenset({"common/dependency", "common/package"}):
        "a package owns its dependencies; a dependency names its owner and asks packages what they provide",
    frozenset({"common/repository", "common/source"}):
        "a source registers with its repository and fills it; the repository has its sources read and download",
}

def read_layers(path):
    folder_of_library, uses = {}, {}
    with open(path) as layers:
        for line in layers:
            fields = line.split()
            if len(fields) < 2:
                continue
            folder, library = fields[0], fields[1]
            folder_of_library[library] = folder
            uses[folder] = fields[2:]
    reachable = {}
    for folder in uses:
        seen, stack = set(), [folder]
        while stack:
            for library in uses.get(stack.pop(), []):
                target = folder_of_library.get(library)
                if target and target not in seen:
                    seen.add(target)
                    stack.append(target)
        reachable[folder] = seen
    return reachable


def sources(root):
    for top in SOURCE_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(directory, name), root)


def folder_of(path, folders):
    directory = os.path.dirname(path)
    while directory and directory not in folders:
        directory = os.path.dirname(directory)
    return directory


def node_of(path):
    return os.path.splitext(path)[0]


def layering_faults(root, files, reachable):
    faults, edges = [], {}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            included = INCLUDE.findall(source.read())
        own = folder_of(path, reachable)
        for target in included:
            if not os.path.exists(os.path.join(root, target)):
                continue  # a generated or system header
            if path.startswith(THROUGH_SYSTEM_ONLY) and target.startswith("platform/"):
                faults.append(f"{path}: includes {target}: the Windows calls are reached through system/")
                continue
            other = folder_of(target, reachable)
            if other and other != own and other not in reachable.get(own, ()):
                faults.append(f"{path}: includes {target}: {own}/ does not use {other}/")
            if node_of(target) != node_of(path):
                edges.setdefault(node_of(path), set()).add(node_of(target))
    return faults, edges


def cycles(edges):
    """The strongly connected components of more than one node (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--layers", required=True)
    arguments = parser.parse_args()
    reachable = read_layers(arguments.layers)
    files = list(sources(arguments.root))
    faults, edges = layering_faults(arguments.root, files, reachable)
    for component in cycles(edges):
        if frozenset(component) not in ALLOWED_CYCLES:
            faults.append("include cycle: " + " -> ".join(component))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
