#!/usr/bin/env python3
"""Our LV2 bundles through Debian's LV2 tools, as a Linux user meets them:
lv2ls lists them, lv2info shows their class and that they need no feature a
plain host lacks, lv2_validate finds no error in their .ttl files, lv2apply
(a host with no features at all) renders them bit-identical to our host's
render of the CLAP modules, and jalv runs them on a JACK server.

  lv2_tools_test.py --lv2-dir DIR --clap-dir DIR --host QUOLVA_HOST --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "hosts" / "ardour"))
from ardour_session import make_signal, read_wav, write_wav  # noqa: E402

ARGS = None

# name, URI, LV2 class, settings (symbol, CLAP name, value)
PLUGINS = [
    ("Radeda", "urn:quolvan:repeat", "Delay Plugin",
     [("active", "Active", 1), ("bpm", "BPM", 173), ("division", "Division", 16), ("attack", "Attack", 0.05),
      ("hold", "Hold", 0.7)]),
    ("Zivaz", "urn:quolvan:crush", "Distortion Plugin",
     [("downsample", "Downsample", 8), ("distort", "Distort", 0.4), ("postclip", "Post Clip", 0.5),
      ("noisebias", "Noise Bias", 0.3)]),
]


def env():
    return dict(os.environ, LV2_PATH=f"{os.path.abspath(ARGS.lv2_dir)}:/usr/lib/lv2")


def tool(*args, **kw):
    return subprocess.run([*map(str, args)], env=env(), capture_output=True, text=True, timeout=60, **kw)


class Lv2Tools(unittest.TestCase):
    def test_lv2ls_lists_both(self):
        listed = tool("lv2ls").stdout.split()
        for _, uri, _, _ in PLUGINS:
            self.assertIn(uri, listed)

    def test_lv2info_class_name_and_features(self):
        for name, uri, cls, _ in PLUGINS:
            with self.subTest(name):
                out = tool("lv2info", uri).stdout
                self.assertIn(f"Name:              Quolvan {name}", out)
                self.assertIn(f"Class:             {cls}", out)
                self.assertNotIn("Required Features", out)

    def test_lv2_validate_finds_no_error(self):
        ttls = sorted(str(p) for p in Path(ARGS.lv2_dir).glob("*.lv2/*.ttl"))
        self.assertEqual(len(ttls), 6)
        out = tool("lv2_validate", *ttls)
        self.assertIn("Found 0 errors", out.stdout + out.stderr, out.stdout + out.stderr)

    def test_lv2apply_renders_as_the_clap_module(self):
        work = Path(ARGS.work)
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        source = work / "in.wav"
        write_wav(source, 48000, make_signal("mix", 48000, 48000))
        for name, uri, _, settings in PLUGINS:
            with self.subTest(name):
                lv2_out, clap_out = work / f"{name}-lv2.wav", work / f"{name}-clap.wav"
                controls = sum((["-c", symbol, str(value)] for symbol, _, value in settings), [])
                run = tool("lv2apply", "-i", source, "-o", lv2_out, *controls, uri)
                self.assertEqual(run.returncode, 0, run.stderr)
                sets = sum((["--set", f"{label}={value}"] for _, label, value in settings), [])
                # lv2apply runs one frame at a time.
                subprocess.run([ARGS.host, "render", os.path.join(ARGS.clap_dir, f"{name}.clap"), source, clap_out,
                                "--block", "1", *sets], check=True, capture_output=True)
                lv2 = read_wav(lv2_out)[1]
                clap = read_wav(clap_out)[1]
                self.assertEqual(lv2, clap)
                self.assertNotEqual(lv2, read_wav(source)[1], "the plug-in changed nothing")

    @unittest.skipUnless(shutil.which("jackd") and shutil.which("jalv"), "jackd or jalv not installed")
    def test_jalv_runs_them_on_jack(self):
        server = subprocess.Popen(["jackd", "--no-realtime", "-n", "quolva-lv2-test", "-d", "dummy", "-r", "48000",
                                   "-p", "256"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.5)
            for name, uri, _, settings in PLUGINS:
                with self.subTest(name):
                    run = subprocess.run(["jalv", "-n", f"q-{name}", uri], input="", capture_output=True, text=True,
                                         timeout=30, env=dict(env(), JACK_DEFAULT_SERVER="quolva-lv2-test"))
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    self.assertIn(f"Plugin:       {uri}", run.stdout)
                    for symbol, _, _ in settings:
                        self.assertIn(f"{symbol} = ", run.stdout)
        finally:
            server.terminate()
            server.wait(timeout=10)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--lv2-dir", "--clap-dir", "--host", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
