// quolva-host: loads a CLAP module and inspects it, renders sound files through it,
// or saves and restores its state, the way a DAW would drive it.

#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quolva/audio_file.h"
#include "quolva/host.h"
#ifdef QUOLVA_HOST_HAS_EDITOR
#    include "quolva/editor.h"
#endif

using namespace quolva::host;

namespace {

// Printed to stdout for --help, to stderr when no command is given, and after every usage error;
// the gui lines are compiled in only when the editor is built, so the text lists only the commands
// this binary accepts.
const char kUsage[] =
    "usage:\n"
    "  quolva-host info PLUGIN.clap [--id ID] [--json] [--strict]\n"
    "  quolva-host render PLUGIN.clap IN OUT.wav [--id ID] [--rate SR] [--block N] [--in-place]\n"
    "              [--format float32|pcm24|pcm16] [--set NAME=V]... [--at SECONDS NAME=V]...\n"
    "              [--at-frame F NAME=V]... [--load-state FILE] [--save-state FILE] [--chunk N]\n"
    "              [--strict]\n"
    "  quolva-host state PLUGIN.clap [--id ID] [--load FILE] [--set NAME=V]... [--save FILE]\n"
    "              [--chunk N] [--json] [--strict]\n"
#ifdef QUOLVA_HOST_HAS_EDITOR
    "  quolva-host gui PLUGIN.clap [--id ID] [--scale S] [--set NAME=V]... [--seconds N]\n"
    "              [--screenshot FILE.png] [--input FILE] [--rate SR] [--block N] [--strict]\n"
#endif
    "\n"
    "Parameters are named by name or by id. Values are numbers, or text the plug-in\n"
    "understands (\"on\"). --strict turns any problem the host notices into exit status 3.\n"
#ifdef QUOLVA_HOST_HAS_EDITOR
    "gui opens the editor in a window and processes audio (silence, or FILE in a loop)\n"
    "until the window is closed or for N seconds, printing each parameter change the\n"
    "plug-in reports; --screenshot saves the editor as it looks at the end.\n"
#endif
    ;

// Exit statuses.
constexpr int kExitError = 1;
// Returned for a missing command and for every UsageError that main catches.
constexpr int kExitUsage = 2;
// Returned only by finish() when --strict is given and the instance recorded at least one problem.
constexpr int kExitProblems = 3;

// Thrown for bad command lines; main catches it before std::exception, prints the message followed
// by kUsage and exits with kExitUsage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when the plug-in, a file or a value fails; main catches it as std::exception, prints only
// the message and exits with kExitError.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- small parsing helpers (locale-independent)

bool parseDouble(const std::string& text, double& out)
{
    // An empty text is no number, which lets resolveAssignment fall back to the plug-in's text
    // conversion.
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars rejects a leading '+', so it is skipped by hand: "+2" parses as 2, while "+"
    // alone leaves nothing and fails.
    if (*first == '+')
        ++first;
    const auto res = std::from_chars(first, last, out);
    // The whole text must be consumed, so "1.5x" fails instead of giving 1.5; from_chars also
    // accepts "inf" and "nan", which is why callers check for finite values themselves.
    return res.ec == std::errc() && res.ptr == last;
}

// Reads an unsigned whole number in [min, max], bounds included; from_chars on an unsigned type
// takes no sign, so "-1" fails like any other junk. For example "--block 0" throws "--block
// expects a whole number from 1 to 1048576, got '0'".
uint64_t parseCount(const std::string& option, const std::string& text, uint64_t min, uint64_t max)
{
    uint64_t v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || v < min || v > max)
        throw UsageError(option + " expects a whole number from " + std::to_string(min) + " to "
                         + std::to_string(max) + ", got '" + text + "'");
    return v;
}

std::string formatValue(double v)
{
    // Text output spells numbers the same way as the JSON output does.
    return jsonNumber(v);
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    // Reads the whole file into memory; only bad() counts as a read error, because reaching the
    // end sets eof and fail as expected.
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw Failure("cannot open " + path);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad())
        throw Failure("error while reading " + path);
    return data;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& data)
{
    // An existing file is truncated, so a shorter state never leaves old bytes behind.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw Failure("cannot create " + path);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // Closing before the check catches errors that only show up when the buffered data is flushed.
    f.close();
    if (!f)
        throw Failure("error while writing " + path);
}

// ---- command line

class Args {
public:
    // main passes first = 2, so the program name and the command are skipped and only the
    // command's own arguments remain.
    Args(int argc, char** argv, int first)
    {
        for (int i = first; i < argc; ++i)
            items_.emplace_back(argv[i]);
    }
    bool done() const { return pos_ >= items_.size(); }
    // No bounds check: callers call done() first, or go through value().
    std::string next() { return items_[pos_++]; }
    // Takes the next argument whatever it looks like, so "--id --json" makes "--json" the id
    // instead of setting the flag.
    std::string value(const std::string& option)
    {
        if (done())
            throw UsageError(option + " needs a value");
        return next();
    }

private:
    std::vector<std::string> items_;
    size_t pos_ = 0;
};

// One parameter assignment from --set, --at or --at-frame; frame >= 0 selects a frame and
// otherwise seconds is used.
struct Assignment {
    std::string text; // NAME=V as given
    double seconds = 0.0;
    int64_t frame = -1;
};

// Defaults apply when an option is absent; a single-value option given twice keeps its last value,
// while assignments pile up in command-line order.
struct Options {
    std::vector<std::string> positional;
    std::string id;
    bool json = false;
    bool strict = false;
    // render
    double rate = 0.0;
    uint32_t block = 512;
    bool inPlace = false;
    SampleFormat format = SampleFormat::Float32;
    std::string loadState;
    std::string saveState;
    // state and render
    std::vector<Assignment> changes;
    // Passed unchanged to loadState and saveState of the instance.
    size_t chunk = 0;
    // gui
    double scale = 1.0;
    // Negative means no time limit; commandGui then runs until the window closes or a signal
    // arrives.
    double seconds = -1.0; // until the window is closed
    std::string screenshot;
    std::string input;
};

// Each option is accepted only by the commands that use it; anything else, including an option
// that another command knows, ends in "unknown option ... for 'COMMAND'".
Options parseOptions(Args& args, const std::string& command)
{
    Options o;
    const bool render = command == "render";
    const bool state = command == "state";
    const bool gui = command == "gui";
    while (!args.done()) {
        const std::string a = args.next();
        // Anything not starting with "--" is positional, including a lone "-" and negative
        // numbers.
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.positional.push_back(a);
        } else if (a == "--id") {
            o.id = args.value(a);
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--json" && !render && !gui) {
            o.json = true;
        } else if (a == "--set" && (render || state || gui)) {
            // --set is stored with frame 0 and not -1, so in render it becomes a change at frame 0
            // instead of a change at 0 seconds.
            o.changes.push_back({args.value(a), 0.0, 0});
        } else if (a == "--chunk" && (render || state)) {
            // The chunk is capped at 2^30.
            o.chunk = size_t(parseCount(a, args.value(a), 0, uint64_t(1) << 30));
        } else if (a == "--rate" && (render || gui)) {
            const std::string v = args.value(a);
            // The negated comparison also rejects NaN; the rate must be a whole number that fits a
            // 32-bit int, so "44100.5" and "0" both fail.
            if (!parseDouble(v, o.rate) || !(o.rate >= 1.0) || o.rate != std::round(o.rate)
                || o.rate > 2147483647.0)
                throw UsageError("--rate expects a whole number of hertz, got '" + v + "'");
        } else if (a == "--block" && (render || gui)) {
            // A block is 1 to 1048576 frames.
            o.block = uint32_t(parseCount(a, args.value(a), 1, 1u << 20));
        } else if (a == "--in-place" && render) {
            o.inPlace = true;
        } else if (a == "--format" && render) {
            const std::string v = args.value(a);
            if (!parseSampleFormat(v, o.format))
                throw UsageError("--format expects float32, pcm24 or pcm16, got '" + v + "'");
        } else if (a == "--at" && render) {
            const std::string t = args.value(a);
            double seconds = 0.0;
            // Negative, NaN and infinite times are refused here, before the plug-in is even
            // loaded.
            if (!parseDouble(t, seconds) || !(seconds >= 0.0) || !std::isfinite(seconds))
                throw UsageError("--at expects a time in seconds (>= 0), got '" + t + "'");
            // The NAME=V comes after the time; the label makes a missing one read "--at 1.5 needs
            // a value".
            o.changes.push_back({args.value("--at " + t), seconds, -1});
        } else if (a == "--at-frame" && render) {
            const std::string f = args.value(a);
            // The cap of 2^62 keeps the cast to int64_t positive.
            const auto frame = int64_t(parseCount(a, f, 0, uint64_t(1) << 62));
            o.changes.push_back({args.value("--at-frame " + f), 0.0, frame});
        } else if (a == "--load-state" && render) {
            o.loadState = args.value(a);
        } else if (a == "--save-state" && render) {
            o.saveState = args.value(a);
        } else if (a == "--scale" && gui) {
            const std::string v = args.value(a);
            // Written as a negated range test so that NaN fails as well.
            if (!parseDouble(v, o.scale) || !(o.scale >= 0.25 && o.scale <= 8.0))
                throw UsageError("--scale expects a factor from 0.25 to 8, got '" + v + "'");
        } else if (a == "--seconds" && gui) {
            const std::string v = args.value(a);
            if (!parseDouble(v, o.seconds) || !(o.seconds >= 0.0 && o.seconds <= 86400.0))
                throw UsageError("--seconds expects a duration from 0 to 86400, got '" + v + "'");
        } else if (a == "--screenshot" && gui) {
            o.screenshot = args.value(a);
        } else if (a == "--input" && gui) {
            o.input = args.value(a);
        } else if (a == "--load" && state) {
            o.loadState = args.value(a);
        } else if (a == "--save" && state) {
            o.saveState = args.value(a);
        } else {
            // Every argument is either positional or handled above, so a typo fails instead of
            // being ignored.
            throw UsageError("unknown option " + a + " for '" + command + "'");
        }
    }
    return o;
}

// ---- the plug-in

struct Loaded {
    // Declared in this order so the instance goes before its module.
    std::unique_ptr<Module> module;
    // Members are destroyed in reverse order of declaration, so the instance is released while its
    // module is still loaded.
    std::unique_ptr<Instance> instance;
};

// Loads the module, picks the plug-in, creates it and initialises it; any failure throws Failure,
// so callers receive only a ready instance.
Loaded openPlugin(const std::string& path, const std::string& requestedId)
{
    Loaded s;
    std::string error;
    s.module = Module::load(path, error);
    if (!s.module)
        throw Failure(error);
    std::string id = requestedId;
    // With no --id the module's first plug-in is used; the note goes to stderr so that JSON on
    // stdout stays parsable.
    if (id.empty()) {
        const std::vector<std::string> ids = s.module->pluginIds();
        if (ids.empty())
            throw Failure(path + " offers no plug-in");
        id = ids.front();
        if (ids.size() > 1)
            std::fprintf(stderr, "quolva-host: %s offers %zu plug-ins; using %s (choose with --id)\n",
                         path.c_str(), ids.size(), id.c_str());
    }
    s.instance = Instance::create(*s.module, id, error);
    if (!s.instance)
        throw Failure(error);
    // An init failure is reported with the instance's own last error, prefixed with the id.
    if (!s.instance->init())
        throw Failure(id + ": " + s.instance->lastError());
    return s;
}

// When the lookup by name or id fails, the message lists every parameter, for example "unknown
// parameter 'gain'; known: Volume (0), Pan (1)", or "none" when the plug-in has no parameters.
const ParamInfo& requireParam(Instance& inst, const std::string& nameOrId)
{
    if (const ParamInfo* p = inst.findParam(nameOrId))
        return *p;
    std::string known;
    for (const ParamInfo& p : inst.params())
        known += (known.empty() ? "" : ", ") + p.name + " (" + std::to_string(p.id) + ")";
    throw Failure("unknown parameter '" + nameOrId + "'; known: " + (known.empty() ? "none" : known));
}

// Turns NAME=VALUE into an event for the parameter, with its value checked against the parameter's
// declared range.
ParamEvent resolveAssignment(Instance& inst, const std::string& text)
{
    // Splits at the first '=', so a value text may itself contain '='; an empty name ("=3") is a
    // usage error.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError("expected NAME=VALUE, got '" + text + "'");
    const ParamInfo& p = requireParam(inst, text.substr(0, eq));
    const std::string valueText = text.substr(eq + 1);
    double v = 0.0;
    // A number is taken as a plain value; any other text, "on" for example, is handed to the
    // plug-in to convert.
    if (!parseDouble(valueText, v)) {
        const std::optional<double> fromText = inst.textToValue(p.id, valueText);
        if (!fromText)
            throw Failure("'" + valueText + "' is not a value of " + p.name);
        v = *fromText;
    }
    // Checked after the text conversion, so a converted value must lie in [min, max] too; bounds
    // are inclusive, and NaN and infinities are refused.
    if (!std::isfinite(v) || v < p.min || v > p.max)
        throw Failure("value " + valueText + " for " + p.name + " lies outside its range ["
                      + formatValue(p.min) + ", " + formatValue(p.max) + "]");
    return {p.id, v, 0};
}

// Prints the problem count; with --strict any problem is a failure.
int finish(Instance& inst, bool strict)
{
    // The count covers every problem the instance recorded since loading, not only those of the
    // last command.
    const size_t n = inst.problems().size();
    if (n == 0)
        return 0;
    std::fprintf(stderr, "quolva-host: %zu problem%s noticed\n", n, n == 1 ? "" : "s");
    if (strict) {
        std::fprintf(stderr, "quolva-host: failing because of --strict\n");
        return kExitProblems;
    }
    // Without --strict, problems are reported but the exit status stays 0.
    return 0;
}

// Separators go only between items: {"a","b"} with ", " gives "a, b", and an empty list gives "".
std::string joined(const std::vector<std::string>& items, const char* sep)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : sep) + s;
    return out;
}

// ---- info

const char* const kKnownExtensions[] = {
    "clap.params",        "clap.state",       "clap.audio-ports", "clap.audio-ports-config",
    "clap.gui",           "clap.latency",     "clap.note-ports",  "clap.note-name",
    "clap.timer-support", "clap.posix-fd-support", "clap.render", "clap.tail",
    "clap.thread-pool",   "clap.voice-info",
};

// value is empty when the plug-in gives no value; text is filled only when a value exists.
struct ParamReport {
    ParamInfo info;
    std::optional<double> value;
    std::optional<std::string> text;
};

// Reads every parameter's current value and its text at that moment, so state and info show values
// after any load and flush.
std::vector<ParamReport> readParams(Instance& inst)
{
    std::vector<ParamReport> out;
    for (const ParamInfo& p : inst.params()) {
        ParamReport r{p, inst.getValue(p.id), std::nullopt};
        if (r.value)
            r.text = inst.valueToText(p.id, *r.value);
        out.push_back(std::move(r));
    }
    return out;
}

// full adds module, range, default and flags; a missing value or text is written as null, so the
// keys are always present.
void writeParamsJson(JsonWriter& j, const std::vector<ParamReport>& params, bool full)
{
    j.key("params").beginArray();
    for (const ParamReport& r : params) {
        j.beginObject();
        j.key("id").value(r.info.id);
        j.key("name").value(r.info.name);
        if (full) {
            j.key("module").value(r.info.module);
            j.key("min").value(r.info.min);
            j.key("max").value(r.info.max);
            j.key("default").value(r.info.def);
            j.key("flags").stringArray(paramFlagNames(r.info.flags));
        }
        j.key("value");
        r.value ? j.value(*r.value) : j.null();
        j.key("text");
        r.text ? j.value(*r.text) : j.null();
        j.endObject();
    }
    j.endArray();
}

// A missing value prints as "?" and a missing text is left out, parentheses included.
void printParamsText(const std::vector<ParamReport>& params, bool full)
{
    for (const ParamReport& r : params) {
        const std::string value = r.value ? formatValue(*r.value) : "?";
        const std::string text = r.text ? " (" + *r.text + ")" : "";
        if (full) {
            // The id is padded to 4 and the name to 20 columns; longer names push the rest of the
            // line to the right.
            std::printf("  %4u  %-20s", unsigned(r.info.id), r.info.name.c_str());
            if (!r.info.module.empty())
                std::printf("  module %s", r.info.module.c_str());
            std::printf("  min %s  max %s  default %s  [%s]  = %s%s\n", formatValue(r.info.min).c_str(),
                        formatValue(r.info.max).c_str(), formatValue(r.info.def).c_str(),
                        joined(paramFlagNames(r.info.flags), ", ").c_str(), value.c_str(), text.c_str());
        } else {
            std::printf("  %4u  %-20s = %s%s\n", unsigned(r.info.id), r.info.name.c_str(), value.c_str(),
                        text.c_str());
        }
    }
}

// Loads the plug-in, collects descriptor, extensions, ports and parameters once, then prints them
// as JSON or as text.
int commandInfo(Args& args)
{
    const Options o = parseOptions(args, "info");
    if (o.positional.size() != 1)
        throw UsageError("info takes one module path");
    Loaded s = openPlugin(o.positional[0], o.id);
    Instance& inst = *s.instance;
    // Descriptor strings may be null; the text branch prints those as "(null)".
    const clap_plugin_descriptor_t* d = inst.descriptor();

    std::vector<std::pair<std::string, bool>> extensions;
    // Each known extension is asked for by name, and offered means the plug-in returned a non-null
    // pointer.
    for (const char* ext : kKnownExtensions)
        extensions.emplace_back(ext, inst.pluginExtension(ext) != nullptr);
    // Index 0 holds the inputs and index 1 the outputs; both loops below depend on this order.
    const std::vector<PortInfo> ports[2] = {inst.audioPorts(true), inst.audioPorts(false)};
    const std::vector<ParamReport> params = readParams(inst);

    if (o.json) {
        JsonWriter j;
        j.beginObject();
        j.key("module").value(s.module->path());
        j.key("module_clap_version").value(versionString(s.module->clapVersion()));
        j.key("plugins_in_module").stringArray(s.module->pluginIds());
        j.key("id").value(d->id);
        j.key("name").value(d->name);
        j.key("vendor").value(d->vendor);
        j.key("version").value(d->version);
        j.key("description").value(d->description);
        j.key("url").value(d->url);
        j.key("manual_url").value(d->manual_url);
        j.key("support_url").value(d->support_url);
        j.key("clap_version").value(versionString(d->clap_version));
        j.key("features");
        // A descriptor without a features list gives null instead of an empty array.
        d->features ? j.stringArray(inst.features()) : j.null();
        j.key("extensions").beginObject();
        for (const auto& [name, offered] : extensions)
            j.key(name).value(offered);
        j.endObject();
        j.key("audio_ports").beginObject();
        for (int dir = 0; dir < 2; ++dir) {
            j.key(dir == 0 ? "inputs" : "outputs").beginArray();
            for (const PortInfo& p : ports[dir]) {
                writeAudioPortJson(j, p);
            }
            j.endArray();
        }
        j.endObject();
        writeParamsJson(j, params, true);
        j.key("problems").stringArray(inst.problems());
        j.endObject();
        // JSON goes to stdout alone; notes and problem counts go to stderr.
        std::fputs(j.str().c_str(), stdout);
    } else {
        // Long labels are padded to 12 columns; null strings print as "(null)".
        const auto field = [](const char* label, const char* v) {
            std::printf("%-12s %s\n", label, v ? v : "(null)");
        };
        std::printf("%s: CLAP %s, %u plug-in%s\n", s.module->path().c_str(),
                    versionString(s.module->clapVersion()).c_str(), s.module->pluginCount(),
                    s.module->pluginCount() == 1 ? "" : "s");
        field("id:", d->id);
        field("name:", d->name);
        field("vendor:", d->vendor);
        field("version:", d->version);
        field("description:", d->description);
        field("url:", d->url);
        field("manual url:", d->manual_url);
        field("support url:", d->support_url);
        std::printf("%-12s %s\n", "features:",
                    d->features ? joined(inst.features(), ", ").c_str() : "(null)");
        std::printf("%-12s %s\n", "clap:", versionString(d->clap_version).c_str());
        std::vector<std::string> yes, no;
        for (const auto& [name, offered] : extensions)
            (offered ? yes : no).push_back(name);
        std::printf("extensions:  %s\n", joined(yes, " ").c_str());
        std::printf("not offered: %s\n", joined(no, " ").c_str());
        std::printf("audio ports:\n");
        for (int dir = 0; dir < 2; ++dir)
            for (const PortInfo& p : ports[dir]) {
                // CLAP_INVALID_ID means the port has no in-place partner and prints as "none".
                const std::string pair = p.inPlacePair == CLAP_INVALID_ID ? "none" : std::to_string(p.inPlacePair);
                std::printf("  %-6s %u \"%s\": %u channels, flags [%s], port_type %s, in-place pair %s\n",
                            dir == 0 ? "input" : "output", unsigned(p.id), p.name.c_str(), p.channels,
                            joined(audioPortFlagNames(p.flags), ", ").c_str(),
                            p.hasPortType ? p.portType.c_str() : "(null)", pair.c_str());
            }
        std::printf("parameters (%zu):\n", params.size());
        printParamsText(params, true);
    }
    // Problems gathered while loading and querying decide the exit status under --strict.
    return finish(inst, o.strict);
}

// ---- render

int commandRender(Args& args)
{
    // Positionals are module, input and output, in that order.
    const Options o = parseOptions(args, "render");
    if (o.positional.size() != 3)
        throw UsageError("render takes a module path, an input file and an output file");
    const std::string& inPath = o.positional[1];
    const std::string& outPath = o.positional[2];

    AudioBuffer input;
    std::string error;
    // The input is read before the plug-in is loaded, so an unreadable file fails without loading
    // any plug-in.
    if (!readAudioFile(inPath, input, error))
        throw Failure(error);
    // --rate only changes the rate given to the plug-in and written to the output; the samples are
    // not resampled, so the output has the same number of frames.
    const double rate = o.rate > 0.0 ? o.rate : input.sampleRate;

    Loaded s = openPlugin(o.positional[0], o.id);
    Instance& inst = *s.instance;

    // The state is loaded before the assignments are resolved, and those are then delivered during
    // the render, so --set values override the loaded state from frame 0 on.
    if (!o.loadState.empty() && !inst.loadState(readBytes(o.loadState), o.chunk))
        throw Failure(o.loadState + ": " + inst.lastError());

    std::vector<TimedParamChange> changes;
    for (const Assignment& a : o.changes) {
        const ParamEvent ev = resolveAssignment(inst, a.text);
        // --at-frame changes carry a frame; --at changes carry seconds, which render() converts
        // with the chosen rate.
        changes.push_back(a.frame >= 0 ? TimedParamChange::atFrame(ev.id, ev.value, a.frame)
                                       : TimedParamChange::atSeconds(ev.id, ev.value, a.seconds));
    }

    AudioBuffer output;
    // Change times beyond the input are detected here, by render(), and come back in error.
    if (!render(inst, input, rate, o.block, changes, output, o.inPlace, &error))
        throw Failure(error);
    if (!writeWavFile(outPath, output, o.format, error))
        throw Failure(error);

    // The state is saved after rendering, so it reflects the changes made during the render.
    if (!o.saveState.empty()) {
        std::vector<uint8_t> data;
        if (!inst.saveState(data, o.chunk))
            throw Failure(inst.lastError());
        writeBytes(o.saveState, data);
    }
    return finish(inst, o.strict);
}

// ---- state

int commandState(Args& args)
{
    // Loads state, applies --set values, saves state and then prints the parameters, in that
    // order.
    const Options o = parseOptions(args, "state");
    if (o.positional.size() != 1)
        throw UsageError("state takes one module path");
    Loaded s = openPlugin(o.positional[0], o.id);
    Instance& inst = *s.instance;
    // Checked before anything else, so even a plain --set fails for a plug-in without state
    // support.
    if (!inst.hasState())
        throw Failure(inst.id() + " offers no clap.state");

    if (!o.loadState.empty() && !inst.loadState(readBytes(o.loadState), o.chunk))
        throw Failure(o.loadState + ": " + inst.lastError());
    if (!o.changes.empty()) {
        std::vector<ParamEvent> events;
        for (const Assignment& a : o.changes)
            events.push_back(resolveAssignment(inst, a.text));
        // The changes go through a flush since no audio is processed here; all of them go in a
        // single call, in command-line order.
        if (!inst.flush(events))
            throw Failure(inst.lastError());
    }
    if (!o.saveState.empty()) {
        std::vector<uint8_t> data;
        if (!inst.saveState(data, o.chunk))
            throw Failure(inst.lastError());
        writeBytes(o.saveState, data);
    }

    // Read after loading, flushing and saving, so the printed values are the ones that were saved.
    const std::vector<ParamReport> params = readParams(inst);
    if (o.json) {
        JsonWriter j;
        j.beginObject();
        j.key("id").value(inst.id());
        writeParamsJson(j, params, false);
        j.key("problems").stringArray(inst.problems());
        j.endObject();
        std::fputs(j.str().c_str(), stdout);
    } else {
        std::printf("%s parameters:\n", inst.id().c_str());
        printParamsText(params, false);
    }
    return finish(inst, o.strict);
}

// ---- gui

#ifdef QUOLVA_HOST_HAS_EDITOR

volatile std::sig_atomic_t gStop = 0;

// Opens the editor, plays blocks through a session and runs a paced idle loop, printing parameter
// changes the plug-in reports, until time runs out, a signal arrives or the window closes.
int commandGui(Args& args)
{
    const Options o = parseOptions(args, "gui");
    if (o.positional.size() != 1)
        throw UsageError("gui takes one module path");

    AudioBuffer input;
    std::string error;
    // A file that reads without error but holds no frames leaves error empty, hence the separate
    // message.
    if (!o.input.empty() && (!readAudioFile(o.input, input, error) || input.frames() == 0))
        throw Failure(error.empty() ? o.input + " holds no audio" : error);
    // The rate falls back from --rate to the input file's rate and then to 48000 Hz.
    const double rate = o.rate > 0.0 ? o.rate : (input.sampleRate > 0.0 ? input.sampleRate : 48000.0);

    Loaded s = openPlugin(o.positional[0], o.id);
    Instance& inst = *s.instance;
    Editor editor(inst);

    // The values to start from go in before the editor opens, so it shows them at once.
    if (!o.changes.empty()) {
        std::vector<ParamEvent> events;
        for (const Assignment& a : o.changes)
            events.push_back(resolveAssignment(inst, a.text));
        if (!inst.flush(events))
            throw Failure(inst.lastError());
    }
    SessionOptions sessionOptions;
    sessionOptions.sampleRate = rate;
    sessionOptions.blockFrames = o.block;
    // The session keeps a reference to inst, which lives in s until this function returns.
    Session session(inst, sessionOptions);
    // Captured by reference and advanced only inside the audio source; it wraps modulo the file
    // length, so the input plays in a loop.
    size_t readPos = 0;
    if (input.frames() > 0)
        session.setAudioSource([&](float* left, float* right, uint32_t frames) {
            // For example, with a 3-frame input and a 5-frame block, frames 0, 1, 2, 0, 1 are read
            // and the next block starts at frame 2.
            for (uint32_t i = 0; i < frames; ++i, readPos = (readPos + 1) % input.frames()) {
                left[i] = input.left[readPos];
                right[i] = input.right[readPos];
            }
        });
    // Playing starts before the editor opens; play() activates the plug-in first when needed.
    if (!session.play())
        throw Failure(session.lastError());

    // The editor opens only after the initial values have been flushed, so it shows them at once.
    if (!editor.open(o.scale))
        throw Failure(editor.lastError());
    std::printf("editor %ux%u at scale %s\n", editor.width(), editor.height(), formatValue(o.scale).c_str());
    std::fflush(stdout);

    // Captureless lambdas convert to plain function pointers; the handlers only set the
    // sig_atomic_t flag that the loop checks.
    std::signal(SIGINT, [](int) { gStop = 1; });
    std::signal(SIGTERM, [](int) { gStop = 1; });
    // Ids the instance does not know print with the name "?"; stdout is flushed only when
    // something was printed.
    const auto report = [&](const std::vector<ParamEvent>& events) {
        for (const ParamEvent& ev : events) {
            const ParamInfo* p = inst.paramById(ev.id);
            std::printf("param %u %s = %s\n", unsigned(ev.id), p ? p->name.c_str() : "?",
                        formatValue(ev.value).c_str());
        }
        if (!events.empty())
            std::fflush(stdout);
    };
    // The host's idle loop, about every 16 ms, until the time is up, a signal
    // comes or the window is closed.
    const auto period = std::chrono::milliseconds(16);
    // The max() keeps the default of -1 from producing a time in the past; in that case end is
    // never consulted.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(o.seconds, 0.0));
    // next advances by a fixed period from its start instead of from each wake-up, so the pace
    // does not drift; a slow turn makes sleep_until return at once and the following turns catch
    // up.
    for (auto next = std::chrono::steady_clock::now(); !gStop && !editor.closeRequested();) {
        editor.tick();
        session.idle();
        report(session.takeReported());
        next += period;
        // With --seconds 0 the loop makes exactly one pass before stopping.
        if (o.seconds >= 0.0 && next >= end)
            break;
        std::this_thread::sleep_until(next);
    }
    // Stopping first ends block processing, so the final takeReported() also gets values reported
    // by the last blocks.
    session.stop();
    report(session.takeReported());

    if (!o.screenshot.empty()) {
        const Image shot = editor.screenshot();
        if (shot.empty())
            throw Failure("could not read the editor's window back");
        // Only the RGB bytes of each pixel are tested, alpha is ignored, and the scan stops at the
        // first pixel that is not black.
        bool black = true;
        for (size_t i = 0; i < shot.rgba.size() && black; i += 4)
            black = shot.rgba[i] == 0 && shot.rgba[i + 1] == 0 && shot.rgba[i + 2] == 0;
        if (black)
            throw Failure("the editor's window reads back all black; nothing was drawn");
#ifdef QUOLVA_HOST_HAS_PNG
        if (!writePng(o.screenshot, shot, error))
            throw Failure(error);
#else
        // Without PNG support a screenshot request still fails, but only after the read-back
        // checks above.
        throw Failure("this build of quolva-host cannot write PNG files");
#endif
        std::printf("screenshot %s (%ux%u)\n", o.screenshot.c_str(), shot.width, shot.height);
    }
    // The editor closes after the screenshot, so the image shows the window as it was when the
    // loop ended.
    editor.close();
    return finish(inst, o.strict);
}

#endif

} // namespace

int main(int argc, char** argv)
{
    // No arguments at all is a usage error; --help or -h as the command prints the same text to
    // stdout and exits with 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : 0;
    }
    const std::string command = argv[1];
    // Options are parsed by each command, so the command name decides which options are valid.
    Args args(argc, argv, 2);
    try {
        if (command == "info")
            return commandInfo(args);
        if (command == "render")
            return commandRender(args);
        if (command == "state")
            return commandState(args);
#ifdef QUOLVA_HOST_HAS_EDITOR
        if (command == "gui")
            return commandGui(args);
#endif
        // An unknown command throws a UsageError so that it gets the usage text and exit status 2
        // like any other usage mistake.
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quolva-host: %s\n\n%s", e.what(), kUsage);
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quolva-host: error: %s\n", e.what());
        return kExitError;
    }
}
