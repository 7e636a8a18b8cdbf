// smd-reflect INPUT OUTPUT: writes the mirror image of the model INPUT to
// OUTPUT. Messages go to standard output; the exit status is 0 on success,
// 1 when the pass failed and -1 (255) for a wrong argument count.
#include <cstdio>

#include "smd_reflect.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("usage: %s <inputfile.smd> <outputfile.smd>\n", argc > 0 && argv[0] ? argv[0] : "smd-reflect");
        return -1;
    }
    if (reflect_model(argv[1], argv[2]) != 0) {
        std::printf("error mirroring \"%s\"\n", argv[1]);
        return 1;
    }
    return 0;
}
