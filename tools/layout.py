"""The editors' geometry, from the layout files the editors themselves are
built from (plugins/repeat/layout.json, plugins/crush/layout.json), for the
artwork painter, the manual and the tests. Design units: 800 x 600, y down."""
import json
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load(plugin, root=ROOT):
    """The layout of "repeat" (Radeda) or "crush" (Zivaz) as a dict."""
    with open(os.path.join(root, "plugins", plugin, "layout.json")) as f:
        return json.load(f)


RADEDA = load("repeat")
ZIVAZ = load("crush")

# Radeda: read-outs ((anchor x, anchor y), digits), switches and lamps (top
# left corners), knob centres, each in the order the editor draws them.
RADEDA_READOUTS = [(tuple(RADEDA["readouts"][s][:2]), int(RADEDA["readouts"][s][2]))
                   for s in ("bpm", "beats", "division")]
RADEDA_SWITCHES = [tuple(RADEDA["switches"][s]) for s in ("active", "retrigger", "varispeed")]
RADEDA_LAMPS = [tuple(RADEDA["lamps"][s]) for s in ("active", "retrigger", "varispeed")]
RADEDA_KNOBS = [tuple(RADEDA["knobs"][s]) for s in ("speed", "attack", "hold", "release")]
DIGIT_W, DIGIT_H = RADEDA["digitSize"]
DIGIT_STEP = RADEDA["digitStep"]
SWITCH_W, SWITCH_H = RADEDA["switchSize"]
LAMP_SIZE = RADEDA["lampSize"]
KNOB_RADIUS = float(RADEDA["knobRadius"])

# Zivaz: the button row (also where the lit strip goes), the title, the knob
# centres in the order noise bias, input noise, output noise, distort, post clip.
ZIVAZ_LIT_RECT = tuple(ZIVAZ["buttonRow"])
ZIVAZ_TITLE_RECT = tuple(ZIVAZ["titleRect"])
ZIVAZ_KNOBS = [tuple(ZIVAZ["knobs"][s]) for s in ("noisebias", "prenoise", "postnoise", "distort", "postclip")]
# Pills in strip coordinates: pill k (0-based) spans x PILL_X0 + k * PILL_PITCH
# to that + PILL_W, and y PILL_Y0 to PILL_Y0 + PILL_H.
PILL_COUNT = ZIVAZ["pillCount"]
PILL_X0 = float(ZIVAZ["pillFirstX"])
PILL_PITCH = (ZIVAZ["pillLastX"] - PILL_X0) / (PILL_COUNT - 1)
PILL_W, PILL_H = (float(v) for v in ZIVAZ["pillSize"])
PILL_Y0 = float(ZIVAZ["pillY"])


def digit_slot(anchor, i):
    """Top left corner of digit i of a read-out anchored at `anchor`."""
    return (anchor[0] - DIGIT_W // 2 + DIGIT_STEP * i, anchor[1] - DIGIT_H // 2)


def panel_centre(panel):
    """Centre x of a panel (x0, y0, x1, y1), its last column included."""
    return (panel[0] + panel[2] + 1) / 2.0


def zivaz_title(downsample):
    """The title picture the Zivaz editor shows: the clean title up to
    Downsample 6, then one step coarser every two values, 5 at most."""
    return max(0, min(5, int(math.floor(downsample * 0.5 + 0.5)) - 3))
