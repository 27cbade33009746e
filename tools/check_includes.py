#!/usr/bin/env python3
"""Checks the includes of the product's sources against the declared library uses and for cycles.

  check_includes.py --root DIR --layers FILE

FILE (written by CMake) has one line per library: its folder, its name and the libraries it
uses directly. Every source file lies in some library's folder, and may include files of that
folder and of the folders of the libraries its library declares; what those reach in turn is
not enough, and no order between the folders counts. installer/, packages/ and messages/ never
include platform/, whose calls they reach through system/. The declared uses must not form a
cycle. A header and its source file are one node; a cycle between nodes fails unless it is one
of the allowed pairs below. Prints each fault and exits with 1.
"""

import argparse
import collections
import os
import re
import sys

SOURCE_FOLDERS = ("platform", "system", "messages", "packages", "installer", "httpd")
THROUGH_SYSTEM_ONLY = ("installer/", "packages/", "messages/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)

# Pairs whose files need each other by nature; each is named with why.
ALLOWED_CYCLES = {
    frozenset({"packages/dependency", "packages/package"}):
        "a package owns its dependencies; a dependency names its owner and asks packages what they provide",
    frozenset({"packages/repository", "packages/source"}):
        "a source registers with its repository and fills it; the repository has its sources read and download",
}


def read_layers(path):
    """Each library's folder mapped to the folders of the libraries it declares it uses; a used
    library without a line of its own (an aggregate such as zolvane_platform) opens no folder."""
    folder_of_library, uses = {}, {}
    with open(path) as layers:
        for line in layers:
            fields = line.split()
            if len(fields) < 2:
                continue
            folder, library = fields[0], fields[1]
            folder_of_library[library] = folder
            uses[folder] = fields[2:]
    return {folder: {folder_of_library[library] for library in used if library in folder_of_library}
            for folder, used in uses.items()}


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


def include_faults(root, files, declared):
    """The includes against `declared`, and the edges between the nodes of the files."""
    faults, edges = [], {}
    for path in files:
        own = folder_of(path, declared)
        if not own:
            faults.append(f"{path}: lies in no library's folder")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            included = INCLUDE.findall(source.read())
        for target in included:
            if not os.path.exists(os.path.join(root, target)):
                continue  # a generated or system header
            if path.startswith(THROUGH_SYSTEM_ONLY) and target.startswith("platform/"):
                faults.append(f"{path} includes {target}: the Windows calls are reached through system/")
                continue
            other = folder_of(target, declared)
            if other and other != own and other not in declared[own]:
                faults.append(f"{path} includes {target}: {own}/ does not declare {other}/")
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


def cycle_through(start, edges):
    """A shortest path of `edges` from `start` back to itself, both ends named; None if none."""
    parent = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for child in sorted(edges.get(node, ())):
            if child == start:
                path = [node]
                while parent[path[-1]] is not None:
                    path.append(parent[path[-1]])
                return path[::-1] + [start]
            if child not in parent:
                parent[child] = node
                queue.append(child)
    return None


def declaration_faults(declared):
    """A fault for each group of libraries whose declared uses lead back to themselves."""
    faults = []
    for component in cycles(declared):
        cycle = cycle_through(component[0], declared)
        faults.append("declared uses form a cycle: " + " -> ".join(f"{folder}/" for folder in cycle))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--layers", required=True)
    arguments = parser.parse_args()
    declared = read_layers(arguments.layers)
    files = list(sources(arguments.root))
    faults = declaration_faults(declared)
    found, edges = include_faults(arguments.root, files, declared)
    faults += found
    for component in cycles(edges):
        if frozenset(component) not in ALLOWED_CYCLES:
            faults.append("include cycle: " + " -> ".join(component))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
