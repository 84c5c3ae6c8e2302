// Parameter values on their way through the VST3 and LV2 formats: every
// value a parameter can take comes back as the same float from a VST3 host's
// normalised value and from an LV2 host's text with 8 decimals.
#include "CrushParams.hpp"
#include "Lv2Values.hpp"
#include "RepeatParams.hpp"
#include "Vst3Values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace quolva;

namespace {

std::vector<const ParamDef*> allParams()
{
    std::vector<const ParamDef*> out;
    for (const ParamDef& p : repeat::kParams)
        out.push_back(&p);
    for (const ParamDef& p : crush::kParams)
        out.push_back(&p);
    return out;
}

// Values of a parameter's range to try: its ends, its default, floats next to
// them, whole and 8-decimal values, and random floats of every magnitude in it.
std::vector<float> samples(const ParamDef& p, std::mt19937& rng)
{
    std::vector<float> v { p.min, p.max, p.def, std::nextafter(p.min, p.max), std::nextafter(p.max, p.min) };
    for (float x = std::ceil(p.min); x <= p.max; x += 1.0f)
        v.push_back(x);
    for (double d : { 0.05, 0.3, 0.12345678, 0.00000001, 0.0625, 0.999 })
        if (d >= p.min && d <= p.max)
            v.push_back(static_cast<float>(d));
    std::uniform_real_distribution<float> uniform(p.min, p.max);
    std::uniform_real_distribution<float> exponent(-30.0f, 2.0f);
    for (int i = 0; i < 20000; ++i)
    {
        v.push_back(uniform(rng));
        const float tiny = p.min + std::exp2(exponent(rng));  // values close to the minimum
        if (tiny <= p.max)
            v.push_back(tiny);
    }
    return v;
}

bool stepped(const ParamDef& p) { return (p.hints & (hint::kInteger | hint::kBoolean)) != 0; }

} // namespace

TEST(Vst3Values, EveryValueComesBackFromItsNormalisedValue)
{
    std::mt19937 rng(1);
    for (const ParamDef* p : allParams())
        for (float v : samples(*p, rng))
        {
            if (stepped(*p))
                v = (p->hints & hint::kBoolean) ? (v > (p->min + p->max) / 2 ? p->max : p->min) : std::round(v);
            float back = 0.0f;
            ASSERT_TRUE(vst3::toPlain(*p, vst3::toNormalised(*p, v), back));
            ASSERT_EQ(back, v) << p->name << " " << v;
        }
}

TEST(Vst3Values, OutOfRangeAndNonFiniteValues)
{
    const ParamDef& bpm = repeat::kParams[repeat::kParamBpm];
    float plain = 0.0f;
    struct Case { double normalised; bool ok; float plain; };
    const Case cases[] = {
        { -0.5, true, bpm.min }, { 1.5, true, bpm.max }, { 0.5, true, 245.0f },
        { NAN, false, 0 }, { INFINITY, false, 0 }, { -INFINITY, false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.normalised);
        EXPECT_EQ(vst3::toPlain(bpm, c.normalised, plain), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(plain, c.plain);
        }
    }
    EXPECT_EQ(vst3::toNormalised(bpm, NAN), 0.0);
    EXPECT_EQ(vst3::toNormalised(bpm, 1e9), 1.0);
}

// What an LV2 host that writes 8 decimals (lilv's state files) brings back.
float throughText(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", static_cast<double>(v));
    return std::strtof(text, nullptr);
}

TEST(Lv2Values, EveryValueTheEngineTakesComesBackFromEightDecimals)
{
    std::mt19937 rng(2);
    for (const ParamDef* p : allParams())
        for (float v : samples(*p, rng))
        {
            const float taken = lv2::eightDecimals(v);
            ASSERT_EQ(throughText(taken), taken) << p->name << " " << v;
            ASSERT_EQ(lv2::eightDecimals(taken), taken) << p->name << " " << v;
            if (std::fabs(v) >= 0.125f || throughText(v) == v)
            {
                ASSERT_EQ(taken, v) << p->name << ": a value a host brings back unchanged must stay as it is";
            }
        }
}

TEST(Lv2Values, WithoutTheMendSmallValuesWouldNotComeBack)
{
    // The fault the mend is for: most floats near a small Attack do not
    // survive 8 decimals; each one the engine takes does.
    int lost = 0;
    float v = 0.0123f;
    for (int i = 0; i < 1000; ++i, v = std::nextafter(v, 1.0f))
    {
        lost += throughText(v) != v;
        EXPECT_EQ(throughText(lv2::eightDecimals(v)), lv2::eightDecimals(v));
    }
    EXPECT_GT(lost, 800);
}
