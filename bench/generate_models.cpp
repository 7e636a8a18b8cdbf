// Writes the benchmark's inputs, the same bytes on every run:
//   model.smd        a skinned model of about 100 MB (skeleton, materials,
//                    vertex lines with six decimals, a third with bone links)
//   model_crlf.smd   the same with CRLF line ends
//   vertices.smd     1 GiB of vertex lines with no other line between them
//   no_newline.smd   256 MiB without a single line end
//   small/NNNN.smd   2,000 models of about 100 KB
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

void append_vertex(std::string& out, rng_t& rng, int bones)
{
    double nx = uniform(rng, -1, 1), ny = uniform(rng, -1, 1), nz = uniform(rng, -1, 1);
    double length = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-9;
    int bone = static_cast<int>(rng() % static_cast<unsigned>(bones));
    char line[256];
    int size = std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", bone,
                             uniform(rng, -30, 30), uniform(rng, -30, 30), uniform(rng, 0, 70), nx / length,
                             ny / length, nz / length, uniform(rng, 0, 1), uniform(rng, 0, 1));
    out.append(line, static_cast<size_t>(size));
    switch (rng() % 3) {
    case 0:
        size = std::snprintf(line, sizeof line, " 1 %d 1.000000", bone);
        break;
    case 1: {
        double weight = uniform(rng, 0, 1);
        size = std::snprintf(line, sizeof line, " 2 %d %.6f %d %.6f", bone, weight,
                             static_cast<int>(rng() % static_cast<unsigned>(bones)), 1 - weight);
        break;
    }
    default:
        size = 0;
    }
    out.append(line, static_cast<size_t>(size));
    out += '\n';
}

// A model of at least `bytes` bytes of text.
std::string make_model(rng_t& rng, size_t bytes)
{
    const int bones = 40;
    std::string out = "version 1\nnodes\n";
    char line[256];
    for (int bone = 0; bone < bones; ++bone) {
        std::snprintf(line, sizeof line, "%3d \"bone%02d\" %d\n", bone, bone, bone - 1);
        out += line;
    }
    out += "end\nskeleton\ntime 0\n";
    for (int bone = 0; bone < bones; ++bone) {
        std::snprintf(line, sizeof line, "%3d %.6f %.6f %.6f %.6f %.6f %.6f\n", bone, uniform(rng, -5, 5),
                      uniform(rng, -5, 5), uniform(rng, -5, 5), uniform(rng, -3, 3), uniform(rng, -3, 3),
                      uniform(rng, -3, 3));
        out += line;
    }
    out += "end\ntriangles\n";
    const char* materials[] = {"body.bmp", "head.bmp", "metal_trim.tga", "glass.tga"};
    while (out.size() < bytes) {
        out += materials[rng() % 4];
        out += '\n';
        for (int corner = 0; corner < 3; ++corner)
            append_vertex(out, rng, bones);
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::string small_dir = dir + "/small";
    ::mkdir(dir.c_str(), 0777);
    ::mkdir(small_dir.c_str(), 0777);
    rng_t rng(20261220);

    std::string model = make_model(rng, 100'000'000);
    bool ok = write_file(dir + "/model.smd", model) && write_file(dir + "/model_crlf.smd", with_crlf(model));

    // 1 GiB of vertex lines: one block of them, written again and again.
    std::string block;
    while (block.size() < (8u << 20))
        append_vertex(block, rng, 40);
    FILE* file = std::fopen((dir + "/vertices.smd").c_str(), "wb");
    ok = ok && file;
    for (size_t written = 0; file && written < (1ull << 30); written += block.size())
        ok = ok && std::fwrite(block.data(), 1, block.size(), file) == block.size();
    ok = ok && file && std::fclose(file) == 0;

    std::string no_newline(256u << 20, ' ');
    for (size_t i = 0; i < no_newline.size(); i += 97)
        no_newline[i] = static_cast<char>('0' + i % 10);
    ok = ok && write_file(dir + "/no_newline.smd", no_newline);

    for (int i = 0; ok && i < 2000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%04d.smd", i);
        ok = write_file(small_dir + name, make_model(rng, 100'000));
    }
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the inputs: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    return 0;
}
