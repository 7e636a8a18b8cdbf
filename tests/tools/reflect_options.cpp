// reflect_options AXIS KEEP_DIGITS SKELETON INPUT OUTPUT: the library's
// reflect_model with options set field by field (AXIS x, y or z; the others
// 0 or 1), for comparing with what the tool's options produce.
#include <cstdio>
#include <cstring>

#include "smd_reflect.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s x|y|z 0|1 0|1 INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    smd_options_t options;
    options.axis = argv[1][0] == 'y' ? smd_axis_t::y : argv[1][0] == 'z' ? smd_axis_t::z : smd_axis_t::x;
    options.keep_digits = std::strcmp(argv[2], "1") == 0;
    options.skeleton = std::strcmp(argv[3], "1") == 0;
    return reflect_model(argv[4], argv[5], options) == 0 ? 0 : 1;
}
