#!/usr/bin/env python3
"""The Windows module under Wine must behave exactly as the Linux module.

Runs clap_probe natively on the Linux module and the cross-built clap_probe
under wine64 on the Windows module, then compares the two output folders file
for file and byte for byte: info.json (descriptor, extensions, ports,
parameters and their texts, states), scenarios.json and every rendered
scenario. Before comparing it checks that the Linux output is meaningful: no
host problems, every scenario that sets parameters changed the signal.

WINEPREFIX and WINEDEBUG come from the environment (the CTest test sets them).
"""
import argparse
import difflib
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

ARGS = None


def run(cmd, label, env=None):
    start = time.monotonic()
    proc = subprocess.run(cmd, capture_output=True, text=True, errors="replace", env=env)
    print(f"{label}: exit {proc.returncode} after {time.monotonic() - start:.1f} s")
    if proc.returncode != 0:
        raise AssertionError(f"{label} failed:\n{proc.stdout}{proc.stderr}")


def windows_path(path):
    # Wine's default drive Z: is the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def describe_audio_difference(a, b):
    if len(a) != len(b):
        return f"{len(a)} bytes against {len(b)}"
    count = len(a) // 4
    fa = struct.unpack(f"<{count}f", a)
    fb = struct.unpack(f"<{count}f", b)
    diff = [i for i in range(count) if struct.pack("<f", fa[i]) != struct.pack("<f", fb[i])]
    i = diff[0]
    return (f"{len(diff)} of {count} samples differ; first at frame {i // 2} "
            f"({'left' if i % 2 == 0 else 'right'}): Linux {fa[i]!r}, Windows {fb[i]!r}")


def load(folder, name):
    with open(os.path.join(folder, name)) as f:
        return json.load(f)


class WindowsMatchesLinux(unittest.TestCase):
    """The Linux output is checked as a reference first, then compared."""

    @classmethod
    def setUpClass(cls):
        cls.linux = os.path.join(ARGS.work, "linux")
        cls.windows = os.path.join(ARGS.work, "windows")
        for d in (cls.linux, cls.windows):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        run([ARGS.native_probe, ARGS.linux_module, cls.linux], "Linux probe")
        env = dict(os.environ)
        if ARGS.windows_vector_path:
            # The Windows module's inner loops on another vector unit than the Linux one's.
            env["QUOLVA_VECTOR_PATH"] = ARGS.windows_vector_path
        run([ARGS.wine, ARGS.windows_probe, windows_path(ARGS.windows_module), windows_path(cls.windows)],
            "Windows probe under Wine" + (f" ({ARGS.windows_vector_path} path)" if ARGS.windows_vector_path else ""),
            env)
        cls.info = load(cls.linux, "info.json")
        cls.scenarios = load(cls.linux, "scenarios.json")["scenarios"]

    def test_reference_has_parameters_and_no_host_problems(self):
        self.assertEqual(self.info["problems"], [])
        self.assertTrue(self.info["params"], "no parameters")

    def test_reference_state_round_trips(self):
        state = self.info["state"]
        for key in ("default_saved", "changed_saved", "loaded", "resaved_equal"):
            self.assertTrue(state[key], f"state round trip failed at {key}: {state}")
        self.assertEqual(state["loaded_values"], state["changed_values"], "loaded state differs from the saved one")

    def test_reference_scenarios_render_what_they_promise(self):
        self.assertTrue(self.scenarios, "no scenarios")
        for s in self.scenarios:
            with self.subTest(scenario=s["name"]):
                self.assertEqual(s["problems"], [])
                if s["alters"]:
                    self.assertTrue(s["differs_from_input"], "sets parameters but the output equals the input")
                size = os.path.getsize(os.path.join(self.linux, s["name"] + ".f32"))
                self.assertEqual(size, s["frames"] * 8, "bytes for the frames")

    def test_both_write_the_same_files(self):
        expected = {"info.json", "scenarios.json", "input.f32"} | {s["name"] + ".f32" for s in self.scenarios}
        self.assertEqual(set(os.listdir(self.linux)), expected)
        self.assertEqual(set(os.listdir(self.windows)), expected)

    def test_files_are_identical(self):
        names = sorted(set(os.listdir(self.linux)) & set(os.listdir(self.windows)))
        for name in names:
            with self.subTest(file=name):
                with open(os.path.join(self.linux, name), "rb") as fa, open(os.path.join(self.windows, name), "rb") as fb:
                    a, b = fa.read(), fb.read()
                if a == b:
                    continue
                if name.endswith(".json"):
                    diff = difflib.unified_diff(a.decode().splitlines(), b.decode().splitlines(),
                                                "linux/" + name, "windows/" + name, lineterm="", n=1)
                    self.fail("differs:\n" + "\n".join(list(diff)[:60]))
                self.fail("differs: " + describe_audio_difference(a, b))
        print(f"compared {len(names)} files ({len(self.scenarios)} rendered scenarios)")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--native-probe", required=True)
    ap.add_argument("--linux-module", required=True)
    ap.add_argument("--wine", required=True)
    ap.add_argument("--windows-probe", required=True)
    ap.add_argument("--windows-module", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--windows-vector-path", default="",
                    help="QUOLVA_VECTOR_PATH for the Windows module only (plain, avx2)")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
