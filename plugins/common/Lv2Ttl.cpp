// Writes an LV2 bundle's .ttl files into the current folder from the plug-in's
// own data, through the framework's description writer; tools/lv2_ttl.py then
// mends what the writer gets wrong. Run at build time in the bundle's folder:
//   <name>-lv2-ttl <binary name without extension>
#include <cstdio>

extern "C" void lv2_generate_ttl(const char* basename);

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s BINARY-NAME\n", argv[0]);
        return 2;
    }
    lv2_generate_ttl(argv[1]);
    return 0;
}
