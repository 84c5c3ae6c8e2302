// state: loads a saved state, changes parameters, saves the state and shows
// the values.

#include <cstdio>

#include "cli.h"

namespace quolva::tool {

namespace {

// The order is load, then apply the --set changes, then save, then read. Both the saved file and
// the printed values therefore include the changes.
int run(int argc, char** argv)
{
    CommandLine cl("state");
    PluginChoice choice;
    StateFiles files;
    std::vector<Assignment> changes;
    bool json = false;
    addPluginOptions(cl, choice);
    addStateOptions(cl, files, "--load", "--save");
    addSetOption(cl, changes);
    cl.flag("--json", json);
    const std::vector<std::string> positional = cl.parse(argc, argv);
    if (positional.size() != 1)
        throw UsageError("state takes one module path");

    LoadedPlugin p = openPlugin(positional[0], choice);
    Instance& inst = *p;
    // Fails before any state file is read or written when the plug-in has no clap.state extension.
    if (!inst.hasState())
        throw Failure(inst.id() + " offers no clap.state");
    loadStateFile(inst, files);
    applyChanges(inst, changes);
    saveStateFile(inst, files);

    // Read after saving, so the report shows what the saved state holds.
    const std::vector<ParamReport> params = readParams(inst);
    if (json) {
        Json doc;
        doc["id"] = inst.id();
        doc["params"] = paramsJson(params, false);
        doc["problems"] = inst.problems();
        std::fputs(jsonText(doc).c_str(), stdout);
    } else {
        std::printf("%s parameters:\n", inst.id().c_str());
        printParamsText(params, false);
    }
    // The JSON and text forms both end here and return the same exit status from finish.
    return finish(inst, choice);
}

} // namespace

Command stateCommand()
{
    return {"state",
            "state PLUGIN.clap [--id ID] [--load FILE] [--set NAME=V]... [--save FILE]\n"
            "              [--chunk N] [--json] [--strict]\n",
            nullptr, run};
}

} // namespace quolva::tool
