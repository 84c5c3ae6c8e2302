// render: a sound file through the plug-in, with parameter changes at times.

#include <cmath>

#include "quolva/audio_file.h"
#include "quolva/lv2.h"
#include "quolva/vst3.h"

#include "cli.h"

namespace quolva::tool {

namespace {

// The size check comes first so that s.size() - end.size() cannot wrap around. For example,
// "a.vst3" ends with ".vst3", and so does ".vst3" itself.
bool endsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// NAME=V split; V a number.
std::pair<std::string, double> nameAndNumber(const std::string& text)
{
    // The split is at the last '=', so "a=b=0.5" gives the name "a=b" and the value 0.5. eq == 0
    // rejects an empty name such as "=1".
    const size_t eq = text.rfind('=');
    double v = 0.0;
    if (eq == std::string::npos || eq == 0 || !parseDouble(text.substr(eq + 1), v))
        throw UsageError("expected NAME=NUMBER, got '" + text + "'");
    return {text.substr(0, eq), v};
}

// A VST3 bundle: parameters by title or id, plain values; the state as the
// component's bytes.
int renderVst3Bundle(const std::string& path, const AudioBuffer& input, double rate, uint32_t block,
                     const std::vector<Assignment>& changes, const StateFiles& files, const std::string& outPath,
                     SampleFormat format)
{
    std::string error;
    auto plugin = Vst3Plugin::load(path, error);
    if (!plugin)
        throw Failure(error);
    // The state is loaded before any parameter is looked up or audio is rendered. A nonzero result
    // from loadState counts as a refusal.
    if (!files.load.empty() && plugin->loadState(readBytes(files.load), int32_t(files.chunk)) != 0)
        throw Failure("the plug-in refused the state in " + files.load);
    std::vector<TimedParamChange> timed;
    for (const Assignment& a : changes) {
        const auto [name, value] = nameAndNumber(a.text);
        const auto info = plugin->findParam(name);
        if (!info)
            throw UsageError("no parameter '" + name + "'");
        // A frame of -1, which --at stores, means the change is timed in seconds. Any frame of 0
        // or more is used as given.
        timed.push_back(a.frame >= 0 ? TimedParamChange::atFrame(info->id, value, a.frame)
                                     : TimedParamChange::atSeconds(info->id, value, a.seconds));
    }
    AudioBuffer output;
    if (!renderVst3(*plugin, input, rate, block, timed, output, &error))
        throw Failure(error);
    if (!writeWavFile(outPath, output, format, error))
        throw Failure(error);
    // Saved only after rendering, so the saved bytes include the timed changes.
    if (!files.save.empty()) {
        std::vector<uint8_t> bytes;
        if (plugin->saveState(bytes, int32_t(files.chunk)) != 0)
            throw Failure("the plug-in did not save its state");
        writeBytes(files.save, bytes);
    }
    return 0;
}

// An LV2 bundle: controls by symbol or name, plain values, runs split at changes.
int renderLv2Bundle(const std::string& path, const AudioBuffer& input, double rate, uint32_t block,
                    const std::vector<Assignment>& changes, const std::string& outPath, SampleFormat format)
{
    std::string error;
    auto plugin = Lv2Plugin::load(path, rate, block, false, error);
    if (!plugin)
        throw Failure(error);
    std::vector<Lv2Plugin::Change> timed;
    for (const Assignment& a : changes) {
        const auto [name, value] = nameAndNumber(a.text);
        const Lv2Plugin::Control* c = plugin->control(name);
        if (c == nullptr)
            throw UsageError("no control '" + name + "'");
        // Times in seconds become frames by rounding: 0.5 s at 48000 Hz gives frame 24000, and
        // 0.00001 s at 44100 Hz (0.441) gives frame 0. The value is narrowed to float.
        timed.push_back({c->symbol, float(value), a.frame >= 0 ? a.frame : int64_t(std::llround(a.seconds * rate))});
    }
    AudioBuffer output;
    if (!plugin->render(input, block, timed, output, &error))
        throw Failure(error);
    if (!writeWavFile(outPath, output, format, error))
        throw Failure(error);
    return 0;
}

int run(int argc, char** argv)
{
    CommandLine cl("render");
    PluginChoice choice;
    StateFiles files;
    std::vector<Assignment> changes;
    // A rate of 0 means --rate was not given, and each path below then uses the input file's own
    // sample rate.
    double rate = 0.0;
    uint32_t block = 512;
    bool inPlace = false;
    SampleFormat format = SampleFormat::Float32;
    addPluginOptions(cl, choice);
    addSetOption(cl, changes);
    addStateOptions(cl, files, "--load-state", "--save-state");
    cl.value("--rate", [&](const std::string& v) { rate = parseRate(v); });
    // Block sizes range from 1 to 1u << 20, which is 1048576 frames. The default stays 512.
    cl.value("--block", [&](const std::string& v) { block = uint32_t(parseCount("--block", v, 1, 1u << 20)); });
    cl.flag("--in-place", inPlace);
    cl.value("--format", [&](const std::string& v) {
        if (!parseSampleFormat(v, format))
            throw UsageError("--format expects float32, pcm24 or pcm16, got '" + v + "'");
    });
    // --at takes a time and a change. A null change means the second argument was missing. The
    // test !(seconds >= 0.0) also rejects NaN.
    cl.pair("--at", [&](const std::string& t, const std::string* change) {
        double seconds = 0.0;
        if (!parseDouble(t, seconds) || !(seconds >= 0.0) || !std::isfinite(seconds))
            throw UsageError("--at expects a time in seconds (>= 0), got '" + t + "'");
        if (!change)
            throw UsageError("--at " + t + " needs a value");
        // Frame -1 marks this change as timed in seconds.
        changes.push_back({*change, seconds, -1});
    });
    cl.pair("--at-frame", [&](const std::string& f, const std::string* change) {
        // The upper bound of 2^62 keeps the parsed count within int64_t.
        const auto frame = int64_t(parseCount("--at-frame", f, 0, uint64_t(1) << 62));
        if (!change)
            throw UsageError("--at-frame " + f + " needs a value");
        // The seconds field is unused here, because a frame of 0 or more takes precedence.
        changes.push_back({*change, 0.0, frame});
    });
    const std::vector<std::string> positional = cl.parse(argc, argv);
    // The module, the input and the output are all required, while everything else is an option.
    if (positional.size() != 3)
        throw UsageError("render takes a module path, an input file and an output file");
    const std::string& inPath = positional[1];
    const std::string& outPath = positional[2];

    AudioBuffer input;
    std::string error;
    if (!readAudioFile(inPath, input, error))
        throw Failure(error);
    // VST3 and LV2 bundles: the same render through that format.
    const std::string module = positional[0].back() == '/' ? positional[0].substr(0, positional[0].size() - 1)
                                                            : positional[0];
    // module has one trailing '/' removed, so "X.vst3/" is still treated as a VST3 bundle. Any
    // other name falls through to the CLAP path below.
    if (endsWith(module, ".vst3"))
        return renderVst3Bundle(module, input, rate > 0.0 ? rate : input.sampleRate, block, changes, files,
                                outPath, format);
    // State options are rejected before the bundle is loaded, so no rendering starts.
    if (endsWith(module, ".lv2")) {
        if (!files.load.empty() || !files.save.empty())
            throw UsageError("LV2 plug-ins keep no state of their own: no --load-state or --save-state");
        return renderLv2Bundle(module, input, rate > 0.0 ? rate : input.sampleRate, block, changes, outPath,
                               format);
    }

    // The CLAP path opens positional[0] as given. choice and inPlace are used only on this path.
    LoadedPlugin p = openPlugin(positional[0], choice);
    Instance& inst = *p;
    // The state is loaded before the assignments are resolved and the audio is rendered.
    loadStateFile(inst, files);
    std::vector<TimedParamChange> timed;
    for (const Assignment& a : changes) {
        const ParamEvent ev = resolveAssignment(inst, a.text);
        timed.push_back(a.frame >= 0 ? TimedParamChange::atFrame(ev.id, ev.value, a.frame)
                                     : TimedParamChange::atSeconds(ev.id, ev.value, a.seconds));
    }

    AudioBuffer output;
    if (!render(inst, input, rate > 0.0 ? rate : input.sampleRate, block, timed, output, inPlace, &error))
        throw Failure(error);
    if (!writeWavFile(outPath, output, format, error))
        throw Failure(error);
    // Saved after rendering, so the file holds the values the timed changes left behind.
    saveStateFile(inst, files);
    return finish(inst, choice);
}

} // namespace

Command renderCommand()
{
    return {"render",
            "render PLUGIN.clap|PLUGIN.vst3|PLUGIN.lv2 IN OUT.wav [--id ID] [--rate SR] [--block N] [--in-place]\n"
            "              [--format float32|pcm24|pcm16] [--set NAME=V]... [--at SECONDS NAME=V]...\n"
            "              [--at-frame F NAME=V]... [--load-state FILE] [--save-state FILE] [--chunk N]\n"
            "              [--strict]\n",
            nullptr, run};
}

} // namespace quolva::tool
