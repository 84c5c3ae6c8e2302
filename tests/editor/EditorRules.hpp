// The input and feedback rules both editors follow, checked by one suite
// (EditorRulesTest.cpp) for each plug-in. Each plug-in's test file describes its
// own controls for it: an EditorRules with a table of cases per rule.
#pragma once

#include "EditorFixture.hpp"

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quolva::test {

// A drag of this many design units sweeps a knob's whole range, at any scale.
inline constexpr double kKnobSweep = 140.0;

// A pointer script played from the plug-in's defaults with `start` changed, and
// the events the host must receive for it, in order.
struct InputCase
{
    const char* name;
    Values start;
    Script script;
    std::vector<ExpectedEvent> expected;
};

// What the editor must show, checked on a screenshot taken at a scale: empty when
// it shows it, else everything that differs.
struct View
{
    std::string name;
    std::function<std::string(const host::Image& shot, double scale)> check;
};

struct EditorRules
{
    const char* name; // names the test instances
    const char* path; // the module
    Values defaults;  // every parameter at its default

    // A click that ends every pointer script: its one event, on `id`, is known
    // from that parameter's value before the click, so once it arrives everything
    // before it has.
    struct Sentinel
    {
        Script click;
        uint32_t id;
        std::function<double(double before)> after;
    } sentinel;

    // Window pixels are design units times the scale: from the defaults, a click
    // at a design point, then a knob pressed at its centre and dragged a half
    // and a whole sweep up, all given to the pointer in window pixels.
    struct Conversion
    {
        double clickX, clickY;
        double knobX, knobY;
        std::vector<ExpectedEvent> expected; // the click's, then the drag's two
    } conversion;

    // A control's edges belong to it; the pixel beside does not.
    std::vector<InputCase> edges;
    // A knob follows the larger displacement since the press (a tie goes to the
    // vertical, up and right raise it), a sweep covers its range, and it stays
    // within its limits.
    std::vector<InputCase> knobDrags;
    // The left button's release ends a drag wherever it happens.
    std::vector<InputCase> releases;
    // The right and middle buttons do nothing, nor does their release end a drag.
    std::vector<InputCase> otherButtons;

    // Host changes while the editor is open are drawn without any other event,
    // and so are the editor's own changes. `shown` is what the defaults look
    // like; each host step changes some values and must then look like its view.
    struct HostStep
    {
        Values changes;
        View view;
    };
    View shown;
    std::vector<HostStep> hostSteps;
    Script editorChanges;
    View afterEditorChanges;
};

// Described in RadedaEditorTest.cpp and ZivazEditorTest.cpp.
const EditorRules& radedaRules();
const EditorRules& zivazRules();

// The view a plug-in's draw case describes, checked by the plug-in's comparison.
template <class Case>
View viewOf(const Case& c, std::string (*compare)(const host::Image&, double, const Case&))
{
    return { c.name, [c, compare](const host::Image& shot, double s) { return compare(shot, s, c); } };
}

// ---- the test fixture

// A plug-in and the scale its editor opens at.
struct RulesAt
{
    const EditorRules* rules;
    double scale;
};
void PrintTo(const RulesAt& p, std::ostream* os);
// Names a test instance by plug-in and scale: Radeda_x15.
std::string rulesAtName(const ::testing::TestParamInfo<RulesAt>& info);
std::vector<RulesAt> atScales(const EditorRules& rules, std::initializer_list<double> scales);
std::vector<RulesAt> everyPlugin(std::initializer_list<double> scales);

// The plug-in's editor open at the parameter's scale, playing, with a pointer
// to drive it; at the end the plug-in must have reported no problem.
class OpenEditor : public ::testing::TestWithParam<RulesAt>
{
protected:
    void SetUp() override;
    void TearDown() override;

    const EditorRules& rules() const { return *GetParam().rules; }
    double scale() const { return GetParam().scale; }
    EditorSession& session() { return *fSession; }
    Pointer& pointer() { return fPointer; }

    // Waits until a screenshot shows `view`: empty then, else what differs.
    std::string shows(const View& view);
    // Sets `values` as the host and waits until the editor shows `view`.
    void expectDrawn(const Values& values, const View& view);
    // Plays each case, in order, and checks what reached the host.
    void playCases(const std::vector<InputCase>& cases);

private:
    Pointer fPointer;
    std::unique_ptr<EditorSession> fSession;
};

} // namespace quolva::test
