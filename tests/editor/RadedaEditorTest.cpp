// The Radeda editor in our host under a virtual display: what it draws for the
// values the host sets, and what real pointer input sends to the host.
#include "EditorRules.hpp"
#include "RadedaLayout.hpp"
#include "RepeatParams.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quolva::host::Image;
using quolva::host::Rgba;
using namespace quolva::test;
using namespace quolva::repeat;

// Every parameter at its default; draw and input cases change only what they name.
const Values kDefaults = defaultValues(kParams);
Values withDefaults(const Values& changes) { return withChanges(kDefaults, changes); }

// ---- what the screenshot shows

// Probe points of the seven segments a to g inside a 36 x 52 digit picture.
struct Segment { char name; double x, y; };
// Offsets in design units from the top-left of one digit picture.
const Segment kSegments[7] = { { 'a', 20, 6 },  { 'b', 27, 16 }, { 'c', 25, 35 }, { 'd', 15, 45 },
                               { 'e', 8, 35 },  { 'f', 10, 16 }, { 'g', 18, 26 } };
// Lit segments per digit, in the a-to-g order in which readDigits collects them, so a plain string
// comparison matches: 7 lights a, b and c.
const char* const kDigitSegments[10] = { "abcdef", "bc",      "abdeg", "abcdg",   "bcfg",
                                         "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg" };

namespace layout = quolva::layout::radeda;

// The entry of the layout's named list for a parameter.
template <size_t N> const layout::Named& at(const layout::Named (&list)[N], uint32_t id)
{
    // Found by the parameter's symbol, not by position in the list.
    return layoutEntry(list, kParams[id].symbol);
}

struct Readout { uint32_t id; double ax, ay; int digits; const char* name; };
Readout readout(uint32_t id)
{
    // The entry holds the anchor's x and y and the digit count, the count stored as a double.
    const layout::Named& r = at(layout::kReadouts, id);
    return { id, r.v[0], r.v[1], static_cast<int>(r.v[2]), kParams[id].name };
}
// Order BPM, Beats, Division, as in DrawCase::digits.
const Readout kReadouts[3] = { readout(kParamBpm), readout(kParamBeats), readout(kParamDivision) };

// The digits a read-out shows, '?' for a segment pattern that is no digit.
std::string readDigits(const Image& shot, double s, const Readout& r)
{
    std::string shown;
    for (int i = 0; i < r.digits; ++i)
    {
        // The anchor is the first digit's centre: digit i's picture starts half a picture left of
        // and above it, shifted right by one digit step per place.
        const double ox = r.ax - layout::kDigitSize[0] / 2 + layout::kDigitStep * i;
        const double oy = r.ay - layout::kDigitSize[1] / 2;
        std::string lit;
        for (const Segment& seg : kSegments)
        {
            const Rgba p = designPixel(shot, s, ox + seg.x + 0.5, oy + seg.y + 0.5);
            // Only a strongly red pixel counts as a lit segment.
            if (p.r >= 140 && p.g <= 90 && p.b <= 90)
                lit += seg.name;
        }
        // A pattern not in the table, including no lit segment at all, leaves '?', so a partly
        // drawn digit reads as a mismatch.
        char digit = '?';
        for (int d = 0; d < 10; ++d)
            if (lit == kDigitSegments[d])
                digit = static_cast<char>('0' + d);
        shown += digit;
    }
    return shown;
}

struct Switch { uint32_t id; double x, y, lampX, lampY; const char* name; };
Switch switchOf(uint32_t id)
{
    // A switch's picture and its lamp are separate layout entries, both found by the parameter's
    // symbol.
    const layout::Named& sw = at(layout::kSwitches, id);
    const layout::Named& lamp = at(layout::kLamps, id);
    return { id, sw.v[0], sw.v[1], lamp.v[0], lamp.v[1], kParams[id].name };
}
// Order Active, Retrigger, Varispeed, as in DrawCase::on.
const Switch kSwitches[3] = { switchOf(kParamActive), switchOf(kParamRetrigger), switchOf(kParamVarispeed) };

// "lit", "unlit" or what the lamp centre shows.
std::string lampState(const Image& shot, double s, const Switch& sw)
{
    // Probes the lamp's centre. Lit needs red of at least 150 and at least 60 above green, unlit
    // needs low red and green, and any colour between is reported.
    const Rgba p = designPixel(shot, s, sw.lampX + layout::kLampSize / 2, sw.lampY + layout::kLampSize / 2);
    if (p.r >= 150 && p.r >= p.g + 60)
        return "lit";
    if (p.r <= 110 && p.g <= 80)
        return "unlit";
    return "unclear " + describe(p);
}

// "up", "down" or what the lever probes show: the lever is light grey where it
// points, above or below the nut, and the panel shows on the other side.
std::string leverState(const Image& shot, double s, const Switch& sw)
{
    // Two probes 25.5 units right of the switch's left edge, one near its top and one 50.5 units
    // down. A state needs one probe white and the other dark, so a half-drawn lever reads unclear.
    const Rgba top = designPixel(shot, s, sw.x + 25.5, sw.y + 5.5);
    const Rgba bottom = designPixel(shot, s, sw.x + 25.5, sw.y + 50.5);
    if (isWhite(top) && luminance(bottom) < 80)
        return "up";
    if (isWhite(bottom) && luminance(top) < 80)
        return "down";
    return "unclear: top " + describe(top) + " bottom " + describe(bottom);
}

Knob knob(uint32_t id) { return knobOf(layout::kKnobs, kParams, id); }
// Order Speed, Attack, Hold, Release, as in DrawCase::degrees.
const Knob kKnobs[4] = { knob(kParamSpeed), knob(kParamAttack), knob(kParamHold), knob(kParamRelease) };

// ---- drawing

struct DrawCase
{
    const char* name;
    Values values;
    const char* digits[3]; // BPM, Beats, Division
    bool on[3];            // lamp lit and lever down: Active, Retrigger, Varispeed
    double degrees[4];     // pointer of Speed, Attack, Hold, Release, clockwise from straight up
};

// Cases are drawn in order on one open editor, each starting from the defaults. BPM 99.4 shows 099
// and 99.5 shows 100, so the read-out rounds; 1234 shows 234, and a switch at 0.5 is off. The 0 to
// 1 knobs point at -90 + 180 × value degrees. Speed spans 0.25 to 4, so 2.125 points up and 1 at
// -90 + 180 × 0.75 / 3.75 = -54.
const DrawCase kDrawCases[] = {
    { "defaults", kDefaults, { "100", "2", "04" }, { false, false, false }, { -54, -90, 90, 90 } },
    { "BPM 99.4 shows 099, switches at 1 are on, 0.5 is off",
      withDefaults({ { kParamBpm, 99.4 }, { kParamBeats, 3 }, { kParamDivision, 16 }, { kParamActive, 1 }, { kParamRetrigger, 0.5 },
                     { kParamVarispeed, 1 }, { kParamSpeed, 4 }, { kParamAttack, 0.5 }, { kParamHold, 0 }, { kParamRelease, 0.25 } }),
      { "099", "3", "16" }, { true, false, true }, { 90, 0, -90, -45 } },
    { "BPM 1234 shows its three low digits, Varispeed 0.5 is off",
      withDefaults({ { kParamBpm, 1234 }, { kParamBeats, 4 }, { kParamDivision, 1 }, { kParamRetrigger, 1 }, { kParamVarispeed, 0.5 },
                     { kParamSpeed, 0.25 }, { kParamAttack, 1 }, { kParamHold, 0.5 }, { kParamRelease, 0.75 } }),
      { "234", "4", "01" }, { false, true, false }, { -90, 90, 0, 45 } },
    { "BPM 99.5 rounds to 100, Speed 2.125 points up",
      withDefaults({ { kParamBpm, 99.5 }, { kParamBeats, 1 }, { kParamDivision, 10 }, { kParamActive, 0.5 }, { kParamVarispeed, 1 },
                     { kParamSpeed, 2.125 } }),
      { "100", "1", "10" }, { false, false, true }, { 0, -90, 90, 90 } },
};

// Empty when the screenshot shows the case, else everything that differs.
std::string compare(const Image& shot, double s, const DrawCase& c)
{
    // Every mismatch is appended instead of stopping at the first, so one failure message lists
    // all of them.
    std::string wrong;
    for (int i = 0; i < 3; ++i)
    {
        const std::string shown = readDigits(shot, s, kReadouts[i]);
        if (shown != c.digits[i])
            wrong += std::string(kReadouts[i].name) + " shows " + shown + " instead of " + c.digits[i] + "; ";
    }
    for (int i = 0; i < 3; ++i)
    {
        const std::string lamp = lampState(shot, s, kSwitches[i]);
        const std::string lever = leverState(shot, s, kSwitches[i]);
        // A switch counts as on only with its lamp lit and its lever down; both are checked, so
        // the two disagreeing shows up.
        if (lamp != (c.on[i] ? "lit" : "unlit"))
            wrong += std::string(kSwitches[i].name) + " lamp " + lamp + "; ";
        if (lever != (c.on[i] ? "down" : "up"))
            wrong += std::string(kSwitches[i].name) + " lever " + lever + "; ";
    }
    // checkPointer's message for each knob, empty when it matches, is appended as it is.
    for (int i = 0; i < 4; ++i)
        wrong += checkPointer(shot, s, kKnobs[i].cx, kKnobs[i].cy, c.degrees[i], kKnobs[i].name);
    return wrong;
}

class RadedaDrawing : public OpenEditor {};

TEST_P(RadedaDrawing, ShowsWhatTheHostSets)
{
    const double s = scale();
    // The window is the 800 by 600 design size times the scale, truncated: 1200 by 900 at 1.5.
    EXPECT_EQ(session().editor().width(), static_cast<uint32_t>(800 * s));
    EXPECT_EQ(session().editor().height(), static_cast<uint32_t>(600 * s));

    for (const DrawCase& c : kDrawCases)
        expectDrawn(c.values, viewOf(c, compare));
    // The screenshot, not just the editor's reported size, still has the scaled width after the
    // last case.
    EXPECT_EQ(session().screenshot().width, static_cast<uint32_t>(800 * s));
}

// Knob outlines and pointers are 2.5 design units wide: 5 pixels at scale 2.
TEST_P(RadedaDrawing, StrokesScaleWithTheEditor)
{
    const double s = scale();
    session().setValues(kDefaults);
    // The defaults must be drawn first, so that Attack points left and Hold right, as the probes
    // below rely on.
    ASSERT_EQ(shows(viewOf(kDrawCases[0], compare)), "");
    const Image shot = session().screenshot();

    // Coverage summed across the stroke: the dark body counts 0, full white 1.
    const auto width = [&](int64_t x0, int64_t y0, int64_t dx, int64_t dy) {
        // The sample 8 pixels before the stroke is the body and counts as zero. Each of the 17
        // samples adds its share of the way from the body to white, floored at 0, so the sum is
        // the stroke's width in pixels: 2.5 units give 5 at scale 2, antialiased edges adding
        // fractions.
        const double body = luminance(shot.at(x0 - 8 * dx, y0 - 8 * dy));
        double sum = 0;
        for (int k = -8; k <= 8; ++k)
            sum += std::max(0.0, (luminance(shot.at(x0 + k * dx, y0 + k * dy)) - body) / (255.0 - body));
        return sum;
    };
    // Attack points left: cross its pointer vertically, 20 units left of the centre.
    const int64_t px = static_cast<int64_t>(std::floor((kKnobs[1].cx - 20) * s));
    const int64_t py = static_cast<int64_t>(std::floor(kKnobs[1].cy * s));
    EXPECT_NEAR(width(px, py, 0, 1), 2.5 * s, 0.3) << "pointer";
    // Hold's outline, crossed vertically straight below the centre, from inside the disc.
    const int64_t ox = static_cast<int64_t>(std::floor(kKnobs[2].cx * s));
    // Hold's radius below its centre lands on the outline, and the first sample, 8 pixels above,
    // lies inside the disc, so the body is the disc's colour.
    const int64_t oy = static_cast<int64_t>(std::floor((kKnobs[2].cy + layout::kKnobRadius) * s));
    EXPECT_NEAR(width(ox, oy, 0, 1), 2.5 * s, 0.5) << "outline";
}

INSTANTIATE_TEST_SUITE_P(Scales, RadedaDrawing, ::testing::ValuesIn(atScales(radedaRules(), { 1.0, 1.5, 2.0 })),
                         rulesAtName);

// ---- input

// Design points of the read-outs. A read-out's hit area reaches kReadoutReach
// left of its first digit's centre, right of its last, and above and below its
// anchor; its upper third steps a digit up, its lower third down.
const double kMiddle = kReadouts[0].ay, kThird = 2 * layout::kReadoutReach[1] / 3;
// The hit area spans twice the vertical reach, so each third is kThird tall; kUp and kDown, kThird
// from the anchor, are the centres of the upper and lower thirds.
const double kUp = kMiddle - kThird, kDown = kMiddle + kThird;
const double kMiddleTop = kMiddle - kThird / 2, kLowerTop = kMiddle + kThird / 2; // first rows of the middle and lower thirds
// The outermost rows still inside the hit area; one unit beyond is outside, as the edge cases
// check.
const double kTop = kMiddle - layout::kReadoutReach[1], kBottom = kMiddle + layout::kReadoutReach[1];
double leftEdge(const Readout& r) { return r.ax - layout::kReadoutReach[0]; }
// Measured from the last digit's centre, digits - 1 steps right of the anchor: two steps for BPM's
// three digits.
double rightEdge(const Readout& r) { return r.ax + layout::kDigitStep * (r.digits - 1) + layout::kReadoutReach[0]; }
// Digit centres, the anchor being the first digit's.
const double kBpmLeft = kReadouts[0].ax, kBpmMid = kBpmLeft + layout::kDigitStep,
             kBpmRight = kBpmLeft + 2 * layout::kDigitStep;
const double kBeatsX = kReadouts[1].ax;
const double kDivLeft = kReadouts[2].ax, kDivRight = kDivLeft + layout::kDigitStep;
// Switch centres and knob centres.
const double kSwitchY = kSwitches[0].y + layout::kSwitchSize[1] / 2;
// kSwitchY, from Active's picture, is used for every switch, as kKnobY below, from Speed, is for
// every knob.
const double kActiveX = kSwitches[0].x + layout::kSwitchSize[0] / 2, kRetriggerX = kSwitches[1].x + layout::kSwitchSize[0] / 2,
             kVarispeedX = kSwitches[2].x + layout::kSwitchSize[0] / 2;
const double kKnobY = kKnobs[0].cy, kSpeedX = kKnobs[0].cx, kAttackX = kKnobs[1].cx, kHoldX = kKnobs[2].cx,
             kReleaseX = kKnobs[3].cx;
// A point outside the editor window at every scale tested.
const double kOutsideX = layout::kSize[0] + 50, kOutsideY = layout::kSize[1] + 50;

// Concatenates n copies of s; n of zero gives an empty script.
Script times(int n, const Script& s)
{
    Script out;
    for (int i = 0; i < n; ++i)
        out = out + s;
    return out;
}

// Value changes of 30- and 20-unit drags on a knob whose range is 0 to 1: 30 / 140 is about 0.214.
const double k30 = 30.0 / kKnobSweep, k20 = 20.0 / kKnobSweep;

// What the read-outs and switches do with a left click; the rules shared with
// the other editor are in radedaRules().
const std::vector<InputCase> kReadoutAndSwitchCases = {
    { "BPM left digit up steps by 100 and clamps at 480", { { kParamBpm, 100 } }, times(4, click(kBpmLeft, kUp)),
      { { kParamBpm, 200 }, { kParamBpm, 300 }, { kParamBpm, 400 }, { kParamBpm, 480 } } },
    { "BPM left digit down from 100 clamps at 10", { { kParamBpm, 100 } }, click(kBpmLeft, kDown), { { kParamBpm, 10 } } },
    { "BPM middle digit up from 475 gives 480", { { kParamBpm, 475 } }, click(kBpmMid, kUp), { { kParamBpm, 480 } } },
    { "BPM right digit up at 480 sends 480 again", { { kParamBpm, 480 } }, click(kBpmRight, kUp), { { kParamBpm, 480 } } },
    { "BPM middle and right digits down", { { kParamBpm, 100 } }, click(kBpmMid, kDown) + click(kBpmRight, kDown),
      { { kParamBpm, 90 }, { kParamBpm, 89 } } },
    { "BPM middle digit down from 15 clamps at 10", { { kParamBpm, 15 } }, click(kBpmMid, kDown), { { kParamBpm, 10 } } },
    { "middle thirds change nothing", {},
      click(kBpmLeft, kMiddle) + click(kBpmRight, kMiddle) + click(kBeatsX, kMiddle) + click(kDivLeft, kMiddle)
          + click(kDivRight, kMiddle),
      {} },
    { "Beats steps by one and stays within 1 to 4", { { kParamBeats, 2 } },
      times(3, click(kBeatsX, kUp)) + times(4, click(kBeatsX, kDown)),
      { { kParamBeats, 3 }, { kParamBeats, 4 }, { kParamBeats, 4 }, { kParamBeats, 3 }, { kParamBeats, 2 }, { kParamBeats, 1 }, { kParamBeats, 1 } } },
    { "Division left digit steps by 10 and clamps at 16, right digit by 1", { { kParamDivision, 4 } },
      click(kDivLeft, kUp) + click(kDivLeft, kUp) + click(kDivRight, kDown) + click(kDivLeft, kDown),
      { { kParamDivision, 14 }, { kParamDivision, 16 }, { kParamDivision, 15 }, { kParamDivision, 5 } } },
    { "Division clamps at 1", { { kParamDivision, 1 } }, click(kDivRight, kDown) + click(kDivLeft, kDown),
      { { kParamDivision, 1 }, { kParamDivision, 1 } } },
    { "Active flips 0 to 1 and back", {}, times(2, click(kActiveX, kSwitchY)), { { kParamActive, 1 }, { kParamActive, 0 } } },
    { "a switch at 0.5 is set to 0", { { kParamVarispeed, 0.5 } }, click(kVarispeedX, kSwitchY), { { kParamVarispeed, 0 } } },
    // The framework would report a trigger parameter a second time after the
    // block; the host hears of each change once.
    { "Retrigger flips and reaches the host once", {}, click(kRetriggerX, kSwitchY), { { kParamRetrigger, 1 } } },
    { "Retrigger on and off again", {}, click(kRetriggerX, kSwitchY) + click(kRetriggerX, kSwitchY),
      { { kParamRetrigger, 1 }, { kParamRetrigger, 0 } } },
};

class RadedaInput : public OpenEditor {};

// These cases run only on Radeda, at scales 1 and 2, besides the rules shared with the other
// editor.
TEST_P(RadedaInput, ReadoutsStepAndSwitchesFlip) { playCases(kReadoutAndSwitchCases); }

INSTANTIATE_TEST_SUITE_P(Scales, RadedaInput, ::testing::ValuesIn(atScales(radedaRules(), { 1.0, 2.0 })), rulesAtName);

// The plug-in's controls for the rules both editors follow.
EditorRules describeRules()
{
    EditorRules r;
    r.name = "Radeda";
    r.path = RADEDA_CLAP_PATH;
    r.defaults = kDefaults;
    // The sentinel steps Beats up from wherever the case left it.
    r.sentinel = { click(kBeatsX, kUp), kParamBeats,
                   [](double before) { return std::min(before + 1, double(kParamMax[kParamBeats])); } };
    // (210, 170) is in the upper third of BPM's left digit.
    r.conversion = { 210, 170, kAttackX, kKnobY, { { kParamBpm, 200 }, { kParamAttack, 0.5 }, { kParamAttack, 1 } } };

    // The edge cases use the BPM read-out and the Active switch; the presses just outside cover
    // all three read-outs.
    const Readout& bpm = kReadouts[0];
    const Switch& active = kSwitches[0];
    // The right and bottom edges are the top-left plus the size. A click at that corner counts as
    // on the switch, so Active flips twice, while one unit beyond does nothing.
    const double switchRight = active.x + layout::kSwitchSize[0], switchBottom = active.y + layout::kSwitchSize[1];
    // BPM from 100: the right edge, in the upper third, steps the right digit up to 101. The
    // bottom row under the middle digit is the lower third, giving 91.
    r.edges = {
        { "BPM read-out edges: right edge is the right digit, bottom edge the lower third", { { kParamBpm, 100 } },
          click(rightEdge(bpm), kUp) + click(kBpmMid, kBottom), { { kParamBpm, 101 }, { kParamBpm, 91 } } },
        { "BPM thirds: the row above the middle third is upper, the middle's first and last rows change nothing, "
          "the row below is lower", { { kParamBpm, 100 } },
          click(kBpmLeft, kMiddleTop - 1) + click(kBpmLeft, kMiddleTop) + click(kBpmLeft, kLowerTop - 1)
              + click(kBpmRight, kLowerTop),
          { { kParamBpm, 200 }, { kParamBpm, 199 } } },
        { "presses just outside the read-outs change nothing", {},
          click(leftEdge(bpm) - 1, kUp) + click(rightEdge(bpm) + 1, kUp) + click(kBpmLeft, kTop - 1)
              + click(kBpmLeft, kBottom + 1) + click(leftEdge(kReadouts[1]) - 1, kUp)
              + click(rightEdge(kReadouts[1]) + 1, kUp) + click(leftEdge(kReadouts[2]) - 1, kUp)
              + click(rightEdge(kReadouts[2]) + 1, kDown),
          {} },
        { "switch picture corners belong to the switch, the pixel beside does not", {},
          click(active.x, active.y) + click(switchRight, switchBottom) + click(active.x - 1, kSwitchY)
              + click(switchRight + 1, kSwitchY),
          { { kParamActive, 1 }, { kParamActive, 0 } } },
        { "a press on the knob square's corner grabs the knob", { { kParamRelease, 0 } },
          drag(kReleaseX - layout::kKnobRadius, kKnobY - layout::kKnobRadius, { { 0, 70 } }), { { kParamRelease, 0.5 } } },
    };
    // Displacements are from the press, positive y upward. Speed from 1, 28 up, gives 1 + 0.2 ×
    // 3.75 = 1.75. Hold from 0.5: (30, 20) follows the horizontal 30, (20, 20) ties and follows
    // the vertical 20, and (-30, 10) lowers by 30.
    r.knobDrags = {
        { "Attack: 70 up is 0.5, 140 up 1, 200 up still 1, back to the start 0", {},
          drag(kAttackX, kKnobY, { { 0, 70 }, { 0, 140 }, { 0, 200 }, { 0, 0 } }),
          { { kParamAttack, 0.5 }, { kParamAttack, 1 }, { kParamAttack, 1 }, { kParamAttack, 0 } } },
        { "Speed: 28 up from 1 gives 1.75, 140 down clamps at 0.25", {},
          drag(kSpeedX, kKnobY, { { 0, 28 }, { 0, -140 } }), { { kParamSpeed, 1.75 }, { kParamSpeed, 0.25 } } },
        { "the larger displacement wins, a tie goes to the vertical", { { kParamHold, 0.5 } },
          drag(kHoldX, kKnobY, { { 30, 20 }, { 20, 20 }, { -30, 10 }, { 20, -20 } }),
          { { kParamHold, 0.5 + k30 }, { kParamHold, 0.5 + k20 }, { kParamHold, 0.5 - k30 }, { kParamHold, 0.5 - k20 } } },
    };
    // Release starts at 1. 35 left gives 0.75, the move onto Active clamps at 0, and the release
    // there neither flips Active nor lets the later move reach the knob.
    r.releases = {
        { "a release outside the window ends the drag", {},
          moveTo(kAttackX, kKnobY) + press(1) + moveTo(kAttackX, kKnobY - 70) + moveTo(kOutsideX, kOutsideY)
              + release(1) + moveTo(kAttackX, kKnobY - 100) + moveTo(kAttackX, kKnobY),
          { { kParamAttack, 0.5 }, { kParamAttack, 1 } } },
        { "a release over another control ends the drag", { { kParamRelease, 1 } },
          moveTo(kReleaseX, kKnobY) + press(1) + moveTo(kReleaseX - 35, kKnobY) + moveTo(kActiveX, kSwitchY)
              + release(1) + moveTo(kReleaseX, kKnobY - 10),
          { { kParamRelease, 0.75 }, { kParamRelease, 0 } } },
    };
    // Buttons 3 and 2 are X's right and middle buttons.
    r.otherButtons = {
        { "the right and middle buttons change nothing", {},
          click(kActiveX, kSwitchY, 3) + click(kBpmLeft, kUp, 3) + click(kActiveX, kSwitchY, 2)
              + click(kDivRight, kDown, 2) + moveTo(kAttackX, kKnobY) + press(3) + moveTo(kAttackX, kKnobY - 70)
              + release(3) + moveTo(kAttackX, kKnobY) + press(2) + moveTo(kAttackX, kKnobY - 100) + release(2),
          {} },
        { "a right-button release does not end a drag", {},
          moveTo(kAttackX, kKnobY) + press(1) + press(3) + release(3) + moveTo(kAttackX, kKnobY - 70) + release(1),
          { { kParamAttack, 0.5 } } },
    };

    // The defaults' draw case doubles as what the editor first shows.
    r.shown = viewOf(kDrawCases[0], compare);
    // The steps build on one another: each view keeps what earlier steps set, so BPM stays 321 and
    // Active goes back off in the third.
    r.hostSteps = {
        { { { kParamBpm, 321 } }, viewOf({ "BPM 321", {}, { "321", "2", "04" }, { false, false, false }, { -54, -90, 90, 90 } }, compare) },
        { { { kParamActive, 1 }, { kParamAttack, 0.5 } },
          viewOf({ "Active on, Attack up", {}, { "321", "2", "04" }, { true, false, false }, { -54, 0, 90, 90 } }, compare) },
        { { { kParamDivision, 9 }, { kParamSpeed, 0.25 }, { kParamActive, 0 } },
          viewOf({ "Division 9, Speed left", {}, { "321", "2", "09" }, { false, false, false }, { -90, 0, 90, 90 } }, compare) },
    };
    // BPM up by 100, Retrigger on, Release dragged to 0.5.
    r.editorChanges = click(kBpmLeft, kUp) + click(kRetriggerX, kSwitchY) + drag(kReleaseX, kKnobY, { { 0, -70 } });
    // BPM's left digit up from 321 gives 421, and Release, still at 1, dragged 70 down gives 0.5,
    // drawn pointing straight up.
    r.afterEditorChanges = viewOf({ "editor changes", {}, { "421", "2", "09" }, { false, true, false }, { -90, 0, 90, 0 } }, compare);
    return r;
}

} // namespace

const quolva::test::EditorRules& quolva::test::radedaRules()
{
    // Built on first call. The instantiations above call this while they are being initialised;
    // the tables describeRules reads are defined earlier in this file, so they are ready by then.
    static const EditorRules rules = describeRules();
    return rules;
}
