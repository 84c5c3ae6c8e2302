#!/usr/bin/env python3
"""Renders the demo loop through the built CLAP modules with a few settings,
into OUT (next to the loop, which it writes first with make_demo_loop.py),
and prints the path of each file it wrote.

  render_demo.py --host QUOLVA_HOST --clap-dir DIR --out DIR
"""
import argparse
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

# name, plug-in, settings and timed changes as quolva-host takes them
RENDERS = [
    ("radeda-quarter-repeat", "Radeda", ["--set", "Active=1", "--set", "BPM=120", "--set", "Beats=1", "--set", "Division=4"]),
    ("radeda-stutter-retrigger", "Radeda",
     ["--set", "Active=1", "--set", "BPM=120", "--set", "Beats=1", "--set", "Division=16", "--set", "Release=0.3",
      "--set", "Hold=0.5", "--at", "2.0", "Retrigger=1", "--at", "2.5", "Retrigger=0", "--at", "4.0", "Retrigger=1"]),
    ("radeda-varispeed-down", "Radeda",
     ["--set", "Active=1", "--set", "BPM=120", "--set", "Beats=2", "--set", "Division=4", "--set", "Varispeed=1",
      "--set", "Speed=0.5", "--at", "6.0", "Active=0"]),
    ("zivaz-crushed", "Zivaz", ["--set", "Downsample=8", "--set", "Distort=0.4", "--set", "Post Clip=0.5"]),
    ("zivaz-noisy-sweep", "Zivaz",
     ["--set", "Downsample=2", "--set", "Input Noise=0.6", "--set", "Output Noise=0.3", "--at", "2.0", "Downsample=6",
      "--at", "4.0", "Downsample=12", "--at", "6.0", "Downsample=16"]),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--clap-dir", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    loop = out / "loop.wav"
    subprocess.run([sys.executable, str(HERE / "make_demo_loop.py"), str(loop)], check=True)
    print(f"Demo loop: {loop}")
    print("Rendered:")
    for name, plugin, options in RENDERS:
        target = out / f"{name}.wav"
        subprocess.run([args.host, "render", str(Path(args.clap_dir) / f"{plugin}.clap"), str(loop), str(target),
                        *options], check=True, stdout=subprocess.DEVNULL)
        print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
