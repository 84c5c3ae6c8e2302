#!/usr/bin/env python3
"""`quolva-host render` takes a CLAP module, a VST3 bundle or an LV2 bundle:
the same settings and changes on block boundaries give the same samples in
every format, and a VST3 bundle saves the same state bytes as the CLAP module.

  render_formats_test.py --host QUOLVA_HOST --build TREE --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ARGS = None

# plug-in, options: settings and changes at frames that are block boundaries (256)
CASES = {
    "Radeda": ["--set", "Active=1", "--set", "BPM=120", "--set", "Division=16", "--at-frame", "44032", "Retrigger=1",
               "--at-frame", "66048", "Retrigger=0", "--at-frame", "88064", "Retrigger=1"],
    "Zivaz": ["--set", "Downsample=8", "--set", "Distort=0.4", "--at-frame", "44032", "Downsample=3",
              "--at-frame", "88064", "Post Clip=0.5"],
}


def render(module, out, *extra):
    r = subprocess.run([ARGS.host, "render", str(module), str(ARGS.loop), str(out), "--block", "256", *extra],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return Path(out).read_bytes()


class Formats(unittest.TestCase):
    def test_every_format_renders_the_same_samples(self):
        tree = Path(ARGS.build)
        for name, options in CASES.items():
            with self.subTest(name):
                clap = render(tree / "clap" / f"{name}.clap", ARGS.work / f"{name}-clap.wav", *options)
                self.assertEqual(render(tree / "vst3" / f"{name}.vst3", ARGS.work / f"{name}-vst3.wav", *options),
                                 clap)
                self.assertEqual(render(tree / "lv2" / f"{name}.lv2", ARGS.work / f"{name}-lv2.wav", *options),
                                 clap)
                self.assertNotEqual(render(tree / "clap" / f"{name}.clap", ARGS.work / f"{name}-dry.wav"), clap)

    def test_vst3_state_is_the_clap_state(self):
        tree = Path(ARGS.build)
        options = ["--set", "Downsample=5", "--set", "Noise Bias=0.3"]
        render(tree / "clap" / "Zivaz.clap", ARGS.work / "s-clap.wav", *options, "--save-state", ARGS.work / "clap.state")
        render(tree / "vst3" / "Zivaz.vst3", ARGS.work / "s-vst3.wav", *options, "--save-state", ARGS.work / "vst3.state")
        self.assertEqual((ARGS.work / "vst3.state").read_bytes(), (ARGS.work / "clap.state").read_bytes())

    def test_lv2_has_no_state_options(self):
        r = subprocess.run([ARGS.host, "render", str(Path(ARGS.build) / "lv2" / "Zivaz.lv2"), str(ARGS.loop),
                            str(ARGS.work / "x.wav"), "--save-state", str(ARGS.work / "x.state")],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("no --load-state or --save-state", r.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--host", "--build", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.work = Path(ARGS.work)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    ARGS.work.mkdir(parents=True)
    ARGS.loop = ARGS.work / "loop.wav"
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_demo_loop.py"), str(ARGS.loop)], check=True)
    unittest.main(argv=[sys.argv[0]] + rest)
