// Radeda editor: seven-segment read-outs, switches with lamps and knobs over a painted panel.
#include "DistrhoUI.hpp"
#include "EditorCommon.hpp"
#include "RadedaLayout.hpp"
#include "RepeatArtwork.hpp"
#include "RepeatParams.hpp"

#include <cmath>

START_NAMESPACE_DISTRHO

using DGL_NAMESPACE::quolva::clampTo;
using DGL_NAMESPACE::quolva::containsWithEdges;
using DGL_NAMESPACE::quolva::drawKnob;
using DGL_NAMESPACE::quolva::drawPicture;

namespace {

// Nearest integer, halves away from zero, as an unsigned count (negative and NaN give 0).
uint32_t roundToUnsigned(float v)
{
    // Rounds halves away from zero, so 2.5 gives 3. A negative input gives 0, and −0.4 rounds to
    // −0, which also casts to 0.
    const float r = std::round(v);
    if (!(r >= 0.0f))
        return 0;
    // 4294967295 is not representable as a float, so this literal is 2^32. Anything at or above it
    // saturates, and anything below it is in range for the cast.
    if (r >= 4294967295.0f)
        return 4294967295u;
    return static_cast<uint32_t>(r);
}

bool isSwitch(uint32_t i) { return i == kParamActive || i == kParamRetrigger || i == kParamVarispeed; }
// A parameter that is neither a switch nor a read-out is treated as a knob by the branches that
// follow.
bool isReadout(uint32_t i) { return i == kParamBpm || i == kParamBeats || i == kParamDivision; }

} // namespace

// Keeps its own copy of each parameter value in fValues and tests the pointer against hit areas in
// design units. Switches, read-outs and knobs are told apart by isSwitch and isReadout.
class QuolvaLumbrelUI : public UI
{
public:
    QuolvaLumbrelUI()
        : UI(),
          fValues {},
          fRectBackground(0, 0, ::quolva::layout::radeda::kSize[0], ::quolva::layout::radeda::kSize[1]),
          fRectLamp(0, 0, ::quolva::layout::radeda::kLampSize, ::quolva::layout::radeda::kLampSize),
          fRectDigit(0, 0, ::quolva::layout::radeda::kDigitSize[0], ::quolva::layout::radeda::kDigitSize[1]),
          fKnobRadius(::quolva::layout::radeda::kKnobRadius),
          fDigitCount {},
          fScale(1.0),
          fDragIndex(-1),
          fDragStart(0, 0),
          fDragStartValue(0.0f)
    {
        // The minimum size is 800 by 600 with the aspect ratio kept. Automatic scaling is off, so
        // fScale is applied by hand when drawing.
        setGeometryConstraints(800, 600, true, false, true);
        DGL_NAMESPACE::quolva::fitToWindow(*this);
        fScale = getScaleFactor();

        namespace art = QuolvaRepeatArt;
        fImgBackground = createImageFromMemory(art::kBackgroundData, art::kBackgroundDataSize, 0);
        // The background paint is built with the fScale just read and is never rebuilt.
        fPaintBackground = imagePattern(static_cast<float>(fRectBackground.getX() * fScale),
                                        static_cast<float>(fRectBackground.getY() * fScale),
                                        static_cast<float>(fRectBackground.getWidth() * fScale),
                                        static_cast<float>(fRectBackground.getHeight() * fScale),
                                        0.0f, fImgBackground, 1.0f);
        fImgLamp = createImageFromMemory(art::kLampData, art::kLampDataSize, 0);
        fImgSwitchOff = createImageFromMemory(art::kSwitchOffData, art::kSwitchOffDataSize, 0);
        fImgSwitchOn = createImageFromMemory(art::kSwitchOnData, art::kSwitchOnDataSize, 0);
        // fImgDigits is indexed by the decimal digit value, 0 to 9.
        for (uint32_t d = 0; d < 10; ++d)
            fImgDigits[d] = createImageFromMemory(art::kDigitData[d], art::kDigitDataSize[d], 0);

        // Positions from the editor's layout, by parameter symbol.
        namespace layout = ::quolva::layout::radeda;
        const auto index = [](const char* symbol) { return ::quolva::indexOf(kParams, symbol); };
        for (const layout::Named& r : layout::kReadouts)
        {
            fDigitAnchor[index(r.name)] = Point<float>(r.v[0], r.v[1]);
            // The third layout value of a read-out is its number of digits.
            fDigitCount[index(r.name)] = static_cast<uint8_t>(r.v[2]);
        }
        for (const layout::Named& sw : layout::kSwitches)
            fRectSwitch[index(sw.name)] = Rectangle<float>(sw.v[0], sw.v[1], layout::kSwitchSize[0],
                                                           layout::kSwitchSize[1]);
        for (const layout::Named& lamp : layout::kLamps)
            fLampPos[index(lamp.name)] = Point<float>(lamp.v[0], lamp.v[1]);
        for (const layout::Named& knob : layout::kKnobs)
            fKnobCentre[index(knob.name)] = Point<float>(knob.v[0], knob.v[1]);

        for (uint32_t i = 0; i < kParamCount; ++i)
        {
            if (isSwitch(i))
            {
                fHitArea[i] = fRectSwitch[i];
            }
            else if (isReadout(i))
            {
                // From the reach left of the leftmost digit centre to as far right of
                // the rightmost, and as far above and below.
                const float n = fDigitCount[i];
                const float reachX = ::quolva::layout::radeda::kReadoutReach[0];
                const float reachY = ::quolva::layout::radeda::kReadoutReach[1];
                // The width covers the steps between the first and last digit centres, plus the
                // reach on both sides. For n = 3 that is 2·kDigitStep + 2·reachX.
                fHitArea[i] = Rectangle<float>(fDigitAnchor[i].getX() - reachX, fDigitAnchor[i].getY() - reachY,
                                               ::quolva::layout::radeda::kDigitStep * (n - 1) + 2 * reachX,
                                               2 * reachY);
            }
            else
            {
                const Point<float>& c = fKnobCentre[i];
                fHitArea[i] = Rectangle<float>(c.getX() - fKnobRadius, c.getY() - fKnobRadius,
                                               2 * fKnobRadius, 2 * fKnobRadius);
            }
        }
    }

protected:
#if DISTRHO_PLUGIN_WANT_STATE
    // Required by the framework where state is enabled; the plug-in declares no
    // states of its own, so this is never called.
    void stateChanged(const char*, const char*) override {}
#endif

    void parameterChanged(uint32_t index, float value) override
    {
        if (index >= kParamCount)
            return;
        fValues[index] = value;
        repaint();
    }

    bool onMouse(const MouseEvent& ev) override
    {
        if (ev.button != 1)
            return false;
        if (!ev.press)
        {
            fDragIndex = -1;
            return true;
        }

        const Point<float> p = DGL_NAMESPACE::quolva::toDesign(ev.pos, fScale);
        // Areas are tested in parameter order and the first one that contains the point handles
        // the press.
        for (uint32_t i = 0; i < kParamCount; ++i)
        {
            if (!containsWithEdges(fHitArea[i], p))
                continue;

            if (isSwitch(i))
            {
                // Any nonzero value switches to 0, and 0 switches to 1.
                sendValue(i, fValues[i] == 0.0f ? 1.0f : 0.0f);
            }
            else if (isReadout(i))
            {
                stepReadout(i, p);
            }
            else
            {
                fDragIndex = static_cast<int32_t>(i);
                fDragStart = ev.pos;
                fDragStartValue = fValues[i];
            }
            return true;
        }
        return false;
    }

    bool onMotion(const MotionEvent& ev) override
    {
        if (fDragIndex < 0)
            return false;

        const uint32_t k = static_cast<uint32_t>(fDragIndex);
        const float d = DGL_NAMESPACE::quolva::dragDisplacement(fDragStart, ev.pos);
        const float range = kParamMax[k] - kParamMin[k];
        // 140 design units sweep the whole range.
        const float delta = static_cast<float>(static_cast<double>(range) / fScale * d);
        const float v = fDragStartValue + delta * (1.0f / 140.0f);
        sendValue(k, clampTo(v, kParamMin[k], kParamMax[k]));
        return true;
    }

    void onNanoDisplay() override
    {
        const double s = fScale;

        beginPath();
        // The fill covers the fixed 800 by 600 design area, scaled.
        rect(0, 0, static_cast<float>(800 * s), static_cast<float>(600 * s));
        fillPaint(fPaintBackground);
        fill();
        closePath();

        for (uint32_t k : { kParamBpm, kParamBeats, kParamDivision })
        {
            const uint32_t n = fDigitCount[k];
            const uint32_t u = roundToUnsigned(fValues[k]);
            // divisor starts at 10^(n−1), so digits come out most significant first.
            uint32_t divisor = 1;
            for (uint32_t i = 1; i < n; ++i)
                divisor *= 10;
            for (uint32_t i = 0; i < n; ++i, divisor /= 10)
            {
                // For n = 3, the value 7 shows 0, 0, 7 and the value 1234 shows 2, 3, 4.
                const uint32_t digit = (u / divisor) % 10;
                // Centred on the digit's anchor, one step right per digit.
                const float x = fDigitAnchor[k].getX() - fRectDigit.getWidth() / 2
                                + ::quolva::layout::radeda::kDigitStep * static_cast<float>(i);
                drawPicture(*this, fImgDigits[digit], x, fDigitAnchor[k].getY() - fRectDigit.getHeight() / 2,
                            fRectDigit.getWidth(), fRectDigit.getHeight(), s);
            }
        }

        for (uint32_t k : { kParamActive, kParamRetrigger, kParamVarispeed })
        {
            const Rectangle<float>& r = fRectSwitch[k];
            // Only exactly 1.0 lights the lamp and draws the switch on. Any other value draws the
            // switch off.
            if (fValues[k] == 1.0f)
            {
                drawPicture(*this, fImgLamp, fLampPos[k].getX(), fLampPos[k].getY(), fRectLamp.getWidth(),
                            fRectLamp.getHeight(), s);
                drawPicture(*this, fImgSwitchOn, r.getX(), r.getY(), r.getWidth(), r.getHeight(), s);
            }
            else
            {
                drawPicture(*this, fImgSwitchOff, r.getX(), r.getY(), r.getWidth(), r.getHeight(), s);
            }
        }

        for (uint32_t k : { kParamSpeed, kParamAttack, kParamHold, kParamRelease })
        {
            // Each knob is normalised to 0..1 over its parameter's range before it is drawn.
            const float t = (fValues[k] - kParamMin[k]) / (kParamMax[k] - kParamMin[k]);
            drawKnob(*this, fKnobCentre[k].getX(), fKnobCentre[k].getY(), fKnobRadius, s, t);
        }
    }

private:
    // Sends the value to the host and stores it locally, so the repaint shows it at once.
    void sendValue(uint32_t index, float value)
    {
        setParameterValue(index, value);
        fValues[index] = value;
        repaint();
    }

    // Upper third of a digit column steps it up, lower third down, by the digit's weight.
    void stepReadout(uint32_t index, const Point<float>& p)
    {
        const Rectangle<float>& area = fHitArea[index];
        const uint32_t n = fDigitCount[index];
        const float nf = static_cast<float>(n);

        // Picks column c from 1 to n. For n = 3, a press at 10% of the width gives round(0.8) = 1,
        // at 50% gives 2, and at 90% gives round(3.2) = 3.
        float c = std::round(nf * ((p.getX() - area.getX()) / area.getWidth() + 1.0f / (2.0f * nf)));
        c = c < 1.0f ? 1.0f : std::min(c, nf);
        // Picks row r: a press at 10% of the height gives round(−0.2), which clamps to 0, at 50%
        // gives 1, and at 90% gives round(2.2) = 2.
        float r = std::round(((p.getY() - area.getY()) / area.getHeight() - 1.0f / 6.0f) * 3.0f);
        r = r < 0.0f ? 0.0f : std::min(r, 2.0f);
        // The middle third leaves the value unchanged.
        if (r == 1.0f)
            return;

        float step = r == 0.0f ? 1.0f : -1.0f;
        // The step's weight is 10^(n−c). For n = 3, column 1 steps by 100 and column 3 by 1.
        for (uint32_t i = static_cast<uint32_t>(c); i < n; ++i)
            step *= 10.0f;

        float v = fValues[index] + step;
        // The result is clamped to the parameter's range before it is sent.
        if (v < kParamMin[index])
            v = kParamMin[index];
        else if (v > kParamMax[index])
            v = kParamMax[index];
        sendValue(index, v);
    }

    float fValues[kParamCount];
    NanoImage fImgBackground;
    NanoImage fImgLamp;
    NanoImage fImgSwitchOff;
    NanoImage fImgSwitchOn;
    NanoImage fImgDigits[10];
    NanoVG::Paint fPaintBackground;
    Rectangle<float> fRectBackground;
    Rectangle<float> fRectLamp;
    Rectangle<float> fRectDigit;
    float fKnobRadius;
    Point<float> fDigitAnchor[kParamCount];
    uint8_t fDigitCount[kParamCount];
    Point<float> fKnobCentre[kParamCount];
    Rectangle<float> fRectSwitch[kParamCount];
    Point<float> fLampPos[kParamCount];
    double fScale;
    Rectangle<float> fHitArea[kParamCount];
    int32_t fDragIndex;
    Point<double> fDragStart;
    float fDragStartValue;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuolvaLumbrelUI)
};

UI* createUI()
{
    return new QuolvaLumbrelUI();
}

END_NAMESPACE_DISTRHO
