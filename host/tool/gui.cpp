// gui: the plug-in's editor in a window while audio runs, printing each
// parameter change the plug-in reports.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "quolva/audio_file.h"
#include "quolva/editor.h"

#include "cli.h"

namespace quolva::tool {

namespace {

// Set by the SIGINT and SIGTERM handlers; volatile sig_atomic_t is the type the standard lets a
// handler write.
volatile std::sig_atomic_t gStop = 0;

// The editor as it looks now, as a PNG file; fails when it drew nothing.
void saveScreenshot(Editor& editor, const std::string& path)
{
    const Image shot = editor.screenshot();
    if (shot.empty())
        throw Failure("could not read the editor's window back");
    bool black = true;
    // Steps four bytes per pixel and compares only the colour channels, stopping at the first
    // pixel that is not black.
    for (size_t i = 0; i < shot.rgba.size() && black; i += 4)
        black = shot.rgba[i] == 0 && shot.rgba[i + 1] == 0 && shot.rgba[i + 2] == 0;
    if (black)
        throw Failure("the editor's window reads back all black; nothing was drawn");
#ifdef QUOLVA_HOST_HAS_PNG
    std::string error;
    if (!writePng(path, shot, error))
        throw Failure(error);
#else
    // Reached only after both read-back checks, so they still run in this build.
    throw Failure("this build of quolva-host cannot write PNG files");
#endif
    std::printf("screenshot %s (%ux%u)\n", path.c_str(), shot.width, shot.height);
}

int run(int argc, char** argv)
{
    CommandLine cl("gui");
    PluginChoice choice;
    std::vector<Assignment> changes;
    double rate = 0.0;
    uint32_t block = 512;
    double scale = 1.0;
    // Negative means no time limit; --seconds accepts only 0 to 86400.
    double seconds = -1.0; // until the window is closed
    std::string screenshot;
    std::string inputPath;
    addPluginOptions(cl, choice);
    addSetOption(cl, changes);
    cl.value("--rate", [&](const std::string& v) { rate = parseRate(v); });
    cl.value("--block", [&](const std::string& v) { block = uint32_t(parseCount("--block", v, 1, 1u << 20)); });
    cl.value("--scale", [&](const std::string& v) {
        if (!parseDouble(v, scale) || !(scale >= 0.25 && scale <= 8.0))
            throw UsageError("--scale expects a factor from 0.25 to 8, got '" + v + "'");
    });
    cl.value("--seconds", [&](const std::string& v) {
        if (!parseDouble(v, seconds) || !(seconds >= 0.0 && seconds <= 86400.0))
            throw UsageError("--seconds expects a duration from 0 to 86400, got '" + v + "'");
    });
    cl.value("--screenshot", [&](const std::string& v) { screenshot = v; });
    cl.value("--input", [&](const std::string& v) { inputPath = v; });
    const std::vector<std::string> positional = cl.parse(argc, argv);
    if (positional.size() != 1)
        throw UsageError("gui takes one module path");

    AudioBuffer input;
    std::string error;
    if (!inputPath.empty() && (!readAudioFile(inputPath, input, error) || input.frames() == 0))
        throw Failure(error.empty() ? inputPath + " holds no audio" : error);
    // A rate of 0 means --rate was not given: the input file's rate is used, else 48000.
    if (!(rate > 0.0))
        rate = input.sampleRate > 0.0 ? input.sampleRate : 48000.0;

    LoadedPlugin p = openPlugin(positional[0], choice);
    Instance& inst = *p;
    // Built before any change is applied, but only opened after the session plays.
    Editor editor(inst);

    // The values to start from go in before the editor opens, so it shows them at once.
    applyChanges(inst, changes);
    SessionOptions sessionOptions;
    sessionOptions.sampleRate = rate;
    sessionOptions.blockFrames = block;
    Session session(inst, sessionOptions);
    size_t readPos = 0;
    if (input.frames() > 0)
        session.setAudioSource([&](float* left, float* right, uint32_t frames) {
            // readPos wraps around to loop the file: with 3 frames and a 4-frame block it reads 0,
            // 1, 2, 0. It is captured by reference, so the next block carries on where this one
            // stopped.
            for (uint32_t i = 0; i < frames; ++i, readPos = (readPos + 1) % input.frames()) {
                left[i] = input.left[readPos];
                right[i] = input.right[readPos];
            }
        });
    // Audio runs before the editor opens, so the editor starts against a processing plug-in.
    if (!session.play())
        throw Failure(session.lastError());

    if (!editor.open(scale))
        throw Failure(editor.lastError());
    std::printf("editor %ux%u at scale %s\n", editor.width(), editor.height(), numberText(scale).c_str());
    // Flushed so that a process reading stdout through a pipe sees the line at once.
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { gStop = 1; });
    std::signal(SIGTERM, [](int) { gStop = 1; });
    const auto report = [&](const std::vector<ParamEvent>& events) {
        for (const ParamEvent& ev : events) {
            const ParamInfo* info = inst.paramById(ev.id);
            std::printf("param %u %s = %s\n", unsigned(ev.id), info ? info->name.c_str() : "?",
                        numberText(ev.value).c_str());
        }
        if (!events.empty())
            std::fflush(stdout);
    };
    // The host's idle loop, about every 16 ms, until the time is up, a signal
    // comes or the window is closed.
    const auto period = std::chrono::milliseconds(16);
    // Clamped at 0 so that the "no limit" value -1 gives no negative duration; `end` is only used
    // when seconds >= 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(seconds, 0.0));
    for (auto next = std::chrono::steady_clock::now(); !gStop && !editor.closeRequested();) {
        editor.tick();
        session.idle();
        report(session.takeReported());
        // Advancing `next` by the period, not from the current time, keeps the ticks from
        // drifting. With --seconds 0 the body runs once and then stops.
        next += period;
        if (seconds >= 0.0 && next >= end)
            break;
        std::this_thread::sleep_until(next);
    }
    session.stop();
    // Changes reported while the session stopped are printed as well.
    report(session.takeReported());

    // The screenshot is taken before close(), while the window still shows the editor.
    if (!screenshot.empty())
        saveScreenshot(editor, screenshot);
    editor.close();
    return finish(inst, choice);
}

} // namespace

Command guiCommand()
{
    // The synopsis is spread over two lines, the second indented to sit under the first's options.
    return {"gui",
            "gui PLUGIN.clap [--id ID] [--scale S] [--set NAME=V]... [--seconds N]\n"
            "              [--screenshot FILE.png] [--input FILE] [--rate SR] [--block N] [--strict]\n",
            "gui opens the editor in a window and processes audio (silence, or FILE in a loop)\n"
            "until the window is closed or for N seconds, printing each parameter change the\n"
            "plug-in reports; --screenshot saves the editor as it looks at the end.\n",
            run};
}

} // namespace quolva::tool
