// The library in a program of your own: mirrors a weapon, held along x, in
// the plane y = 0 (as `smd-reflect --axis y IN OUT` does), and says what the
// tool would say about it. Build it against the installed package with
// find_package(smd_reflect CONFIG REQUIRED) and smd_reflect::smd_reflect.
#include <cstdio>
#include <string>

#include <smd_reflect.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.smd OUT.smd\n", argv[0]);
        return 2;
    }
    smd_options_t options;
    options.axis = smd_axis_t::y;
    smd_report_t report;
    int result = reflect_model(argv[1], argv[2], options, &report);

    std::string messages;  // the reason for a failure, or the notes and hints
    describe_file(argv[1], argv[2], result, report, options, {}, &messages);
    std::fputs(messages.c_str(), stderr);
    if (result == 0)
        std::printf("%llu triangles mirrored\n", static_cast<unsigned long long>(report.triangles));
    return result == 0 ? 0 : 1;
}
