#!/usr/bin/env python3
"""The Windows editor under Wine, seen and clicked from the X side.

Runs inside xvfb-run. Starts the cross-built wine_editor on a Windows module
several times, the host behaving as a DAW:
- playing at scale 1: after opening and closing the editor at each scale (and
  once without a host scale, DPF_SCALE_FACTOR standing in for the display's),
  each window the editor made must be what get_size said; then the editor's
  screenshot is checked against the artwork (painted background, knob
  pointers at the defaults, the control the click will change), that control
  is clicked with a real X pointer event, and the host must receive the
  change and the editor show it. Optionally saves the first screenshot;
- playing at scale 1.5: the window is 1200 x 900 and shows the whole editor
  (each corner of the faceplate as painted);
- stopped (active, not processing) and deactivated: a click and a knob drag
  reach the host once each, and the plug-in's values and a saved state hold them.

Wine draws an OpenGL child window into an X window of its own, kept inside a
1x1 parent at -1,-1 (so its top row and left column lie off screen), while
the toplevel X window stays black under Xvfb. The screenshot therefore grabs
that GL window, moved to 1,1 inside its parent (absolute 0,0) first so the
whole editor is on screen; pointer input goes to the toplevel as usual.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import layout  # noqa: E402

# Per editor: the artwork folder, background points (design = pixel at scale 1)
# that no control covers, knob pointers at the defaults (centre, degrees
# clockwise from up), and the click: where, the parameter event the host must
# receive, and the point whose picture changes from `before` to `after`
# (artwork file and the point in it).
EDITORS = {
    "Radeda": {
        "art": "repeat/artwork",
        "background": [(20, 20), (400, 60), (100, 300), (780, 580), (240, 374)],
        "knobs": [(*layout.RADEDA["knobs"][symbol], deg, what) for symbol, deg, what in (
            ("speed", -54.0, "Speed 1"), ("attack", -90.0, "Attack 0"), ("hold", 90.0, "Hold 1"),
            ("release", 90.0, "Release 1"))],
        # The Active switch: on, and its lamp lights.
        "click": (240, 327),
        "event": (0, 1.0),
        # Attack dragged 70 units up from 0.
        "drag": tuple(layout.RADEDA["knobs"]["attack"]),
        "drag_event": (5, 0.5),
        "changes": [((240, 374), ("background.png", (240, 374)), ("lamp.png", (19, 19))),
                    ((240, 309), ("switch_off.png", (25, 10)), ("switch_on.png", (25, 10)))],
    },
    "Zivaz": {
        "art": "crush/artwork",
        "background": [(20, 20), (100, 300), (700, 300), (780, 580), (380, 178)],
        "knobs": [(*layout.ZIVAZ["knobs"][symbol], deg, what) for symbol, deg, what in (
            ("noisebias", 0.0, "Noise Bias 0.5"), ("prenoise", -90.0, "Input Noise 0"),
            ("postnoise", -90.0, "Output Noise 0"), ("postclip", -90.0, "Post Clip 0"),
            ("distort", -90.0, "Distort 0"))],
        # The eighth Downsample button: the lit strip grows to it.
        "click": (380, 178),
        "event": (0, 8.0),
        # Distort dragged 70 units up from 0.
        "drag": tuple(layout.ZIVAZ["knobs"]["distort"]),
        "drag_event": (4, 0.5),
        "changes": [((380, 178), ("background.png", (380, 178)), ("lit.png", (334, 18)))],
    },
}
TOLERANCE = 8  # per channel, for artwork drawn through NanoVG's image pattern


def luminance(p):
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) // 1000


def is_white(p):
    return p[0] >= 150 and p[1] >= 150 and p[2] >= 150


def close(a, b):
    return all(abs(int(x) - int(y)) <= TOLERANCE for x, y in zip(a[:3], b[:3]))


def check_pointer(shot, cx, cy, degrees, what):
    """The pixel 25 units out along `degrees` is the white pointer, those 30 degrees
    to either side the dark body (the same probe as the Linux editor tests)."""
    wrong = []
    for offset in (0.0, -30.0, 30.0):
        a = math.radians(degrees + offset)
        x, y = cx + 25.0 * math.sin(a), cy - 25.0 * math.cos(a)
        p = shot.getpixel((int(math.floor(x)), int(math.floor(y))))
        ok = is_white(p) if offset == 0.0 else luminance(p) < 90
        if not ok:
            wanted = "the white pointer" if offset == 0.0 else "the dark body"
            wrong.append(f"{what}: at {degrees + offset:+.0f} degrees ({x:.1f}, {y:.1f}) the pixel is {p[:3]}, "
                         f"wanted {wanted}")
    return wrong


SIZE_SCALES = "1,1.25,1.5,1.75,2,none"
PLATFORM_SCALE = 1.75  # DPF_SCALE_FACTOR, for the size check without a host scale


class Session:
    def __init__(self, args, name, options=(), env=None):
        self.args = args
        self.work = os.path.join(args.work, name)
        self.options = list(options)
        self.env = env
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.proc = None
        self.log = None

    def tool(self, *cmd):
        return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout

    def start(self):
        # A wineserver left by an earlier test would tie this run to its display.
        subprocess.run([self.args.wineserver, "-k"], capture_output=True)
        win = lambda p: "Z:" + os.path.abspath(p).replace("/", "\\")
        self.log = open(os.path.join(self.work, "wine_editor.log"), "w")
        env = dict(os.environ, **(self.env or {}))
        self.proc = subprocess.Popen([self.args.wine, self.args.editor, win(self.args.module), win(self.work)]
                                     + self.options, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        ready = os.path.join(self.work, "ready")
        deadline = time.monotonic() + 90
        while not os.path.exists(ready):
            if self.proc.poll() is not None:
                raise SystemExit(f"wine_editor ended early with {self.proc.returncode}:\n{self.output()}")
            if time.monotonic() > deadline:
                raise SystemExit("the editor did not come up within 90 s")
            time.sleep(0.2)
        width, height, window_width, window_height, title = open(ready).read().strip().split(" ", 4)
        self.size = (int(width), int(height))
        self.window_size = (int(window_width), int(window_height))
        self.toplevel = self.tool("xdotool", "search", "--name", "^" + re.escape(title) + "$").split()[0]
        self.gl = self.find_gl_window()
        print(f"editor up: {title}, {width}x{height}, toplevel {self.toplevel}, GL window {self.gl}")

    def find_gl_window(self):
        # The only X window of the editor's size that is not the toplevel.
        tree = self.tool("xwininfo", "-root", "-tree")
        w, h = self.size
        found = [m.group(1) for m in re.finditer(r"^\s*(0x[0-9a-f]+) .*\s%dx%d[+-]" % (w, h), tree, re.M)
                 if int(m.group(1), 16) != int(self.toplevel, 0)]
        if len(found) != 1:
            raise SystemExit(f"expected one GL window of {w}x{h}, found {found}:\n{tree}")
        return found[0]

    def screenshot(self, name):
        self.tool("xdotool", "windowmove", self.gl, "1", "1")
        path = os.path.join(self.work, name)
        self.tool("import", "-window", self.gl, path)
        shot = Image.open(path).convert("RGB")
        if shot.size != self.size:
            raise SystemExit(f"screenshot is {shot.size}, the editor {self.size}")
        return shot, path

    def wait_for_picture(self, name, check, seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            shot, path = self.screenshot(name)
            wrong = check(shot)
            if not wrong or time.monotonic() > deadline:
                return shot, path, wrong
            time.sleep(0.3)

    def events(self):
        path = os.path.join(self.work, "events.txt")
        if not os.path.exists(path):
            return []
        out = []
        for line in open(path).read().splitlines():
            pid, value = line.split()
            out.append((int(pid), float(value)))
        return out

    def click(self, x, y):
        ox, oy = self.origin()
        self.tool("xdotool", "mousemove", "--sync", str(ox + x), str(oy + y), "click", "1")

    def drag_up(self, x, y, distance):
        ox, oy = self.origin()
        self.tool("xdotool", "mousemove", "--sync", str(ox + x), str(oy + y), "mousedown", "1",
                  "mousemove", "--sync", str(ox + x), str(oy + y - distance), "mouseup", "1")

    def lines(self, name):
        path = os.path.join(self.work, name)
        return open(path).read().splitlines() if os.path.exists(path) else []

    def origin(self):
        info = self.tool("xwininfo", "-id", self.toplevel)
        ax = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        ay = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return ax, ay

    def stop(self):
        open(os.path.join(self.work, "quit"), "w").close()
        if self.proc is None:
            return "never started"
        try:
            code = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = "killed after 60 s"
        subprocess.run([self.args.wineserver, "-k"], capture_output=True)
        return code

    def output(self):
        if self.log is None:
            return ""
        self.log.flush()
        return open(os.path.join(self.work, "wine_editor.log"), errors="replace").read()


def corners_shown(shot, background, scale):
    """Each corner of the faceplate, with its screw, as painted: the whole editor
    is on screen (a cropped one shows black or another part of the picture)."""
    wrong = []
    for x, y in ((17, 17), (783, 17), (17, 583), (783, 583)):
        shown = painted = n = 0
        for dy in range(-8, 9):
            for dx in range(-8, 9):
                shown += luminance(shot.getpixel((int((x + dx) * scale), int((y + dy) * scale))))
                painted += luminance(background.getpixel((x + dx, y + dy)))
                n += 1
        if abs(shown - painted) / n > 12:
            wrong.append(f"the corner at ({x}, {y}) averages {shown // n} instead of {painted // n}")
    return wrong


def check_sizes(s):
    """sizes.txt: every window the editor made is what get_size said."""
    faults = []
    rows = [line.split() for line in s.lines("sizes.txt")]
    if len(rows) != len(SIZE_SCALES.split(",")):
        return [f"expected one size line per scale, got {rows}"]
    for scale, answered_w, answered_h, window_w, window_h, resizes in rows:
        factor = PLATFORM_SCALE if scale == "none" else float(scale)
        want = (int(800 * factor), int(600 * factor))
        if (int(answered_w), int(answered_h)) != want:
            faults.append(f"at scale {scale} get_size said {answered_w}x{answered_h}, wanted {want}")
        if (int(window_w), int(window_h)) != (int(answered_w), int(answered_h)):
            faults.append(f"at scale {scale} the editor's window is {window_w}x{window_h}, "
                          f"get_size said {answered_w}x{answered_h}")
        if resizes != "0":
            faults.append(f"at scale {scale} the plug-in asked for {resizes} resizes")
    print(f"sizes: {rows}")
    return faults


def run_playing(args, ed, art, background):
    """Scale 1, playing: the sizes, the artwork, one click."""
    faults = []
    s = Session(args, "playing", ["--sizes", SIZE_SCALES], env={"DPF_SCALE_FACTOR": str(PLATFORM_SCALE)})
    try:
        s.start()
        faults += check_sizes(s)

        def first_check(shot):
            wrong = []
            for x, y in ed["background"]:
                if not close(shot.getpixel((x, y)), background.getpixel((x, y))):
                    wrong.append(f"background at ({x}, {y}) is {shot.getpixel((x, y))}, "
                                 f"painted {background.getpixel((x, y))}")
            for cx, cy, deg, what in ed["knobs"]:
                wrong += check_pointer(shot, cx, cy, deg, what)
            for (x, y), (file, at), _ in ed["changes"]:
                want = art(file).getpixel(at)
                if not close(shot.getpixel((x, y)), want):
                    wrong.append(f"before the click ({x}, {y}) is {shot.getpixel((x, y))}, {file} has {want}")
            return wrong

        shot, path, wrong = s.wait_for_picture("editor.png", first_check)
        faults += wrong
        print(f"first screenshot: {len(wrong)} wrong probes")
        if args.save_screenshot:
            shutil.copyfile(path, args.save_screenshot)

        before = s.events()
        x, y = ed["click"]
        s.click(x, y)
        deadline = time.monotonic() + 10
        while ed["event"] not in s.events()[len(before):] and time.monotonic() < deadline:
            time.sleep(0.1)
        got = s.events()[len(before):]
        print(f"events after the click at ({x}, {y}): {got}")
        if got != [ed["event"]]:
            faults.append(f"the host should have received parameter {ed['event'][0]} = {ed['event'][1]} "
                          f"once after the click; it got {got}")

        def after_check(shot):
            wrong = []
            for (x, y), _, (file, at) in ed["changes"]:
                want = art(file).getpixel(at)
                if not close(shot.getpixel((x, y)), want):
                    wrong.append(f"after the click ({x}, {y}) is {shot.getpixel((x, y))}, {file} has {want}")
            return wrong

        _, _, wrong = s.wait_for_picture("after-click.png", after_check, seconds=10)
        faults += wrong
    finally:
        code = s.stop()
    return faults, s, code


def run_scaled(args, background):
    """Scale 1.5: the window is the editor's whole size and shows all of it."""
    faults = []
    s = Session(args, "scaled", ["--scale", "1.5"])
    try:
        s.start()
        if s.size != (1200, 900) or s.window_size != (1200, 900):
            faults.append(f"at 1.5 get_size said {s.size}, the editor's window is {s.window_size}")
        _, _, wrong = s.wait_for_picture("scaled.png", lambda shot: corners_shown(shot, background, 1.5))
        faults += wrong
    finally:
        code = s.stop()
    return faults, s, code


def run_not_processing(args, ed, transport):
    """Stopped or deactivated: a click and a drag reach the host once each and stay."""
    faults = []
    s = Session(args, transport, ["--transport", transport])
    try:
        s.start()
        s.click(*ed["click"])
        s.drag_up(*ed["drag"], 70)
        deadline = time.monotonic() + 10
        while ed["drag_event"] not in s.events() and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)  # anything reported twice would come now
        got = s.events()
        print(f"{transport}: events after the click and the drag: {got}")
        if got != [ed["event"], ed["drag_event"]]:
            faults.append(f"{transport}: the host should have received {[ed['event'], ed['drag_event']]}, "
                          f"got {got}")
    finally:
        code = s.stop()
    values = {}
    saved = []
    for line in s.lines("final.txt"):
        kind, key, value = line.split()
        if kind == "value":
            values[int(key)] = float(value)
        else:
            saved.append(float(value))
    for pid, value in (ed["event"], ed["drag_event"]):
        if values.get(pid) != value:
            faults.append(f"{transport}: parameter {pid} is {values.get(pid)} afterwards, not {value}")
        if not any(abs(v - value) < 1e-6 for v in saved):
            faults.append(f"{transport}: the saved state holds no {value}: {saved}")
    return faults, s, code


class WineEditor(unittest.TestCase):
    """The four runs of the editor under Wine, one test each."""
    args = None

    @classmethod
    def setUpClass(cls):
        cls.ed = EDITORS[cls.args.name]
        cls.art = staticmethod(lambda f: Image.open(os.path.join(cls.args.plugins, cls.ed["art"], f))
                               .convert("RGB"))
        cls.background = cls.art("background.png")
        shutil.rmtree(cls.args.work, ignore_errors=True)

    def expect_clean(self, run):
        found, s, code = run()
        sys.stdout.write(s.output())
        if code != 0:
            found.append(f"wine_editor ({os.path.basename(s.work)}) exited with {code}")
        self.assertEqual(found, [])

    def test_playing_at_scale_1(self):
        self.expect_clean(lambda: run_playing(self.args, self.ed, self.art, self.background))

    def test_playing_at_scale_1_5(self):
        self.expect_clean(lambda: run_scaled(self.args, self.background))

    def test_edits_while_stopped(self):
        self.expect_clean(lambda: run_not_processing(self.args, self.ed, "stopped"))

    def test_edits_while_deactivated(self):
        self.expect_clean(lambda: run_not_processing(self.args, self.ed, "deactivated"))


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine", required=True)
    ap.add_argument("--wineserver", required=True)
    ap.add_argument("--editor", required=True, help="the cross-built wine_editor .exe")
    ap.add_argument("--module", required=True)
    ap.add_argument("--name", required=True, choices=sorted(EDITORS))
    ap.add_argument("--plugins", required=True, help="the plugins/ folder (artwork)")
    ap.add_argument("--work", required=True)
    ap.add_argument("--save-screenshot", help="copy the first screenshot here")
    WineEditor.args, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
