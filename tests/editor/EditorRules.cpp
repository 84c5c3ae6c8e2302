/*
 * Builds the parameter lists that run each shared rule suite once per plug-in and scale, and the
 * OpenEditor fixture those suites share. SetUp opens an EditorSession at the parameter's scale,
 * but only once the pointer is shown to work. TearDown checks that the plug-in reported no
 * problem, then destroys the session. playCases resets the host values and the reported events
 * before each case. It then plays the case's script with a trailing sentinel click, so the events
 * are compared only once all of them have arrived.
 */
#include "EditorRules.hpp"

namespace quolva::test {

void PrintTo(const RulesAt& p, std::ostream* os) { *os << p.rules->name << " at " << p.scale; }

std::string rulesAtName(const ::testing::TestParamInfo<RulesAt>& info)
{
    // The scale times ten, truncated to an int, keeps the decimal point out of the name: Radeda at
    // 1.5 becomes Radeda_x15, at 2.0 Radeda_x20.
    return std::string(info.param.rules->name) + "_x" + std::to_string(static_cast<int>(info.param.scale * 10));
}

std::vector<RulesAt> atScales(const EditorRules& rules, std::initializer_list<double> scales)
{
    std::vector<RulesAt> out;
    for (const double s : scales)
        out.push_back({ &rules, s });
    return out;
}

std::vector<RulesAt> everyPlugin(std::initializer_list<double> scales)
{
    std::vector<RulesAt> out;
    // Radeda's instances come first, then Zivaz's, each at every scale in the order given.
    for (const EditorRules* rules : { &radedaRules(), &zivazRules() })
        for (const RulesAt& p : atScales(*rules, scales))
            out.push_back(p);
    return out;
}

void OpenEditor::SetUp()
{
    // Without a working pointer no case could send input, so the test stops before any editor is
    // opened.
    ASSERT_TRUE(fPointer.ok()) << "no X display with the XTest extension";
    fSession = std::make_unique<EditorSession>(rules().path, scale());
    ASSERT_TRUE(fSession->isOpen());
}

void OpenEditor::TearDown()
{
    if (fSession && fSession->isOpen())
    {
        // gtest evaluates the streamed message, and so front(), only when the check fails, that is
        // when the list is not empty.
        EXPECT_TRUE(fSession->instance().problems().empty()) << fSession->instance().problems().front();
    }
    fSession.reset();
}

std::string OpenEditor::shows(const View& view)
{
    // The view's check is bound to this instance's scale; waitForPicture's result is empty once a
    // screenshot passes it.
    return fSession->waitForPicture([&](const host::Image& shot) { return view.check(shot, scale()); });
}

void OpenEditor::expectDrawn(const Values& values, const View& view)
{
    SCOPED_TRACE(view.name);
    fSession->setValues(values);
    EXPECT_EQ(shows(view), "");
}

void OpenEditor::playCases(const std::vector<InputCase>& cases)
{
    for (const InputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults plus only its own changes, so no case depends on what
        // the one before left.
        const Values start = withChanges(rules().defaults, c.start);
        fSession->setValues(start);
        // Events caused by setting the start values are dropped, so only the script's events are
        // compared.
        fSession->reported().clear();

        // The sentinel acts on its parameter's value as the case leaves it.
        const EditorRules::Sentinel& s = rules().sentinel;
        // The sentinel's event follows from the last value the case expects on the sentinel's
        // parameter, or from its start value if the case expects none. With Radeda, a case ending
        // on Beats 4 makes the sentinel expect min(4 + 1, Beats' maximum).
        double before = start.at(s.id).second;
        for (const ExpectedEvent& e : c.expected)
            if (e.id == s.id)
                before = e.value;
        const ExpectedEvent sentinel { s.id, s.after(before) };

        // play gets the sentinel click, the event it must produce and how many events the case
        // itself expects.
        const auto got = play(*fSession, fPointer, c.script, s.click, sentinel, c.expected.size());
        EXPECT_TRUE(sameEvents(c.expected, got));
    }
}

} // namespace quolva::test
