#!/usr/bin/env python3
"""The include check on small fixture trees: it refuses include cycles, includes against the
layering and the Windows calls outside system/, lets the natural pairs it names pass, and is
silent on a clean tree."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_includes.py")

# The layering as CMake writes it: folder, library, the libraries it uses.
LAYERS = """\
platform/api zolvane_platform_api
system zolvane_system zolvane_platform_api
common zolvane_common zolvane_system
installer/catalog zolvane_installer_catalog zolvane_common
installer/console zolvane_installer_console zolvane_installer_catalog
"""

CLEAN_TREE = {
    "platform/api/windows.h": "",
    "system/registry.h": '#include <string>\n#include "platform/api/windows.h"\n',
    "system/registry.cpp": '#include "system/registry.h"\n',
    "common/package.h": '#include "system/registry.h"\n',
    "common/package.cpp": '#include "common/package.h"\n',
    "installer/catalog/release.h": '#include "common/package.h"\n',
    "installer/catalog/release.cpp": '#include "installer/catalog/release.h"\n#include "generated/build_stamp.h"\n',
    "installer/console/wizard.h": "",
    "installer/console/wizard.cpp": '#include "installer/console/wizard.h"\n#include "installer/catalog/release.h"\n',
}


def check(changes):
    """The checker's exit code and fault lines on the clean tree with `changes` applied."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**CLEAN_TREE, **changes}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as source:
                source.write(text)
        layers = os.path.join(root, "layers.txt")
        with open(layers, "w") as out:
            out.write(LAYERS)
        result = subprocess.run([sys.executable, CHECKER, "--root", root, "--layers", layers],
                                capture_output=True, text=True, check=False)
        return result.returncode, result.stderr.splitlines()


class IncludeCheckTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(check({}), (0, []))

    def test_cycle_between_two_files_fails(self):
        code, faults = check({
            "common/source.h": '#include "common/package.h"\n',
            "common/package.cpp": '#include "common/package.h"\n#include "common/source.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(faults, ["include cycle: common/package -> common/source"])

    def test_natural_pair_named_by_the_checker_passes(self):
        code, faults = check({
            "common/dependency.h": '#include "common/package.h"\n',
            "common/package.cpp": '#include "common/package.h"\n#include "common/dependency.h"\n',
        })
        self.assertEqual((code, faults), (0, []))

    def test_include_of_a_folder_not_used_fails(self):
        code, faults = check({
            "installer/console/menu.h": "",
            "installer/catalog/release.cpp": '#include "installer/catalog/release.h"\n'
                                             '#include "installer/console/menu.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(faults, ["installer/catalog/release.cpp: includes installer/console/menu.h: "
                                  "installer/catalog/ does not use installer/console/"])

    def test_windows_calls_outside_system_fail(self):
        for path in ("installer/catalog/release.cpp", "common/package.cpp"):
            with self.subTest(path=path):
                code, faults = check({path: '#include "platform/api/windows.h"\n'})
                self.assertEqual(code, 1)
                self.assertEqual(faults, [f"{path}: includes platform/api/windows.h: "
                                          "the Windows calls are reached through system/"])


if __name__ == "__main__":
    unittest.main()
