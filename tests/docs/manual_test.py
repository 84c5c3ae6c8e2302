#!/usr/bin/env python3
"""The manual against what it describes: its plots are what the plot tool
makes from renders through the built modules (byte for byte), every picture
it shows exists, and its tables of controls name exactly the parameters of
each plug-in's parameter table, in order.

  manual_test.py --host QUOLVA_HOST --clap-dir DIR --work DIR
"""
import argparse
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MANUAL = ROOT / "docs" / "manual.md"
ARGS = None


def table_names(header):
    """The parameter names of a table header (plugins/*/...Params.hpp), in order."""
    text = header.read_text()
    body = text[text.index("kParams[kParamCount] = {"):]
    return re.findall(r'^\s*\{\s*"([^"]+)"', body, re.M)


def manual_controls(section):
    """The control names in the first table under "## <section>" of the manual."""
    text = MANUAL.read_text()
    part = text[text.index(f"\n## {section}\n"):]
    part = part[:part.index("\n## ", 1)] if "\n## " in part[1:] else part
    table = part[part.index("| Control |"):]
    rows = []
    for line in table.splitlines()[2:]:
        if not line.startswith("|"):
            break
        rows.append(line.split("|")[1].strip())
    return rows


class Manual(unittest.TestCase):
    def test_controls_are_the_parameter_tables(self):
        for section, header in (("Radeda", "plugins/repeat/RepeatParams.hpp"),
                                ("Zivaz", "plugins/crush/CrushParams.hpp")):
            with self.subTest(section):
                self.assertEqual(manual_controls(section), table_names(ROOT / header))

    def test_every_picture_exists(self):
        for picture in re.findall(r"\]\(([^)]+\.png)\)", MANUAL.read_text()):
            self.assertTrue((MANUAL.parent / picture).is_file(), picture)

    def test_plots_are_what_the_tool_makes(self):
        work = Path(ARGS.work)
        shutil.rmtree(work, ignore_errors=True)
        run = lambda tool, *a: subprocess.run([sys.executable, str(ROOT / "tools" / tool), "--host", ARGS.host,
                                               "--clap-dir", ARGS.clap_dir, *a], check=True, capture_output=True)
        run("render_demo.py", "--out", str(work / "demo"))
        run("make_plots.py", "--demo", str(work / "demo"), "--out", str(work / "plots"))
        made = sorted(p.name for p in (work / "plots").glob("*.png"))
        committed = sorted(p.name for p in (ROOT / "docs" / "plots").glob("*.png"))
        self.assertEqual(made, committed)
        for name in made:
            self.assertEqual((work / "plots" / name).read_bytes(), (ROOT / "docs" / "plots" / name).read_bytes(),
                             f"docs/plots/{name} is not what tools/make_plots.py makes: run scripts/demo.sh")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--host", "--clap-dir", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
