// The rules both editors follow for pointer input, and for drawing the values
// the host and the editor change, checked on each plug-in's own controls (its
// EditorRules) with real pointer events.
#include "EditorRules.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quolva::test {

void playCases(EditorSession& session, Pointer& pointer, const EditorRules& rules,
               const std::vector<InputCase>& cases)
{
    for (const InputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Values start = withChanges(rules.defaults, c.start);
        session.setValues(start);
        session.reported().clear();

        // The sentinel acts on its parameter's value as the case leaves it.
        const EditorRules::Sentinel& s = rules.sentinel;
        double before = start.at(s.id).second;
        for (const ExpectedEvent& e : c.expected)
            if (e.id == s.id)
                before = e.value;
        const ExpectedEvent sentinel { s.id, s.after(before) };

        const auto got = play(session, pointer, c.script, s.click, sentinel, c.expected.size());
        EXPECT_TRUE(sameEvents(c.expected, got));
    }
}

namespace {

using host::Image;

struct RulesAt
{
    const EditorRules* rules;
    double scale;
};

void PrintTo(const RulesAt& p, std::ostream* os) { *os << p.rules->name << " at " << p.scale; }

std::vector<RulesAt> everyPlugin(std::initializer_list<double> scales)
{
    std::vector<RulesAt> out;
    for (const EditorRules* rules : { &radedaRules(), &zivazRules() })
        for (const double s : scales)
            out.push_back({ rules, s });
    return out;
}

std::string rulesAtName(const ::testing::TestParamInfo<RulesAt>& info)
{
    return std::string(info.param.rules->name) + "_x" + std::to_string(static_cast<int>(info.param.scale * 10));
}

// ---- pointer input, one table of cases per rule

class EditorPointer : public ::testing::TestWithParam<RulesAt>
{
protected:
    // Opens the editor at the instance's scale and plays the cases there.
    void playAll(const std::vector<InputCase> EditorRules::*table)
    {
        const RulesAt& p = GetParam();
        const std::vector<InputCase>& cases = p.rules->*table;
        ASSERT_FALSE(cases.empty()) << p.rules->name << " describes no case for this rule";
        Pointer pointer;
        ASSERT_TRUE(pointer.ok()) << "no X display with the XTest extension";
        EditorSession session(p.rules->path, p.scale);
        ASSERT_TRUE(session.isOpen());
        playCases(session, pointer, *p.rules, cases);
        EXPECT_TRUE(session.instance().problems().empty()) << session.instance().problems().front();
    }
};

TEST_P(EditorPointer, ControlsIncludeTheirEdges) { playAll(&EditorRules::edges); }
TEST_P(EditorPointer, KnobsFollowTheLargerDisplacementWithinTheirLimits) { playAll(&EditorRules::knobDrags); }
TEST_P(EditorPointer, ReleaseAnywhereEndsADrag) { playAll(&EditorRules::releases); }
TEST_P(EditorPointer, OtherButtonsDoNothing) { playAll(&EditorRules::otherButtons); }

INSTANTIATE_TEST_SUITE_P(Plugins, EditorPointer, ::testing::ValuesIn(everyPlugin({ 1.0, 2.0 })), rulesAtName);

// ---- window pixels and design units

class EditorScale : public ::testing::TestWithParam<RulesAt> {};

// The pointer is placed in window pixels worked out here, not by the scripts'
// conversion: at scale s a design point lies at s times its coordinates, and a
// knob needs s times the sweep for its whole range.
TEST_P(EditorScale, WindowPixelsAreDesignUnitsTimesTheScale)
{
    const EditorRules& rules = *GetParam().rules;
    const double s = GetParam().scale;
    const EditorRules::Conversion& c = rules.conversion;
    Pointer pointer;
    ASSERT_TRUE(pointer.ok()) << "no X display with the XTest extension";
    EditorSession session(rules.path, s);
    ASSERT_TRUE(session.isOpen());
    session.setValues(rules.defaults);
    session.reported().clear();
    const unsigned long window = session.editor().editorWindow();
    const auto pixel = [&](double design) { return static_cast<int>(std::lround(design * s)); };

    pointer.moveTo(window, pixel(c.clickX), pixel(c.clickY));
    pointer.press(1);
    pointer.release(1);
    const int knobX = pixel(c.knobX), knobY = pixel(c.knobY);
    pointer.moveTo(window, knobX, knobY);
    pointer.press(1);
    pointer.moveTo(window, knobX, knobY - pixel(kKnobSweep / 2));
    pointer.moveTo(window, knobX, knobY - pixel(kKnobSweep));
    pointer.release(1);
    ASSERT_TRUE(session.tickUntil([&] { return session.reported().size() >= c.expected.size(); }))
        << describe(session.reported());
    EXPECT_TRUE(sameEvents(c.expected, session.reported()));
    EXPECT_TRUE(session.instance().problems().empty()) << session.instance().problems().front();
}

INSTANTIATE_TEST_SUITE_P(Plugins, EditorScale, ::testing::ValuesIn(everyPlugin({ 1.0, 1.5, 2.0 })), rulesAtName);

// ---- feedback

class EditorFeedback : public ::testing::TestWithParam<RulesAt> {};

// Values the host changes while the editor is open are drawn without any other
// event; the editor's own changes are drawn at once as well.
TEST_P(EditorFeedback, HostAndEditorChangesAreDrawn)
{
    const EditorRules& rules = *GetParam().rules;
    const double s = GetParam().scale;
    Pointer pointer;
    ASSERT_TRUE(pointer.ok()) << "no X display with the XTest extension";
    EditorSession session(rules.path, s);
    ASSERT_TRUE(session.isOpen());
    const auto shows = [&](const View& view) {
        return session.waitForPicture([&](const Image& shot) { return view.check(shot, s); });
    };
    ASSERT_EQ(shows(rules.shown), "") << rules.shown.name;

    for (const EditorRules::HostStep& step : rules.hostSteps)
    {
        SCOPED_TRACE(step.view.name);
        for (const auto& [id, v] : step.changes)
            session.daw().setParam(id, v);
        EXPECT_EQ(shows(step.view), "");
    }

    perform(session, pointer, rules.editorChanges);
    EXPECT_EQ(shows(rules.afterEditorChanges), "") << rules.afterEditorChanges.name;
}

INSTANTIATE_TEST_SUITE_P(Plugins, EditorFeedback, ::testing::ValuesIn(everyPlugin({ 1.0 })), rulesAtName);

} // namespace
} // namespace quolva::test
