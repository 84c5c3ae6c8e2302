// Our two plug-ins beside Debian's LV2 plug-ins of the same kind, in one run
// and one loop: 48 kHz stereo noise (uniform in ±0.9, a second of it in
// memory) in blocks of 256 frames, output to memory, nanoseconds per stereo
// frame of
//   copy          a plain copy of the block (memcpy of both channels)
//   pass/<f>      a pass-through plug-in of ours (bench/passthrough/) through
//                 the bench's path for format <f>: clap, vst3 or lv2
//   radeda/...    Radeda and Zivaz in several settings, through each format:
//   zivaz/...     the CLAP module, the VST3 bundle and the LV2 bundle
//   peer/...      the peers, through the LV2 path (a mono peer as two
//                 instances, one per channel), those installed only
// Every format calls the plug-in directly on the benchmark's thread: the
// CLAP module through a small host in this file, the VST3 and LV2 bundles
// through our host library's players, which do the same. Each plug-in's
// figure in the table at the end is net of the pass-through of its own
// format: what the plug-in costs beyond a plug-in that copies its input
// through the same host path. Every figure is the CPU time of the
// benchmark's thread and the fastest of the repetitions (run with
// --benchmark_repetitions=N): noise only adds. Before timing, each run checks
// the output of its last settling block once (finite, and changed or copied
// as its settings say), so a setting that does not reach the plug-in stops
// the run instead of timing a copy.
#include "CrushParams.hpp"
#include "RepeatParams.hpp"

#include "quolva/lv2.h"
#include "quolva/vst3.h"

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "clap/process.h"

#include <benchmark/benchmark.h>

#include "BenchSource.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;
constexpr uint32_t kWarmBlocks = 48000 / kBlock;  // a second before timing

enum class Format { Clap, Vst3, Lv2 };
const Format kFormats[] = { Format::Clap, Format::Vst3, Format::Lv2 };
const char* formatName(Format f) { return f == Format::Clap ? "clap" : f == Format::Vst3 ? "vst3" : "lv2"; }

// A control by the name the plug-in gives it (our parameters' names in every
// format; a peer's port symbols), with a plain value.
struct Setting
{
    std::string name;
    float value = 0;
};
using Settings = std::vector<Setting>;

// One plug-in loaded in one format and made ready to run, as a DAW does:
// sets of changes resolved once, then one block after another, a set of
// changes delivered with the block (CLAP events, VST3 parameter changes at
// offset 0, LV2 control port values written before the run).
class Player
{
public:
    virtual ~Player() = default;
    // Resolves a set of changes; its number (0, 1, ...) goes to run().
    virtual bool prepare(const Settings& settings, std::string& error) = 0;
    virtual void run(const float* const in[2], float* const out[2], int changes) = 0;
    // What went wrong in the last run() that the outputs do not show.
    virtual std::string fault() const { return {}; }
};

// A CLAP module driven by a host of its own, everything on the calling
// thread as a DAW's audio thread would do it: the module loaded and its
// plug-in made ready here, then one process call per block with the
// caller's buffers and an event list of the block's changes. The host it
// shows offers no extension (our modules and the pass-through ask for none
// they cannot do without) and ignores the plug-in's requests; the events the
// plug-in reports are dropped.
class ClapPlayer : public Player
{
public:
    static std::unique_ptr<Player> open(const std::string& path, std::string& error)
    {
        auto p = std::make_unique<ClapPlayer>();
        if (!p->load(path, error))
        {
            error = path + ": " + error;
            return nullptr;
        }
        return p;
    }
    ClapPlayer()
    {
        fHost.clap_version = CLAP_VERSION;
        fHost.host_data = this;
        fHost.name = "peer-bench";
        fHost.vendor = "Quolva";
        fHost.url = "";
        fHost.version = "1";
        fHost.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        fHost.request_restart = [](const clap_host_t*) {};
        fHost.request_process = [](const clap_host_t*) {};
        fHost.request_callback = [](const clap_host_t*) {};

        fInEvents.ctx = &fNone;
        fInEvents.size = [](const clap_input_events_t* list) {
            return static_cast<uint32_t>(static_cast<const Events*>(list->ctx)->size());
        };
        fInEvents.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
            const Events& events = *static_cast<const Events*>(list->ctx);
            return index < events.size() ? &events[index].header : nullptr;
        };
        fOutEvents.ctx = nullptr;
        fOutEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };

        fInBuffer = { fInPtrs, nullptr, 2, 0, 0 };
        fOutBuffer = { fOutPtrs, nullptr, 2, 0, 0 };
        fProcess.steady_time = 0;
        fProcess.frames_count = kBlock;
        fProcess.transport = nullptr;
        fProcess.audio_inputs = &fInBuffer;
        fProcess.audio_outputs = &fOutBuffer;
        fProcess.audio_inputs_count = 1;
        fProcess.audio_outputs_count = 1;
        fProcess.in_events = &fInEvents;
        fProcess.out_events = &fOutEvents;
    }
    ClapPlayer(const ClapPlayer&) = delete;
    ClapPlayer& operator=(const ClapPlayer&) = delete;
    ~ClapPlayer() override
    {
        if (fPlugin != nullptr)
        {
            if (fProcessing)
                fPlugin->stop_processing(fPlugin);
            if (fActive)
                fPlugin->deactivate(fPlugin);
            fPlugin->destroy(fPlugin);
        }
        if (fEntryReady)
            fEntry->deinit();
        if (fLibrary != nullptr)
            dlclose(fLibrary);
    }

    bool prepare(const Settings& settings, std::string& error) override
    {
        Events events;
        for (const Setting& s : settings)
        {
            clap_param_info_t info {};
            bool found = false;
            const uint32_t count = fParams != nullptr ? fParams->count(fPlugin) : 0;
            for (uint32_t i = 0; i < count && !found; ++i)
                found = fParams->get_info(fPlugin, i, &info) && s.name == info.name;
            if (!found)
            {
                error = "no parameter " + s.name;
                return false;
            }
            clap_event_param_value_t ev {};
            ev.header.size = sizeof ev;
            ev.header.time = 0;
            ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            ev.header.type = CLAP_EVENT_PARAM_VALUE;
            ev.header.flags = 0;
            ev.param_id = info.id;  // our modules number them by index
            ev.cookie = info.cookie;
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = s.value;  // plain values, as in every format
            events.push_back(ev);
        }
        fSets.push_back(std::move(events));
        return true;
    }
    void run(const float* const in[2], float* const out[2], int changes) override
    {
        fInEvents.ctx = changes < 0 ? &fNone : &fSets[static_cast<size_t>(changes)];
        // The plug-in only reads its inputs; CLAP's buffers are not const.
        fInPtrs[0] = const_cast<float*>(in[0]);
        fInPtrs[1] = const_cast<float*>(in[1]);
        fOutPtrs[0] = out[0];
        fOutPtrs[1] = out[1];
        fStatus = fPlugin->process(fPlugin, &fProcess);
        fProcess.steady_time += kBlock;
    }
    std::string fault() const override
    {
        return fStatus == CLAP_PROCESS_ERROR ? "process returned CLAP_PROCESS_ERROR" : "";
    }

private:
    using Events = std::vector<clap_event_param_value_t>;

    bool load(const std::string& path, std::string& error)
    {
        fLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (fLibrary == nullptr)
        {
            const char* why = dlerror();
            error = why != nullptr ? why : "cannot load";
            return false;
        }
        fEntry = static_cast<const clap_plugin_entry_t*>(dlsym(fLibrary, "clap_entry"));
        if (fEntry == nullptr || !clap_version_is_compatible(fEntry->clap_version))
        {
            error = "no clap_entry of a version this host knows";
            return false;
        }
        if (!fEntry->init(path.c_str()))
        {
            error = "clap_entry.init failed";
            return false;
        }
        fEntryReady = true;
        const auto* factory = static_cast<const clap_plugin_factory_t*>(fEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin_descriptor_t* descriptor =
            factory != nullptr && factory->get_plugin_count(factory) > 0 ? factory->get_plugin_descriptor(factory, 0)
                                                                          : nullptr;
        if (descriptor == nullptr)
        {
            error = "no plug-in in the factory";
            return false;
        }
        fPlugin = factory->create_plugin(factory, &fHost, descriptor->id);
        if (fPlugin == nullptr)
        {
            error = std::string("cannot create ") + descriptor->id;
            return false;
        }
        if (!fPlugin->init(fPlugin))
        {
            error = "init failed";
            return false;
        }
        fParams = static_cast<const clap_plugin_params_t*>(fPlugin->get_extension(fPlugin, CLAP_EXT_PARAMS));
        // One stereo port each way, which is what run() hands over.
        const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(
            fPlugin->get_extension(fPlugin, CLAP_EXT_AUDIO_PORTS));
        for (bool input : { true, false })
        {
            clap_audio_port_info_t info {};
            if (ports == nullptr || ports->count(fPlugin, input) != 1 || !ports->get(fPlugin, 0, input, &info)
                || info.channel_count != 2)
            {
                error = std::string("no single stereo ") + (input ? "input" : "output") + " port";
                return false;
            }
        }
        if (!fPlugin->activate(fPlugin, kRate, 1, kBlock))
        {
            error = "activate failed";
            return false;
        }
        fActive = true;
        if (!fPlugin->start_processing(fPlugin))
        {
            error = "start_processing failed";
            return false;
        }
        fProcessing = true;
        return true;
    }

    void* fLibrary = nullptr;
    const clap_plugin_entry_t* fEntry = nullptr;
    bool fEntryReady = false;
    clap_host_t fHost {};
    const clap_plugin_t* fPlugin = nullptr;
    const clap_plugin_params_t* fParams = nullptr;
    bool fActive = false, fProcessing = false;

    std::vector<Events> fSets;
    Events fNone;
    clap_input_events_t fInEvents {};
    clap_output_events_t fOutEvents {};
    float* fInPtrs[2] {};
    float* fOutPtrs[2] {};
    clap_audio_buffer_t fInBuffer {}, fOutBuffer {};
    clap_process_t fProcess {};
    clap_process_status fStatus = CLAP_PROCESS_CONTINUE;
};

class Vst3Player : public Player
{
public:
    static std::unique_ptr<Player> open(const std::string& bundle, std::string& error)
    {
        auto p = std::make_unique<Vst3Player>();
        p->fPlugin = quolva::host::Vst3Plugin::load(bundle, error);
        if (!p->fPlugin || !p->fPlugin->setStereo() || !p->fPlugin->activate(kRate, kBlock))
        {
            error = bundle + ": " + (p->fPlugin ? p->fPlugin->lastError() : error);
            return nullptr;
        }
        return p;
    }
    bool prepare(const Settings& settings, std::string& error) override
    {
        std::vector<quolva::host::Vst3Plugin::Change> changes;
        for (const Setting& s : settings)
        {
            const auto info = fPlugin->findParam(s.name);
            if (!info)
            {
                error = "no parameter " + s.name;
                return false;
            }
            changes.push_back({ info->id, 0, fPlugin->toNormalised(info->id, s.value) });
        }
        fSets.push_back(std::move(changes));
        return true;
    }
    void run(const float* const in[2], float* const out[2], int changes) override
    {
        fPlugin->process(in, out, kBlock, changes < 0 ? fNone : fSets[static_cast<size_t>(changes)]);
    }

private:
    std::unique_ptr<quolva::host::Vst3Plugin> fPlugin;
    std::vector<std::vector<quolva::host::Vst3Plugin::Change>> fSets;
    const std::vector<quolva::host::Vst3Plugin::Change> fNone;
};

// A stereo LV2 plug-in, or a mono one as two instances (left, right).
class Lv2Player : public Player
{
public:
    static std::unique_ptr<Player> open(const std::string& bundle, const std::string& uri, std::string& error)
    {
        auto p = std::make_unique<Lv2Player>();
        auto first = quolva::host::Lv2Plugin::loadUri(bundle, uri, kRate, kBlock, false, error);
        if (!first)
            return nullptr;
        const bool mono = first->inputChannels() == 1;
        p->fInstances.push_back(std::move(first));
        if (mono)
        {
            auto second = quolva::host::Lv2Plugin::loadUri(bundle, uri, kRate, kBlock, false, error);
            if (!second)
                return nullptr;
            p->fInstances.push_back(std::move(second));
        }
        for (auto& instance : p->fInstances)
            instance->activate();
        return p;
    }
    bool prepare(const Settings& settings, std::string& error) override
    {
        std::vector<std::pair<size_t, float>> values;
        const auto& controls = fInstances.front()->controls();
        for (const Setting& s : settings)
        {
            const auto* c = fInstances.front()->control(s.name);
            if (c == nullptr)
            {
                error = "no control " + s.name;
                return false;
            }
            values.emplace_back(static_cast<size_t>(c - controls.data()), s.value);
        }
        fSets.push_back(std::move(values));
        return true;
    }
    void run(const float* const in[2], float* const out[2], int changes) override
    {
        if (changes >= 0)
            for (auto& instance : fInstances)
                for (const auto& [control, value] : fSets[static_cast<size_t>(changes)])
                    instance->setValue(control, value);
        if (fInstances.size() == 2)
        {
            fInstances[0]->run(&in[0], &out[0], kBlock);
            fInstances[1]->run(&in[1], &out[1], kBlock);
        }
        else
            fInstances[0]->run(in, out, kBlock);
    }

private:
    std::vector<std::unique_ptr<quolva::host::Lv2Plugin>> fInstances;
    std::vector<std::vector<std::pair<size_t, float>>> fSets;
};

enum class Subject { PassThrough, Radeda, Zivaz, Peer };

// What is measured: a plug-in, the settings it gets with the first block, a
// second of blocks to settle (Radeda's first pass, a peer's buffer filling),
// the settings it gets then, and two settings that alternate before every
// timed block when it ramps.
struct Work
{
    std::string id;     // the benchmark's name without the format
    std::string label;  // the table's row
    Subject subject;
    Settings first, settled, rampA, rampB;
    std::string uri;    // a peer's
    bool peerMissing = false;
};

std::unique_ptr<Player> openPlayer(const Work& w, Format f, std::string& error)
{
    switch (w.subject)
    {
    case Subject::PassThrough:
        return f == Format::Clap   ? ClapPlayer::open(QUOLVA_BENCH_PASS_CLAP, error)
               : f == Format::Vst3 ? Vst3Player::open(QUOLVA_BENCH_PASS_VST3, error)
                                   : Lv2Player::open(QUOLVA_BENCH_PASS_LV2, "urn:quolva:bench:passthrough", error);
    case Subject::Radeda:
        return f == Format::Clap   ? ClapPlayer::open(QUOLVA_BENCH_RADEDA_CLAP, error)
               : f == Format::Vst3 ? Vst3Player::open(QUOLVA_BENCH_RADEDA_VST3, error)
                                   : Lv2Player::open(QUOLVA_BENCH_RADEDA_LV2, "urn:quolvan:repeat", error);
    case Subject::Zivaz:
        return f == Format::Clap   ? ClapPlayer::open(QUOLVA_BENCH_ZIVAZ_CLAP, error)
               : f == Format::Vst3 ? Vst3Player::open(QUOLVA_BENCH_ZIVAZ_VST3, error)
                                   : Lv2Player::open(QUOLVA_BENCH_ZIVAZ_LV2, "urn:quolvan:crush", error);
    case Subject::Peer:
        return Lv2Player::open("", w.uri, error);
    }
    return nullptr;
}

// A block of input and output buffers.
struct Block : quolva::bench::StereoBlock
{
    Block() : StereoBlock(kBlock) {}
};

void perFrame(benchmark::State& state) { quolva::bench::countPerFrame(state, kBlock); }

// What a work's output is once settled: a copy of its input (the
// pass-throughs, Zivaz at its defaults, Radeda bypassed) or something else
// (every other setting: a setting that did not reach the plug-in would leave
// a copy).
bool copiesInput(const Work& w)
{
    return w.subject == Subject::PassThrough || w.id == "zivaz/defaults" || w.id == "radeda/bypass";
}

// Checks a block's output against its input (once, before timing); empty
// when it is what the work should give.
std::string checkOutput(const Work& w, const float* const in[2], const float* const out[2])
{
    bool same = true;
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kBlock; ++i)
        {
            if (!std::isfinite(out[c][i]))
                return "non-finite output";
            same = same && out[c][i] == in[c][i];
        }
    if (copiesInput(w) && !same)
        return "output differs from the input, which it should copy";
    if (!copiesInput(w) && same)
        return "output equals the input: the settings did not take";
    return {};
}

void measure(benchmark::State& state, const Work& w, Format f)
{
    std::string error;
    auto p = openPlayer(w, f, error);
    const bool ramps = !w.rampA.empty();
    if (!p || !p->prepare(w.first, error) || !p->prepare(w.settled, error)
        || (ramps && (!p->prepare(w.rampA, error) || !p->prepare(w.rampB, error))))
    {
        state.SkipWithError(("cannot run " + w.id + "/" + formatName(f) + ": " + error).c_str());
        return;
    }
    Block b;
    p->run(b.next(), b.out, 0);
    for (uint32_t i = 1; i < kWarmBlocks; ++i)
        p->run(b.next(), b.out, -1);
    p->run(b.next(), b.out, 1);
    std::string wrong = p->fault();
    if (wrong.empty())
        wrong = checkOutput(w, b.in, b.out);
    if (!wrong.empty())
    {
        state.SkipWithError((w.id + "/" + formatName(f) + ": " + wrong).c_str());
        return;
    }
    int flip = 0;
    for (auto _ : state)
    {
        p->run(b.next(), b.out, ramps ? 2 + flip : -1);
        flip ^= 1;
        benchmark::ClobberMemory();
    }
    perFrame(state);
}

void copy(benchmark::State& state)
{
    Block b;
    for (auto _ : state)
    {
        const float* const* in = b.next();
        std::memcpy(b.out[0], in[0], kBlock * sizeof(float));
        std::memcpy(b.out[1], in[1], kBlock * sizeof(float));
        benchmark::ClobberMemory();
    }
    perFrame(state);
}

// ---- what is measured ----------------------------------------------------

std::string zivaz(quolva::crush::CrushParam p) { return quolva::crush::kParams[p].name; }
std::string radeda(quolva::repeat::RepeatParam p) { return quolva::repeat::kParams[p].name; }

Settings zivazAllStages(float downsample, float amount)
{
    using namespace quolva::crush;
    return { { zivaz(kParamDownsample), downsample }, { zivaz(kParamNoiseBias), 0.5f },
             { zivaz(kParamInputNoise), amount },     { zivaz(kParamOutputNoise), amount },
             { zivaz(kParamDistort), amount },        { zivaz(kParamPostClip), amount } };
}

Settings zivazRamped(float value)
{
    using namespace quolva::crush;
    return { { zivaz(kParamNoiseBias), value }, { zivaz(kParamInputNoise), value }, { zivaz(kParamOutputNoise), value },
             { zivaz(kParamDistort), value },   { zivaz(kParamPostClip), value } };
}

Settings radedaRepeat(bool varispeed)
{
    using namespace quolva::repeat;
    Settings s { { radeda(kParamActive), 1 }, { radeda(kParamBpm), 173 }, { radeda(kParamDivision), 16 } };
    if (varispeed)
    {
        s.push_back({ radeda(kParamVarispeed), 1 });
        s.push_back({ radeda(kParamSpeed), 2 });
    }
    return s;
}

std::vector<Work> works()
{
    std::vector<Work> w;
    w.push_back({ "pass", "pass-through (raw, not net)", Subject::PassThrough, {}, {}, {}, {}, "" });

    w.push_back({ "zivaz/defaults", "Zivaz defaults (out = in)", Subject::Zivaz, {}, {}, {}, {}, "" });
    for (float amount : { 1.0f, 0.5f })
        for (int ds : { 1, 2, 8, 16 })
        {
            const std::string a = amount == 1.0f ? "1" : "0.5";
            w.push_back({ "zivaz/all" + a + "/ds" + std::to_string(ds),
                          "Zivaz all stages " + a + ", Downsample " + std::to_string(ds), Subject::Zivaz,
                          zivazAllStages(float(ds), amount), {}, {}, {}, "" });
        }
    {
        using namespace quolva::crush;
        w.push_back({ "zivaz/ramp/ds8", "Zivaz 5 ramped 0.3/0.6, Downsample 8", Subject::Zivaz,
                      { { zivaz(kParamDownsample), 8 } }, {}, zivazRamped(0.3f), zivazRamped(0.6f), "" });
    }

    w.push_back({ "radeda/bypass", "Radeda bypass (Active 0)", Subject::Radeda,
                  { { radeda(quolva::repeat::kParamActive), 0 } }, {}, {}, {}, "" });
    w.push_back({ "radeda/repeat", "Radeda repeat, 173 BPM, 1/16", Subject::Radeda, radedaRepeat(false), {}, {}, {},
                  "" });
    w.push_back({ "radeda/speed2", "Radeda Varispeed, Speed 2", Subject::Radeda, radedaRepeat(true), {}, {}, {}, "" });

    // The peers, in settings like ours. Where a control's effect is not
    // written on it, the value was found by running the plug-in on a test
    // signal and looking at what came out.
    //
    // Degrade: Rate 0.38 holds every 8th sample (the lower half of its range
    // lowers the rate; 0.37 holds 10, 0.39 holds 7); its quantiser, non-linear
    // stage, post filter and headroom clip stay at their defaults, all on.
    w.push_back({ "peer/degrade", "Degrade (mda), rate / 8", Subject::Peer, { { "rate", 0.38f } }, {}, {}, {},
                  "http://drobilla.net/plugins/mda/Degrade" });
    // Decimator (mono, two instances): 6000 Hz (48000 / 8, a port in Hz) and
    // 8 bits; it has no other stage.
    w.push_back({ "peer/decimator", "Decimator (swh) x2, rate / 8, 8 bits", Subject::Peer,
                  { { "fs", 6000 }, { "bits", 8 } }, {}, {}, {}, "http://plugin.org.uk/swh-plugins/decimator" });
    // Crusher: Sample Reduction 8, Bit Reduction 8, Morph 1 (all of the
    // reduced signal: at lower Morph the reduction is mixed away), its
    // anti-aliasing at its default 0.5, DC 1, the LFO off (it would move the
    // rate away from 8).
    w.push_back({ "peer/crusher", "Crusher (calf), rate / 8, 8 bits", Subject::Peer,
                  { { "samples", 8 }, { "bits", 8 }, { "morph", 1 } }, {}, {}, {},
                  "http://calf.sourceforge.net/plugins/Crusher" });
    // ZamGrains (mono, two instances): a second of input recorded unfrozen,
    // then Freeze on, replaying one grain over an 87 ms loop (a 16th at
    // 173 BPM, Radeda's slice) at Grain Speed 2 (an octave up, as Radeda's
    // Speed 2), Play Speed 1.
    w.push_back({ "peer/zamgrains", "ZamGrains (zam) x2, frozen, grain speed 2", Subject::Peer,
                  { { "grains", 1 }, { "gs", 2 }, { "ps", 1 }, { "time", 87 } }, { { "freeze", 1 } }, {}, {},
                  "urn:zamaudio:ZamGrains" });
    // RePsycho: Tune 0.5, an octave down (440 Hz in, 220 Hz out: it only
    // lowers the pitch), High quality; the other controls at their defaults
    // (full mix, slices triggered by the input's level).
    w.push_back({ "peer/repsycho", "RePsycho (mda), an octave down", Subject::Peer,
                  { { "tune", 0.5f }, { "quality", 1 } }, {}, {}, {}, "http://drobilla.net/plugins/mda/RePsycho" });
    return w;
}

// ---- the table ------------------------------------------------------------

// The goal of a work: a limit on its net figure, and how it reads (none:
// NAN).
std::pair<double, std::string> goalOf(const std::string& id)
{
    if (id == "zivaz/defaults")
        return { 0.5, "within 0.5 of a copy" };
    if (id.rfind("zivaz/all", 0) == 0)
        return { 2.5, "<= 2.5 ns" };
    if (id == "zivaz/ramp/ds8")
        return { 4.0, "<= 4 ns" };
    if (id == "radeda/speed2")
        return { 12.0, "<= 12 ns" };
    return { NAN, "" };
}

class Table : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The fastest repetition of each: the machine's noise only ever adds.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.counters.count("per_frame"))
            {
                const double ns = run.counters.at("per_frame").value * 1e9;
                const std::string& name = run.run_name.function_name;
                auto it = fNs.find(name);
                if (it == fNs.end() || ns < it->second)
                    fNs[name] = ns;
                fSlowest[name] = std::max(fSlowest[name], ns);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    bool has(const std::string& name) const { return fNs.count(name) != 0; }
    double ns(const std::string& name) const { return fNs.at(name); }

    // Net of the pass-through of the same format; NAN when either is missing.
    double net(const std::string& id, Format f) const
    {
        const std::string name = id + "/" + formatName(f), pass = std::string("pass/") + formatName(f);
        return has(name) && has(pass) ? ns(name) - ns(pass) : NAN;
    }

    void print(const std::vector<Work>& works) const
    {
        const double copy = has("copy") ? ns("copy") : NAN;
        auto peer = [&](const char* id) { return net(std::string("peer/") + id, Format::Lv2); };
        const double degrade = peer("degrade"), decimator = peer("decimator"), crusher = peer("crusher"),
                     grains = peer("zamgrains"), repsycho = peer("repsycho");

        std::printf("\nns per stereo frame (CPU time of the benchmark thread), blocks of %u frames at\n"
                    "48 kHz, fastest of the repetitions.\n",
                    kBlock);
        std::printf("clap, vst3, lv2: net of a pass-through plug-in through the same host (its own format);\n"
                    "x copy and x <peer>: the lv2 figure (the peers' format) over the copy's or the peer's\n"
                    "(Degrade, Decimator x2 and Crusher for Zivaz; ZamGrains x2 and RePsycho for Radeda's\n"
                    "varispeed). Goals are judged on the net figure of every format (a copy's cost is in\n"
                    "the pass-through, so \"within 0.5 ns of a copy\" is a net figure of at most 0.5).\n\n");
        std::printf("%-42s %7s %7s %7s %6s %7s %8s %8s %8s %8s %8s  %-22s %s\n", "work", "clap", "vst3", "lv2", "copy",
                    "x copy", "xDegrade", "xDecim2", "xCrusher", "xGrains2", "xRePsych", "goal", "met");
        auto num = [](double v, const char* fmt) {
            char buf[32];
            if (std::isnan(v))
                std::snprintf(buf, sizeof buf, "-");
            else
                std::snprintf(buf, sizeof buf, fmt, v);
            return std::string(buf);
        };
        auto ratio = [&](double a, double b) { return num(std::isnan(a) || std::isnan(b) ? NAN : a / b, "%.2f"); };
        std::printf("%-42s %7s %7s %7s %6s\n", "copy (memcpy, both channels)", "", "", "", num(copy, "%.2f").c_str());

        for (const Work& w : works)
        {
            if (w.peerMissing)
            {
                std::printf("%-42s %s\n", w.label.c_str(), "not installed");
                continue;
            }
            double v[3];
            for (Format f : kFormats)
            {
                const size_t i = static_cast<size_t>(f);
                const std::string name = w.id + "/" + formatName(f);
                v[i] = w.subject == Subject::PassThrough ? (has(name) ? ns(name) : NAN)
                       : w.subject == Subject::Peer      ? (f == Format::Lv2 ? net(w.id, f) : NAN)
                                                         : net(w.id, f);
            }
            const double lv2 = v[static_cast<size_t>(Format::Lv2)];
            std::string peers[5];
            if (w.subject == Subject::Zivaz)
            {
                peers[0] = ratio(lv2, degrade);
                peers[1] = ratio(lv2, decimator);
                peers[2] = ratio(lv2, crusher);
            }
            if (w.id == "radeda/speed2")
            {
                peers[3] = ratio(lv2, grains);
                peers[4] = ratio(lv2, repsycho);
            }
            // The goal: a limit on the net figure.
            const auto [limit, goal] = goalOf(w.id);
            std::string met;
            if (!std::isnan(limit))
            {
                std::string missed;
                bool all = true;
                for (Format f : kFormats)
                {
                    const double x = v[static_cast<size_t>(f)];
                    if (std::isnan(x))
                        all = false;
                    else if (x > limit)
                        missed += std::string(missed.empty() ? "" : ",") + formatName(f);
                }
                met = !missed.empty() ? "NO (" + missed + ")" : all ? "met" : "-";
            }
            std::printf("%-42s %7s %7s %7s %6s %7s %8s %8s %8s %8s %8s  %-22s %s\n", w.label.c_str(),
                        num(v[0], "%.2f").c_str(), num(v[1], "%.2f").c_str(), num(v[2], "%.2f").c_str(),
                        num(copy, "%.2f").c_str(),
                        w.subject == Subject::PassThrough ? "" : ratio(lv2, copy).c_str(), peers[0].c_str(),
                        peers[1].c_str(), peers[2].c_str(), peers[3].c_str(), peers[4].c_str(), goal.c_str(),
                        met.c_str());
        }
        // How far apart the repetitions of the pass-throughs were: a net
        // figure much smaller than its format's spread is noise.
        std::printf("\nspread of the pass-through's repetitions (slowest - fastest):");
        for (Format f : kFormats)
        {
            const std::string pass = std::string("pass/") + formatName(f);
            std::printf(" %s %s", formatName(f), has(pass) ? num(fSlowest.at(pass) - ns(pass), "%.2f").c_str() : "-");
        }
        std::printf("\n");
    }

private:
    std::map<std::string, double> fNs, fSlowest;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<Work> all = works();
    // A peer that is not installed is left out (and named in the table).
    for (Work& w : all)
        if (w.subject == Subject::Peer)
        {
            std::string error;
            w.peerMissing = !quolva::host::Lv2Plugin::loadUri("", w.uri, kRate, kBlock, false, error);
        }
    // The benchmark thread's CPU time (the library's default): every plug-in
    // runs on that thread and starts none of its own, so it holds all of the
    // work, and nothing of whatever else the process or the machine does.
    // Wall-clock time would add the time other programs take the core. The
    // thread is not kept to one CPU: that only served thread hand-overs,
    // which are gone, and on a busy machine it would keep the scheduler from
    // moving the benchmark to an idle core.
    benchmark::RegisterBenchmark("copy", copy);
    for (const Work& w : all)
    {
        if (w.peerMissing)
            continue;
        for (Format f : kFormats)
            if (w.subject != Subject::Peer || f == Format::Lv2)
                benchmark::RegisterBenchmark((w.id + "/" + formatName(f)).c_str(),
                                             [&w, f](benchmark::State& state) { measure(state, w, f); });
    }
    Table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.print(all);
    benchmark::Shutdown();
    return 0;
}
