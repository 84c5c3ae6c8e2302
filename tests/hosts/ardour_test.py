#!/usr/bin/env python3
"""Our VST3 and LV2 bundles in Ardour 7, headless: a session with a stereo
track holding the plug-in (VST3: after Ardour's scanner listed it), fixed
values and automation (Retrigger and a knob for Radeda, Downsample and a knob
for Zivaz) bounces bit-identical to our host's render of the CLAP module with
the same values and changes, and the saved session reloads with the same
values and sound.

Ardour bounces in blocks of 8192 frames. It gives a VST3 plug-in the value an
automation list has at the end of each block, so a discrete step one frame
after a block boundary lands on that boundary; it runs an LV2 plug-in split at
each automation point, so a step on a boundary lands there. The CLAP render
gets its change on the boundary. Ardour runs the plug-in for a few cycles before the
bounce, so it has the fixed values and the automation's first values before
the first frame: the CLAP render gets them as a state loaded before
processing. While automation plays, Ardour sends every automated value again
in every block.

  ardour_test.py --host QUOLVA_HOST --clap-dir DIR --vst3-dir DIR --lv2-dir DIR --work DIR
"""
import argparse
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "ardour"))
import ardour_session  # noqa: E402

ARGS = None
CHUNK = ardour_session.BOUNCE_CHUNK
RATE = 48000
LENGTH = 96000

# plug-in name, fixed values, automation (parameter, [(block, value)...]): each
# step lands at the start of the block. Ardour runs a plug-in for a while
# before the bounce and, for LV2, does not activate it again for the bounce:
# Radeda records during that time unless Active is automated to start at a
# block, and Zivaz's hold keeps the phase it had (whole engine cycles of 1024
# frames keep the phase of a Downsample of 8, not of 6 or 3).
URIS = {"Radeda": "urn:quolvan:repeat", "Zivaz": "urn:quolvan:crush"}
CASES = {
    "Radeda": (
        {"BPM": 173, "Beats": 1, "Division": 16, "Hold": 0.7},
        {"Active": [(0, 0), (1, 1)],
         "Retrigger": [(0, 0), (3, 1), (5, 0), (7, 1)],
         "Release": [(0, 0.3), (4, 0.8)]},
    ),
    "Zivaz": (
        {"Downsample": 8, "Noise Bias": 0.3},
        {"Distort": [(0, 0.2), (4, 0.7)],
         "Post Clip": [(0, 0.1), (6, 0.6)]},
    ),
}


def host(*args):
    return subprocess.run([ARGS.host, *map(str, args)], check=True, capture_output=True, text=True).stdout


def samples(path):
    return ardour_session.read_wav(path)[1]


class Ardour(unittest.TestCase):
    def check(self, fmt, name):
        fixed, automation = CASES[name]
        work = Path(ARGS.work) / f"{fmt}-{name}"
        late = 1 if fmt == "VST3" else 0
        job = {
            "plugin": {"type": fmt, "name": f"Quolvan {name}" if fmt == "VST3" else URIS[name]},
            "sample_rate": RATE, "length": LENGTH, "signal": "mix",
            "params": [{"name": k, "value": v} for k, v in fixed.items()],
            "automation": [{"name": k, "interpolation": "discrete",
                            "points": [[0 if block == 0 else block * CHUNK + late, value] for block, value in steps]}
                           for k, steps in automation.items()],
        }
        if fmt == "VST3":
            summary = ardour_session.run(job, work, vst3_path=[ARGS.vst3_dir])
        else:
            summary = ardour_session.run(job, work, lv2_path=[ARGS.lv2_dir, "/usr/lib/lv2"])
        self.assertTrue(summary["input_bounce_matches_input"], "Ardour did not play the input as written")

        # The same through the CLAP module with our host.
        clap = os.path.join(ARGS.clap_dir, f"{name}.clap")
        state = work / "fixed.state"
        before = dict(fixed, **{k: steps[0][1] for k, steps in automation.items()})
        host("state", clap, *sum((["--set", f"{k}={v}"] for k, v in before.items()), []), "--save", state)
        changes = []
        for k, steps in automation.items():
            for block, value in steps:
                changes += ["--at-frame", block * CHUNK, f"{k}={value}"]
        reference = work / "clap.wav"
        host("render", clap, summary["input_wav"], reference, "--block", CHUNK, "--load-state", state, *changes)

        expected = samples(reference)
        first = samples(summary["bounce_first_wav"])
        self.assertEqual([len(c) for c in first], [LENGTH, LENGTH])
        for ch in range(2):
            diff = [i for i in range(LENGTH) if first[ch][i] != expected[ch][i]]
            self.assertEqual(diff[:1], [], f"channel {ch}: {len(diff)} samples differ from the CLAP render")
        self.assertNotEqual(list(first[0]), list(samples(summary["input_wav"])[0]), "the plug-in changed nothing")

        # Saved and reloaded: the same values and the same sound.
        self.assertEqual(summary["params_after_reload"], summary["params_before_save"])
        for k, v in fixed.items():
            self.assertAlmostEqual(summary["params_before_save"][k], v, places=6, msg=k)
        self.assertEqual(samples(summary["bounce_reload_wav"]), first)

    def test_vst3_radeda(self):
        self.check("VST3", "Radeda")

    def test_vst3_zivaz(self):
        self.check("VST3", "Zivaz")

    def test_lv2_radeda(self):
        self.check("LV2", "Radeda")

    def test_lv2_zivaz(self):
        self.check("LV2", "Zivaz")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--host", "--clap-dir", "--vst3-dir", "--lv2-dir", "--work"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
