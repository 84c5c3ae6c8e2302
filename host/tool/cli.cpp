/*
 * Holds what the quolva-host commands share: the command table and usage text, a command-line
 * reader over CLI11, value parsing, file reading and writing, plug-in opening, parameter changes,
 * state files and parameter reports. Each command builds a CommandLine, registers options whose
 * callbacks fill its own variables, and calls parse() to get the positional arguments. It then
 * opens the plug-in with openPlugin(), sends --set changes with applyChanges() and loads or saves
 * state. It ends with finish(), which turns the problems the Instance noticed into the exit
 * status. Bad input is thrown as UsageError; failures while doing the work are thrown as Failure.
 */
#include "cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace quolva::tool {

Command infoCommand();
Command renderCommand();
Command stateCommand();
#ifdef QUOLVA_HOST_HAS_EDITOR
Command guiCommand();
#endif

const std::vector<Command>& commands()
{
    // A function-local static, so the table is built once, on the first call; its order is the
    // order of the usage lines.
    static const std::vector<Command> table = {
        infoCommand(),
        renderCommand(),
        stateCommand(),
#ifdef QUOLVA_HOST_HAS_EDITOR
        guiCommand(),
#endif
    };
    return table;
}

std::string usageText()
{
    std::string text = "usage:\n";
    for (const Command& c : commands())
        text += std::string("  quolva-host ") + c.synopsis;
    // The common notes come after every synopsis and before any command's own notes.
    text += "\n"
            "Parameters are named by name or by id. Values are numbers, or text the plug-in\n"
            "understands (\"on\"). --strict turns any problem the host notices into exit status 3.\n";
    for (const Command& c : commands())
        if (c.notes)
            text += c.notes;
    return text;
}

// ---- the command line

CommandLine::CommandLine(std::string command)
    : command_(std::move(command))
{
    app_.name(command_);
    // Called with no arguments, this removes CLI11's help flag.
    app_.set_help_flag(); // "--help" after a command is an unknown option
    app_.allow_extras();  // positional arguments and unknown options, in order, for parse()
}

void CommandLine::value(const std::string& name, std::function<void(const std::string&)> take)
{
    // The callback sees only the first result, and trigger_on_parse runs it as each occurrence is
    // read, so "--id a --id b" hands over "a" and then "b", and the last one stays.
    app_.add_option(name, [take](const CLI::results_t& r) {
            take(r.front());
            return true;
        })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
}

void CommandLine::pair(const std::string& name,
                       std::function<void(const std::string& first, const std::string* second)> take)
{
    // Kept by name so that parse() can call `take` itself when the command line ends after the
    // first of the two values.
    pairs_[name] = take;
    app_.add_option(name, [take](const CLI::results_t& r) {
            take(r[0], r.size() > 1 ? &r[1] : nullptr);
            return true;
        })
        ->type_size(2)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
}

void CommandLine::flag(const std::string& name, bool& set)
{
    app_.add_flag(name, set);
}

std::vector<std::string> CommandLine::parse(int argc, char** argv)
{
    try {
        app_.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // The command line ended before the option's value(s): "NAME: N required TYPE missing".
        const std::string what = e.what();
        // The option's name is the text of the message before its first ':'.
        const std::string name = what.substr(0, what.find(':'));
        const CLI::Option* opt = app_.get_option_no_throw(name);
        const auto pair = pairs_.find(name);
        // Only a pair option that did get its first value is told that the second is missing, so
        // its callback can name what it lacked before the generic error is thrown.
        if (opt && pair != pairs_.end() && !opt->results().empty())
            pair->second(opt->results().front(), nullptr);
        throw UsageError(name + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    std::vector<std::string> positional;
    for (const std::string& a : app_.remaining()) {
        // Anything CLI11 left over that starts with "--" is an unregistered option; single-dash
        // words such as "-" or "-x" pass through as positional.
        if (a.compare(0, 2, "--") == 0)
            throw UsageError("unknown option " + a + " for '" + command_ + "'");
        positional.push_back(a);
    }
    return positional;
}

// ---- values

bool parseDouble(const std::string& text, double& out)
{
    // An empty text would make the '+' check read past the end, so it is refused first.
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading '+', so it is skipped here; "+0.5" parses to 0.5.
    if (*first == '+')
        ++first;
    const auto res = std::from_chars(first, last, out);
    // The whole text must be used: "1e3x" stops at 'x' and is refused.
    return res.ec == std::errc() && res.ptr == last;
}

uint64_t parseCount(const std::string& option, const std::string& text, uint64_t min, uint64_t max)
{
    uint64_t v = 0;
    // from_chars into an unsigned type refuses a '-' sign, so "-1" fails here and does not wrap
    // around.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || v < min || v > max)
        throw UsageError(option + " expects a whole number from " + std::to_string(min) + " to "
                         + std::to_string(max) + ", got '" + text + "'");
    return v;
}

double parseRate(const std::string& text)
{
    double rate = 0.0;
    // Writing !(rate >= 1.0) also refuses NaN. The round check refuses fractions: "44100" passes,
    // "44100.5" fails.
    if (!parseDouble(text, rate) || !(rate >= 1.0) || rate != std::round(rate) || rate > 2147483647.0)
        throw UsageError("--rate expects a whole number of hertz, got '" + text + "'");
    return rate;
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw Failure("cannot open " + path);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is expected, so only badbit counts as a read error.
    if (f.bad())
        throw Failure("error while reading " + path);
    return data;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw Failure("cannot create " + path);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // Closing flushes the buffer, so a failed final write shows up in the state checked next.
    f.close();
    if (!f)
        throw Failure("error while writing " + path);
}

// ---- the plug-in

void addPluginOptions(CommandLine& cl, PluginChoice& choice)
{
    cl.value("--id", [&choice](const std::string& v) { choice.id = v; });
    cl.flag("--strict", choice.strict);
}

LoadedPlugin openPlugin(const std::string& path, const PluginChoice& choice)
{
    LoadOptions options;
    options.id = choice.id;
    // Called when the module has several plug-ins and no --id chose one; the note goes to stderr
    // so stdout stays clean.
    options.onChoice = [](const std::string& note) {
        std::fprintf(stderr, "quolva-host: %s (choose with --id)\n", note.c_str());
    };
    LoadedPlugin p = LoadedPlugin::open(path, options);
    if (!p)
        throw Failure(p.error());
    return p;
}

int finish(Instance& inst, const PluginChoice& choice)
{
    const size_t n = inst.problems().size();
    if (n == 0)
        return 0;
    std::fprintf(stderr, "quolva-host: %zu problem%s noticed\n", n, n == 1 ? "" : "s");
    // Problems only change the exit status under --strict; otherwise they are reported and the
    // status stays 0.
    if (choice.strict) {
        std::fprintf(stderr, "quolva-host: failing because of --strict\n");
        return kExitProblems;
    }
    return 0;
}

// ---- parameter changes

void addSetOption(CommandLine& cl, std::vector<Assignment>& changes)
{
    cl.value("--set", [&changes](const std::string& v) { changes.push_back({v, 0.0, 0}); });
}

namespace {

const ParamInfo& requireParam(Instance& inst, const std::string& nameOrId)
{
    if (const ParamInfo* p = inst.findParam(nameOrId))
        return *p;
    std::string known;
    for (const ParamInfo& p : inst.params())
        known += (known.empty() ? "" : ", ") + p.name + " (" + std::to_string(p.id) + ")";
    // With no parameters the list reads "none".
    throw Failure("unknown parameter '" + nameOrId + "'; known: " + (known.empty() ? "none" : known));
}

} // namespace

ParamEvent resolveAssignment(Instance& inst, const std::string& text)
{
    const size_t eq = text.find('=');
    // Splits at the first '=', so the value may itself contain '='; an empty name such as "=5" is
    // refused.
    if (eq == std::string::npos || eq == 0)
        throw UsageError("expected NAME=VALUE, got '" + text + "'");
    const ParamInfo& p = requireParam(inst, text.substr(0, eq));
    const std::string valueText = text.substr(eq + 1);
    double v = 0.0;
    // A number is tried first; only text that is not a number is handed to the plug-in, e.g.
    // "bypass=on".
    if (!parseDouble(valueText, v)) {
        const std::optional<double> fromText = inst.textToValue(p.id, valueText);
        if (!fromText)
            throw Failure("'" + valueText + "' is not a value of " + p.name);
        v = *fromText;
    }
    // isfinite refuses "inf" and "nan", which parseDouble accepts; the bounds are inclusive.
    if (!std::isfinite(v) || v < p.min || v > p.max)
        throw Failure("value " + valueText + " for " + p.name + " lies outside its range ["
                      + numberText(p.min) + ", " + numberText(p.max) + "]");
    return {p.id, v, 0};
}

void applyChanges(Instance& inst, const std::vector<Assignment>& changes)
{
    if (changes.empty())
        return;
    std::vector<ParamEvent> events;
    for (const Assignment& a : changes)
        events.push_back(resolveAssignment(inst, a.text));
    // All changes go to the plug-in in a single flush.
    if (!inst.flush(events))
        throw Failure(inst.lastError());
}

// ---- state files

void addStateOptions(CommandLine& cl, StateFiles& files, const std::string& loadOption,
                     const std::string& saveOption)
{
    cl.value(loadOption, [&files](const std::string& v) { files.load = v; });
    cl.value(saveOption, [&files](const std::string& v) { files.save = v; });
    cl.value("--chunk", [&files](const std::string& v) {
        // At most 2^30, so the count always fits size_t.
        files.chunk = size_t(parseCount("--chunk", v, 0, uint64_t(1) << 30));
    });
}

void loadStateFile(Instance& inst, const StateFiles& files)
{
    // An empty path means no load was asked for; readBytes throws its own Failure when the file
    // cannot be opened.
    if (!files.load.empty() && !inst.loadState(readBytes(files.load), files.chunk))
        throw Failure(files.load + ": " + inst.lastError());
}

void saveStateFile(Instance& inst, const StateFiles& files)
{
    // The state is only asked for when there is a file to write it to.
    if (files.save.empty())
        return;
    std::vector<uint8_t> data;
    if (!inst.saveState(data, files.chunk))
        throw Failure(inst.lastError());
    writeBytes(files.save, data);
}

// ---- parameter reports

std::vector<ParamReport> readParams(Instance& inst)
{
    std::vector<ParamReport> out;
    for (const ParamInfo& p : inst.params()) {
        ParamReport r{p, inst.getValue(p.id), std::nullopt};
        // The text is only asked for when the plug-in gave a value; otherwise both stay empty.
        if (r.value)
            r.text = inst.valueToText(p.id, *r.value);
        out.push_back(std::move(r));
    }
    return out;
}

Json paramsJson(const std::vector<ParamReport>& params, bool full)
{
    Json list = Json::array();
    for (const ParamReport& r : params) {
        Json j;
        if (full) {
            // The full form starts from describeParam's object and then adds value and text, which
            // are null when missing.
            j = describeParam(r.info);
        } else {
            j["id"] = r.info.id;
            j["name"] = r.info.name;
        }
        j["value"] = jsonOrNull(r.value);
        j["text"] = jsonOrNull(r.text);
        list.push_back(std::move(j));
    }
    return list;
}

void printParamsText(const std::vector<ParamReport>& params, bool full)
{
    for (const ParamReport& r : params) {
        // A missing value prints as "?", and a missing text prints nothing.
        const std::string value = r.value ? numberText(*r.value) : "?";
        const std::string text = r.text ? " (" + *r.text + ")" : "";
        if (full) {
            // The id is right-aligned in four columns and the name left-aligned in twenty, so the
            // lines form columns.
            std::printf("  %4u  %-20s", unsigned(r.info.id), r.info.name.c_str());
            if (!r.info.module.empty())
                std::printf("  module %s", r.info.module.c_str());
            std::printf("  min %s  max %s  default %s  [%s]  = %s%s\n", numberText(r.info.min).c_str(),
                        numberText(r.info.max).c_str(), numberText(r.info.def).c_str(),
                        joined(paramFlagNames(r.info.flags), ", ").c_str(), value.c_str(), text.c_str());
        } else {
            std::printf("  %4u  %-20s = %s%s\n", unsigned(r.info.id), r.info.name.c_str(), value.c_str(),
                        text.c_str());
        }
    }
}

std::string joined(const std::vector<std::string>& items, const char* sep)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : sep) + s;
    return out;
}

} // namespace quolva::tool
