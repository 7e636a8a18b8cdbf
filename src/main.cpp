// smd-reflect [--skeleton] INPUT OUTPUT: writes the mirror image of the model
// INPUT to OUTPUT; with --skeleton the skeleton frames and vertex animation
// too. Messages go to standard output; the exit status is 0 on success, 1
// when the pass failed and 255 for arguments of any other form.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "smd_reflect.h"

#if defined(_WIN32)
int tool_main(int argc, char** argv)
#else
int main(int argc, char** argv)
#endif
{
    smd_options_t options;
    // With two arguments both are paths, whatever they look like.
    int first = 1;
    if (argc == 4 && std::strcmp(argv[1], "--skeleton") == 0) {
        options.skeleton = true;
        first = 2;
    } else if (argc != 3) {
        print_message(stdout, "usage: %s <inputfile.smd> <outputfile.smd>\n", argc > 0 && argv[0] ? argv[0] : "smd-reflect");
        return 255;
    }
    const char* infilename = argv[first];
    const char* outfilename = argv[first + 1];
    if (reflect_model(infilename, outfilename, options) != 0) {
        print_message(stdout, "error mirroring \"%s\"\n", infilename);
        return 1;
    }
    return 0;
}
