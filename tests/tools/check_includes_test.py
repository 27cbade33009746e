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
# installer/console reaches common/ only through installer/catalog.
LAYERS = {
    "platform/api": "zolvane_platform_api",
    "system": "zolvane_system zolvane_platform_api",
    "common": "zolvane_common zolvane_system",
    "installer/catalog": "zolvane_installer_catalog zolvane_system zolvane_common",
    "installer/console": "zolvane_installer_console zolvane_system zolvane_installer_catalog",
}

CLEAN_TREE = {
    "platform/api/windows.h": "",
    "system/registry.h": '#include <string>\n#include "platform/api/windows.h"\n',
    "system/registry.cpp": '#include "system/registry.h"\n',
    "common/package.h": '#include "system/registry.h"\n',
    "common/package.cpp": '#include "common/package.h"\n',
    "installer/catalog/release.h": '#include "common/package.h"\n',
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
     {"installer/console/wizard.cpp": '#include "installer/console/wizard.h"\n#include "common/package.h"\n'},
     {},
     ["installer/console/wizard.cpp includes common/package.h: installer/console/ does not declare common/"]),
    ("the Windows calls included in installer/ fail",
     {"installer/catalog/release.cpp": '#include "platform/api/windows.h"\n'},
     {},
     ["installer/catalog/release.cpp includes platform/api/windows.h: "
      "the Windows calls are reached through system/"]),
    ("the Windows calls included in common/ fail even when declared",
     {"common/package.cpp": '#include "platform/api/windows.h"\n'},
     {"common": "zolvane_common zolvane_system zolvane_platform_api"},
     ["common/package.cpp includes platform/api/windows.h: the Windows calls are reached through system/"]),
    ("a cycle among the declared uses fails, named along its edges",
     {},
     {"common": "zolvane_common zolvane_system zolvane_installer_console"},
     ["declared uses form a cycle: common/ -> installer/console/ -> installer/catalog/ -> common/"]),
    ("a cycle between two files fails",
     {"common/source.h": '#include "common/package.h"\n',
      "common/package.cpp": '#include "common/package.h"\n#include "common/source.h"\n'},
     {},
     ["include cycle: common/package -> common/source"]),
    ("a natural pair named by the checker passes",
     {"common/dependency.h": '#include "common/package.h"\n',
      "common/package.cpp": '#include "common/package.h"\n#include "common/dependency.h"\n'},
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
