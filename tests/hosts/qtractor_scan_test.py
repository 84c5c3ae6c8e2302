"""A real host's view of our modules: Qtractor's plug-in scanner lists each
CLAP module with its name, audio ports and parameter count.

The scanner reads lines "CLAP:<module path>" on standard input and prints one
line per plug-in:  CLAP|name|audio in:out|midi in:out|params in:out|flags|path|index|hash
"""
import argparse
import subprocess
import sys
import unittest

SCANNER = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan"

# name, audio ports, parameters: what a host must see of each module
EXPECTED = {
    "Radeda": ("Quolvan Radeda", "2:2", "10:0"),
    "Zivaz": ("Quolvan Zivaz", "2:2", "6:0"),
}


def scan(paths):
    lines = "".join(f"CLAP:{p}\n" for p in paths)
    run = subprocess.run([SCANNER], input=lines, capture_output=True, text=True, timeout=120)
    return run.returncode, [l.split("|") for l in run.stdout.splitlines() if l.startswith("CLAP|")], run.stderr


class QtractorScan(unittest.TestCase):
    modules = {}

    def test_each_module_is_listed_with_its_ports_and_parameters(self):
        code, rows, err = scan(self.modules.values())
        self.assertEqual(code, 0, err)
        by_path = {row[6]: row for row in rows if len(row) >= 9}
        self.assertEqual(len(by_path), len(self.modules), f"scanner output: {rows}\n{err}")
        for name, path in self.modules.items():
            with self.subTest(module=name):
                row = by_path.get(path)
                self.assertIsNotNone(row, f"{path} not listed")
                title, audio, params = EXPECTED[name]
                self.assertEqual(row[1], title)
                self.assertEqual(row[2], audio, "stereo in and out")
                self.assertEqual(row[3], "0:0", "no MIDI ports")
                self.assertEqual(row[4], params)
                self.assertIn("GUI", row[5].split(","), "the editor is offered")

    def test_a_file_that_is_no_module_is_not_listed(self):
        code, rows, err = scan([__file__])
        self.assertEqual(code, 0, err)
        self.assertEqual(rows, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--module", action="append", default=[], help="NAME=PATH")
    args, rest = parser.parse_known_args()
    QtractorScan.modules = dict(m.split("=", 1) for m in args.module)
    unittest.main(argv=[sys.argv[0]] + rest)
