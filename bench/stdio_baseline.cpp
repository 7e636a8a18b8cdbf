// The plain stdio pass, written the obvious way with fgets, sscanf and
// fprintf: the baseline the benchmark measures smd-reflect against. It is
// not part of the tool (it splits long lines and drops bone links).
#include <cstdio>
#include <initializer_list>

struct smd_vertex_t {
    int boneindex;
    float x, y, z, nx, ny, nz, u, v;
};

// `vindex` carries the state between lines: 0 to 2 is the number of vertices held, 3 means a
// triangle is ready to write, and 4 means it has been written. Any line that is not a vertex puts
// it back to 0, discarding one or two vertices still held.
static int reflect_model(const char* infilename, const char* outfilename)
{
    FILE* fpIn = std::fopen(infilename, "rt");
    if (!fpIn)
        return -1;
    FILE* fpOut = std::fopen(outfilename, "wt");
    if (!fpOut) {
        std::fclose(fpIn);
        return -1;
    }
    smd_vertex_t triangle[3];
    int vindex = 0;
    char line[256];
    while (std::fgets(line, sizeof line, fpIn)) {
        smd_vertex_t v;
        if (std::sscanf(line, "%d %f %f %f %f %f %f %f %f\n", &v.boneindex, &v.x, &v.y, &v.z, &v.nx, &v.ny, &v.nz,
                        &v.u, &v.v) == 9) {
            // At 4 further vertex lines are neither held nor copied, so five in a row yield one
            // triangle and the last two are dropped.
            if (vindex < 3)
                triangle[vindex++] = v;
            if (vindex == 3) {
                // Mirroring reverses a triangle's winding; swapping the second and third corners
                // turns it back, so the face keeps its outward side.
                for (int k : {0, 2, 1}) {
                    const smd_vertex_t& t = triangle[k];
                    // The sign is changed by negation, so a coordinate of 0 is written as -0.0000.
                    std::fprintf(fpOut, "%3d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", t.boneindex,
                                 static_cast<double>(-t.x), static_cast<double>(t.y), static_cast<double>(t.z),
                                 static_cast<double>(-t.nx), static_cast<double>(t.ny), static_cast<double>(t.nz),
                                 static_cast<double>(t.u), static_cast<double>(t.v));
                }
                vindex = 4;
            }
        } else {
            // The text still has the line end fgets read, so none is added.
            std::fputs(line, fpOut);
            vindex = 0;
        }
    }
    std::fclose(fpIn);
    std::fclose(fpOut);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("usage: %s <inputfile.smd> <outputfile.smd>\n", argv[0]);
        return -1;
    }
    if (reflect_model(argv[1], argv[2]) != 0)
        std::printf("error mirroring \"%s\"\n", argv[1]);
    return 0;
}
