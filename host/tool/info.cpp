// info: what a plug-in offers (descriptor, extensions, audio ports, parameters),
// as text or JSON.

#include <cstdio>

#include "cli.h"

namespace quolva::tool {

namespace {

// Prints the text report: a header line for the module, then the descriptor's fields, the
// extensions split into offered and not offered, the audio ports, and the parameters. ports[0] is
// printed as inputs and ports[1] as outputs.
void printText(const Module& module, Instance& inst, const Json& extensions, const std::vector<PortInfo> (&ports)[2],
               const std::vector<ParamReport>& params)
{
    const clap_plugin_descriptor_t* d = inst.descriptor();
    // Labels are left-aligned in 12 columns. A null descriptor string prints as "(null)", so
    // printf never receives a null %s argument.
    const auto field = [](const char* label, const char* v) { std::printf("%-12s %s\n", label, v ? v : "(null)"); };
    // Plural suffix: a count of 1 prints "1 plug-in", and 2 prints "2 plug-ins".
    std::printf("%s: CLAP %s, %u plug-in%s\n", module.path().c_str(), versionString(module.clapVersion()).c_str(),
                module.pluginCount(), module.pluginCount() == 1 ? "" : "s");
    field("id:", d->id);
    field("name:", d->name);
    field("vendor:", d->vendor);
    field("version:", d->version);
    field("description:", d->description);
    field("url:", d->url);
    field("manual url:", d->manual_url);
    field("support url:", d->support_url);
    // The features list is only fetched and joined when the descriptor's features pointer is set.
    std::printf("%-12s %s\n", "features:", d->features ? joined(inst.features(), ", ").c_str() : "(null)");
    std::printf("%-12s %s\n", "clap:", versionString(d->clap_version).c_str());
    std::vector<std::string> yes, no;
    // extensions maps each extension name to a bool. Every key lands in exactly one of the two
    // lists, in the order items() yields them.
    for (const auto& [name, offered] : extensions.items())
        (offered.get<bool>() ? yes : no).push_back(name);
    std::printf("extensions:  %s\n", joined(yes, " ").c_str());
    std::printf("not offered: %s\n", joined(no, " ").c_str());
    std::printf("audio ports:\n");
    for (int dir = 0; dir < 2; ++dir)
        for (const PortInfo& p : ports[dir]) {
            // CLAP_INVALID_ID marks a port with no in-place partner, so it prints "none" instead
            // of that id's number.
            const std::string pair = p.inPlacePair == CLAP_INVALID_ID ? "none" : std::to_string(p.inPlacePair);
            std::printf("  %-6s %u \"%s\": %u channels, flags [%s], port_type %s, in-place pair %s\n",
                        dir == 0 ? "input" : "output", unsigned(p.id), p.name.c_str(), p.channels,
                        joined(audioPortFlagNames(p.flags), ", ").c_str(),
                        p.hasPortType ? p.portType.c_str() : "(null)", pair.c_str());
        }
    std::printf("parameters (%zu):\n", params.size());
    printParamsText(params, true);
}

// Takes exactly one positional module path. It prints either one JSON document or the text report,
// then returns finish's status for both forms.
int run(int argc, char** argv)
{
    CommandLine cl("info");
    PluginChoice choice;
    bool json = false;
    addPluginOptions(cl, choice);
    cl.flag("--json", json);
    const std::vector<std::string> positional = cl.parse(argc, argv);
    if (positional.size() != 1)
        throw UsageError("info takes one module path");

    LoadedPlugin p = openPlugin(positional[0], choice);
    Instance& inst = *p;
    if (json) {
        Json doc;
        doc["module"] = p.module().path();
        // describePlugin's keys are merged in after "module". The assignments below replace any
        // key of the same name.
        doc.update(describePlugin(p.module(), inst));
        doc["params"] = paramsJson(readParams(inst), true);
        doc["problems"] = inst.problems();
        std::fputs(jsonText(doc).c_str(), stdout);
    } else {
        const Json extensions = describeExtensions(inst);
        // audioPorts(true) must stay first, because printText labels index 0 "input".
        const std::vector<PortInfo> ports[2] = {inst.audioPorts(true), inst.audioPorts(false)};
        printText(p.module(), inst, extensions, ports, readParams(inst));
    }
    return finish(inst, choice);
}

} // namespace

Command infoCommand()
{
    return {"info", "info PLUGIN.clap [--id ID] [--json] [--strict]\n", nullptr, run};
}

} // namespace quolva::tool
