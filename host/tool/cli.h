#pragma once

// What the commands of quolva-host share: their table, the command line as
// CLI11 reads it, errors and exit statuses, the plug-in they open, parameter
// changes, state files and parameter reports.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "quolva/host.h"

namespace quolva::tool {

using namespace quolva::host;

// Exit statuses.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitProblems = 3;

// The command line is wrong: the message, then the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Something went wrong doing what was asked.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* name;
    // Its usage lines, after "quolva-host ".
    const char* synopsis;
    // Printed after the common notes of the usage, or null.
    const char* notes;
    // Runs the command on its arguments (argv[0] is the command's name).
    int (*run)(int argc, char** argv);
};

// info, render, state and, with the editor, gui.
const std::vector<Command>& commands();
std::string usageText();

// The options of one command. Each option's value is handed over as it is
// read, so that a bad value is reported where the command line has it; any
// argument that is not an option is positional (also "-" and "-x").
class CommandLine {
public:
    explicit CommandLine(std::string command);

    // An option with one value (the last of several wins, as the callback sees each).
    void value(const std::string& name, std::function<void(const std::string&)> take);
    // An option with two values; `second` is null when the command line ends
    // after the first, and `take` then reports what is missing.
    void pair(const std::string& name, std::function<void(const std::string& first, const std::string* second)> take);
    void flag(const std::string& name, bool& set);

    // Reads the arguments and returns the positional ones in order.
    std::vector<std::string> parse(int argc, char** argv);

    const std::string& command() const { return command_; }

private:
    std::string command_;
    CLI::App app_;
    std::map<std::string, std::function<void(const std::string&, const std::string*)>> pairs_;
};

// ---- values (locale-independent)

bool parseDouble(const std::string& text, double& out);
// A whole number from `min` to `max`, or a UsageError naming `option`.
uint64_t parseCount(const std::string& option, const std::string& text, uint64_t min, uint64_t max);
// "--rate": a whole number of hertz.
double parseRate(const std::string& text);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& data);

// ---- the plug-in

// --id and --strict.
struct PluginChoice {
    std::string id;
    bool strict = false;
};
void addPluginOptions(CommandLine& cl, PluginChoice& choice);
// The module at `path` and its plug-in (the first when no --id is given, with
// a note when there are several), initialised; a Failure otherwise.
LoadedPlugin openPlugin(const std::string& path, const PluginChoice& choice);
// Prints how many problems the host noticed; with --strict any is a failure.
int finish(Instance& inst, const PluginChoice& choice);

// ---- parameter changes: --set NAME=V, and timed ones

struct Assignment {
    std::string text; // NAME=V as given
    double seconds = 0.0;
    int64_t frame = -1; // -1: at `seconds`
};
void addSetOption(CommandLine& cl, std::vector<Assignment>& changes);
// NAME=V as an event for that parameter: by name or id, a number or a text
// the plug-in reads, within the parameter's range.
ParamEvent resolveAssignment(Instance& inst, const std::string& text);
// Sends the changes to the plug-in with params.flush.
void applyChanges(Instance& inst, const std::vector<Assignment>& changes);

// ---- state files

struct StateFiles {
    std::string load;
    std::string save;
    size_t chunk = 0;
};
// The load and save options under the command's names for them, and --chunk.
void addStateOptions(CommandLine& cl, StateFiles& files, const std::string& loadOption,
                     const std::string& saveOption);
void loadStateFile(Instance& inst, const StateFiles& files);
void saveStateFile(Instance& inst, const StateFiles& files);

// ---- parameter reports

struct ParamReport {
    ParamInfo info;
    std::optional<double> value;
    std::optional<std::string> text;
};
std::vector<ParamReport> readParams(Instance& inst);
// Each parameter's value and text; `full` adds what describeParam() gives.
Json paramsJson(const std::vector<ParamReport>& params, bool full);
void printParamsText(const std::vector<ParamReport>& params, bool full);

std::string joined(const std::vector<std::string>& items, const char* sep);

} // namespace quolva::tool
