#!/usr/bin/env python3
"""Draws the manual's plots from renders through the built CLAP modules, so
that they show what the plug-ins really do:

  radeda-envelope.png    Radeda's level over a few passes, for several
                         Attack/Hold/Release settings (input: a steady tone)
  radeda-varispeed.png   one pass at Speed 2 and 0.5 against the input slice
  zivaz-distort.png      Zivaz's transfer curves for Distort
  zivaz-postclip.png     ... and for Post Clip
  zivaz-noise.png        noise level against input level for Noise Bias 0, 0.5, 1
  zivaz-downsample.png   spectrum of a sine sweep at Downsample 1, 4 and 16
  demo-<name>.png        waveform and spectrogram of each demo render (with --demo DIR)

Rendering goes through our host (quolva-host render). The pictures are
written without time stamps or version text, so the same renders give the
same bytes.

  make_plots.py --host QUOLVA_HOST --clap-dir DIR --out DIR [--demo DIR]
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

RATE = 48000
PNG = {"Software": None}
plt.rcParams.update({"figure.dpi": 100, "font.size": 9, "axes.grid": True, "grid.alpha": 0.3,
                     "svg.hashsalt": "quolva", "path.simplify": False})


def write_wav(path, left, right, rate=RATE):
    """32-bit float stereo WAV."""
    data = np.empty(2 * len(left), dtype="<f4")
    data[0::2], data[1::2] = left, right
    raw = data.tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(raw)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32) + b"data" + struct.pack("<I", len(raw))
    Path(path).write_bytes(header + raw)


def read_wav(path):
    """(rate, left, right) of a 32-bit float or 16-bit stereo WAV."""
    data = Path(path).read_bytes()
    pos, fmt, payload = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif cid == b"data":
            payload = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag in (3, 0xFFFE) and bits == 32:
        samples = np.frombuffer(payload, dtype="<f4")
    else:
        samples = np.frombuffer(payload, dtype="<i2").astype(np.float32) / 32768.0
    samples = samples.reshape(-1, channels)
    return rate, samples[:, 0], samples[:, min(1, channels - 1)]


class Renderer:
    def __init__(self, host, clap_dir, work):
        self.host, self.clap_dir, self.work, self.count = host, Path(clap_dir), Path(work), 0

    def __call__(self, plugin, left, right, settings, rate=RATE, settle=0):
        """The plug-in's output for the input, with `settings` (name -> value) set before.
        With `settle` the input starts with that many frames of its first
        value, left out of the output, so that ramps from the defaults to the
        settings are over when the input begins."""
        if settle:
            left = np.concatenate([np.full(settle, left[0], dtype=np.float32), left])
            right = np.concatenate([np.full(settle, right[0], dtype=np.float32), right])
        self.count += 1
        src, dst = self.work / f"in{self.count}.wav", self.work / f"out{self.count}.wav"
        write_wav(src, left, right, rate)
        sets = sum((["--set", f"{k}={v}"] for k, v in settings.items()), [])
        subprocess.run([self.host, "render", str(self.clap_dir / f"{plugin}.clap"), str(src), str(dst),
                        "--rate", str(rate), "--block", "256", *sets], check=True, capture_output=True)
        _, l, r = read_wav(dst)
        return l[settle:], r[settle:]


def save(fig, out, name):
    fig.tight_layout()
    fig.savefig(out / name, metadata=PNG)
    plt.close(fig)


def radeda_envelope(render, out):
    seconds = 1.0
    t = np.arange(int(seconds * RATE)) / RATE
    tone = (0.8 * np.sin(2 * np.pi * 220 * t)).astype(np.float32)
    base = {"Active": 1, "BPM": 120, "Beats": 1, "Division": 4}
    settings = [
        ("Attack 0, Hold 100 %, Release 100 ms (defaults)", {}),
        ("Attack 25 ms, Hold 50 %, Release 25 ms", {"Attack": 0.25, "Hold": 0.5, "Release": 0.25}),
        ("Attack 50 ms, Hold 100 %, Release 0", {"Attack": 0.5, "Hold": 1, "Release": 0}),
        ("Attack 0, Hold 30 %, Release 50 ms", {"Attack": 0, "Hold": 0.3, "Release": 0.5}),
    ]
    fig, axes = plt.subplots(len(settings), 1, figsize=(8, 7), sharex=True)
    for ax, (label, extra) in zip(axes, settings):
        left, _ = render("Radeda", tone, tone, dict(base, **extra))
        ax.plot(t * 1000, left, linewidth=0.4, color="#2b5d8a")
        ax.set_title(label, loc="left")
        ax.set_ylim(-1, 1)
        for k in range(1, 8):
            ax.axvline(k * 125, color="#b44", linewidth=0.6, alpha=0.6)
    axes[-1].set_xlabel("time (ms); red lines: start of each pass (BPM 120, 1/4 beat slices)")
    fig.suptitle("Radeda: a 220 Hz tone through eight passes of a 125 ms slice")
    save(fig, out, "radeda-envelope.png")


def radeda_varispeed(render, out):
    seconds = 0.75
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    # A slice of 250 ms (BPM 120, 1/2 beat) holding a falling ramp and a tone.
    ramp = (1.0 - 2.0 * ((t % 0.25) / 0.25)).astype(np.float32) * 0.7
    base = {"Active": 1, "BPM": 120, "Beats": 1, "Division": 2, "Varispeed": 1}
    fig, ax = plt.subplots(figsize=(8, 3.4))
    ax.plot(t * 1000, ramp, color="#999", linewidth=1.2, label="input")
    for speed, color in ((2, "#2b5d8a"), (0.5, "#c4661f")):
        left, _ = render("Radeda", ramp, ramp, dict(base, Speed=speed))
        ax.plot(t * 1000, left, color=color, linewidth=1.0, label=f"Speed {speed}")
    ax.set_xlabel("time (ms)")
    ax.set_ylabel("level")
    ax.set_title("Radeda Varispeed: the first slice (0-250 ms) plays through, the passes after it at another speed",
                 loc="left", fontsize=8.5)
    ax.legend(loc="lower right")
    save(fig, out, "radeda-varispeed.png")


def transfer(render, out, param, name, amounts, base=None):
    x = np.linspace(-1.5, 1.5, 4801, dtype=np.float32)
    fig, ax = plt.subplots(figsize=(5.2, 4.4))
    for a in amounts:
        y, _ = render("Zivaz", x, x, dict(base or {}, **{param: a}), settle=1024)
        ax.plot(x, y, linewidth=1.2, label=f"{param} {a:g}")
    ax.set_xlabel("input level")
    ax.set_ylabel("output level")
    ax.set_title(f"Zivaz: {param} transfer curves", loc="left")
    ax.legend(loc="upper left")
    save(fig, out, name)


def zivaz_noise(render, out):
    """The range of the noise Input Noise adds to a steady input, by level."""
    levels = np.linspace(0, 1, 41)
    seg = 4800
    x = np.concatenate([np.full(seg, v, dtype=np.float32) for v in levels])
    clean, _ = render("Zivaz", x, x, {}, settle=1024)
    fig, ax = plt.subplots(figsize=(6, 4))
    for bias, color in ((0, "#2b5d8a"), (0.5, "#c4661f"), (1, "#3a8a3a")):
        noisy, _ = render("Zivaz", x, x, {"Input Noise": 1, "Noise Bias": bias}, settle=1024)
        d = (noisy - clean).reshape(len(levels), seg)[:, 480:]
        ax.fill_between(levels, d.min(axis=1), d.max(axis=1), color=color, alpha=0.25, linewidth=0)
        ax.plot(levels, d.mean(axis=1), color=color, linewidth=1.2, label=f"Noise Bias {bias:g} (band: range, line: mean)")
    ax.set_xlabel("input level (steady)")
    ax.set_ylabel("noise added")
    ax.set_title("Zivaz: what Input Noise 100 % adds, against input level", loc="left")
    ax.legend(loc="lower left", fontsize=8)
    save(fig, out, "zivaz-noise.png")


def zivaz_downsample(render, out):
    seconds = 2.0
    t = np.arange(int(seconds * RATE)) / RATE
    f0, f1 = 20.0, 20000.0
    phase = 2 * np.pi * f0 * seconds / np.log(f1 / f0) * (np.exp(t / seconds * np.log(f1 / f0)) - 1)
    sweep = (0.5 * np.sin(phase)).astype(np.float32)
    fig, ax = plt.subplots(figsize=(8, 4))
    for ds, color in ((1, "#2b5d8a"), (4, "#c4661f"), (16, "#3a8a3a")):
        y, _ = render("Zivaz", sweep, sweep, {"Downsample": ds})
        frames = 4096
        window = np.hanning(frames)
        power = np.zeros(frames // 2 + 1)
        for start in range(0, len(y) - frames, frames // 2):
            power += np.abs(np.fft.rfft(y[start:start + frames] * window)) ** 2
        freq = np.fft.rfftfreq(frames, 1 / RATE)
        db = 10 * np.log10(power / power.max() + 1e-12)
        ax.semilogx(freq[1:], db[1:], linewidth=0.8, color=color, label=f"Downsample {ds}")
    ax.set_xlim(20, 24000)
    ax.set_ylim(-80, 3)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("level (dB, relative)")
    ax.set_title("Zivaz: spectrum of a 20 Hz-20 kHz sweep (48 kHz)", loc="left")
    ax.legend(loc="lower left")
    save(fig, out, "zivaz-downsample.png")


def demo_pictures(demo, out):
    for wav in sorted(Path(demo).glob("*.wav")):
        rate, left, right = read_wav(wav)
        t = np.arange(len(left)) / rate
        fig, (a, b) = plt.subplots(2, 1, figsize=(8, 4.5), sharex=True)
        a.plot(t, left, linewidth=0.3, color="#2b5d8a")
        a.plot(t, right, linewidth=0.3, color="#c4661f", alpha=0.6)
        a.set_ylim(-1.05, 1.05)
        a.set_ylabel("level")
        a.set_title(wav.stem, loc="left")
        with np.errstate(divide="ignore"):
            b.specgram(left.astype(np.float64), NFFT=1024, Fs=rate, noverlap=512, cmap="magma", vmin=-140)
        b.set_ylabel("frequency (Hz)")
        b.set_xlabel("time (s)")
        b.grid(False)
        save(fig, out, f"demo-{wav.stem}.png")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--clap-dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--demo", help="folder of demo renders to picture")
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        render = Renderer(os.path.abspath(args.host), os.path.abspath(args.clap_dir), work)
        radeda_envelope(render, out)
        radeda_varispeed(render, out)
        transfer(render, out, "Distort", "zivaz-distort.png", (0, 0.25, 0.5, 0.75, 1))
        transfer(render, out, "Post Clip", "zivaz-postclip.png", (0, 0.25, 0.5, 0.75, 1))
        zivaz_noise(render, out)
        zivaz_downsample(render, out)
    if args.demo:
        demo_pictures(args.demo, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
