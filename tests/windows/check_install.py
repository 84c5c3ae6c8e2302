#!/usr/bin/env python3
"""`cmake --install` puts exactly our modules into the user's plug-in folders.

1. A fresh configuration with HOME pointing into the work folder chooses $HOME
   as its install prefix, with the CLAP modules in .clap, the VST3 bundles in
   .vst3 and the LV2 bundles in .lv2 beneath it.
2. Installing the given build tree into a folder places the modules built
   there, nothing else, each file identical to the one built.

  check_install.py --cmake CMAKE --source SRC --build TREE --work DIR
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import unittest

ARGS = None


def files_under(root):
    """Every file beneath root, as paths relative to it."""
    out = []
    for folder, _, names in os.walk(root):
        out += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(out)


class Install(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)

    def test_default_prefix_is_the_home_folder(self):
        home = os.path.join(ARGS.work, "home")
        os.makedirs(home)
        fresh = os.path.join(ARGS.work, "fresh-tree")
        subprocess.run([ARGS.cmake, "-S", ARGS.source, "-B", fresh, "-DQUOLVA_BUILD_TESTS=OFF",
                        "-DQUOLVA_BUILD_BENCH=OFF"], env=dict(os.environ, HOME=home), check=True,
                       capture_output=True)
        cache = open(os.path.join(fresh, "CMakeCache.txt")).read()
        setting = lambda name: re.search(rf"^{name}:\w+=(.*)$", cache, re.M).group(1)
        self.assertEqual(setting("CMAKE_INSTALL_PREFIX"), home)
        self.assertEqual(setting("QUOLVA_INSTALL_CLAP_DIR"), ".clap")
        self.assertEqual(setting("QUOLVA_INSTALL_VST3_DIR"), ".vst3")
        self.assertEqual(setting("QUOLVA_INSTALL_LV2_DIR"), ".lv2")

    def test_installs_exactly_the_built_modules(self):
        dest = os.path.join(ARGS.work, "prefix")
        subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", dest], check=True, capture_output=True)
        built = {}
        for name in ("Radeda", "Zivaz"):
            built[f".clap/{name}.clap"] = os.path.join(ARGS.build, "clap", f"{name}.clap")
            for fmt in ("vst3", "lv2"):
                bundle = os.path.join(ARGS.build, fmt, f"{name}.{fmt}")
                for rel in files_under(bundle):
                    built[f".{fmt}/{name}.{fmt}/{rel}"] = os.path.join(bundle, rel)
        self.assertEqual(files_under(dest), sorted(built))
        for rel, source in built.items():
            self.assertTrue(filecmp.cmp(source, os.path.join(dest, rel), shallow=False), rel)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--cmake", "--source", "--build", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
