#include "QuolvaCrush.hpp"

#include "CrushBlock.hpp"
#include "FrameworkParams.hpp"
#include "VectorPath.hpp"

#include <algorithm>
#include <cmath>

START_NAMESPACE_DISTRHO

QuolvaCrush::QuolvaCrush()
    : Plugin(kParamCount, 0, 0),
      fDownsample(0), fNoiseBias(0), fInputNoise(0), fOutputNoise(0), fDistort(0), fPostClip(0),
      fPrevNoiseBias(0), fPrevInputNoise(0), fPrevOutputNoise(0), fPrevDistort(0), fPrevPostClip(0),
      fNoiseState(1), fHeldL(0), fHeldR(0), fFrameCounter(0)
{
    // Defaults come from the same table the host sees.
    for (uint32_t i = 0; i < kParamCount; ++i)
    {
        Parameter parameter;
        initParameter(i, parameter);
        setParameterValue(i, parameter.ranges.def);
    }
    activate();
}

QuolvaCrush::~QuolvaCrush() = default;

void QuolvaCrush::initParameter(uint32_t index, Parameter& parameter)
{
    if (index >= kParamCount)
        return;

    ::quolva::fillParameter(kParams[index], parameter);
}

float QuolvaCrush::getParameterValue(uint32_t index) const
{
    switch (index)
    {
    case kParamDownsample:  return fDownsample;
    case kParamNoiseBias:   return fNoiseBias;
    case kParamInputNoise:  return fInputNoise;
    case kParamOutputNoise: return fOutputNoise;
    case kParamDistort:     return fDistort;
    case kParamPostClip:    return fPostClip;
    default:                return 0.0f;
    }
}

void QuolvaCrush::setParameterValue(uint32_t index, float value)
{
    switch (index)
    {
    case kParamDownsample:  fDownsample = value; break;
    case kParamNoiseBias:   fNoiseBias = value; break;
    case kParamInputNoise:  fInputNoise = value; break;
    case kParamOutputNoise: fOutputNoise = value; break;
    case kParamDistort:     fDistort = value; break;
    case kParamPostClip:    fPostClip = value; break;
    default: break;
    }
}

uint32_t QuolvaCrush::holdFactor() const
{
    const float d = fDownsample;
    if (!(d >= 1.0f))  // below 1, or NaN: every frame captures
        return 1;
    if (d >= 4294967296.0f)
        return kMaxHold;
    return static_cast<uint32_t>(d);
}

float QuolvaCrush::engineValue(float value, uint32_t index)
{
    // A broken automation lane must not leave NaN or infinity in the ramps,
    // nor a value so far out of range that the formulas overflow (Distort
    // 1e38 gave infinite output): a value beyond the range widened by a
    // thousand times its width on each side counts as that band's end.
    // Values within the band, out-of-range ones included, enter as they are.
    if (!std::isfinite(value))
        return kParamDefault[index];
    const float width = kParamMax[index] - kParamMin[index];
    return std::min(std::max(value, kParamMin[index] - 1000.0f * width), kParamMax[index] + 1000.0f * width);
}

void QuolvaCrush::copyRampStarts()
{
    fPrevNoiseBias = engineValue(fNoiseBias, kParamNoiseBias);
    fPrevInputNoise = engineValue(fInputNoise, kParamInputNoise);
    fPrevOutputNoise = engineValue(fOutputNoise, kParamOutputNoise);
    fPrevDistort = engineValue(fDistort, kParamDistort);
    fPrevPostClip = engineValue(fPostClip, kParamPostClip);
}

void QuolvaCrush::activate()
{
    copyRampStarts();
    fHeldL = 0.0f;
    fHeldR = 0.0f;
    fFrameCounter = 0;
    // The noise generator runs on: it is seeded once, at construction.
}

void QuolvaCrush::run(const float** inputs, float** outputs, uint32_t frames)
{
    if (frames > 0)
    {
        using namespace quolva::crush;
        BlockRamps ramps;
        ramps.set(BlockRamps::kBias, fPrevNoiseBias, engineValue(fNoiseBias, kParamNoiseBias));
        ramps.set(BlockRamps::kIn, fPrevInputNoise, engineValue(fInputNoise, kParamInputNoise));
        ramps.set(BlockRamps::kOut, fPrevOutputNoise, engineValue(fOutputNoise, kParamOutputNoise));
        ramps.set(BlockRamps::kDist, fPrevDistort, engineValue(fDistort, kParamDistort));
        ramps.set(BlockRamps::kClip, fPrevPostClip, engineValue(fPostClip, kParamPostClip));

        const BlockIO io { inputs[0], inputs[1], outputs[0], outputs[1] };
        Carry carry { fNoiseState, fHeldL, fHeldR, fFrameCounter };
        switch (quolva::vectorPath())
        {
        case quolva::VectorPath::Avx512: processBlockAvx512(ramps, io, frames, holdFactor(), carry); break;
        case quolva::VectorPath::Avx2:   processBlockAvx2(ramps, io, frames, holdFactor(), carry); break;
        default:                         processBlockPlain(ramps, io, frames, holdFactor(), carry); break;
        }
        fNoiseState = carry.noiseState;
        fFrameCounter = carry.counter;
        fHeldL = carry.heldL;
        fHeldR = carry.heldR;
    }

    copyRampStarts();
}

Plugin* createPlugin()
{
    return new QuolvaCrush();
}

END_NAMESPACE_DISTRHO
