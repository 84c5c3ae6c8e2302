// Parameters: declared defaults, text conversions, events against flushes,
// events the plug-in must ignore (quietly and without allocating), queries
// for parameters that do not exist, and fuzzed values.
#include "AllocGuard.hpp"
#include "Conformance.hpp"

#include "clap/ext/params.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <limits>
#include <random>
#include <tuple>

using namespace quolva;
using namespace quolva::conformance;

namespace {

// Fixture for per-module parameter tests; its helpers read the module's `busy` setting, a list of
// parameter events from the test parameter.
class Params : public ModuleTest
{
protected:
    // A value for parameter `target` that differs from the busy setting's.
    double junkValue(host::Instance& p, clap_id target) const
    {
        // Example: for a range of 0 to 1 the midpoint is 0.5. If the busy setting sets the target
        // to 0.5, this falls back to 0, so the result always differs from the busy value. A
        // wrongly applied junk event therefore shows up in expectBusyValues.
        const host::ParamInfo* info = p.paramById(target);
        const double mid = info->min + 0.5 * (info->max - info->min);
        // When the target is absent from the busy setting, busyValue is NaN and never equal to
        // `mid`, so the midpoint is returned.
        return mid != busyValue(target) ? mid : info->min;
    }
    double busyValue(clap_id id) const
    {
        // Linear search that returns the first event for `id`. A later duplicate for the same id
        // is not seen here.
        for (const ParamEvent& e : GetParam().busy)
            if (e.id == id)
                return e.value;
        // NaN means "not in the busy setting"; it compares unequal to every value, which junkValue
        // relies on.
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Every busy value reads back as the float it was stored as.
    void expectBusyValues(host::Instance& p) const
    {
        for (const ParamEvent& e : GetParam().busy)
        {
            // Each busy parameter must still be readable after whatever the test sent.
            const auto v = p.getValue(e.id);
            ASSERT_TRUE(v.has_value());
            // The round trip through float is expected: 0.1 reads back as the float nearest 0.1,
            // not as the double 0.1. An ASSERT failure here returns only from this helper, not
            // from the calling test.
            EXPECT_EQ(*v, static_cast<double>(static_cast<float>(e.value))) << "parameter " << e.id;
        }
    }
};
QUOLVA_FOR_EACH_MODULE(Params);

// Events a host may send that must change nothing. Each adds its event to a
// list; `target` is a real parameter, `count` the number of parameters and
// `value` a value the target does not have.
struct Junk
{
    // Label shown in the failure trace.
    const char* what;
    // Appends exactly one event to the list. Arguments a given kind does not need are ignored by
    // its lambda.
    std::function<void(host::EventList&, clap_id target, uint32_t count, double value)> add;
};

const std::vector<Junk>& junkEvents()
{
    using L = host::EventList;
    // Built once on first use and shared by every test below.
    static const std::vector<Junk> list = {
        { "param-value in a foreign event space", [](L& l, clap_id t, uint32_t, double v) { events::paramValue(l, t, v, 0, 0x5151); } },
        { "param-value for the id after the last", [](L& l, clap_id, uint32_t n, double v) { events::paramValue(l, n, v); } },
        { "param-value for a far id", [](L& l, clap_id, uint32_t n, double v) { events::paramValue(l, n + 1000, v); } },
        { "param-value for CLAP_INVALID_ID", [](L& l, clap_id, uint32_t, double v) { events::paramValue(l, CLAP_INVALID_ID, v); } },
        { "param-value shorter than its struct", [](L& l, clap_id t, uint32_t, double v) {
              // Declares the event no larger than its header, well short of a full param-value
              // event.
              events::paramValueSized(l, t, v, sizeof(clap_event_header_t)); } },
        { "param-value longer than its struct", [](L& l, clap_id t, uint32_t, double v) {
              // Declares 16 bytes more than a param-value event holds.
              events::paramValueSized(l, t, v, sizeof(clap_event_param_value_t) + 16); } },
        { "param-value NaN", [](L& l, clap_id t, uint32_t, double) {
              events::paramValue(l, t, std::numeric_limits<double>::quiet_NaN()); } },
        { "param-value +infinity", [](L& l, clap_id t, uint32_t, double) {
              events::paramValue(l, t, std::numeric_limits<double>::infinity()); } },
        { "param-value -infinity", [](L& l, clap_id t, uint32_t, double) {
              events::paramValue(l, t, -std::numeric_limits<double>::infinity()); } },
        { "param-value beyond the float range", [](L& l, clap_id t, uint32_t, double) { events::paramValue(l, t, -1e300); } },
        { "param-mod", [](L& l, clap_id t, uint32_t, double) { events::paramMod(l, t, 0.3); } },
        { "param-gesture-begin", [](L& l, clap_id t, uint32_t, double) { events::gesture(l, t, true); } },
        { "param-gesture-end", [](L& l, clap_id t, uint32_t, double) { events::gesture(l, t, false); } },
        { "transport", [](L& l, clap_id, uint32_t, double) { events::transport(l); } },
        { "midi", [](L& l, clap_id, uint32_t, double) { events::midi(l); } },
        { "midi-sysex", [](L& l, clap_id, uint32_t, double) { events::midiSysex(l); } },
        { "midi2", [](L& l, clap_id, uint32_t, double) { events::midi2(l); } },
        { "note-on", [](L& l, clap_id, uint32_t, double) { events::note(l, CLAP_EVENT_NOTE_ON); } },
        { "note-off", [](L& l, clap_id, uint32_t, double) { events::note(l, CLAP_EVENT_NOTE_OFF); } },
        { "note-choke", [](L& l, clap_id, uint32_t, double) { events::note(l, CLAP_EVENT_NOTE_CHOKE); } },
        { "note-end", [](L& l, clap_id, uint32_t, double) { events::note(l, CLAP_EVENT_NOTE_END); } },
        { "note-expression", [](L& l, clap_id, uint32_t, double) { events::noteExpression(l); } },
        { "unknown core event type", [](L& l, clap_id, uint32_t, double) { events::unknownType(l); } },
    };
    // Both process and flush tests iterate this same list, so adding an entry tests it in both
    // places.
    return list;
}

// The busy setting, then the junk event aimed at its last parameter, then
// the busy setting's first value again (events after junk still count).
host::EventList busyWithJunk(const std::vector<ParamEvent>& busy, const Junk& junk, uint32_t count, double value)
{
    // Copies the busy events in their order, so the busy setting is in place before the junk
    // arrives. The busy list must not be empty, since front() and back() are used below.
    host::EventList list(busy);
    // Aimed at the last busy parameter, whose expected value is checked afterwards.
    junk.add(list, busy.back().id, count, value);
    // Re-sending the first value proves the plug-in keeps reading the list after the junk event.
    events::paramValue(list, busy.front().id, busy.front().value);
    return list;
}

// A value for fuzzing: within the range, at its ends, up to three range
// widths beyond it, tiny, or not finite at all.
double fuzzValue(const host::ParamInfo& info, std::mt19937& rng)
{
    // For a range of 0 to 10, case 2 yields a value in (-30, 0] and case 3 a value in [10, 40).
    const double range = info.max - info.min;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Picks one element uniformly by index from the given list.
    const auto pick = [&rng](std::initializer_list<double> values) {
        return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng));
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Draws one of seven buckets, each equally likely.
    switch (std::uniform_int_distribution<int>(0, 6)(rng))
    {
    // Cases 0 and 1 share the in-range branch, so in-range values come up about two times in
    // seven.
    case 0:
    case 1: return info.min + range * unit(rng);
    case 2: return info.min - 3.0 * range * unit(rng);
    case 3: return info.max + 3.0 * range * unit(rng);
    case 4: return pick({ info.min, info.max });
    // ±1e300 are finite doubles, but they overflow a float.
    case 5: return pick({ std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300 });
    // 1e-40 is a subnormal as a float; 1e-300 underflows to zero as a float. -0.0 tests the sign
    // of zero.
    default: return pick({ -0.0, 1e-40, -1e-40, 1e-300 });
    }
}

} // namespace

// A fresh plug-in holds the defaults it declares; ids are the indices.
TEST_P(Params, DefaultsAsDeclared)
{
    auto p = open();
    ASSERT_TRUE(p);
    const auto& params = p->params();
    ASSERT_FALSE(params.empty());
    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE(params[i].name);
        // Parameter ids must equal their index; later tests build ids from paramCount on that
        // basis.
        EXPECT_EQ(params[i].id, i);
        EXPECT_LE(params[i].min, params[i].def);
        EXPECT_LE(params[i].def, params[i].max);
        // Compares an optional with a double, so a missing value also fails.
        EXPECT_EQ(p->getValue(params[i].id), params[i].def);
    }
}

TEST_P(Params, TextToValueToTextIsStable)
{
    auto p = open();
    ASSERT_TRUE(p);
    // A fixed seed makes the sampled values identical on every run.
    std::mt19937 rng(3);
    for (const host::ParamInfo& info : p->params())
    {
        // The range ends and the default are always checked, plus eight uniform samples inside the
        // range.
        std::vector<double> values = { info.min, info.max, info.def };
        for (int i = 0; i < 8; ++i)
            values.push_back(std::uniform_real_distribution<double>(info.min, info.max)(rng));
        for (double v : values)
        {
            SCOPED_TRACE(testing::Message() << info.name << " = " << v);
            const auto first = p->valueToText(info.id, v);
            ASSERT_TRUE(first.has_value()) << p->lastError();
            EXPECT_FALSE(first->empty());
            const auto back = p->textToValue(info.id, *first);
            ASSERT_TRUE(back.has_value()) << p->lastError();
            const auto second = p->valueToText(info.id, *back);
            ASSERT_TRUE(second.has_value()) << p->lastError();
            // Only the text is compared, not the value: text may round, so value-to-text-to-value
            // need not return `v`, but a second pass must reproduce the same text.
            EXPECT_EQ(*second, *first);
        }
    }
}

TEST_P(Params, ValuesReadAsTextAPersonUnderstands)
{
    auto p = open();
    ASSERT_TRUE(p);
    for (const TextCase& c : GetParam().texts)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << c.id << " = " << c.value);
        // value_or makes a missing text fail as a readable mismatch instead of throwing.
        EXPECT_EQ(p->valueToText(c.id, c.value).value_or("(none)"), c.text);
        const auto back = p->textToValue(c.id, c.text);
        ASSERT_TRUE(back.has_value()) << p->lastError();
        // Exact equality: the module's expected texts must read back to exactly the listed value.
        EXPECT_EQ(*back, c.value);
    }
}

// What a person may type into a host's value field, by kind of parameter: the
// texts of the first parameter whose text at its maximum is "On", a whole
// number, or ends in the unit.
TEST_P(Params, TypedTextsReadAsTheirValues)
{
    auto p = open();
    ASSERT_TRUE(p);
    // Infinity is replaced by target->max in the comparison below, so "99999" must clamp to
    // whatever the maximum is.
    constexpr double kMax = std::numeric_limits<double>::infinity();  // stands for the parameter's maximum
    struct Typed { const char* kind; const char* typed; std::optional<double> value; };
    const Typed cases[] = {
        { "On", "on", 1 }, { "On", " OFF ", 0 }, { "On", "1", 1 }, { "On", "0.7", 0 }, { "On", "maybe", {} },
        { "", "12", 12 }, { "", " 12 ", 12 }, { "", "11.5", 12 }, { "", "+12", 12 }, { "", "99999", kMax },
        { "", "1,5", {} }, { "", "nan", {} }, { "", "inf", {} }, { "", "", {} }, { "", "12 apples", {} },
        { " ms", "25 ms", 0.25 }, { " ms", "25MS", 0.25 }, { " ms", "25", 0.25 }, { " ms", "250 ms", 1 },
        { " ms", "-3 ms", 0 }, { " ms", "25 %", {} },
        { " %", "50 %", 0.5 }, { " %", "50%", 0.5 }, { " %", "12.5", 0.125 }, { " %", "x", {} },
        { "x", "2x", 2 }, { "x", "2 X", 2 }, { "x", "0.1x", 0.25 }, { "x", "2 ms", {} },
    };
    const auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    const auto parameterOfKind = [&](const std::string& kind) -> const host::ParamInfo* {
        for (const host::ParamInfo& info : p->params())
        {
            const std::string text = p->valueToText(info.id, info.max).value_or("");
            // Digits only, so "12" counts as whole while "-3", "12.5" and "" do not.
            const bool whole = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            // "On" needs that exact text, an empty kind needs a whole number, and any other kind
            // is a suffix such as " ms".
            if (kind == "On" ? text == "On" : kind.empty() ? whole : endsWith(text, kind))
                return &info;
        }
        return nullptr;
    };
    // parameterOfKind is re-run for each case, so every case of one kind lands on the same first
    // matching parameter.
    for (const Typed& c : cases)
    {
        const host::ParamInfo* target = parameterOfKind(c.kind);
        // Cases for a kind the module lacks are skipped rather than failed.
        if (target == nullptr)
            continue;  // this module has no parameter of the kind
        SCOPED_TRACE(testing::Message() << target->name << " typed \"" << c.typed << "\"");
        const auto got = p->textToValue(target->id, c.typed);
        if (!c.value)
        {
            // value_or(0) only supplies something to print when the read unexpectedly succeeded.
            EXPECT_FALSE(got.has_value()) << "read as " << got.value_or(0);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << p->lastError();
        // EXPECT_DOUBLE_EQ allows a few ULPs, so parsed decimals such as 0.125 need not match bit
        // for bit.
        EXPECT_DOUBLE_EQ(*got, *c.value == kMax ? target->max : *c.value);
    }
}

TEST_P(Params, EventsWhileProcessingEqualFlushedValues)
{
    // `flushed` gets each round's values through params.flush between blocks,
    // `evented` as events (at random times) in the block itself.
    auto flushed = open();
    auto evented = open();
    // Two instances of the same module, compared block for block.
    ASSERT_TRUE(flushed && evented);
    // Only activated, not started: flush below must be called while processing is stopped.
    ASSERT_TRUE(flushed->activate(48000.0, 1, 1024));
    ASSERT_TRUE(startAudio(*evented, 48000.0, 1024));
    std::mt19937 rng(21);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        const std::vector<ParamEvent> values = randomInRange(*flushed, rng);
        // Processing is stopped around flush and restarted, so the values take effect between
        // blocks.
        flushed->stopProcessing();
        ASSERT_TRUE(flushed->flush(values)) << flushed->lastError();
        ASSERT_TRUE(flushed->startProcessing());

        const uint32_t frames = 700;
        std::vector<ParamEvent> timed = values;
        for (ParamEvent& e : timed)
            e.time = std::uniform_int_distribution<uint32_t>(0, frames - 1)(rng);
        // Events in a list must be in time order; stable_sort keeps the original order among
        // events at the same frame.
        std::stable_sort(timed.begin(), timed.end(), [](const ParamEvent& a, const ParamEvent& b) { return a.time < b.time; });

        for (int block = 0; block < 3; ++block)
        {
            GuardedStereo input(frames), a(frames), b(frames);
            // One input buffer feeds both instances, so any difference comes from how the values
            // arrived.
            input.fillNoise(static_cast<uint32_t>(round * 10 + block));
            flushed->process(input.in(), a.out(), frames);
            // The timed events go only into block 0; blocks 1 and 2 check that both instances stay
            // in step afterwards.
            evented->process(input.in(), b.out(), frames, block == 0 ? timed : std::vector<ParamEvent>(), nullptr);
            EXPECT_TRUE(a.sameBlock(b)) << "block " << block;
            EXPECT_EQ(a.defects(), "");
        }
        // After all three blocks the read-back values of both instances must match.
        EXPECT_EQ(parameterValues(*flushed), parameterValues(*evented));
    }
}

TEST_P(Params, JunkEventsInProcessAreIgnoredQuietly)
{
    const std::vector<ParamEvent>& busy = GetParam().busy;
    const uint32_t frames = 256;
    // `expected` holds the output of a plug-in given the busy events alone.
    GuardedStereo input(frames), expected(frames);
    input.fillNoise(9);
    {
        // Scoped so the reference instance is gone before the per-junk instances are opened.
        auto reference = open();
        ASSERT_TRUE(reference);
        ASSERT_TRUE(startAudio(*reference, 48000.0, frames));
        reference->process(input.in(), expected.out(), frames, busy, nullptr);
        ASSERT_EQ(expected.defects(), "");
    }
    for (const Junk& junk : junkEvents())
    {
        SCOPED_TRACE(junk.what);
        auto p = open();
        ASSERT_TRUE(p);
        ASSERT_TRUE(startAudio(*p, 48000.0, frames));
        // The value given to the junk event differs from the busy value, so if it were applied,
        // expectBusyValues would catch it.
        const host::EventList list = busyWithJunk(busy, junk, paramCount(*p), junkValue(*p, busy.back().id));
        GuardedStereo output(frames);
        // Captures stderr only for the process call; the text is read while the capture is still
        // alive.
        StderrCapture capture;
        const clap_process_status status = p->process(input.in(), output.out(), frames, list, nullptr);
        const std::string printed = capture.text();
        EXPECT_EQ(printed, "") << "the plug-in printed from the audio thread";
        EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
        expectBusyValues(*p);
        // Same input and busy setting as the reference, so any difference in output comes from the
        // junk event.
        EXPECT_TRUE(output.sameBlock(expected)) << "the output differs from the one without the junk event";
    }
}

TEST_P(Params, JunkEventsInFlushAreIgnoredQuietly)
{
    const std::vector<ParamEvent>& busy = GetParam().busy;
    // Flush is exercised both before activation and while active.
    for (bool active : { false, true })
    {
        for (const Junk& junk : junkEvents())
        {
            SCOPED_TRACE(testing::Message() << junk.what << (active ? ", active" : ", inactive"));
            auto p = open();
            ASSERT_TRUE(p);
            if (active)
            {
                ASSERT_TRUE(p->activate(48000.0, 1, 256));
            }
            // Same list as in the process test, so both paths see identical junk.
            const host::EventList list = busyWithJunk(busy, junk, paramCount(*p), junkValue(*p, busy.back().id));
            StderrCapture capture;
            const bool flushed = p->flush(list, nullptr);
            const std::string printed = capture.text();
            EXPECT_TRUE(flushed) << p->lastError();
            EXPECT_EQ(printed, "");
            // Flush must report success for the whole list yet keep the busy values.
            expectBusyValues(*p);
        }
    }
}

TEST_P(Params, AudioThreadCallsDoNotAllocate)
{
    auto p = open();
    ASSERT_TRUE(p);
    // The counter has to see the module's own allocations, or a count of zero
    // below would prove nothing: creating a plug-in through the factory
    // allocates inside the module and nowhere in the host.
    size_t seen = 0;
    {
        const clap_plugin_factory_t* factory = p.module().factory();
        test::AllocationScope scope;
        const clap_plugin_t* made = factory->create_plugin(factory, p->host(), GetParam().id);
        seen = scope.count();
        ASSERT_NE(made, nullptr);
        made->destroy(made);
    }
    // A skip rather than a pass, since zero allocations would otherwise be meaningless.
    if (seen == 0)
        GTEST_SKIP() << "the module's allocations are invisible to this executable (the module carries its own C++ runtime)";

    const std::vector<ParamEvent>& busy = GetParam().busy;
    // Unlike busyWithJunk, every junk kind is appended to one list after the busy events.
    host::EventList list(busy);
    for (const Junk& junk : junkEvents())
        junk.add(list, busy.back().id, paramCount(*p), junkValue(*p, busy.back().id));
    const uint32_t frames = 512;
    GuardedStereo input(frames), output(frames);
    input.fillNoise(4);
    // Started before the scope opens, so activation's allocations are not counted.
    ASSERT_TRUE(startAudio(*p, 48000.0, frames));
    {
        test::AllocationScope scope;
        p->process(input.in(), output.out(), frames, list, nullptr);
        // A second block with no events checks that the state left by the junk allocates nothing
        // later.
        p->process(input.in(), output.out(), frames);
        EXPECT_EQ(scope.count(), 0u) << "allocations during process";
    }
    // Stopped but still active, which is the case the flush below is meant to cover.
    p->stopProcessing();
    {
        // params.flush of an active plug-in runs on the audio thread.
        test::AllocationScope scope;
        EXPECT_TRUE(p->flush(list, nullptr));
        EXPECT_EQ(scope.count(), 0u) << "allocations during params.flush";
    }
    // The second process call overwrote `output`, so this checks that later block.
    EXPECT_EQ(output.defects(), "");
}

TEST_P(Params, QueriesForUnknownParametersFailQuietly)
{
    auto p = open();
    ASSERT_TRUE(p);
    const auto* params = p->pluginExtension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    const clap_plugin_t* plugin = p->plugin();
    // The first id past the last, one more, the largest positive 32-bit value, and
    // CLAP_INVALID_ID.
    for (clap_id id : { paramCount(*p), paramCount(*p) + 1, 0x7FFFFFFFu, CLAP_INVALID_ID })
    {
        SCOPED_TRACE(id);
        StderrCapture capture;
        // Zero-initialised, so a call that writes partially before failing still leaves defined
        // memory.
        clap_param_info_t info {};
        double value = 0.0;
        char text[64] = "";
        EXPECT_FALSE(params->get_info(plugin, id, &info));
        EXPECT_FALSE(params->get_value(plugin, id, &value));
        EXPECT_FALSE(params->value_to_text(plugin, id, 0.5, text, sizeof text));
        EXPECT_FALSE(params->text_to_value(plugin, id, "0.5", &value));
        // Each failure must be silent.
        EXPECT_EQ(capture.text(), "");
    }
    // Known parameters still answer, but have no text for a value that is
    // not a number.
    const clap_id last = paramCount(*p) - 1;
    clap_param_info_t info {};
    EXPECT_TRUE(params->get_info(plugin, last, &info));
    EXPECT_EQ(info.id, last);
    char text[64];
    for (clap_id id = 0; id <= last; ++id)
    {
        EXPECT_TRUE(params->value_to_text(plugin, id, info.min_value, text, sizeof text));
        for (double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity() })
            EXPECT_FALSE(params->value_to_text(plugin, id, v, text, sizeof text)) << "parameter " << id << ", " << v;
    }
}

TEST_P(Params, FuzzedValuesKeepTheOutputFinite)
{
    // A fresh instance for each seed, so one seed's state cannot carry into the next.
    for (uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE(seed);
        auto p = open();
        ASSERT_TRUE(p);
        const std::vector<host::ParamInfo> params = p->params();
        ASSERT_TRUE(startAudio(*p, 44100.0, 512));
        std::mt19937 rng(seed);
        for (int block = 0; block < 80; ++block)
        {
            // Zero-frame blocks are included on purpose.
            const uint32_t frames = std::uniform_int_distribution<uint32_t>(0, 512)(rng);
            std::vector<std::tuple<uint32_t, clap_id, double>> changes;
            for (int n = std::uniform_int_distribution<int>(0, 4)(rng); n > 0; --n)
            {
                const host::ParamInfo& info = params[std::uniform_int_distribution<size_t>(0, params.size() - 1)(rng)];
                // With zero frames there is no valid frame to draw, so such events go at time 0.
                const uint32_t time = frames > 0 ? std::uniform_int_distribution<uint32_t>(0, frames - 1)(rng) : 0;
                changes.emplace_back(time, info.id, fuzzValue(info, rng));
            }
            // Times are drawn unsorted; the list must be in time order, and the stable sort keeps
            // same-time changes in draw order.
            std::stable_sort(changes.begin(), changes.end(),
                             [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
            host::EventList list;
            for (const auto& [time, id, value] : changes)
                events::paramValue(list, id, value, time);
            GuardedStereo input(frames), output(frames);
            // Seeded from the same generator, so each seed replays identical audio.
            input.fillNoise(static_cast<uint32_t>(rng()));
            EXPECT_EQ(p->process(input.in(), output.out(), frames, list, nullptr), CLAP_PROCESS_CONTINUE);
            ASSERT_EQ(output.defects(false), "") << "block " << block;
        }
        for (const host::ParamInfo& info : params)
        {
            const auto v = p->getValue(info.id);
            ASSERT_TRUE(v.has_value());
            // Whatever was sent, each stored value must end up finite.
            EXPECT_TRUE(std::isfinite(*v)) << info.name << " reads " << *v;
        }
        for (const std::string& problem : p->problems())
            EXPECT_EQ(problem.find("non-finite"), std::string::npos) << problem;

        // Whatever the values became, the state still saves and restores.
        p->deactivate();
        std::vector<uint8_t> saved, again;
        ASSERT_TRUE(p->saveState(saved));
        auto q = open();
        ASSERT_TRUE(q);
        // A second instance must accept the state the fuzzed one produced.
        ASSERT_TRUE(q->loadState(saved)) << q->lastError();
        ASSERT_TRUE(q->saveState(again));
        // The restored instance must save byte-for-byte the same state.
        EXPECT_EQ(again, saved);
    }
}
