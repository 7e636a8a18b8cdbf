// Records a model full of odd number forms (hexadecimal floats, nan(...),
// infinity, long decimals, huge and tiny values, touching fields) and its
// mirrors, as glibc's sscanf and printf define them, into tests/data: the
// golden tests then prove on every platform that the tool writes those
// bytes. Run by hand on Linux with glibc when the model should change (not
// part of the default build):
//   cmake --build build --target smd_record_model_pairs && build/tests/smd_record_model_pairs tests/data
#include <cstdio>
#include <random>
#include <string>

#include "random_smd.h"
#include "reference.h"

#ifndef __GLIBC__
#error "the mirrors are glibc's answers: record them where the C library is glibc"
#endif

namespace {

bool write_file(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
        return 2;
    }
    std::string data = argv[1];
    std::mt19937_64 rng(20261221);
    std::string model = "version 1\ntriangles\n";
    for (int triangle = 0; triangle < 400; ++triangle) {
        model += "odd.bmp\n";
        for (int corner = 0; corner < 3; ++corner)
            model += random_vertex_line(rng) + (rng() % 4 ? "\n" : "\r\n");
    }
    model += "end\n" + random_smd_model(rng, 24);

    smd_options_t y_skeleton;
    y_skeleton.axis = smd_axis_t::y;
    y_skeleton.skeleton = true;
    smd_options_t z_keep;
    z_keep.axis = smd_axis_t::z;
    z_keep.keep_digits = true;
    bool ok = write_file(data + "/odd_forms.smd", model) &&
              write_file(data + "/odd_forms.expected.smd", reference_reflect(model)) &&
              write_file(data + "/options/odd_forms.axis-y.skeleton.smd", reference_reflect(model, y_skeleton)) &&
              write_file(data + "/options/odd_forms.axis-z.keep-digits.smd", reference_reflect(model, z_keep));
    if (!ok) {
        std::perror(data.c_str());
        return 1;
    }
    return 0;
}
