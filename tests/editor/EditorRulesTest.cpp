// The rules both editors follow for pointer input, and for drawing the values
// the host and the editor change, checked on each plug-in's own controls (its
// EditorRules) with real pointer events.
#include "EditorRules.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace quolva::test;

// ---- pointer input, one table of cases per rule

class EditorPointer : public OpenEditor
{
protected:
    void playAll(const std::vector<InputCase> EditorRules::*table)
    {
        const std::vector<InputCase>& cases = rules().*table;
        ASSERT_FALSE(cases.empty()) << rules().name << " describes no case for this rule";
        playCases(cases);
    }
};

TEST_P(EditorPointer, ControlsIncludeTheirEdges) { playAll(&EditorRules::edges); }
TEST_P(EditorPointer, KnobsFollowTheLargerDisplacementWithinTheirLimits) { playAll(&EditorRules::knobDrags); }
TEST_P(EditorPointer, ReleaseAnywhereEndsADrag) { playAll(&EditorRules::releases); }
TEST_P(EditorPointer, OtherButtonsDoNothing) { playAll(&EditorRules::otherButtons); }

INSTANTIATE_TEST_SUITE_P(Plugins, EditorPointer, ::testing::ValuesIn(everyPlugin({ 1.0, 2.0 })), rulesAtName);

// ---- window pixels and design units

class EditorScale : public OpenEditor {};

// The pointer is placed in window pixels worked out here, not by the scripts'
// conversion: at scale s a design point lies at s times its coordinates, and a
// knob needs s times the sweep for its whole range.
TEST_P(EditorScale, WindowPixelsAreDesignUnitsTimesTheScale)
{
    const EditorRules::Conversion& c = rules().conversion;
    session().setValues(rules().defaults);
    session().reported().clear();
    const unsigned long window = session().editor().editorWindow();
    const auto pixel = [&](double design) { return static_cast<int>(std::lround(design * scale())); };

    pointer().moveTo(window, pixel(c.clickX), pixel(c.clickY));
    pointer().press(1);
    pointer().release(1);
    const int knobX = pixel(c.knobX), knobY = pixel(c.knobY);
    pointer().moveTo(window, knobX, knobY);
    pointer().press(1);
    pointer().moveTo(window, knobX, knobY - pixel(kKnobSweep / 2));
    pointer().moveTo(window, knobX, knobY - pixel(kKnobSweep));
    pointer().release(1);
    std::vector<quolva::host::ParamEvent>& got = session().reported();
    ASSERT_TRUE(session().tickUntil([&] { return got.size() >= c.expected.size(); })) << describe(got);
    EXPECT_TRUE(sameEvents(c.expected, got));
}

INSTANTIATE_TEST_SUITE_P(Plugins, EditorScale, ::testing::ValuesIn(everyPlugin({ 1.0, 1.5, 2.0 })), rulesAtName);

// ---- feedback

class EditorFeedback : public OpenEditor {};

// Values the host changes while the editor is open are drawn without any other
// event; the editor's own changes are drawn at once as well.
TEST_P(EditorFeedback, HostAndEditorChangesAreDrawn)
{
    ASSERT_EQ(shows(rules().shown), "") << rules().shown.name;

    for (const EditorRules::HostStep& step : rules().hostSteps)
    {
        SCOPED_TRACE(step.view.name);
        for (const auto& [id, v] : step.changes)
            session().daw().setParam(id, v);
        EXPECT_EQ(shows(step.view), "");
    }

    perform(session(), pointer(), rules().editorChanges);
    EXPECT_EQ(shows(rules().afterEditorChanges), "") << rules().afterEditorChanges.name;
}

INSTANTIATE_TEST_SUITE_P(Plugins, EditorFeedback, ::testing::ValuesIn(everyPlugin({ 1.0 })), rulesAtName);

} // namespace
