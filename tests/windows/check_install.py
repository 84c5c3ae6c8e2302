#!/usr/bin/env python3
"""`cmake --install` puts exactly our two modules into the user's CLAP folder.

1. A fresh configuration with HOME pointing into the work folder must choose
   $HOME/.clap as its install prefix.
2. Installing the given build tree into a folder must place Radeda.clap and
   Zivaz.clap there, nothing else, each identical to the module built.

  check_install.py --cmake CMAKE --source DIR --build DIR --work DIR MODULE...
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


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)

    def test_default_prefix_is_the_users_clap_folder(self):
        home = os.path.join(ARGS.work, "home")
        os.makedirs(home)
        fresh = os.path.join(ARGS.work, "fresh-tree")
        subprocess.run([ARGS.cmake, "-S", ARGS.source, "-B", fresh, "-DQUOLVA_BUILD_TESTS=OFF",
                        "-DQUOLVA_BUILD_BENCH=OFF"], env=dict(os.environ, HOME=home), check=True,
                       capture_output=True)
        with open(os.path.join(fresh, "CMakeCache.txt")) as f:
            prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M).group(1)
        self.assertEqual(prefix, os.path.join(home, ".clap"))

    def test_installs_exactly_the_modules(self):
        dest = os.path.join(ARGS.work, "clap-folder")
        subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", dest], check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(dest)), sorted(os.path.basename(m) for m in ARGS.modules))
        for m in ARGS.modules:
            with self.subTest(module=m):
                self.assertTrue(filecmp.cmp(m, os.path.join(dest, os.path.basename(m)), shallow=False),
                                f"the installed copy of {m} differs from the module built")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("modules", nargs="+")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
