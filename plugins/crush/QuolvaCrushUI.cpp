// Zivaz editor: a row of sixteen Downsample buttons, a title that pixelates with
// the Downsample value, and five knobs over a painted panel.
#include "DistrhoUI.hpp"
#include "EditorCommon.hpp"
#include "crush-artwork.hpp"
#include "ZivazLayout.hpp"
#include "CrushParams.hpp"

#include <cmath>

START_NAMESPACE_DISTRHO

using DGL_NAMESPACE::quolva::clampTo;
using DGL_NAMESPACE::quolva::containsWithEdges;
using DGL_NAMESPACE::quolva::drawKnob;

namespace layout = ::quolva::layout::zivaz;

// Keeps its own copy of every parameter value in fValues, filled both by the host through
// parameterChanged and by the editor's own edits. It does all hit testing in design units and
// scales by fScale when drawing.
class QuolvaCrushUI : public UI
{
public:
    QuolvaCrushUI()
        : UI(0, 0, false),
          fValues {},
          fRectBackground(0, 0, layout::kSize[0], layout::kSize[1]),
          fRectLit(layout::kButtonRow[0], layout::kButtonRow[1], layout::kButtonRow[2], layout::kButtonRow[3]),
          fRectTitle(layout::kTitleRect[0], layout::kTitleRect[1], layout::kTitleRect[2], layout::kTitleRect[3]),
          fKnobRadius(layout::kKnobRadius),
          fScale(1.0),
          fDragIndex(-1),
          fDragStart(0, 0),
          fDragStartValue(0.0f)
    {
        // The editor is at least 800 by 600 and keeps that aspect ratio. Automatic scaling is off,
        // so each drawing call below multiplies design coordinates by fScale itself.
        setGeometryConstraints(800, 600, true, false, true);
        DGL_NAMESPACE::quolva::fitToWindow(*this);
        // Read only after fitToWindow has settled the window size. paintFor below bakes this value
        // into every paint, once, here.
        fScale = getScaleFactor();

        namespace art = QuolvaCrushArt;
        fImgBackground = createImageFromMemory(art::kBackgroundData, art::kBackgroundDataSize, 0);
        // paintFor reads fScale, so the paints must be built after it is set.
        fPaintBackground = paintFor(fImgBackground, fRectBackground);
        fImgLit = createImageFromMemory(art::kLitData, art::kLitDataSize, 0);
        fPaintLit = paintFor(fImgLit, fRectLit);
        const unsigned char* const titles[6] = { art::kTitle0Data, art::kTitle1Data, art::kTitle2Data,
                                                 art::kTitle3Data, art::kTitle4Data, art::kTitle5Data };
        const unsigned int titleSizes[6] = { art::kTitle0DataSize, art::kTitle1DataSize, art::kTitle2DataSize,
                                             art::kTitle3DataSize, art::kTitle4DataSize, art::kTitle5DataSize };
        // There are six title images, one for each pixelation step that titleIndex can return (0
        // to 5).
        for (int i = 0; i < 6; ++i)
        {
            fImgTitle[i] = createImageFromMemory(titles[i], titleSizes[i], 0);
            fPaintTitle[i] = paintFor(fImgTitle[i], fRectTitle);
        }

        // Knob centres from the editor's layout, by parameter symbol.
        for (const layout::Named& knob : layout::kKnobs)
            fKnobCentre[::quolva::indexOf(kParams, knob.name)] = Point<float>(knob.v[0], knob.v[1]);

        // Downsample's hit area is the whole button strip. Each of the other five parameters gets
        // the square that bounds its knob circle, in design units.
        fHitArea[kParamDownsample] = fRectLit;
        for (uint32_t i = kParamNoiseBias; i < kParamCount; ++i)
            fHitArea[i] = Rectangle<float>(fKnobCentre[i].getX() - fKnobRadius, fKnobCentre[i].getY() - fKnobRadius,
                                           2 * fKnobRadius, 2 * fKnobRadius);
    }

protected:
#if DISTRHO_PLUGIN_WANT_STATE
    // Required by the framework where state is enabled; the plug-in declares no
    // states of its own, so this is never called.
    void stateChanged(const char*, const char*) override {}
#endif

    // The host's value is stored unclamped. Indices past the table are ignored, so fValues is
    // never written out of bounds.
    void parameterChanged(uint32_t index, float value) override
    {
        if (index >= kParamCount)
            return;
        fValues[index] = value;
        repaint();
    }

    // Only button 1 is handled. A release of that button ends any knob drag and is consumed even
    // when no drag was running.
    bool onMouse(const MouseEvent& ev) override
    {
        if (ev.button != 1)
            return false;
        if (!ev.press)
        {
            fDragIndex = -1;
            return true;
        }

        // Hit areas are in design units, so the pointer is converted before testing. The drag
        // origin further down stays in window pixels.
        const Point<float> p = DGL_NAMESPACE::quolva::toDesign(ev.pos, fScale);
        if (containsWithEdges(fHitArea[kParamDownsample], p))
        {
            // Sixteen equal columns of 44.5 units; the right edge selects 16.
            const float u = (p.getX() - fRectLit.getX()) * 16.0f / fRectLit.getWidth();
            // u runs from 0 at the left edge to 16 at the right. For example, u = 0.3 gives
            // round(0.8) = 1 and u = 15.9 gives round(16.4) = 16. At u = 16, round(16.5) = 17,
            // which the clamp brings back to 16. An exact column boundary such as u = 1 gives
            // round(1.5) = 2, which is the next column.
            const float value = clampTo(std::round(u + 0.5f), 1.0f, 16.0f);
            // The value goes to the host, and fValues is set as well so the repaint shows it at
            // once.
            setParameterValue(kParamDownsample, value);
            fValues[kParamDownsample] = value;
            repaint();
            return true;
        }
        for (uint32_t i = kParamNoiseBias; i < kParamCount; ++i)
        {
            if (containsWithEdges(fHitArea[i], p))
            {
                // A drag records the press position in window pixels and the value at press time.
                // onMotion then works from these, not from the last motion event.
                fDragIndex = static_cast<int32_t>(i);
                fDragStart = ev.pos;
                fDragStartValue = fValues[i];
                return true;
            }
        }
        return false;
    }

    bool onMotion(const MotionEvent& ev) override
    {
        if (fDragIndex < 0)
            return false;

        const uint32_t k = static_cast<uint32_t>(fDragIndex);
        // The displacement is measured from the press point in window pixels. Dividing by fScale
        // turns it into design units.
        const float d = DGL_NAMESPACE::quolva::dragDisplacement(fDragStart, ev.pos);
        // 140 design units sweep the whole range, whatever the scale.
        const float units = static_cast<float>(d / fScale);
        // At scale 2, a drag of 280 pixels is 140 units, which changes the value by a full 1.0.
        // The clamp to 0..1 matches the range of all five knob parameters in kParams.
        const float value = clampTo(fDragStartValue + units * (1.0f / 140.0f), 0.0f, 1.0f);
        setParameterValue(k, value);
        fValues[k] = value;
        repaint();
        return true;
    }

    // Drawing order is background, title, lit strip, then knobs, and each layer paints over the
    // one before.
    void onNanoDisplay() override
    {
        const double s = fScale;
        const float downsample = fValues[kParamDownsample];

        beginPath();
        rect(0, 0, static_cast<float>(fRectBackground.getWidth() * s), static_cast<float>(fRectBackground.getHeight() * s));
        fillPaint(fPaintBackground);
        fill();

        beginPath();
        rect(static_cast<float>(fRectTitle.getX() * s), static_cast<float>(fRectTitle.getY() * s),
             static_cast<float>(fRectTitle.getWidth() * s), static_cast<float>(fRectTitle.getHeight() * s));
        fillPaint(fPaintTitle[titleIndex(downsample)]);
        fill();

        // The lit strip is cut to the buttons up to and including the selected one.
        const float litWidth = (fRectLit.getWidth() - 8.0f) * (downsample * 0.0625f) + 4.0f;
        // litWidth is in design units. With strip width W, Downsample 1 gives (W−8)/16+4 and
        // Downsample 16 gives W−4. The rectangle crops fPaintLit, which spans the whole strip.
        beginPath();
        rect(static_cast<float>(fRectLit.getX() * s), static_cast<float>(fRectLit.getY() * s),
             static_cast<float>(litWidth * s), static_cast<float>(fRectLit.getHeight() * s));
        fillPaint(fPaintLit);
        fill();

        // Knob values go in unnormalised because every one of these parameters runs from 0 to 1.
        for (uint32_t k : { kParamInputNoise, kParamOutputNoise, kParamNoiseBias, kParamPostClip, kParamDistort })
            drawKnob(*this, fKnobCentre[k].getX(), fKnobCentre[k].getY(), fKnobRadius, s, fValues[k]);
    }

private:
    // Title 0 up to Downsample 6, then one step coarser every two values, 5 at most.
    static int titleIndex(float downsample)
    {
        // Some worked values: Downsample 6 gives round(3) − 3 = 0, 7 gives round(3.5) − 3 = 1, 8
        // gives 1, 9 gives 2, and 16 gives 5. Downsample 1 gives −2 and NaN fails the test below,
        // so both return 0.
        const float r = std::round(downsample * 0.5f) - 3.0f;
        if (!(r >= 0.0f))
            return 0;
        return r > 5.0f ? 5 : static_cast<int>(r);
    }

    // Places the image at the rectangle's position and size scaled by the current fScale, with no
    // rotation and full opacity.
    NanoVG::Paint paintFor(const NanoImage& image, const Rectangle<float>& r)
    {
        return imagePattern(static_cast<float>(r.getX() * fScale), static_cast<float>(r.getY() * fScale),
                            static_cast<float>(r.getWidth() * fScale), static_cast<float>(r.getHeight() * fScale),
                            0.0f, image, 1.0f);
    }

    // These are the last values known to the editor, whether from the host or from its own edits.
    float fValues[kParamCount];
    NanoImage fImgBackground;
    NanoImage fImgLit;
    NanoImage fImgTitle[6];
    NanoVG::Paint fPaintBackground;
    NanoVG::Paint fPaintLit;
    NanoVG::Paint fPaintTitle[6];
    Rectangle<float> fRectBackground;
    Rectangle<float> fRectLit;
    Rectangle<float> fRectTitle;
    float fKnobRadius;
    Point<float> fKnobCentre[kParamCount];
    double fScale;
    Rectangle<float> fHitArea[kParamCount];
    // Holds the index of the knob being dragged, or −1 when there is no drag.
    int32_t fDragIndex;
    // Stored in window pixels, unlike the hit areas.
    Point<double> fDragStart;
    float fDragStartValue;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuolvaCrushUI)
};

UI* createUI()
{
    return new QuolvaCrushUI();
}

END_NAMESPACE_DISTRHO
