// render: a sound file through the plug-in, with parameter changes at times.

#include <cmath>

#include "quolva/audio_file.h"

#include "cli.h"

namespace quolva::tool {

namespace {

int run(int argc, char** argv)
{
    CommandLine cl("render");
    PluginChoice choice;
    StateFiles files;
    std::vector<Assignment> changes;
    double rate = 0.0;
    uint32_t block = 512;
    bool inPlace = false;
    SampleFormat format = SampleFormat::Float32;
    addPluginOptions(cl, choice);
    addSetOption(cl, changes);
    addStateOptions(cl, files, "--load-state", "--save-state");
    cl.value("--rate", [&](const std::string& v) { rate = parseRate(v); });
    cl.value("--block", [&](const std::string& v) { block = uint32_t(parseCount("--block", v, 1, 1u << 20)); });
    cl.flag("--in-place", inPlace);
    cl.value("--format", [&](const std::string& v) {
        if (!parseSampleFormat(v, format))
            throw UsageError("--format expects float32, pcm24 or pcm16, got '" + v + "'");
    });
    cl.pair("--at", [&](const std::string& t, const std::string* change) {
        double seconds = 0.0;
        if (!parseDouble(t, seconds) || !(seconds >= 0.0) || !std::isfinite(seconds))
            throw UsageError("--at expects a time in seconds (>= 0), got '" + t + "'");
        if (!change)
            throw UsageError("--at " + t + " needs a value");
        changes.push_back({*change, seconds, -1});
    });
    cl.pair("--at-frame", [&](const std::string& f, const std::string* change) {
        const auto frame = int64_t(parseCount("--at-frame", f, 0, uint64_t(1) << 62));
        if (!change)
            throw UsageError("--at-frame " + f + " needs a value");
        changes.push_back({*change, 0.0, frame});
    });
    const std::vector<std::string> positional = cl.parse(argc, argv);
    if (positional.size() != 3)
        throw UsageError("render takes a module path, an input file and an output file");
    const std::string& inPath = positional[1];
    const std::string& outPath = positional[2];

    AudioBuffer input;
    std::string error;
    if (!readAudioFile(inPath, input, error))
        throw Failure(error);

    LoadedPlugin p = openPlugin(positional[0], choice);
    Instance& inst = *p;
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
    saveStateFile(inst, files);
    return finish(inst, choice);
}

} // namespace

Command renderCommand()
{
    return {"render",
            "render PLUGIN.clap IN OUT.wav [--id ID] [--rate SR] [--block N] [--in-place]\n"
            "              [--format float32|pcm24|pcm16] [--set NAME=V]... [--at SECONDS NAME=V]...\n"
            "              [--at-frame F NAME=V]... [--load-state FILE] [--save-state FILE] [--chunk N]\n"
            "              [--strict]\n",
            nullptr, run};
}

} // namespace quolva::tool
