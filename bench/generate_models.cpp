// Writes the benchmark's inputs, the same bytes on every run:
//   model.smd        about 100 MB shaped like a typical exported static
//                    model: one bone, a material line and three vertex lines
//                    of six decimals per triangle, small coordinates, unit
//                    normals, a link count after the ninth value
//   model_crlf.smd   the same with CRLF line ends
//   skinned.smd      about 100 MB of a skinned model: 40 bones, a skeleton,
//                    four materials, a third of the vertices with bone links
//   no_newline.smd   64 MiB without a single line end
//   expanding.smd    triangles whose vertices print with 39 integer digits,
//                    each after an empty line: the output is nine times the input
//   small/NNNN.smd   2,000 models of about 100 KB shaped like model.smd
// With a second argument `skinned`, skinned.smd alone (the same bytes).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

using rng_t = std::mt19937_64;

double uniform(rng_t& rng, double low, double high)
{
    return low + (high - low) * static_cast<double>(rng() >> 11) * 0x1p-53;
}

void append_line(std::string& out, const char* format, auto... values)
{
    char line[256];
    int size = std::snprintf(line, sizeof line, format, values...);
    out.append(line, static_cast<size_t>(size));
}

struct normal_t {
    double x, y, z;
};

normal_t random_normal(rng_t& rng)
{
    double x = uniform(rng, -1, 1), y = uniform(rng, -1, 1), z = uniform(rng, -1, 1);
    double length = std::sqrt(x * x + y * y + z * z) + 1e-9;
    return {x / length, y / length, z / length};
}

// A vertex of a static model: bone 0, a point near the origin (some on
// the mirror plane), texture coordinates 0 1, no bone links.
void append_static_vertex(std::string& out, rng_t& rng)
{
    normal_t n = random_normal(rng);
    double x = rng() % 16 == 0 ? 0.0 : uniform(rng, -1.6, 1.6);
    append_line(out, "0 %.6f %.6f %.6f %.6f %.6f %.6f 0.000000 1.000000 0\n", x, uniform(rng, -1.2, 1.2),
                uniform(rng, 0, 1.7), n.x, n.y, n.z);
}

void append_skinned_vertex(std::string& out, rng_t& rng, int bones)
{
    normal_t n = random_normal(rng);
    int bone = static_cast<int>(rng() % static_cast<unsigned>(bones));
    append_line(out, "%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", bone, uniform(rng, -30, 30), uniform(rng, -30, 30),
                uniform(rng, 0, 70), n.x, n.y, n.z, uniform(rng, 0, 1), uniform(rng, 0, 1));
    switch (rng() % 3) {
    case 0:
        append_line(out, " 1 %d 1.000000", bone);
        break;
    case 1: {
        double weight = uniform(rng, 0, 1);
        append_line(out, " 2 %d %.6f %d %.6f", bone, weight, static_cast<int>(rng() % static_cast<unsigned>(bones)),
                    1 - weight);
        break;
    }
    default:
        break;
    }
    out += '\n';
}

// A static model of at least `bytes` bytes of text.
std::string make_static_model(rng_t& rng, size_t bytes)
{
    std::string out = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n"
                      "0 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\nend\ntriangles\n";
    while (out.size() < bytes) {
        out += "default.bmp\n";
        for (int corner = 0; corner < 3; ++corner)
            append_static_vertex(out, rng);
    }
    out += "end\n";
    return out;
}

std::string make_skinned_model(rng_t& rng, size_t bytes)
{
    const int bones = 40;
    std::string out = "version 1\nnodes\n";
    for (int bone = 0; bone < bones; ++bone)
        append_line(out, "%3d \"bone%02d\" %d\n", bone, bone, bone - 1);
    out += "end\nskeleton\ntime 0\n";
    for (int bone = 0; bone < bones; ++bone)
        append_line(out, "%3d %.6f %.6f %.6f %.6f %.6f %.6f\n", bone, uniform(rng, -5, 5), uniform(rng, -5, 5),
                    uniform(rng, -5, 5), uniform(rng, -3, 3), uniform(rng, -3, 3), uniform(rng, -3, 3));
    out += "end\ntriangles\n";
    const char* materials[] = {"body.bmp", "head.bmp", "metal_trim.tga", "glass.tga"};
    while (out.size() < bytes) {
        out += materials[rng() % 4];
        out += '\n';
        for (int corner = 0; corner < 3; ++corner)
            append_skinned_vertex(out, rng, bones);
    }
    out += "end\n";
    return out;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool write_file(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

int cannot_write(const char* program)
{
    std::fprintf(stderr, "%s: cannot write the inputs: %s\n", program, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool skinned_only = argc == 3 && std::strcmp(argv[2], "skinned") == 0;
    if (argc != 2 && !skinned_only) {
        std::fprintf(stderr, "usage: %s <directory> [skinned]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::string small_dir = dir + "/small";
    ::mkdir(dir.c_str(), 0777);
    rng_t rng(20261220);

    // Made even when only the skinned model is written: it comes next from
    // the same random numbers.
    std::string model = make_static_model(rng, 100'000'000);
    bool ok = skinned_only ||
              (write_file(dir + "/model.smd", model) && write_file(dir + "/model_crlf.smd", with_crlf(model)));
    ok = ok && write_file(dir + "/skinned.smd", make_skinned_model(rng, 100'000'000));
    if (!ok)
        return cannot_write(argv[0]);
    if (skinned_only)
        return 0;
    ::mkdir(small_dir.c_str(), 0777);

    std::string no_newline(64u << 20, ' ');
    for (size_t i = 0; i < no_newline.size(); i += 97)
        no_newline[i] = static_cast<char>('0' + i % 10);
    ok = ok && write_file(dir + "/no_newline.smd", no_newline);

    const std::string big = "0 1e38 1e38 1e38 1e38 1e38 1e38 1e38 1e38\n";
    std::string expanding;
    for (int i = 0; i < 16500; ++i)
        expanding += big + big + big + "\n";
    ok = ok && write_file(dir + "/expanding.smd", expanding);

    for (int i = 0; ok && i < 2000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%04d.smd", i);
        ok = write_file(small_dir + name, make_static_model(rng, 100'000));
    }
    return ok ? 0 : cannot_write(argv[0]);
}
