// The Zivaz editor in our host under a virtual display: what it draws for the
// values the host sets, and what real pointer input sends to the host.
#include "CrushParams.hpp"
#include "EditorRules.hpp"
#include "ZivazLayout.hpp"

#include <string>
#include <vector>

namespace {

using quolva::host::Image;
using quolva::host::Rgba;
using namespace quolva::test;
using namespace quolva::crush;
namespace layout = quolva::layout::zivaz;

const Values kDefaults = defaultValues(kParams);
Values withDefaults(const Values& changes) { return withChanges(kDefaults, changes); }

// ---- what the screenshot shows

// Sixteen characters, '1' for a lit (red) pill, '0' for an unlit (green) one, '?'
// otherwise. Each pill is probed near both ends and in the middle, so a lit strip
// cut a few units off shows as '?'.
std::string pills(const Image& shot, double s)
{
    std::string out;
    for (int k = 0; k < 16; ++k)
    {
        const double pitch = (layout::kPillLastX - layout::kPillFirstX) / (layout::kPillCount - 1);
        const double x0 = layout::kButtonRow[0] + layout::kPillFirstX + k * pitch; // the pill spans x0 to x0 + its width
        int lit = 0, unlit = 0;
        for (const double dx : { 5.5, 20.5, 35.5 })
        {
            const Rgba p = designPixel(shot, s, x0 + dx, layout::kButtonRow[1] + layout::kPillY + layout::kPillSize[1] / 2);
            lit += p.r >= 150 && p.r >= p.g + 60 ? 1 : 0;
            unlit += p.g > p.r + 15 && p.g >= 50 ? 1 : 0;
        }
        out += lit == 3 ? '1' : unlit == 3 ? '0' : '?';
    }
    return out;
}

std::string litPills(int count) { return std::string(size_t(count), '1') + std::string(size_t(16 - count), '0'); }

// The title pictures and the background, read from the artwork the module embeds.
struct TitleArt
{
    Image background;
    Image titles[6];
    bool ok = false;
};

const TitleArt& titleArt()
{
    static const TitleArt art = [] {
        TitleArt a;
        const std::string dir = std::string(QUOLVA_SOURCE_DIR) + "/plugins/crush/artwork/";
        a.background = readPng(dir + "background.png");
        a.ok = a.background.width == 800 && a.background.height == 600;
        for (int i = 0; i < 6; ++i)
        {
            a.titles[i] = readPng(dir + "title" + std::to_string(i) + ".png");
            a.ok = a.ok && a.titles[i].width == layout::kTitleRect[2] && a.titles[i].height == layout::kTitleRect[3];
        }
        return a;
    }();
    return art;
}

// Mean difference per channel between the title area of the screenshot and title
// picture i laid over the background, both sampled at the pixel centres.
double titleDistance(const Image& shot, double s, int i)
{
    const TitleArt& art = titleArt();
    double sum = 0;
    int n = 0;
    const double x0 = layout::kTitleRect[0], y0 = layout::kTitleRect[1];
    const double x1 = x0 + layout::kTitleRect[2], y1 = y0 + layout::kTitleRect[3];
    for (int y = static_cast<int>(std::ceil(y0 * s)) + 1; y < static_cast<int>(y1 * s) - 1; ++y)
        for (int x = static_cast<int>(std::ceil(x0 * s)) + 1; x < static_cast<int>(x1 * s) - 1; ++x)
        {
            const double dx = (x + 0.5) / s, dy = (y + 0.5) / s;
            const Rgba t = art.titles[i].at(static_cast<int64_t>(dx - x0), static_cast<int64_t>(dy - y0));
            const Rgba b = art.background.at(static_cast<int64_t>(dx), static_cast<int64_t>(dy));
            const Rgba p = shot.at(x, y);
            const double a = t.a / 255.0;
            sum += std::fabs(t.r * a + b.r * (1 - a) - p.r) + std::fabs(t.g * a + b.g * (1 - a) - p.g)
                 + std::fabs(t.b * a + b.b * (1 - a) - p.b);
            n += 3;
        }
    return sum / n;
}

// The title picture the screenshot shows: the nearest of the six, -1 when none
// comes close (a title drawn at the wrong place or size).
int shownTitle(const Image& shot, double s)
{
    int best = 0;
    double bestDistance = 1e9;
    for (int i = 0; i < 6; ++i)
    {
        const double d = titleDistance(shot, s, i);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return bestDistance <= 12.0 ? best : -1;
}

Knob knob(uint32_t id) { return knobOf(layout::kKnobs, kParams, id); }
const Knob kKnobs[5] = { knob(kParamNoiseBias), knob(kParamInputNoise), knob(kParamOutputNoise),
                         knob(kParamDistort), knob(kParamPostClip) };

// ---- drawing

struct DrawCase
{
    const char* name;
    Values values;
    int title;
    int lit;
    double degrees[5]; // Noise Bias, Input Noise, Output Noise, Distort, Post Clip
};

const DrawCase kDrawCases[] = {
    { "defaults", kDefaults, 0, 1, { 0, -90, -90, -90, -90 } },
    { "Downsample 6 keeps the clean title; knobs at 0, 1, 0.5, 0.25, 0.75",
      withDefaults({ { kParamDownsample, 6 }, { kParamNoiseBias, 0 }, { kParamInputNoise, 1 }, { kParamOutputNoise, 0.5 },
                     { kParamDistort, 0.25 }, { kParamPostClip, 0.75 } }),
      0, 6, { -90, 90, 0, -45, 45 } },
    { "Downsample 7 shows title 1", withDefaults({ { kParamDownsample, 7 }, { kParamNoiseBias, 1 } }), 1, 7,
      { 90, -90, -90, -90, -90 } },
    { "Downsample 8 shows title 1", withDefaults({ { kParamDownsample, 8 } }), 1, 8, { 0, -90, -90, -90, -90 } },
    { "Downsample 9 shows title 2", withDefaults({ { kParamDownsample, 9 }, { kParamDistort, 1 } }), 2, 9,
      { 0, -90, -90, 90, -90 } },
    { "Downsample 12 shows title 3", withDefaults({ { kParamDownsample, 12 }, { kParamPostClip, 1 } }), 3, 12,
      { 0, -90, -90, -90, 90 } },
    { "Downsample 13 shows title 4", withDefaults({ { kParamDownsample, 13 }, { kParamOutputNoise, 1 } }), 4, 13,
      { 0, -90, 90, -90, -90 } },
    { "Downsample 16 shows title 5 and lights every pill", withDefaults({ { kParamDownsample, 16 } }), 5, 16,
      { 0, -90, -90, -90, -90 } },
};

std::string compare(const Image& shot, double s, const DrawCase& c)
{
    std::string wrong;
    const std::string shown = pills(shot, s);
    if (shown != litPills(c.lit))
        wrong += "pills " + shown + " instead of " + litPills(c.lit) + "; ";
    const int title = shownTitle(shot, s);
    if (title != c.title)
        wrong += "title " + std::to_string(title) + " instead of " + std::to_string(c.title) + "; ";
    for (int i = 0; i < 5; ++i)
        wrong += checkPointer(shot, s, kKnobs[i].cx, kKnobs[i].cy, c.degrees[i], kKnobs[i].name);
    return wrong;
}

class ZivazDrawing : public OpenEditor {};

TEST_P(ZivazDrawing, ShowsWhatTheHostSets)
{
    ASSERT_TRUE(titleArt().ok) << "cannot read the artwork under " << QUOLVA_SOURCE_DIR;
    const double s = scale();
    EXPECT_EQ(session().editor().width(), static_cast<uint32_t>(800 * s));
    EXPECT_EQ(session().editor().height(), static_cast<uint32_t>(600 * s));

    for (const DrawCase& c : kDrawCases)
        expectDrawn(c.values, viewOf(c, compare));
}

// The background covers the whole window, up to its last row and column (the
// host's window behind it is black).
TEST_P(ZivazDrawing, BackgroundFillsTheWindow)
{
    const double s = scale();
    session().setValues(kDefaults);
    ASSERT_EQ(shows(viewOf(kDrawCases[0], compare)), "");
    const Image shot = session().screenshot();
    ASSERT_EQ(shot.width, static_cast<uint32_t>(800 * s));
    ASSERT_EQ(shot.height, static_cast<uint32_t>(600 * s));
    int black = 0;
    const auto count = [&](int64_t x, int64_t y) { black += luminance(shot.at(x, y)) < 6 ? 1 : 0; };
    for (int64_t x = 0; x < shot.width; ++x)
    {
        count(x, 0);
        count(x, shot.height - 1);
    }
    for (int64_t y = 0; y < shot.height; ++y)
    {
        count(0, y);
        count(shot.width - 1, y);
    }
    EXPECT_EQ(black, 0) << "black pixels on the window's border";
}

INSTANTIATE_TEST_SUITE_P(Scales, ZivazDrawing, ::testing::ValuesIn(atScales(zivazRules(), { 1.0, 1.5, 2.0 })),
                         rulesAtName);

// ---- input

// The button row: sixteen equal columns, edges included.
const double kRowLeft = layout::kButtonRow[0], kRowTop = layout::kButtonRow[1];
const double kRowRight = kRowLeft + layout::kButtonRow[2], kRowBottom = kRowTop + layout::kButtonRow[3];
const double kColumn = layout::kButtonRow[2] / layout::kPillCount;
const double kRowY = kRowTop + 10; // a height inside the row
// Knob centres.
const Knob& kNoiseBias = kKnobs[0];
const Knob& kInputNoise = kKnobs[1];
const Knob& kOutputNoise = kKnobs[2];
const Knob& kDistort = kKnobs[3];
const Knob& kPostClip = kKnobs[4];
// A point outside the editor window at every scale tested.
const double kOutsideX = layout::kSize[0] + 50, kOutsideY = layout::kSize[1] + 50;
const double k20 = 20.0 / kKnobSweep, k30 = 30.0 / kKnobSweep;

// What the button row does with a drag; the rules shared with the other
// editor are in zivazRules().
const std::vector<InputCase> kRowCases = {
    { "dragging along the row changes nothing further", {},
      moveTo(400, kRowY) + press() + moveTo(600, kRowY) + moveTo(700, 180) + release(), { { kParamDownsample, 8 } } },
};

class ZivazInput : public OpenEditor {};

TEST_P(ZivazInput, TheRowSetsDownsampleOnPressOnly) { playCases(kRowCases); }

INSTANTIATE_TEST_SUITE_P(Scales, ZivazInput, ::testing::ValuesIn(atScales(zivazRules(), { 1.0, 2.0 })), rulesAtName);

// The plug-in's controls for the rules both editors follow.
EditorRules describeRules()
{
    EditorRules r;
    r.name = "Zivaz";
    r.path = ZIVAZ_CLAP_PATH;
    r.defaults = kDefaults;
    // The middle of the row's third column always sends 3.
    r.sentinel = { click(kRowLeft + 2.5 * kColumn, kRowY), kParamDownsample, [](double) { return 3.0; } };
    r.conversion = { 400, kRowY, kDistort.cx, kDistort.cy,
                     { { kParamDownsample, 8 }, { kParamDistort, 0.5 }, { kParamDistort, 1 } } };

    // The caption of Distort's panel, above its knob.
    const double captionY = layoutEntry(layout::kPanels, kParams[kParamDistort].symbol).v[1] + 16;
    r.edges = {
        { "row columns and their boundaries", {},
          click(50, kRowY) + click(400, kRowY) + click(kRowRight, kRowBottom) + click(kRowLeft + kColumn - 0.5, kRowY)
              + click(kRowLeft + kColumn + 0.5, kRowY) + click(kRowLeft, kRowTop),
          { { kParamDownsample, 1 }, { kParamDownsample, 8 }, { kParamDownsample, 16 }, { kParamDownsample, 1 }, { kParamDownsample, 2 },
            { kParamDownsample, 1 } } },
        { "just outside the row and on the numbers under it nothing happens", {},
          click(kRowLeft - 1, kRowY) + click(kRowRight + 1, kRowY) + click(400, kRowTop - 1) + click(400, kRowBottom + 1)
              + click(400, 205),
          {} },
        { "a press on the Distort square's corner starts a drag", {},
          drag(kDistort.cx - layout::kKnobRadius, kDistort.cy - layout::kKnobRadius, { { 0, 70 } }),
          { { kParamDistort, 0.5 } } },
        { "a press on a panel caption starts nothing", {},
          moveTo(kDistort.cx, captionY) + press() + moveTo(kDistort.cx, captionY - 70) + release(), {} },
    };
    r.knobDrags = {
        { "Noise Bias: the limits, and back to the start value", {},
          drag(kNoiseBias.cx, kNoiseBias.cy, { { 0, 70 }, { 0, 100 }, { -70, 0 }, { 0, 0 } }),
          { { kParamNoiseBias, 1 }, { kParamNoiseBias, 1 }, { kParamNoiseBias, 0 }, { kParamNoiseBias, 0.5 } } },
        { "the larger displacement wins, a tie goes to the vertical", { { kParamPostClip, 0.5 } },
          drag(kPostClip.cx, kPostClip.cy, { { 20, 14 }, { 20, 20 }, { 20, -20 }, { -30, 10 } }),
          { { kParamPostClip, 0.5 + k20 }, { kParamPostClip, 0.5 + k20 }, { kParamPostClip, 0.5 - k20 }, { kParamPostClip, 0.5 - k30 } } },
        { "Input Noise and Output Noise follow their own drags", {},
          drag(kInputNoise.cx, kInputNoise.cy, { { 0, 35 } }) + drag(kOutputNoise.cx, kOutputNoise.cy, { { 140, 0 } }),
          { { kParamInputNoise, 0.25 }, { kParamOutputNoise, 1 } } },
    };
    r.releases = {
        { "a release outside the window ends the drag", {},
          moveTo(kOutputNoise.cx, kOutputNoise.cy) + press() + moveTo(kOutputNoise.cx, kOutputNoise.cy - 70)
              + moveTo(kOutsideX, kOutsideY) + release() + moveTo(kOutputNoise.cx, kOutputNoise.cy - 50)
              + moveTo(kOutputNoise.cx, kOutputNoise.cy),
          { { kParamOutputNoise, 0.5 }, { kParamOutputNoise, 1 } } },
    };
    r.otherButtons = {
        { "the right and middle buttons change nothing", {},
          click(400, kRowY, 3) + click(600, kRowY, 2) + moveTo(kDistort.cx, kDistort.cy) + press(3)
              + moveTo(kDistort.cx, kDistort.cy - 70) + release(3) + moveTo(kDistort.cx, kDistort.cy) + press(2)
              + moveTo(kDistort.cx, kDistort.cy - 102) + release(2),
          {} },
        { "a right-button release does not end a drag", {},
          moveTo(kDistort.cx, kDistort.cy) + press(1) + press(3) + release(3) + moveTo(kDistort.cx, kDistort.cy - 70)
              + release(1),
          { { kParamDistort, 0.5 } } },
    };

    r.shown = viewOf(kDrawCases[0], compare);
    r.hostSteps = {
        { { { kParamDownsample, 11 } }, viewOf({ "Downsample 11", {}, 3, 11, { 0, -90, -90, -90, -90 } }, compare) },
        { { { kParamDistort, 0.5 }, { kParamNoiseBias, 0 } },
          viewOf({ "Distort up, Noise Bias left", {}, 3, 11, { -90, -90, -90, 0, -90 } }, compare) },
        { { { kParamDownsample, 2 } }, viewOf({ "Downsample 2", {}, 0, 2, { -90, -90, -90, 0, -90 } }, compare) },
    };
    // Downsample 15 from the row, Post Clip dragged to 1.
    r.editorChanges = click(690, kRowY) + drag(kPostClip.cx, kPostClip.cy, { { 0, kKnobSweep } });
    r.afterEditorChanges = viewOf({ "editor changes", {}, 5, 15, { -90, -90, -90, 0, 90 } }, compare);
    return r;
}

} // namespace

const quolva::test::EditorRules& quolva::test::zivazRules()
{
    static const EditorRules rules = describeRules();
    return rules;
}
