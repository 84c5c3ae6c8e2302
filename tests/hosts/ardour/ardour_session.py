#!/usr/bin/env python3
"""Run a plug-in inside a headless Ardour 7 session and collect the results.

The driver runs harness.lua three times with ardour7-lua:

1. record  - new session on the Dummy backend, one stereo track, a take of a
             few seconds recorded from the backend's capture ports;
2. (here)  - the take's two mono 32-bit float WAV sources are overwritten
             with known audio, so the region plays exactly that audio;
3. process - bounce of the bare region (the input as Ardour plays it), plug-in
             inserted, fixed parameters set, automation written in Play mode,
             bounce through the plug-in, parameter values read, session saved;
4. reload  - the saved session is loaded again, parameters and automation
             are read back and the track is bounced through the plug-in again.

Each run gets its own scratch HOME (Ardour's config and plug-in caches go
there), the LV2_PATH / VST3_PATH given, a bounded timeout and a log file.
The result is a JSON summary naming the stereo float WAV files written.

Only the standard library is needed.
"""

import argparse
import array
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
LUA_SCRIPT = HERE / "harness.lua"
DEFAULT_ARDOUR_LUA = "ardour7-lua"
DEFAULT_VST3_SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
# Ardour 7.3 renders a bounce in blocks of this many samples.  An LV2
# plug-in gets automation read at the start of each block and at each
# automation point; a VST3 plug-in (DPF build) gets one value per block.
BOUNCE_CHUNK = 8192
TRACK_NAME = "Harness"
SESSION_NAME = "harness"

WAVE_FORMAT_PCM = 1
WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE


class HarnessError(RuntimeError):
    """A step failed; the message names the step and its log."""


# --- WAV files ---------------------------------------------------------------

def _chunks(data):
    """Yields (id, payload offset, payload size) for each RIFF chunk."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF/WAVE file")
    pos = 12
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        yield cid, pos + 8, size
        pos += 8 + size + (size & 1)


def _wav_layout(data):
    fmt = None
    payload = None
    for cid, off, size in _chunks(data):
        if cid == b"fmt ":
            tag, channels, rate, _, block, bits = struct.unpack("<HHIIHH", data[off:off + 16])
            if tag == WAVE_FORMAT_EXTENSIBLE and size >= 40:
                tag = struct.unpack("<H", data[off + 24:off + 26])[0]
            fmt = (tag, channels, rate, block, bits)
        elif cid == b"data":
            payload = (off, min(size, len(data) - off))
    if fmt is None or payload is None:
        raise ValueError("WAV file without fmt or data chunk")
    return fmt, payload


def read_wav(path):
    """Returns (sample_rate, [channel arrays of float]) for float or PCM WAV."""
    data = Path(path).read_bytes()
    (tag, channels, rate, block, bits), (off, size) = _wav_layout(data)
    frames = size // block
    raw = data[off:off + frames * block]
    if tag == WAVE_FORMAT_IEEE_FLOAT and bits == 32:
        inter = array.array("f")
        inter.frombytes(raw)
    elif tag == WAVE_FORMAT_IEEE_FLOAT and bits == 64:
        inter = array.array("d")
        inter.frombytes(raw)
    elif tag == WAVE_FORMAT_PCM and bits in (16, 24, 32):
        width = bits // 8
        scale = float(1 << (bits - 1))
        inter = array.array("d", (
            int.from_bytes(raw[i:i + width], "little", signed=True) / scale
            for i in range(0, len(raw), width)))
    else:
        raise ValueError(f"{path}: unsupported WAV format tag {tag}, {bits} bits")
    if sys.byteorder != "little" and inter.typecode in "fd":
        inter.byteswap()
    return rate, [array.array("f", inter[c::channels]) for c in range(channels)]


def write_wav(path, rate, channels):
    """Writes 32-bit float WAV (format 3, with the fact chunk it requires)."""
    n = len(channels[0])
    if any(len(c) != n for c in channels):
        raise ValueError("channels differ in length")
    inter = array.array("f", bytes(4 * n * len(channels)))
    for c, chan in enumerate(channels):
        inter[c::len(channels)] = array.array("f", chan)
    if sys.byteorder != "little":
        inter.byteswap()
    payload = inter.tobytes()
    nch = len(channels)
    fmt = struct.pack("<HHIIHH", WAVE_FORMAT_IEEE_FLOAT, nch, rate, rate * 4 * nch, 4 * nch, 32)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<II", 4, n)
            + b"data" + struct.pack("<I", len(payload)) + payload)
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def overwrite_float_source(path, samples):
    """Replaces the audio of a mono 32-bit float WAV in place, keeping its
    header and length; samples past len(samples) become zero."""
    p = Path(path)
    data = bytearray(p.read_bytes())
    (tag, channels, _, _, bits), (off, size) = _wav_layout(bytes(data))
    if tag != WAVE_FORMAT_IEEE_FLOAT or bits != 32 or channels != 1:
        raise HarnessError(f"{path}: expected a mono 32-bit float source, got tag {tag}, "
                           f"{channels} channels, {bits} bits")
    frames = size // 4
    if len(samples) > frames:
        raise HarnessError(f"{path}: source has {frames} samples, need {len(samples)}")
    new = array.array("f", samples)
    new.extend(array.array("f", bytes(4 * (frames - len(samples)))))
    if sys.byteorder != "little":
        new.byteswap()
    data[off:off + 4 * frames] = new.tobytes()
    p.write_bytes(bytes(data))


# --- Test signals --------------------------------------------------------------

def _lcg(seed):
    """Deterministic uniform values in [-1, 1) from a 32-bit LCG."""
    state = seed & 0xFFFFFFFF
    while True:
        state = (1664525 * state + 1013904223) & 0xFFFFFFFF
        yield state / 2147483648.0 - 1.0


def make_signal(kind, rate, length, seed=1):
    """Stereo test audio as two float32 arrays.

    mix      - a sine per channel (441 Hz left, 1234.5 Hz right) plus noise;
               every sample differs, so misplaced or dropped samples show
    sine     - 0.5 amplitude sines, 441 Hz left, 661.5 Hz right
    ramp     - a rising sawtooth with a 1000-sample period, right inverted
    impulses - a 1.0 spike every 4800 samples, right one sample later
    """
    left = array.array("f", bytes(4 * length))
    right = array.array("f", bytes(4 * length))
    if kind == "mix":
        noise = _lcg(seed)
        for i in range(length):
            t = i / rate
            left[i] = 0.5 * math.sin(2 * math.pi * 441.0 * t) + 0.25 * next(noise)
            right[i] = 0.4 * math.sin(2 * math.pi * 1234.5 * t) + 0.25 * next(noise)
    elif kind == "sine":
        for i in range(length):
            t = i / rate
            left[i] = 0.5 * math.sin(2 * math.pi * 441.0 * t)
            right[i] = 0.5 * math.sin(2 * math.pi * 661.5 * t)
    elif kind == "ramp":
        for i in range(length):
            v = (i % 1000) / 500.0 - 1.0
            left[i] = v
            right[i] = -v
    elif kind == "impulses":
        for i in range(0, length, 4800):
            left[i] = 1.0
            if i + 1 < length:
                right[i + 1] = 1.0
    else:
        raise ValueError(f"unknown signal {kind!r}")
    return [left, right]


# --- Job description -------------------------------------------------------------

def _split_last(text, sep):
    """('a=b', '1') for 'a=b=1'; ('', text) when sep does not occur."""
    if sep not in text:
        return "", text
    head, tail = text.rsplit(sep, 1)
    return head, tail


def parse_param(text):
    """'NAME=VALUE' or '#INDEX=VALUE' -> {'name'|'index', 'value'}."""
    key, value = _split_last(text, "=")
    if not key:
        raise ValueError(f"parameter setting {text!r} is not NAME=VALUE or #INDEX=VALUE")
    setting = {"value": float(value)}
    setting.update(_param_key(key))
    return setting


def _param_key(key):
    if key.startswith("#") and key[1:].isdigit():
        return {"index": int(key[1:])}
    return {"name": key}


def parse_automation(text):
    """'NAME=T:V,T:V...' (T in samples) -> {'name'|'index', 'points'}."""
    key, points = _split_last(text, "=")
    if not key:
        raise ValueError(f"automation {text!r} is not NAME=T:V,T:V...")
    pts = []
    for item in points.split(","):
        t, v = _split_last(item, ":")
        if not t:
            raise ValueError(f"automation point {item!r} is not SAMPLE:VALUE")
        pts.append([int(t), float(v)])
    setting = {"points": pts}
    setting.update(_param_key(key))
    return setting


def _to_lua(value, indent=""):
    if value is None:
        return "nil"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError("non-finite number in job")
        return repr(value)
    if isinstance(value, str):
        return _lua_string(value)
    if isinstance(value, (list, tuple)):
        return "{" + ", ".join(_to_lua(v, indent) for v in value) + "}"
    if isinstance(value, dict):
        inner = indent + "  "
        items = [f"{inner}[{_lua_string(str(k))}] = {_to_lua(v, inner)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + indent + "}"
    raise TypeError(f"cannot write {type(value).__name__} to Lua")


def _lua_string(s):
    """A Lua string literal; bytes outside printable ASCII become \\ddd."""
    out = []
    for b in s.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\' or b < 32 or b > 126:
            out.append("\\%03d" % b)
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def write_job(path, job):
    Path(path).write_text("-- written by ardour_session.py\nreturn " + _to_lua(job) + "\n")


# --- Running Ardour ------------------------------------------------------------------

def ardour_environment(home, lv2_path=(), vst3_path=()):
    env = dict(os.environ)
    home = Path(home)
    env["HOME"] = str(home)
    env["XDG_CONFIG_HOME"] = str(home / ".config")
    env["XDG_CACHE_HOME"] = str(home / ".cache")
    env["XDG_DATA_HOME"] = str(home / ".local" / "share")
    # Given folders replace the search path entirely (Ardour then finds only
    # what is there); without any, the variable is unset and the system
    # default applies.
    for var, folders in (("LV2_PATH", lv2_path), ("VST3_PATH", vst3_path)):
        if folders:
            env[var] = os.pathsep.join(str(Path(p).resolve()) for p in folders)
        else:
            env.pop(var, None)
    return env


def run_step(ardour_lua, job, work, env, timeout):
    """Runs one harness step; returns (result dict, run record)."""
    mode = job["mode"]
    job_path = work / "jobs" / f"{mode}.lua"
    log_path = work / "logs" / f"{mode}.log"
    write_job(job_path, job)
    result_path = Path(job["result_path"])
    if result_path.exists():
        result_path.unlink()
    cmd = [ardour_lua, str(LUA_SCRIPT), str(job_path)]
    start = time.monotonic()
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(cmd, cwd=str(work), env=env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # the step runs in its own process group: end it and its children
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise HarnessError(f"{mode}: no result after {timeout} s; log {log_path}")
    seconds = time.monotonic() - start
    record = {"mode": mode, "returncode": rc, "seconds": round(seconds, 3),
              "log": str(log_path), "command": cmd}
    result = None
    if result_path.exists():
        result = json.loads(result_path.read_text())
    if rc != 0 or result is None or not result.get("ok"):
        reason = (result or {}).get("error") or _log_tail(log_path)
        raise HarnessError(f"{mode} failed (exit {rc}): {reason}; log {log_path}")
    return result, record


def find_vst3_bundles(vst3_path):
    """All *.vst3 bundle folders in or under the given folders."""
    bundles = []
    for d in vst3_path:
        d = Path(d)
        if d.suffix == ".vst3" and d.is_dir():
            bundles.append(d)
        elif d.is_dir():
            bundles.extend(p for p in d.rglob("*.vst3") if p.is_dir())
    return sorted({str(b.resolve()) for b in bundles})


def scan_vst3(scanner, vst3_path, work, env, timeout):
    """Runs Ardour's VST3 scanner on every bundle so that its cache (in the
    scratch HOME) lists them; ardour7-lua itself only reads that cache."""
    bundles = find_vst3_bundles(vst3_path)
    if not bundles:
        raise HarnessError(f"no .vst3 bundle found in {', '.join(map(str, vst3_path))}")
    scan_env = dict(env)
    lib = "/usr/lib/ardour7"
    scan_env["LD_LIBRARY_PATH"] = lib + (os.pathsep + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    log_path = work / "logs" / "vst3-scan.log"
    cmd = [scanner, "--force", *bundles]
    start = time.monotonic()
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(cmd, cwd=str(work), env=scan_env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise HarnessError(f"VST3 scan: no result after {timeout} s; log {log_path}")
    if rc != 0:
        raise HarnessError(f"VST3 scan failed (exit {rc}): {_log_tail(log_path)}; log {log_path}")
    return {"mode": "vst3-scan", "returncode": rc, "seconds": round(time.monotonic() - start, 3),
            "log": str(log_path), "command": cmd, "bundles": bundles}


def ardour_version(ardour_lua, env):
    try:
        out = subprocess.run([ardour_lua, "--version"], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    return out.strip().splitlines()[0] if out.strip() else None


def _log_tail(path, lines=15):
    try:
        return " | ".join(Path(path).read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


def _stereo_from_sources(paths, rate, out_path):
    chans = []
    for p in paths:
        r, (ch,) = read_wav(p)
        if r != rate:
            raise HarnessError(f"{p}: sample rate {r}, expected {rate}")
        chans.append(ch)
    write_wav(out_path, rate, chans)
    return str(out_path)


def _values_by_label(values):
    return {v["label"]: v["value"] for v in values}


def run(job, work, ardour_lua=DEFAULT_ARDOUR_LUA, lv2_path=(), vst3_path=(),
        step_timeout=300.0, vst3_scanner=DEFAULT_VST3_SCANNER):
    """Runs the whole harness; returns the summary (also written to
    work/summary.json).

    job keys: plugin {'type': 'LV2'|'VST3', 'name': URI or name},
    sample_rate, length (samples), params [{'name'|'index', 'value'}],
    automation [{'name'|'index', 'points': [[sample, value]...],
    'interpolation': 'Discrete'|'Linear'|'Curved' (optional)}],
    and one of signal ('mix', 'sine', 'ramp', 'impulses'), input_wav (path)
    or record_device (keep what the Dummy backend's device delivers).
    """
    work = Path(work).resolve()
    for sub in ("session", "out", "logs", "jobs", "results"):
        d = work / sub
        if d.exists():
            shutil.rmtree(d)
        d.mkdir(parents=True)
    home = work / "home"
    home.mkdir(parents=True, exist_ok=True)
    env = ardour_environment(home, lv2_path, vst3_path)
    rate = int(job.get("sample_rate", 48000))
    buffer_size = int(job.get("buffer_size", 1024))

    # the known input
    out = work / "out"
    input_wav = out / "input.wav"
    record_device = job.get("record_device")
    if job.get("input_wav"):
        in_rate, chans = read_wav(job["input_wav"])
        if in_rate != rate:
            raise HarnessError(f"input WAV rate {in_rate} differs from sample rate {rate}")
        if len(chans) == 1:
            chans = [chans[0], array.array("f", chans[0])]
        if len(chans) != 2:
            raise HarnessError("input WAV must be mono or stereo")
        length = int(job.get("length") or len(chans[0]))
        chans = [c[:length] for c in chans]
        if len(chans[0]) < length:
            raise HarnessError(f"input WAV has {len(chans[0])} samples, fewer than {length}")
    elif record_device:
        length = int(job.get("length", 2 * rate))
        chans = None
    else:
        length = int(job.get("length", 2 * rate))
        chans = make_signal(job.get("signal", "mix"), rate, length, int(job.get("seed", 1)))
    if chans is not None:
        write_wav(input_wav, rate, chans)

    base = {
        "session_dir": str(work / "session" / SESSION_NAME),
        "session_name": SESSION_NAME,
        "track_name": TRACK_NAME,
        "sample_rate": rate,
        "buffer_size": buffer_size,
        "device": record_device or "Silence",
        # the Dummy backend's process loop runs ten times faster than real
        # time, which shortens the recording step
        "driver_speed": job.get("driver_speed", "10x Speed"),
        "capture_ports": ["system:capture_1", "system:capture_2"],
        "length": length,
        "record_frames": length + rate // 2 + 4 * buffer_size,
        "step_timeout": step_timeout,
        "settle_cycles": int(job.get("settle_cycles", 8)),
        "plugin": job["plugin"],
        "automation_time_domain": job.get("automation_time_domain", "AudioTime"),
        "params": job.get("params", []),
        "automation": [
            dict(a, interpolation=a["interpolation"].capitalize()) if a.get("interpolation") else a
            for a in job.get("automation", [])],
    }
    runs = []
    if job["plugin"]["type"] == "VST3":
        runs.append(scan_vst3(vst3_scanner, vst3_path, work, env, step_timeout))

    def step(mode):
        j = dict(base, mode=mode, result_path=str(work / "results" / f"{mode}.json"))
        res, rec = run_step(ardour_lua, j, work, env, step_timeout)
        runs.append(rec)
        return res

    rec = step("record")
    if chans is not None:
        for path, chan in zip(rec["region"]["sources"], chans):
            overwrite_float_source(path, chan)
    proc = step("process")
    input_bounce = _stereo_from_sources(proc["input_bounce"]["sources"], rate, out / "input_bounce.wav")
    if chans is None:
        shutil.copyfile(input_bounce, input_wav)
    first = _stereo_from_sources(proc["first_bounce"]["sources"], rate, out / "bounce_first.wav")
    rel = step("reload")
    second = _stereo_from_sources(rel["reload_bounce"]["sources"], rate, out / "bounce_reload.wav")

    _, known = read_wav(input_wav)
    _, played = read_wav(input_bounce)
    summary = {
        "ardour": ardour_version(ardour_lua, env),
        "sample_rate": rate,
        "session_sample_rate": rel["sample_rate"],
        "length": length,
        "bounce_chunk": BOUNCE_CHUNK,
        "session": base["session_dir"],
        "plugin": proc["plugin"],
        "plugin_after_reload": rel["plugin"],
        "input_wav": str(input_wav),
        "input_bounce_wav": input_bounce,
        "input_bounce_matches_input": [list(a) == list(b) for a, b in zip(known, played)] == [True, True],
        "bounce_first_wav": first,
        "bounce_reload_wav": second,
        "params_set": proc["params_set"],
        "params_before_save": _values_by_label(proc["values_before_save"]),
        "params_after_reload": _values_by_label(rel["values_after_reload"]),
        "values_before_save": proc["values_before_save"],
        "values_after_reload": rel["values_after_reload"],
        "automation_applied": proc["automation"],
        "automation_after_reload": rel["automation"],
        "region": proc["region"],
        "backend": proc["backend"],
        "record_seconds": rec.get("record_seconds"),
        "bounce_seconds": {"input": proc["input_bounce"]["seconds"],
                           "first": proc["first_bounce"]["seconds"],
                           "reload": rel["reload_bounce"]["seconds"]},
        "runs": runs,
        "total_seconds": round(sum(r["seconds"] for r in runs), 3),
    }
    (work / "summary.json").write_text(json.dumps(summary, indent=2) + "\n")
    return summary


# --- Command line -------------------------------------------------------------------

def main(argv=None):
    ap = argparse.ArgumentParser(
        description="Run an LV2 or VST3 plug-in in a headless Ardour 7 session "
                    "(record, process, save, reload) and write a JSON summary.")
    ap.add_argument("--work", required=True, help="scratch folder (sessions, HOME, logs, WAVs)")
    ap.add_argument("--job", help="JSON file with the job; the options below add to it")
    ap.add_argument("--plugin-type", choices=["LV2", "VST3"], help="plug-in standard")
    ap.add_argument("--plugin", help="LV2 URI, or VST3 plug-in name as Ardour lists it")
    ap.add_argument("--param", action="append", default=[], metavar="NAME=VALUE",
                    help="fixed setting; NAME is Ardour's parameter label or #INDEX")
    ap.add_argument("--automate", action="append", default=[], metavar="NAME=T:V,T:V",
                    help="automation points (sample:value) played back in Play mode")
    ap.add_argument("--interpolation", action="append", default=[], metavar="NAME=STYLE",
                    help="discrete, linear or curved for an automated parameter")
    ap.add_argument("--sample-rate", type=int)
    ap.add_argument("--length", type=int, help="samples to process")
    src = ap.add_mutually_exclusive_group()
    src.add_argument("--signal", choices=["mix", "sine", "ramp", "impulses"])
    src.add_argument("--input-wav", help="stereo (or mono) WAV to use as the input")
    src.add_argument("--record-device", help="keep the Dummy backend's signal, e.g. "
                     "'Sine Wave 1K, 1/3 Oct'")
    ap.add_argument("--lv2-path", action="append", default=[], help="folder for LV2_PATH")
    ap.add_argument("--vst3-path", action="append", default=[], help="folder for VST3_PATH")
    ap.add_argument("--ardour-lua", default=DEFAULT_ARDOUR_LUA)
    ap.add_argument("--vst3-scanner", default=DEFAULT_VST3_SCANNER)
    ap.add_argument("--timeout", type=float, default=300.0, help="seconds per Ardour run")
    ap.add_argument("--summary", help="also write the summary JSON here")
    args = ap.parse_args(argv)

    job = json.loads(Path(args.job).read_text()) if args.job else {}
    if args.plugin_type or args.plugin:
        job.setdefault("plugin", {})
        if args.plugin_type:
            job["plugin"]["type"] = args.plugin_type
        if args.plugin:
            job["plugin"]["name"] = args.plugin
    if "plugin" not in job or not {"type", "name"} <= set(job["plugin"]):
        ap.error("give --plugin-type and --plugin (or a --job with plugin.type and plugin.name)")
    job.setdefault("params", []).extend(parse_param(p) for p in args.param)
    job.setdefault("automation", []).extend(parse_automation(a) for a in args.automate)
    for item in args.interpolation:
        key, style = _split_last(item, "=")
        target = _param_key(key)
        for a in job["automation"]:
            if all(a.get(k) == v for k, v in target.items()):
                a["interpolation"] = style
                break
        else:
            ap.error(f"--interpolation {item!r} names no automated parameter")
    for opt, key in ((args.sample_rate, "sample_rate"), (args.length, "length"),
                     (args.signal, "signal"), (args.input_wav, "input_wav"),
                     (args.record_device, "record_device")):
        if opt is not None:
            job[key] = opt

    try:
        summary = run(job, args.work, args.ardour_lua, args.lv2_path, args.vst3_path,
                      args.timeout, args.vst3_scanner)
    except HarnessError as e:
        print(f"ardour_session: {e}", file=sys.stderr)
        return 1
    if args.summary:
        Path(args.summary).write_text(json.dumps(summary, indent=2) + "\n")
    print(json.dumps({k: summary[k] for k in (
        "input_wav", "bounce_first_wav", "bounce_reload_wav", "total_seconds")}, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
