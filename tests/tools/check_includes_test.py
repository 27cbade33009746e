#!/usr/bin/env python3
"""The include check on small fixture trees: it holds every include to the libraries the
including file's library declares (reaching a folder through another is not enough), refuses
the Windows calls outside system/, a cycle among the declared uses and a cycle between files,
lets the natural pairs it names pass, and is silent on a clean tree."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_includes.py")

# The declarations as CMake writes them, by folder: the library and the libraries it uses.
# installer/console reaches packages/ only through installer/catalog.
LAYERS = {
    "platform/api": "zolvane_platform_api",
    "system": "zolvane_system zolvane_platform_api",
    "packages": "zolvane_packages zolvane_system",
    "installer/catalog": "zolvane_installer_catalog zolvane_system zolvane_packages",
    "installer/console": "zolvane_installer_console zolvane_system zolvane_installer_catalog",
}

CLEAN_TREE = {
    "platform/api/windows.h": "",
    "system/registry.h": '#include <string>\n#include "platform/api/windows.h"\n',
    "system/registry.cpp": '#include "system/registry.h"\n',
    "packages/package.h": '#include "system/registry.h"\n',
    "packages/package.cpp": '#include "packages/package.h"\n',
    "installer/catalog/release.h": '#include "packages/package.h"\n',
    "installer/catalog/release.cpp": '#include "installer/catalog/release.h"\n#include "generated/build_stamp.h"\n',
    "installer/console/wizard.h": "",
    "installer/console/wizard.cpp": '#include "installer/console/wizard.h"\n#include "installer/catalog/release.h"\n'
                                    '#include "system/registry.h"\n',
}

# Each case: its name, the files it plants or changes, the declarations it changes, and the
# faults the checker reports (none: it passes).
CASES = [
    ("the clean tree passes", {}, {}, []),
    ("an include of a folder not declared fails",
     {"installer/console/menu.h": "",
      "installer/catalog/release.cpp": '#include "installer/catalog/release.h"\n#include "installer/console/menu.h"\n'},
     {},
     ["installer/catalog/release.cpp includes installer/console/menu.h: "
      "installer/catalog/ does not declare installer/console/"]),
    ("an include of a folder reached only through a declared one fails",
     {"installer/console/wizard.cpp": '#include "installer/console/wizard.h"\n#include "packages/package.h"\n'},
     {},
     ["installer/console/wizard.cpp includes packages/package.h: installer/console/ does not declare packages/"]),
    ("the Windows calls included in installer/ fail",
     {"installer/catalog/release.cpp": '#include "platform/api/windows.h"\n'},
     {},
     ["installer/catalog/release.cpp includes platform/api/windows.h: "
      "the Windows calls are reached through system/"]),
    ("the Windows calls included in packages/ fail even when declared",
     {"packages/package.cpp": '#include "platform/api/windows.h"\n'},
     {"packages": "zolvane_packages zolvane_system zolvane_platform_api"},
     ["packages/package.cpp includes platform/api/windows.h: the Windows calls are reached through system/"]),
    ("a cycle among the declared uses fails, named along its edges",
     {},
     {"packages": "zolvane_packages zolvane_system zolvane_installer_console"},
     ["declared uses form a cycle: installer/catalog/ -> packages/ -> installer/console/ -> installer/catalog/"]),
    ("a cycle between two files fails",
     {"packages/source.h": '#include "packages/package.h"\n',
      "packages/package.cpp": '#include "packages/package.h"\n#include "packages/source.h"\n'},
     {},
     ["include cycle: packages/package -> packages/source"]),
    ("a natural pair named by the checker passes",
     {"packages/dependency.h": '#include "packages/package.h"\n',
      "packages/package.cpp": '#include "packages/package.h"\n#include "packages/dependency.h"\n'},
     {},
     []),
    ("a file in no library's folder fails",
     {"installer/session/steps.cpp": '#include "installer/catalog/release.h"\n'},
     {},
     ["installer/session/steps.cpp: lies in no library's folder"]),
]


def check(files, layers):
    """The checker's exit code and fault lines on the clean tree and declarations, changed."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**CLEAN_TREE, **files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as source:
                source.write(text)
        layers_file = os.path.join(root, "layers.txt")
        with open(layers_file, "w") as out:
            for folder, declaration in {**LAYERS, **layers}.items():
                out.write(f"{folder} {declaration}\n")
        result = subprocess.run([sys.executable, CHECKER, "--root", root, "--layers", layers_file],
                                capture_output=True, text=True, check=False)
        return result.returncode, result.stderr.splitlines()


class IncludeCheckTest(unittest.TestCase):
    def test_includes_are_held_to_the_declared_uses(self):
        for name, files, layers, faults in CASES:
            with self.subTest(name):
                self.assertEqual(check(files, layers), (1 if faults else 0, faults))


if __name__ == "__main__":
    unittest.main()
