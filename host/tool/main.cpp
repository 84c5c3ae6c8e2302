// quolva-host: loads a CLAP module and inspects it, renders sound files through it,
// or saves and restores its state, the way a DAW would drive it.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli.h"

using namespace quolva::tool;

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(usageText().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : 0;
    }
    const std::string command = argv[1];
    try {
        for (const Command& c : commands())
            if (command == c.name)
                return c.run(argc - 1, argv + 1);
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quolva-host: %s\n\n%s", e.what(), usageText().c_str());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quolva-host: error: %s\n", e.what());
        return kExitError;
    }
}
