"""Self-test of the Ardour harness with plug-ins that Debian packages.

Stand-ins (package swh-lv2):
  Simple amplifier  http://plugin.org.uk/swh-plugins/amp     out = in * 10^(dB/20)
  Offset            http://plugin.org.uk/swh-plugins/offset  delays, reports latency

Run:  python3 -m unittest discover -s tests/hosts/ardour -v
Needs ardour7-lua (package ardour) and swh-lv2; the Ardour cases are skipped
without them.  Set DAW_HARNESS_KEEP=1 to keep the scratch folders.
"""

import array
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import ardour_session as harness  # noqa: E402

LV2_DIR = Path("/usr/lib/lv2")
AMP_URI = "http://plugin.org.uk/swh-plugins/amp"
AMP_GAIN = "Amps gain (dB)"
OFFSET_URI = "http://plugin.org.uk/swh-plugins/offset"
OFFSET_SAMPLES = "offset (in samples)"
OFFSET_LATENT = "automatable (possibly adds playback delay)"
RATE = 48000
LENGTH = 96000
# Generous bound for one complete harness run (three Ardour starts); a run
# takes a few seconds here.
RUN_TIMEOUT = 900

HAVE_ARDOUR = shutil.which(harness.DEFAULT_ARDOUR_LUA) is not None
HAVE_STANDINS = all((LV2_DIR / b / "manifest.ttl").exists() for b in ("amp-swh.lv2", "offset-swh.lv2"))


def db_to_gain(db):
    return 10.0 ** (db * 0.05)


def automation_value(points, style, t):
    """Value of an automation list at sample t (held before the first and
    after the last point)."""
    if t <= points[0][0]:
        return points[0][1]
    for (t0, v0), (t1, v1) in zip(points, points[1:]):
        if t0 <= t < t1:
            if style == "discrete":
                return v0
            return v0 + (v1 - v0) * (t - t0) / (t1 - t0)
    return points[-1][1]


def segment_values(points, style, length, chunk):
    """Per-sample control value as a bounce applies it: the list is read at
    the start of each processing segment, and segments start at every
    multiple of the bounce chunk and at every automation point."""
    starts = sorted({*range(0, length, chunk), *(t for t, _ in points if 0 < t < length)})
    values = [0.0] * length
    for s, e in zip(starts, starts[1:] + [length]):
        values[s:e] = [automation_value(points, style, s)] * (e - s)
    return values


def run_cli(work, *args):
    cmd = [sys.executable, str(HERE / "ardour_session.py"), "--work", str(work), *args]
    return subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x))


class WavAndJobTests(unittest.TestCase):
    """The driver's own file handling, without Ardour."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="daw-unit-"))

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_float_wav_round_trip_keeps_every_bit(self):
        left = array.array("f", [0.0, 1.5, -2.25, 1e-30, -0.0, 0.333333343])
        right = array.array("f", [v * -0.5 for v in left])
        path = self.tmp / "x.wav"
        harness.write_wav(path, 44100, [left, right])
        rate, (l2, r2) = harness.read_wav(path)
        self.assertEqual(rate, 44100)
        self.assertEqual(l2.tobytes(), left.tobytes())
        self.assertEqual(r2.tobytes(), right.tobytes())

    def test_pcm16_input_is_scaled_to_float(self):
        path = self.tmp / "pcm.wav"
        frames = struct.pack("<hhhh", 16384, -32768, 32767, 0)
        fmt = struct.pack("<HHIIHH", 1, 2, 48000, 48000 * 4, 4, 16)
        body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", 8) + frames
        path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
        _, (left, right) = harness.read_wav(path)
        self.assertEqual(list(left), [0.5, 32767 / 32768])
        self.assertEqual(list(right), [-1.0, 0.0])

    def test_overwrite_source_keeps_header_and_zeroes_the_rest(self):
        path = self.tmp / "take.wav"
        harness.write_wav(path, 48000, [array.array("f", [0.7] * 10)])
        before = path.read_bytes()
        harness.overwrite_float_source(path, [0.25, -0.5, 3.0])
        after = path.read_bytes()
        self.assertEqual(len(after), len(before))
        self.assertEqual(after[:-40], before[:-40])
        _, (mono,) = harness.read_wav(path)
        self.assertEqual(list(mono), [0.25, -0.5, 3.0] + [0.0] * 7)

    def test_overwrite_source_refuses_more_samples_than_the_take(self):
        path = self.tmp / "take.wav"
        harness.write_wav(path, 48000, [array.array("f", [0.0] * 4)])
        with self.assertRaises(harness.HarnessError):
            harness.overwrite_float_source(path, [0.1] * 5)

    def test_signals_are_deterministic_and_distinct(self):
        a = harness.make_signal("mix", RATE, 2000, seed=3)
        b = harness.make_signal("mix", RATE, 2000, seed=3)
        c = harness.make_signal("mix", RATE, 2000, seed=4)
        self.assertEqual(a[0].tobytes(), b[0].tobytes())
        self.assertNotEqual(a[0].tobytes(), c[0].tobytes())
        self.assertNotEqual(a[0].tobytes(), a[1].tobytes())
        self.assertGreater(rms(a[0]), 0.2)

    def test_parameter_and_automation_syntax(self):
        self.assertEqual(harness.parse_param("Amps gain (dB)=-6"), {"name": "Amps gain (dB)", "value": -6.0})
        self.assertEqual(harness.parse_param("#3=0.5"), {"index": 3, "value": 0.5})
        self.assertEqual(harness.parse_param("a=b=1"), {"name": "a=b", "value": 1.0})
        self.assertEqual(harness.parse_automation("Gain=0:-6,30001:6"),
                         {"name": "Gain", "points": [[0, -6.0], [30001, 6.0]]})
        with self.assertRaises(ValueError):
            harness.parse_automation("Gain=0-6")
        with self.assertRaises(ValueError):
            harness.parse_param("novalue")

    def test_lua_strings_escape_quotes_controls_and_utf8(self):
        self.assertEqual(harness._lua_string('a"b\\c\n'), '"a\\034b\\092c\\010"')
        self.assertEqual(harness._lua_string("é"), '"\\195\\169"')

    def test_vst3_bundles_are_found_below_the_given_folders(self):
        (self.tmp / "a" / "One.vst3" / "Contents").mkdir(parents=True)
        (self.tmp / "a" / "deep" / "Two.vst3").mkdir(parents=True)
        (self.tmp / "a" / "not-a-bundle.so").write_bytes(b"")
        found = harness.find_vst3_bundles([self.tmp / "a"])
        self.assertEqual([Path(p).name for p in found], ["One.vst3", "Two.vst3"])
        with self.assertRaises(harness.HarnessError):
            harness.scan_vst3("/bin/false", [self.tmp / "a" / "deep" / "nothing"], self.tmp, {}, 10)


@unittest.skipUnless(HAVE_ARDOUR, "ardour7-lua is not installed (Debian package 'ardour')")
@unittest.skipUnless(HAVE_STANDINS, "swh-lv2 stand-in plug-ins are not installed (Debian package 'swh-lv2')")
class ArdourHarnessTests(unittest.TestCase):
    """Full harness runs in Ardour with the stand-ins."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="daw-harness-"))
        # LV2_PATH holds just the two stand-in bundles.
        cls.lv2 = cls.tmp / "lv2"
        cls.lv2.mkdir()
        for b in ("amp-swh.lv2", "offset-swh.lv2"):
            (cls.lv2 / b).symlink_to(LV2_DIR / b)
        cls.step_points = [[0, -6.0], [30001, 6.0], [70000, -12.0]]
        cls.ramp_points = [[0, -18.0], [50001, 6.0], [80000, -3.0]]
        cls.gain = cls._run("gain", "--plugin-type", "LV2", "--plugin", AMP_URI,
                            "--param", f"{AMP_GAIN}=2.5",
                            "--automate", f"{AMP_GAIN}=" + ",".join(f"{t}:{v}" for t, v in cls.step_points),
                            "--interpolation", f"{AMP_GAIN}=discrete")
        cls.ramp = cls._run("ramp", "--plugin-type", "LV2", "--plugin", AMP_URI,
                            "--automate", f"{AMP_GAIN}=" + ",".join(f"{t}:{v}" for t, v in cls.ramp_points),
                            "--interpolation", f"{AMP_GAIN}=linear")
        cls.offset = cls._run("offset", "--plugin-type", "LV2", "--plugin", OFFSET_URI,
                              "--param", f"{OFFSET_LATENT}=1", "--param", "#0=100")

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("DAW_HARNESS_KEEP"):
            print(f"\nkept {cls.tmp}", file=sys.stderr)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def _run(cls, name, *args):
        work = cls.tmp / name
        summary_path = cls.tmp / f"{name}.json"
        proc = run_cli(work, "--lv2-path", str(cls.lv2), "--sample-rate", str(RATE),
                       "--length", str(LENGTH), "--signal", "mix",
                       "--summary", str(summary_path), *args)
        if proc.returncode != 0:
            raise AssertionError(f"harness run {name} failed: {proc.stderr}")
        summary = json.loads(summary_path.read_text())
        summary["_wav"] = {k: harness.read_wav(summary[k])[1]
                           for k in ("input_wav", "input_bounce_wav", "bounce_first_wav", "bounce_reload_wav")}
        return summary

    # --- the input ---

    def test_region_plays_exactly_the_known_input(self):
        known = harness.make_signal("mix", RATE, LENGTH, seed=1)
        for s in (self.gain, self.ramp, self.offset):
            wav = s["_wav"]
            for ch in range(2):
                self.assertEqual(wav["input_wav"][ch].tobytes(), known[ch].tobytes())
                self.assertEqual(wav["input_bounce_wav"][ch].tobytes(), known[ch].tobytes(),
                                 "Ardour's bare bounce differs from the audio written into the take")
            self.assertEqual(len(wav["bounce_first_wav"][0]), LENGTH)

    def test_region_fades_are_off(self):
        region = self.gain["region"]
        self.assertFalse(region["fade_in_active"])
        self.assertFalse(region["fade_out_active"])
        self.assertEqual((region["position"], region["start"], region["length"]), (0, 0, LENGTH))

    # --- the gain stand-in with stepped automation ---

    def test_bounce_is_not_silent(self):
        for ch in range(2):
            self.assertGreater(rms(self.gain["_wav"]["bounce_first_wav"][ch]), 0.1)

    def test_automation_is_stored_sample_exact_and_in_play_mode(self):
        (auto,) = self.gain["automation_applied"]
        self.assertEqual(auto["label"], AMP_GAIN)
        self.assertEqual(auto["state"], "play")
        self.assertEqual(auto["interpolation"], "discrete")
        self.assertEqual(auto["events"], self.step_points)

    def test_gain_bounce_is_input_times_automated_gain(self):
        values = segment_values(self.step_points, "discrete", LENGTH, harness.BOUNCE_CHUNK)
        self._assert_gain(self.gain, values)

    def test_gain_step_lands_on_the_automation_sample(self):
        wav = self.gain["_wav"]
        for t, after in self.step_points[1:]:
            before = automation_value(self.step_points, "discrete", t - 1)
            for ch in range(2):
                x, y = wav["input_wav"][ch], wav["bounce_first_wav"][ch]
                window = [i for i in range(t - 16, t + 16) if abs(x[i]) > 1e-3]
                self.assertTrue(any(i < t for i in window) and any(i >= t for i in window))
                for i in window:
                    want = before if i < t else after
                    self.assertAlmostEqual(20 * math.log10(abs(y[i] / x[i])), want, places=3,
                                           msg=f"sample {i}, step at {t}")

    def test_fixed_value_was_set_then_automation_took_over(self):
        self.assertEqual([(p["label"], p["value"]) for p in self.gain["params_set"]], [(AMP_GAIN, 2.5)])
        # With Play automation the control follows the list: at 0 it is the
        # first point, not the fixed 2.5 dB.
        self.assertEqual(self.gain["params_before_save"], {AMP_GAIN: -6.0})

    def test_values_survive_reload(self):
        for s in (self.gain, self.ramp, self.offset):
            self.assertEqual(s["params_after_reload"], s["params_before_save"])
            self.assertEqual(s["automation_after_reload"], s["automation_applied"])

    def test_bounce_after_reload_is_bit_identical(self):
        for s in (self.gain, self.ramp, self.offset):
            for ch in range(2):
                self.assertEqual(s["_wav"]["bounce_reload_wav"][ch].tobytes(),
                                 s["_wav"]["bounce_first_wav"][ch].tobytes())

    # --- the gain stand-in with a linear ramp ---

    def test_linear_automation_is_applied_per_bounce_chunk(self):
        values = segment_values(self.ramp_points, "linear", LENGTH, harness.BOUNCE_CHUNK)
        self._assert_gain(self.ramp, values)
        # The model must not fit a per-sample ramp: that would mean the
        # check above could not see where Ardour evaluates the list.
        ideal = [automation_value(self.ramp_points, "linear", t) for t in range(LENGTH)]
        self.assertGreater(max(abs(a - b) for a, b in zip(values, ideal)), 2.0)

    # --- the latent stand-in ---

    def test_reported_latency_is_compensated_in_the_bounce(self):
        s = self.offset
        self.assertEqual(s["plugin"]["signal_latency"], 24000)
        self.assertEqual(s["plugin"]["instances"], 2)
        self.assertEqual(s["params_before_save"], {OFFSET_SAMPLES: 100.0, OFFSET_LATENT: 1.0})
        # The plug-in delays by 24000 - 100 samples and reports 24000, so
        # after compensation the output leads the input by 100 samples.
        for ch in range(2):
            x, y = s["_wav"]["input_wav"][ch], s["_wav"]["bounce_first_wav"][ch]
            self.assertEqual(y[:LENGTH - 100].tobytes(), x[100:].tobytes())
            self.assertEqual(set(y[LENGTH - 100:]), {0.0})

    def test_parameters_are_listed_with_index_and_port(self):
        params = {p["label"]: p for p in self.offset["plugin"]["parameters"]}
        self.assertEqual((params[OFFSET_SAMPLES]["index"], params[OFFSET_SAMPLES]["id"]), (0, 0))
        self.assertEqual((params[OFFSET_LATENT]["index"], params[OFFSET_LATENT]["id"]), (1, 1))
        self.assertTrue(params[OFFSET_LATENT]["toggled"])
        self.assertEqual((params[OFFSET_SAMPLES]["lower"], params[OFFSET_SAMPLES]["upper"]), (-24000, 24000))

    # --- search path isolation ---

    def test_lv2_path_limits_what_ardour_finds(self):
        only_offset = self.tmp / "lv2-offset-only"
        only_offset.mkdir(exist_ok=True)
        if not (only_offset / "offset-swh.lv2").exists():
            (only_offset / "offset-swh.lv2").symlink_to(LV2_DIR / "offset-swh.lv2")
        proc = run_cli(self.tmp / "isolated", "--lv2-path", str(only_offset), "--length", "4800",
                       "--plugin-type", "LV2", "--plugin", AMP_URI)
        self.assertEqual(proc.returncode, 1, proc.stdout)
        self.assertIn(f'LV2 plug-in "{AMP_URI}" not found', proc.stderr)

    # --- helpers ---

    def _assert_gain(self, summary, values_db):
        wav = summary["_wav"]
        for ch in range(2):
            x, y = wav["input_wav"][ch], wav["bounce_first_wav"][ch]
            for i in range(LENGTH):
                want = x[i] * db_to_gain(values_db[i])
                err = abs(y[i] - want)
                if err > 2e-6 * abs(want) + 1e-9:
                    self.fail(f"channel {ch} sample {i}: got {y[i]}, want {want} "
                              f"({values_db[i]} dB)")
            self.assertGreater(max(abs(v) for v in y), 1.0, "no sample above full scale survived")


if __name__ == "__main__":
    unittest.main()
